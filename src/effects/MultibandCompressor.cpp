/*
 * Splits stereo audio into three bands at two crossover frequencies, compresses each band with its
 * own compressor and adds the results. The crossover member, an EQ processor, supplies the two
 * frequencies as parameters, while the splitting is done by this class's own filters. Preparing
 * sizes the buffers, prepares the nested processors, designs the filters and clears their state; a
 * block then redesigns the filters if the frequencies have changed and runs in chunks. In each
 * chunk every band starts from the same input and is blended with its uncompressed self before the
 * sum.
 */
#include "MultibandCompressor.h"

#include "MultibandCompressorUI.h"
#include "core/AudioNode.h"

namespace
{
    constexpr int numChannels = 2;

    void processSections (Dsp::Filter& f, juce::AudioBuffer<float>& b, int n)
    {
        // Filters in place, on two channels at most, whatever the buffer holds.
        f.process (n, b.getArrayOfWritePointers(), juce::jmin (numChannels, b.getNumChannels()));
    }
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    using P = CompressorProcessor;
    pluginType = multibandCompressorType;

    const char* bandNames[] = { "Lo", "Mid", "Hi" };

    // Each band's own wet amount: dry band + mix x (compressed band - dry band).
    for (int band = 0; band < numBands; ++band)
    {
        auto* p = addParam (new MidiParam (juce::String (bandNames[band]) + " Mix", { 0.0f, 1.0f }));
        p->setRange (0.0f, 100.0f);
        p->setUnits ("%");
        p->setParamValue (100.0f);
        p->setDefaultValue (100.0f);
        mixParams[(size_t) band] = p;
    }

    // The compressors' own parameters are exposed here rather than copied, so a change to one acts
    // directly on its band.
    const std::pair<const char*, P::ParameterIndex> copies[] = {
        { "Threshold", P::thresholdIndex }, { "Ratio", P::ratioIndex }, { "Attack", P::attackIndex },
        { "Release", P::releaseIndex }, { "Lookahead", P::lookaheadIndex }, { "Window", P::windowIndex },
        { "Gain", P::postGainIndex }, { "Knee", P::kneeIndex }
    };

    // Ids of their own ("Lo_Threshold", ...): three "Threshold"s would share one node of a saved state.
    for (int band = 0; band < numBands; ++band)
        for (const auto& [name, index] : copies)
            addNestedParam (bandNames[band], *getBand ((Band) band).getParam (index))->setName (juce::String (bandNames[band]) + " " + name);

    // The nested compressors load no default preset, which would overwrite the values this
    // processor manages.
    for (auto* c : { &hiBand, &midBand, &loBand })
        c->loadsDefaultPreset = false;

    initParams();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    // Ends the worker before the bands and parameters it may use are destroyed.
    stopLoadSaveWorker();
}

const juce::String MBandCompressorProcessor::getName() const    { return "Multiband Compressor"; }
bool MBandCompressorProcessor::hasEditor() const                 { return true; }
void MBandCompressorProcessor::releaseResources()                {}

juce::Component* MBandCompressorProcessor::createNativeUI()
{
    return new MBandCompressorUI (this);
}

CompressorProcessor& MBandCompressorProcessor::getBand (Band band) noexcept
{
    return band == lo ? loBand : (band == mid ? midBand : hiBand);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the nested processors keep the one they have.
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);

    for (auto* c : { &hiBand, &midBand, &loBand })
        c->setPlayHead (newPlayHead);

    crossover.setPlayHead (newPlayHead);
}

//==============================================================================
void MBandCompressorProcessor::designCrossover (float loHz, float hiHz)
{
    // processBlock_internal() compares the controls with these two and calls here again when they
    // differ.
    designedLo = loHz;
    designedHi = hiHz;

    // All the bands get the full set of filters, although processChunk() uses only some of them in
    // each. Every filter has its own state, so the bands do not disturb each other.
    for (auto& band : filters)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            // Sections 0 and 1 split at the lower crossover, 2 and 3 at the upper one.
            const double f = i < 2 ? loHz : hiHz;

            for (auto* section : { (Dsp::Filter*) &band.lowPasses[i], (Dsp::Filter*) &band.highPasses[i] })
            {
                section->setParam (Dsp::idSampleRate, rate);
                section->setParam (Dsp::idFrequency, f);
            }
        }

        band.allPass.setParam (Dsp::idSampleRate, rate);
        band.allPass.setParam (Dsp::idFrequency, hiHz);
    }
}

void MBandCompressorProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    // Stored before designCrossover(), which passes it to each filter.
    rate = sampleRate;
    chunkSize = juce::jmax (1, maxBlockSize);

    for (auto* b : { &bandBuffer, &outputBuffer })
        if (b->getNumChannels() != numChannels || b->getNumSamples() != chunkSize)
            b->setSize (numChannels, chunkSize);

    // Two channels per band, six in all; channel c of band b is at b x 2 + c.
    dryBuffers.setSize (numChannels * numBands, chunkSize);

    // Prepared for chunkSize, which is also the longest piece processChunk() gives them.
    for (auto* c : { &hiBand, &midBand, &loBand })
        c->prepareToPlay (sampleRate, chunkSize);

    crossover.prepareToPlay (sampleRate, chunkSize);

    designCrossover (AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqLoIndex), 200.0f),
                     AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqHiIndex), 8000.0f));
    // Comes last, so the newly designed filters and the compressors start without history.
    reset();
}

void MBandCompressorProcessor::reset()
{
    for (auto& band : filters)
    {
        for (auto& f : band.lowPasses)  f.reset();
        for (auto& f : band.highPasses) f.reset();
        band.allPass.reset();
    }

    for (auto* c : { &hiBand, &midBand, &loBand })
        c->reset();
}

void MBandCompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // chunkSize is 0 until the processor is prepared, and the loop below would never advance with
    // it.
    if (n == 0 || chunkSize == 0 || buffer.getNumChannels() < 1)
        return;

    const float loHz = AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqLoIndex), 200.0f);
    const float hiHz = AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqHiIndex), 8000.0f);

    // The upper crossover stays above the lower one.
    if (loHz != designedLo || hiHz != designedHi)
        designCrossover (loHz, juce::jmax (hiHz, loHz));

    // Keeps each piece within the prepared buffers: with 512 prepared, 1200 samples run as 512,
    // 512 and 176.
    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, midi, start, juce::jmin (chunkSize, n - start));
}

void MBandCompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
{
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    // Refers to the memory of bandBuffer, limited to the channels and samples in use, so filters
    // and compressor work in place there.
    juce::AudioBuffer<float> band (bandBuffer.getArrayOfWritePointers(), channels, n);
    outputBuffer.clear (0, n);

    for (int b = 0; b < numBands; ++b)
    {
        auto& f = filters[(size_t) b];

        // Each band takes a fresh copy of the input, which stays untouched until the last loop of
        // this function.
        for (int c = 0; c < channels; ++c)
            band.copyFrom (c, 0, buffer, c, start, n);

        if (b == lo)
        {
            // Two equal filters in series double the slope. They are separate objects because each
            // needs its own history.
            processSections (f.lowPasses[0], band, n);
            processSections (f.lowPasses[1], band, n);
            // The low band skips the upper split, so it gets an all-pass at that frequency
            // instead. This gives it a phase shift like the one the split causes in the other two
            // bands; without it they would partly cancel when summed.
            processSections (f.allPass, band, n);
        }
        else
        {
            processSections (f.highPasses[0], band, n);
            processSections (f.highPasses[1], band, n);

            // The mid and high bands share the lower split and part here: mid keeps what lies
            // below the upper crossover, high what lies above.
            if (b == mid)
            {
                processSections (f.lowPasses[2], band, n);
                processSections (f.lowPasses[3], band, n);
            }
            else
            {
                processSections (f.highPasses[2], band, n);
                processSections (f.highPasses[3], band, n);
            }
        }

        // Taken after the split and before the compressor, so a mix of 0 % gives the plain band
        // rather than the whole input.
        for (int c = 0; c < channels; ++c)
            dryBuffers.copyFrom (b * numChannels + c, 0, band, c, 0, n);

        getBand ((Band) b).processBlock (band, midi);

        // Percent becomes a factor held within 0 to 1. At 25 % the sum takes 0.25 of the
        // compressed band and 0.75 of the dry one; the two weights add up to 1.
        const float m = juce::jlimit (0.0f, 1.0f, AudioNode::realValueOf (*mixParams[(size_t) b], 100.0f) / 100.0f);

        for (int c = 0; c < channels; ++c)
        {
            outputBuffer.addFrom (c, 0, band, c, 0, n, m);
            outputBuffer.addFrom (c, 0, dryBuffers, b * numChannels + c, 0, n, 1.0f - m);
        }
    }

    // The output replaces the input only now, when no band needs to read it any more.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, outputBuffer, c, 0, n);
}
