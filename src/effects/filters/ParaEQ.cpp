/*
 * Runs audio through four dynamic filters in series, in place on the host's buffer, and then
 * through one analyser. The constructor builds each band's filter design, sets the band's starting
 * values and only then creates the twelve linked parameters from its knobs. Play head, preparation
 * and reset calls are passed on to the bands, and long blocks are cut to the prepared size first.
 */
#include "effects/filters/ParaEQ.h"

#include "effects/filters/ParaEQControls.h"

#include "dsp/filters/Dsp.h"
#include "core/ScopedFlushToZero.h"

namespace
{
    template <class D>
    Dsp::Filter* makeBandDesign()
    {
        auto* design = new Dsp::SmoothedFilterDesign<D, 2, Dsp::DirectFormI> (ParametricEQProcessor::transitionSamples);
        Dsp::Params p = design->getDefaultParams();

        // Parameters are looked up by id because their positions can differ between designs; an id
        // the design lacks gives a negative index and is skipped. The rest keep their defaults.
        for (auto [id, value] : { std::pair { Dsp::idSampleRate, 44100.0 }, { Dsp::idGain, 0.01 }, { Dsp::idOrder, 2.0 } })
            if (const int i = design->findParamId (id); i >= 0)
                p[i] = value;

        design->setParams (p);
        return design;
    }
} // namespace

ParametricEQProcessor::ParametricEQProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = parametricEQType;

    if (enabledParam.param == nullptr || enabledParam.param->getValue() != 1.0f)
        enabledParam.updateValue (1.0f);

    // The array position is the band number, and freqPositions is matched to it by index.
    Dsp::Filter* designs[] = { makeBandDesign<Dsp::Butterworth::Design::LowShelf<2>>(),
                               makeBandDesign<Dsp::Butterworth::Design::BandShelf<2>>(),
                               makeBandDesign<Dsp::Butterworth::Design::BandShelf<2>>(),
                               makeBandDesign<Dsp::Butterworth::Design::HighShelf<2>>() };
    const float freqPositions[] = { 0.1f, 0.3f, 0.5f, 0.8f };

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band = std::make_unique<DynFilterProcessor>();
        // The bands' own analyser feed is off; the chain is analysed once, after the last band.
        band->setAnalyserFeed (false);
        band->setFilter (designs[b]);
        band->refreshParameters();

        auto* gain = band->getKnob (DynFilterProcessor::gainIndex);
        if (gain->param != nullptr && gain->param->getValue() != 0.01f)
            gain->setParamValue (0.01f);

        // "Res" as the proxies of old set it, 500 through the band's range.
        band->getKnob (DynFilterProcessor::resIndex)->setParamValue (500.0f);

        band->reset();
        band->getKnob (DynFilterProcessor::freqIndex)->updateValue (freqPositions[b], true, 0);
    }

    // "p0".."p11": the bands' knobs, linked, under the bands' labels.
    for (int b = 0; b < numBands; ++b)
    {
        // Relies on the frequency, gain and resonance knobs having consecutive indices from
        // freqIndex. Band 2 with k = 1 becomes "p7".
        for (int k = 0; k < 3; ++k)
        {
            auto* knob = bands[(size_t) b]->getKnob (DynFilterProcessor::freqIndex + k);
            // Made in a second pass, after the bands have their starting values, so the linked
            // copies begin with those.
            auto* proxy = addParam (new MidiParam ("p" + juce::String (3 * b + k), *knob));
            const auto shown = knob->getName (30);
            // Only the displayed name changes; the "p" identifier stays as built.
            proxy->setName (shown.isEmpty() ? "none" : shown);
        }
    }

    initParams();
}

ParametricEQProcessor::~ParametricEQProcessor()
{
    // Stops the worker while the bands still exist; they are destroyed before the base destructor
    // runs.
    stopLoadSaveWorker();
}

const juce::String ParametricEQProcessor::getName() const  { return "Parametric EQ"; }
bool ParametricEQProcessor::hasEditor() const                { return true; }
void ParametricEQProcessor::releaseResources()               {}

void ParametricEQProcessor::reset()
{
    for (auto& band : bands)
        band->reset();
}

void ParametricEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);

    for (auto& band : bands)
        band->setPlayHead (newPlayHead);

    analyser.setPlayHead (newPlayHead);
}

void ParametricEQProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    // Never below 1, since the processing loop steps by this amount.
    chunkSize = juce::jmax (1, maxBlockSize);
    // Reserves the bytes now, so a few events written to the buffer later need no allocation on
    // the audio thread.
    bandMidi.ensureSize (256);
    analyser.prepareToPlay (sampleRate, chunkSize);

    // The bands are prepared for the chunk length, the longest block they will be given.
    for (auto& band : bands)
        band->prepareToPlay (sampleRate, chunkSize);

    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
}

void ParametricEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter state can sink to denormal values, which are slow to compute with on many
    // processors.
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n == 0 || channels == 0)
        return;

    for (int start = 0; start < n; start += chunkSize)
    {
        // A view into the host's memory from start on, not a copy, so each band filters what the
        // one before it wrote. For 1000 samples and a size of 512 the chunks are 512 and 488.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (chunkSize, n - start));

        for (auto& band : bands)
        {
            // Emptied before each band, so no event left by one band reaches the next.
            bandMidi.clear();
            band->processBlock (chunk, bandMidi);
        }

        bandMidi.clear();
        analyser.processBlock (chunk, bandMidi);
    }
}

juce::Component* ParametricEQProcessor::createNativeUI()
{
    return new ParaEQControls (this);
}
