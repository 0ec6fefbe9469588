#include "effects/reverb/Reverb.h"
#include "effects/reverb/Reverb_Editor.h"
#include "ui/AP_Editor.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using ReverbProcessorTest = gktest::DynamicsFixture;
    using Reverb_EditorTest = gktest::DynamicsFixture;
    using P = ReverbProcessor;

    constexpr int block = 512;

    std::unique_ptr<gktest::ProcessorTestHost> makeReverb (double rate = 48000.0, int maxBlock = block)
    {
        return gktest::DynamicsFixture::makeNested<P> (rate, maxBlock);
    }

    /** Sets a real value and lets its notice reach the processor. */
    void setReal (InternalPlugin& p, int index, float value)
    {
        p.getControlParameter (index)->setParamValue (value);
        ASSERT_TRUE (gktest::pumpQueuedMessages());
    }

    /** out - 0.66 in: what the wet path added. */
    juce::AudioBuffer<float> wetOf (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in)
    {
        juce::AudioBuffer<float> wet (out);

        for (int c = 0; c < wet.getNumChannels(); ++c)
            wet.addFrom (c, 0, in, c, 0, in.getNumSamples(), -P::dryShare);

        return wet;
    }

    float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int length)
    {
        float worst = 0.0f;

        for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int i = 0; i < length; ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));

        return worst;
    }

    /** Seconds the energy of channel 0's tail takes to fall from -5 dB to -35 dB (backward
        integration of the squared signal). */
    double decaySeconds (const juce::AudioBuffer<float>& tail, double rate)
    {
        const int n = tail.getNumSamples();
        std::vector<double> energy ((size_t) n + 1, 0.0);

        for (int i = n - 1; i >= 0; --i)
            energy[(size_t) i] = energy[(size_t) i + 1] + (double) tail.getSample (0, i) * tail.getSample (0, i);

        const auto timeAt = [&] (double dB)
        {
            for (int i = 0; i < n; ++i)
                if (10.0 * std::log10 (energy[(size_t) i] / energy[0]) <= dB)
                    return i / rate;

            return n / rate;
        };

        return timeAt (-35.0) - timeAt (-5.0);
    }
} // namespace

//==============================================================================
TEST_F (ReverbProcessorTest, IsBuiltSwitchedOffWithItsSixParameters)
{
    P r;
    EXPECT_EQ (r.getName(), "Reverb");
    EXPECT_EQ (r.pluginType, reverbType);
    EXPECT_EQ (AudioNode::realValueOf (r.enabledParam), 0.0f);
    ASSERT_EQ (r.getParameters().size(), (int) P::numParameters);

    const struct { int index; const char* name; const char* units; float initial, normalisedDefault; } rows[] = {
        { P::preDelayIndex, "PreDelay", "ms", 0.0f, 0.2f },
        { P::sizeIndex, "Size", "%", 50.0f, 0.5f },
        { P::dampingIndex, "Damping", "%", 50.0f, 0.5f },
        { P::widthIndex, "Width", "%", 50.0f, 0.5f },
        { P::freezeIndex, "Freeze", "", 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        auto* p = r.getControlParameter (row.index);
        EXPECT_EQ (p->getName (30), row.name);
        EXPECT_EQ (p->getLabel(), row.units) << row.name;
        EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p), row.initial) << row.name;
        EXPECT_NEAR (p->getDefaultValue(), row.normalisedDefault, 1.0e-4f) << row.name;
    }

    // the pre-delay's skew puts 15 ms mid-way; "Mix" is the base's own value
    EXPECT_NEAR (r.getControlParameter (P::preDelayIndex)->getNormalisableRange().convertFrom0to1 (0.5f), 15.0f, 0.01f);
    EXPECT_EQ (r.getControlParameter (P::mixIndex)->param, r.mixParam.param);
}

// The output is 0.66 x the dry signal plus 0.33 x JUCE's reverb of the filtered copy: at the
// library's levels until a room parameter is first changed, the wet signal alone from then on.
TEST_F (ReverbProcessorTest, GivesTwoThirdsDryAndAThirdOfTheReverbOfTheFilteredCopy)
{
    constexpr double rate = 48000.0;
    const auto in = noise (2, 8192, 5, 0.5f);

    for (const bool changed : { false, true })
    {
        SCOPED_TRACE (changed ? "after a change" : "as built");
        auto host = makeReverb (rate);
        auto filterHost = makeNested<AutoFilterProcessor> (rate, block);

        if (changed)
            host->processor().getControlParameter (P::sizeIndex)->setParamValue (70.0f);

        // Both filters take what their construction left queued before they run.
        ASSERT_TRUE (gktest::pumpQueuedMessages());
        const auto out = run (*host, in);

        // The same chain, built by hand.
        auto expected = run (*filterHost, in);
        juce::Reverb reference;
        reference.setSampleRate (rate);
        juce::Reverb::Parameters room;

        if (changed)
        {
            room.roomSize = 0.7f;
            room.width = 0.5f;
            room.wetLevel = 1.0f;
            room.dryLevel = 0.0f;
            reference.setParameters (room);
        }

        reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1), expected.getNumSamples());
        expected.applyGain (P::wetShare);

        for (int c = 0; c < 2; ++c)
            expected.addFrom (c, 0, in, c, 0, in.getNumSamples(), P::dryShare);

        EXPECT_LT (maxDifference (out, 0, expected, 0, in.getNumSamples()), 1.0e-5f);
        EXPECT_GT (rmsOf (wetOf (out, in), 0, 4096, 4096), 0.01f);
    }
}

