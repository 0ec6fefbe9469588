/*
 * Splits stereo audio into three bands, compresses each, blends it with its dry copy and sums the
 * results. Preparation sizes the buffers and delay lines and designs the filters; each block then
 * compares the crossover frequencies with the designed ones and goes through processChunk() in
 * pieces no longer than the prepared size. Bands may have different lookaheads, so two sets of
 * delay lines keep dry with wet and band with band, and the longest lookahead is reported as
 * latency. Parameter order matters too, since the editor addresses parameters by index.
 */
#include "effects/dynamics/MultibandCompressor.h"

#include "effects/dynamics/MultibandCompressorUI.h"
#include "core/AudioNode.h"

namespace
{
    constexpr int numChannels = 2;

    void processSections (Dsp::Filter& f, juce::AudioBuffer<float>& b, int n)
    {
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

    // The order here fixes the parameter indexes: after the three mixes, entry j of band b sits at
    // 3 + 8 * b + j, so Mid's Ratio is 3 + 8 + 1 = 12. The editor counts on Threshold and Ratio
    // being the first two of each band.
    const std::pair<const char*, P::ParameterIndex> copies[] = {
        { "Threshold", P::thresholdIndex }, { "Ratio", P::ratioIndex }, { "Attack", P::attackIndex },
        { "Release", P::releaseIndex }, { "Lookahead", P::lookaheadIndex }, { "Window", P::windowIndex },
        { "Gain", P::postGainIndex }, { "Knee", P::kneeIndex }
    };

    // Ids of their own ("Lo_Threshold", ...): three "Threshold"s would share one node of a saved state.
    for (int band = 0; band < numBands; ++band)
        for (const auto& [name, index] : copies)
            addNestedParam (bandNames[band], *getBand ((Band) band).getParam (index))->setName (juce::String (bandNames[band]) + " " + name);

    // The editor shows the bands' input RMS, never their strips' levels.
    for (auto* c : { &hiBand, &midBand, &loBand })
    {
        c->loadsDefaultPreset = false;
        c->metersBlocks = false;
    }

    initParams();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    // Called in the destructor body, while the bands and the crossover still exist; members are
    // destroyed only after it.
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
    // Maps by name because the members are declared hi, mid, lo, the reverse of the enum. Any
    // value other than lo or mid yields the high band.
    return band == lo ? loBand : (band == mid ? midBand : hiBand);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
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
    designedLo = loHz;
    designedHi = hiHz;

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

        // Mid and high are split at the upper crossover and their sum carries its phase turn, but
        // the low band never passes that split. This all-pass gives it the same turn; without it
        // the low band would not line up with the other two and the sum would no longer be flat.
        band.allPass.setParam (Dsp::idSampleRate, rate);
        band.allPass.setParam (Dsp::idFrequency, hiHz);
        band.allPass.setParam (Dsp::idQ, 1.0 / std::sqrt (2.0));   // the Linkwitz-Riley pair's phase
    }
}

void MBandCompressorProcessor::DelayLine::prepare (int maxDelay)
{
    // One slot more than the delay, because process() writes a sample before it reads: a delay of
    // d needs d + 1 slots, and a delay of 0 still needs one.
    ring.setSize (numChannels, juce::jmax (1, maxDelay + 1));
    reset();
}

void MBandCompressorProcessor::DelayLine::reset() noexcept
{
    ring.clear();
    writePos = 0;
}

void MBandCompressorProcessor::DelayLine::process (juce::AudioBuffer<float>& block, int channels, int n, int d) noexcept
{
    const int N = ring.getNumSamples();
    d = juce::jlimit (0, N - 1, d);

    for (int c = 0; c < juce::jmin (channels, ring.getNumChannels()); ++c)
    {
        float* r = ring.getWritePointer (c);
        float* x = block.getWritePointer (c);

        // Every channel starts from the same writePos, which moves on only after the channel loop,
        // so left and right stay in step.
        for (int i = 0, w = writePos; i < n; ++i)
        {
            r[w] = x[i];
            // With N = 5, w = 1 and d = 3 this reads slot 1 - 3 + 5 = 3, written three samples
            // ago. With d = 0 it returns the sample just stored.
            x[i] = r[w >= d ? w - d : w - d + N];

            if (++w == N)
                w = 0;
        }
    }

    writePos = (writePos + n) % N;
}

//==============================================================================
int MBandCompressorProcessor::longestLookahead (double sampleRate) noexcept
{
    int longest = 0;

    for (int b = 0; b < numBands; ++b)
        longest = juce::jmax (longest, CompressorProcessor::lookaheadSamples (AudioNode::realValueOf (*getBand ((Band) b).getParam (CompressorProcessor::lookaheadIndex)), sampleRate));

    return longest;
}

void MBandCompressorProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // The rate starts at 44100, so a change made before the first preparation is converted at that
    // rate; prepareToPlay_internal() reports the latency again at the real one.
    if (rate > 0.0)
        setLatencySamples (longestLookahead (rate));
}

void MBandCompressorProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    // Must be set before designCrossover() below, which reads it for every section.
    rate = sampleRate;
    chunkSize = juce::jmax (1, maxBlockSize);

    for (auto* b : { &bandBuffer, &outputBuffer })
        if (b->getNumChannels() != numChannels || b->getNumSamples() != chunkSize)
            b->setSize (numChannels, chunkSize);

    // Two channels per band, side by side: Lo uses 0 and 1, Mid 2 and 3, Hi 4 and 5.
    dryBuffers.setSize (numChannels * numBands, chunkSize);

    for (auto* c : { &hiBand, &midBand, &loBand })
        c->prepareToPlay (sampleRate, chunkSize);

    // The lookahead parameter's range: up to its maximum at this rate.
    const auto& lookahead = *loBand.getParam (CompressorProcessor::lookaheadIndex);
    // Sizing the lines for the largest lookahead the parameter allows lets a knob be turned up
    // while playing without allocating on the audio thread. The alignment delays fit as well,
    // being at most the longest lookahead.
    const int maxDelay = CompressorProcessor::lookaheadSamples (lookahead.getNormalisableRange().end, sampleRate);

    for (auto* lines : { &dryDelays, &alignDelays })
        for (auto& line : *lines)
            line.prepare (maxDelay);

    setLatencySamples (longestLookahead (sampleRate));

    crossover.prepareToPlay (sampleRate, chunkSize);

    designCrossover (AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqLoIndex), 200.0f),
                     AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqHiIndex), 8000.0f));
    reset();
}

void MBandCompressorProcessor::reset()
{
    // Filters, compressors and delay lines are cleared together, so that no part carries old audio
    // into the new start.
    for (auto& band : filters)
    {
        for (auto& f : band.lowPasses)  f.reset();
        for (auto& f : band.highPasses) f.reset();
        band.allPass.reset();
    }

    for (auto* c : { &hiBand, &midBand, &loBand })
        c->reset();

    for (auto* lines : { &dryDelays, &alignDelays })
        for (auto& line : *lines)
            line.reset();
}

void MBandCompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // chunkSize is 0 until the first preparation; the loop below would then never advance.
    if (n == 0 || chunkSize == 0 || buffer.getNumChannels() < 1)
        return;

    const float loHz = AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqLoIndex), 200.0f);
    const float hiHz = AudioNode::realValueOf (*crossover.getControlParameter (MultiBandEQProcessor::freqHiIndex), 8000.0f);

    // The upper crossover stays above the lower one.
    if (loHz != designedLo || hiHz != designedHi)
        designCrossover (loHz, juce::jmax (hiHz, loHz));

    // With chunkSize 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, midi, start, juce::jmin (chunkSize, n - start));
}

void MBandCompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
{
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    // A view of the prepared memory, so nothing is allocated for the samples here.
    juce::AudioBuffer<float> band (bandBuffer.getArrayOfWritePointers(), channels, n);
    outputBuffer.clear (0, n);

    int longest = 0;

    for (int b = 0; b < numBands; ++b)
        longest = juce::jmax (longest, getBand ((Band) b).getLookaheadDelay());

    for (int b = 0; b < numBands; ++b)
    {
        auto& f = filters[(size_t) b];

        // Each band starts from the untouched input, which is why the sum gathers in outputBuffer
        // and is copied back only after the last band.
        for (int c = 0; c < channels; ++c)
            band.copyFrom (c, 0, buffer, c, start, n);

        if (b == lo)
        {
            // Two equal Butterworth sections in a row make one Linkwitz-Riley slope: each is 3 dB
            // down at the crossover, together 6 dB, so the low and high sides add up to full level
            // there.
            processSections (f.lowPasses[0], band, n);
            processSections (f.lowPasses[1], band, n);
            processSections (f.allPass, band, n);
        }
        else
        {
            processSections (f.highPasses[0], band, n);
            processSections (f.highPasses[1], band, n);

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

        juce::AudioBuffer<float> dry (dryBuffers.getArrayOfWritePointers() + b * numChannels, channels, n);

        // The dry copy has to be taken before the compressor runs, since that overwrites the band
        // in place.
        for (int c = 0; c < channels; ++c)
            dry.copyFrom (c, 0, band, c, 0, n);

        auto& compressor = getBand ((Band) b);
        compressor.processBlock (band, midi);

        const int delay = compressor.getLookaheadDelay();
        // Without this delay a partial mix would add two copies of the signal shifted in time,
        // which causes comb filtering.
        dryDelays[(size_t) b].process (dry, channels, n, delay);

        // A mix of 25 gives m = 0.25: a quarter compressed and three quarters dry. The compressor
        // runs even at 0, so its state stays current when the mix is raised.
        const float m = juce::jlimit (0.0f, 1.0f, AudioNode::realValueOf (*mixParams[(size_t) b], 100.0f) / 100.0f);

        for (int c = 0; c < channels; ++c)
        {
            band.applyGain (c, 0, n, m);
            band.addFrom (c, 0, dry, c, 0, n, 1.0f - m);
        }

        // With lookaheads of 0, 100 and 240 samples the bands wait another 240, 140 and 0, so all
        // three reach the sum 240 samples late.
        alignDelays[(size_t) b].process (band, channels, n, longest - delay);

        for (int c = 0; c < channels; ++c)
            outputBuffer.addFrom (c, 0, band, c, 0, n);
    }

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, outputBuffer, c, 0, n);
}