// 200 ms at 48 kHz delay the wet path by exactly 9600 samples, also in one block longer than the
// half-second ring; the dry path is never delayed.
TEST_F (ReverbProcessorTest, PreDelayDelaysTheWetPathByExactlyItsSamples)
{
    constexpr double rate = 48000.0;
    const int total = 30000; // longer than the half-second ring
    const auto in = noise (2, total, 7, 0.5f);

    for (const int blockSize : { 512, total })
    {
        SCOPED_TRACE (blockSize);
        juce::AudioBuffer<float> wet[2];

        for (int k = 0; k < 2; ++k)
        {
            auto host = makeReverb (rate, blockSize);
            setReal (host->processor(), P::preDelayIndex, k == 0 ? 0.0f : 200.0f);
            wet[k] = wetOf (run (*host, in, blockSize), in);
        }

        EXPECT_GT (rmsOf (wet[0], 0, 0, 9600), 0.01f);                 // undelayed at 0 ms
        EXPECT_LT (maxDifference (wet[1], 0, silence (2, 9600), 0, 9600), 1.0e-6f);
        EXPECT_LT (maxDifference (wet[1], 9600, wet[0], 0, total - 9600), 1.0e-6f);
    }
}

// "Freeze" at 0.5 and above holds the tail and lets no new input into it; below it the tail dies.
TEST_F (ReverbProcessorTest, FreezeHoldsTheTailAndShutsOutNewInput)
{
    constexpr double rate = 44100.0;
    const int second = (int) rate;

    const auto runFrozen = [&] (float freeze, const juce::AudioBuffer<float>& later)
    {
        auto host = makeReverb (rate);
        run (*host, noise (2, second / 4, 3, 0.5f));
        setReal (host->processor(), P::freezeIndex, freeze);
        run (*host, silence (2, second / 10));     // past the reverb's 10 ms glide
        return wetOf (run (*host, later), later);
    };

    const auto quiet = silence (2, second / 2), loud = noise (2, second / 2, 9, 0.8f);
    const auto frozen = runFrozen (1.0f, quiet);
    const auto frozenLoud = runFrozen (0.5f, loud);
    const auto running = runFrozen (0.4f, quiet);

    const float start = rmsOf (frozen, 0, 0, 2048), end = rmsOf (frozen, 0, second / 2 - 2048, 2048);
    EXPECT_GT (start, 0.01f);
    EXPECT_GT (end, 0.7f * start);                                       // held
    EXPECT_LT (maxDifference (frozenLoud, 0, frozen, 0, second / 2), 1.0e-4f); // nothing new gets in
    EXPECT_LT (rmsOf (running, 0, second / 2 - 2048, 2048), 0.05f * start);   // dies away
}

// The reverb is tuned for the rate it runs at: its tail lasts as long at 44.1 as at 96 kHz.
TEST_F (ReverbProcessorTest, TheTailLastsAsLongAtEveryRate)
{
    double seconds[2] {};
    const double rates[] = { 44100.0, 96000.0 };

    for (int k = 0; k < 2; ++k)
    {
        auto host = makeReverb (rates[k]);
        setReal (host->processor(), P::dampingIndex, 40.0f);
        auto in = silence (2, (int) (1.2 * rates[k]));
        in.setSample (0, 0, 1.0f);
        in.setSample (1, 0, 1.0f);
        seconds[k] = decaySeconds (wetOf (run (*host, in), in), rates[k]);
    }

    EXPECT_GT (seconds[0], 0.2);
    EXPECT_NEAR (seconds[1] / seconds[0], 1.0, 0.1) << seconds[0] << " s at 44.1 kHz, " << seconds[1] << " s at 96 kHz";
}

// A mono buffer gets the left wet signal; a buffer flagged clear still gets the tail; a NaN
// drops the block and the tail, and the blocks after it are clean.
TEST_F (ReverbProcessorTest, MonoClearedAndBrokenBlocks)
{
    const auto in = noise (2, 4096, 4, 0.5f);
    juce::AudioBuffer<float> same (2, 4096);

    for (int c = 0; c < 2; ++c)
        same.copyFrom (c, 0, in, 0, 0, 4096);

    auto stereo = makeReverb(), mono = makeReverb();
    const auto both = run (*stereo, same);
    juce::AudioBuffer<float> left (1, 4096);
    left.copyFrom (0, 0, in, 0, 0, 4096);
    const auto single = run (*mono, left);
    ASSERT_EQ (single.getNumChannels(), 1);
    EXPECT_LT (maxDifference (single, 0, both, 0, 4096), 1.0e-6f);

    juce::AudioBuffer<float> cleared (2, block);
    cleared.clear();
    stereo->process (cleared);
    EXPECT_FALSE (cleared.hasBeenCleared());
    EXPECT_GT (rmsOf (cleared, 0, 0, block), 1.0e-3f);

    juce::AudioBuffer<float> broken (in);
    broken.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    const auto dropped = run (*stereo, broken);
    EXPECT_LT (maxDifference (dropped, 0, silence (2, block), 0, block), 1.0e-9f);

    const auto after = run (*stereo, in);
    EXPECT_TRUE (std::isfinite (rmsOf (after, 0, 0, 4096)));
    EXPECT_TRUE (std::isfinite (rmsOf (after, 1, 0, 4096)));
}

// The embedded filter's type and settings come back with the state, in the scene's "AutoFilter".
TEST_F (ReverbProcessorTest, TheFilterSettingsRoundTripInTheScene)
{
    auto a = gktest::ProcessorTestHost::create<P>();
    ASSERT_TRUE (a->waitUntilIdle());
    auto& filter = a->as<P>().autoFilter;
    filter.createFilter (2, 0);
    filter.getFreqParameter()->setParamValue (1234.0f);
    a->processor().getControlParameter (P::sizeIndex)->setParamValue (80.0f);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const auto state = a->saveState();
    juce::ValueTree scene ("scene");
    a->processor().saveScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("AutoFilter").isValid());

    auto b = gktest::ProcessorTestHost::create<P>();
    ASSERT_TRUE (b->waitUntilIdle());
    ASSERT_TRUE (b->restoreState (state));
    auto& restored = b->as<P>();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return restored.autoFilter.getFilterType() == 2; })); // the filter's own worker applies it
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! restored.autoFilter.isLoading(); }));
    EXPECT_NEAR (AudioNode::realValueOf (*restored.autoFilter.getFreqParameter()), 1234.0f, 0.5f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*restored.getControlParameter (P::sizeIndex)), 80.0f);
}

//==============================================================================
TEST_F (Reverb_EditorTest, LaysOutFourKnobsTheFilterPanelAndTheMixStrip)
{
    auto host = gktest::ProcessorTestHost::create<P>();
    ASSERT_TRUE (host->waitUntilIdle());
    auto& r = host->as<P>();
    host->prepare (48000.0, block);
    run (*host, noise (2, 4800, 3, 0.3f));

    std::unique_ptr<juce::AudioProcessorEditor> editor (r.createEditor());
    auto* panel = dynamic_cast<Reverb_Editor*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 400);
    EXPECT_EQ (panel->getHeight(), 200);

    const struct { int index; juce::Rectangle<int> bounds; } rows[] = {
        { P::sizeIndex, { 0, 0, 100, 100 } }, { P::dampingIndex, { 100, 0, 100, 100 } },
        { P::widthIndex, { 0, 100, 100, 100 } }, { P::preDelayIndex, { 100, 100, 100, 100 } },
        { P::mixIndex, { 376, 0, 20, 200 } },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (panel->getSlider (row.index)->getBounds(), row.bounds) << row.index;
        EXPECT_EQ (panel->getSlider (row.index)->getName(), r.getControlParameter (row.index)->getName (30));
    }

    EXPECT_EQ (panel->getFilterPanel()->getBounds(), juce::Rectangle<int> (204, 0, 168, 200));

    int sliders = 0;

    for (auto* child : panel->getChildren())
        sliders += dynamic_cast<ZS_Slider*> (child) != nullptr ? 1 : 0;

    EXPECT_EQ (sliders, 5); // no "Freeze"

    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (gktest::saveArtefact (editor->createComponentSnapshot (editor->getLocalBounds()), "Reverb_Editor.png").existsAsFile());
}

// Room moves and the editor's paints from the message thread while the audio thread runs the
// reverb: under ThreadSanitizer this shows any state they share unguarded.
TEST_F (Reverb_EditorTest, RoomMovesAndPaintsMeetTheRunningAudioThread)
{
    auto host = gktest::ProcessorTestHost::create<P>();
    ASSERT_TRUE (host->waitUntilIdle());
    auto& r = host->as<P>();
    r.enabledParam.setParamValue (1.0f);
    host->prepare (48000.0, 256);

    std::unique_ptr<juce::Component> panel (r.createNativeUI());
    gktest::EditorOnDesktop shown (*panel);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    const auto material = noise (2, 256, 8, 0.4f);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            b.makeCopyOf (material, true);
            midi.clear();
            host->process (b, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        r.getControlParameter (P::sizeIndex + i % 4)->setParamValue ((float) (i * 7 % 100) / (i % 4 == 3 ? 100.0f : 1.0f));
        r.getControlParameter (P::preDelayIndex)->setParamValue ((float) (i * 13 % 200));
        panel->repaint();
        gktest::pumpFor (1);   // notices and paints run between the moves; no check waits on it
    }

    EXPECT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > 20; }));
    stop = true;
    audio.join();
}
