#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using P = StutterProcessor;
    using Position = juce::AudioPlayHead::PositionInfo;

    Position positionWith (juce::Optional<double> bpm, int numerator, double ppq = 0.0)
    {
        Position p;
        p.setBpm (bpm);

        if (numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });

        p.setPpqPosition (ppq);
        return p;
    }

    /** A Stutter from the factory at 48 kHz, the transport playing at 120 BPM in 4/4 (a bar of
        96000 samples, an eighth of a bar 12000), blocks of 480. */
    class StutterFixture : public gktest::DynamicsFixture
    {
    protected:
        std::unique_ptr<gktest::ProcessorTestHost> makeStutter (double rate = 48000.0, int blockSize = 480)
        {
            auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (stutterType)));
            EXPECT_TRUE (host->waitUntilIdle());
            const auto start = gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true);
            host->playHead.setPosition (start);
            shared->playHead.setPosition (start);     // what the buffers are sized for at prepare
            host->prepare (rate, blockSize);
            return host;
        }

        static void set (P& p, int index, float real)
        {
            p.params[index]->setParamValue (real);
            settle();
        }

        /** Delivers the parameter notices waiting for the message thread, and what they post. */
        static void settle()
        {
            EXPECT_TRUE (gktest::settleNotices());
        }

        static juce::AudioBuffer<float> steady (int numSamples, float v)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), v, numSamples);

            return b;
        }

        /** The level a top-level frame plays the effect's output at (its strip's centre pan law). */
        static float unity()
        {
            return AudioNode::getLeftPanGain (0.5f);
        }

        /** The share of channel 0's samples in [start, end) within 1e-3 of v. */
        static float shareNear (const juce::AudioBuffer<float>& b, int start, int end, float v)
        {
            int near = 0;

            for (int i = start; i < end; ++i)
                near += std::abs (b.getSample (0, i) - v) < 1.0e-3f ? 1 : 0;

            return (float) near / (float) (end - start);
        }

        /** Runs blocks of a steady input and notes each grain start the effect moves to, with
            the sample it was first seen at. */
        static std::vector<std::pair<int, int>> grainStartsOver (gktest::ProcessorTestHost& host, int numSamples, int blockSize = 480)
        {
            auto& p = host.as<P>();
            std::vector<std::pair<int, int>> starts;
            auto block = steady (blockSize, 0.5f);

            for (int done = 0; done < numSamples; done += blockSize)
            {
                const int before = p.getGrainStart();
                host.process (block);

                if (p.getGrainStart() != before)
                    starts.push_back ({ done, p.getGrainStart() });
            }

            return starts;
        }
    };

    using StutterProcessorTest = StutterFixture;
    using StutterUITest = StutterFixture;
} // namespace

//==============================================================================
TEST (StutterProcessor, BarLengthFollowsTempoAndMetre)
{
    struct Case { double rate; juce::Optional<double> bpm; int numerator; int samples; };

    for (const auto& c : { Case { 48000.0, 120.0, 4, 96000 }, { 44100.0, 120.0, 4, 88200 },
                           { 48000.0, 120.0, 1, 48000 },     // at least 2 beats
                           { 48000.0, 120.0, 32, 480000 },   // at most 20
                           { 48000.0, 120.0, 0, 44100 },     // no time signature: 44100 whatever the tempo
                           { 48000.0, 60.0, 0, 44100 },
                           { 0.0, 120.0, 4, 44100 },         // no rate known
                           { 48000.0, {}, 3, 72000 },        // no tempo: half a second a beat
                           { 48000.0, 0.0, 3, 72000 },       // nor at 0 or below
                           { 48000.0, -90.0, 3, 72000 },
                           { 48000.0, 0.001, 4, 48000 * 60 } }) // never longer than a minute
    {
        EXPECT_EQ (P::barLengthFor (positionWith (c.bpm, c.numerator), c.rate), c.samples)
            << c.rate << " Hz, " << c.bpm.orFallback (-1.0) << " BPM, " << c.numerator;
    }

    // where in the bar the recording is written
    struct PhaseCase { int numerator; double ppq, phase; };

    for (const auto& c : { PhaseCase { 4, 0.0, 0.0 }, { 4, 1.0, 0.25 }, { 4, 5.0, 0.25 }, { 3, 4.5, 0.5 },
                           { 0, 3.0, 0.5 },              // two beats without a time signature
                           { 4, -1.0, 0.0 }, { 4, std::numeric_limits<double>::quiet_NaN(), 0.0 } })
        EXPECT_DOUBLE_EQ (P::barPhaseFor (positionWith (120.0, c.numerator, c.ppq)), c.phase) << c.ppq;
}

TEST (StutterProcessor, SnapsGrainStartsToTheWindowGrid)
{
    struct Case { int position; double window; int bar; int start; };

    for (const auto& c : { Case { 2500, 1000.0, 96000, 2000 },   // half-way: the window's start
                           { 2800, 1000.0, 96000, 2000 },        // 80 %: still this window
                           { 2850, 1000.0, 96000, 3000 },        // 85 %: the next boundary
                           { 95900, 1000.0, 96000, 0 },          // the next boundary wraps
                           { 3000, 1000.0, 96000, 3000 },
                           { 1234, 0.48, 96000, 1234 },          // under one sample: no grid
                           { 1234, 0.0, 96000, 1234 } })
        EXPECT_EQ (P::snapToWindow (c.position, c.window, c.bar), c.start) << c.position << " " << c.window;
}

TEST (StutterProcessor, PitchRatioFromSemitonesOrPercent)
{
    struct Case { float value; bool semitones; float ratio; };

    for (const auto& c : { Case { 0.0f, true, 1.0f }, { 12.0f, true, 2.0f }, { -24.0f, true, 0.25f }, { 24.0f, true, 4.0f },
                           { 150.0f, false, 1.5f }, { 50.0f, false, 0.5f }, { 200.0f, false, 2.0f },
                           { 100.0f, true, 4.0f }, { 1000.0f, false, 4.0f }, { 1.0f, false, 0.25f },
                           { std::numeric_limits<float>::quiet_NaN(), true, 1.0f } })
        EXPECT_FLOAT_EQ (P::pitchRatioFor (c.value, c.semitones), c.ratio) << c.value << " " << c.semitones;
}

//==============================================================================
TEST_F (StutterProcessorTest, ParametersAsTheEffectDefinesThem)
{
    auto host = makeStutter();
    auto& p = host->as<P>();

    EXPECT_EQ (p.getName(), "Stutter");
    EXPECT_EQ (p.pluginType, stutterType);
    ASSERT_EQ (p.params.size(), P::numParameters);

    struct Row { int index; const char* name; const char* label; const char* units; float lo, hi, value; };

    for (const auto& r : { Row { P::grainLengthIndex, "Grain Length", "Size", "meas", 1.0f / 256.0f, 0.5f, 0.125f },
                           Row { P::grainWindowIndex, "Grain Window", "Window", "meas", 1.0f / 256.0f, 0.5f, 0.125f },
                           Row { P::grainFreqIndex, "Grain Freq", "Freq", "semis", -24.0f, 24.0f, 0.0f },
                           Row { P::grainMoveIndex, "Grain Move", "Move", "meas", -4.0f, 4.0f, 0.0f },
                           Row { P::grainPositionIndex, "Grain Position", "Position", "%", 0.0f, 100.0f, 0.0f },
                           Row { P::fadeLengthIndex, "Fade Length", "Fade", "%", 0.0f, 100.0f, 0.0f } })
    {
        auto* param = p.params[r.index];
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (param->getParameterID(), r.name);
        EXPECT_EQ (param->MidiLearner::getName(), r.label);
        EXPECT_EQ (param->param->units, r.units) << r.name;
        EXPECT_FLOAT_EQ (range.start, r.lo) << r.name;
        EXPECT_FLOAT_EQ (range.end, r.hi) << r.name;
        EXPECT_FLOAT_EQ (AudioNode::realValueOf (*param), r.value) << r.name;
        EXPECT_NEAR (range.convertFrom0to1 (param->getDefaultValue()), r.value, 1.0e-5f) << r.name;
    }

    EXPECT_EQ (p.params[P::enabledIndex]->getName (30), "Enabled");
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p.params[P::enabledIndex]), 1.0f);
    EXPECT_EQ (p.params[P::mixIndex]->getName (30), "Mix");

    // the grids and skews: the eighth of a bar on the common grid, a sixteenth at the middle
    EXPECT_EQ (p.params[P::grainLengthIndex]->param->QIndex, (int) BeatQuantizations::Common);
    EXPECT_EQ (p.params[P::grainWindowIndex]->param->QIndex, (int) BeatQuantizations::Straight);
    EXPECT_NEAR (p.params[P::grainLengthIndex]->getNormalisableRange().convertFrom0to1 (0.5f), 1.0f / 16.0f, 1.0e-4f);
    EXPECT_NEAR (p.params[P::grainMoveIndex]->getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 1.0e-6f);
    EXPECT_EQ (p.params[P::grainFreqIndex]->param->pitch_QIndex, (int) MusicalScales::Semitones);

    // the millisecond mode of the grain times, 50 ms at the middle
    auto* length = p.params[P::grainLengthIndex];
    length->param->setBeatQuant (BeatQuantizations::None);
    EXPECT_EQ (length->param->units, "ms");
    EXPECT_FLOAT_EQ (length->getNormalisableRange().start, 0.01f);
    EXPECT_FLOAT_EQ (length->getNormalisableRange().end, 500.0f);
    EXPECT_NEAR (length->getNormalisableRange().convertFrom0to1 (0.5f), 50.0f, 1.0e-3f);
}

TEST_F (StutterProcessorTest, GrainStartsSnapToTheWindowAndSkipTheCurrentGrain)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    auto block = steady (480, 0.5f);
    host->process (block);

    set (p, P::grainWindowIndex, 1.0f / 16.0f);     // 6000-sample windows
    ASSERT_FLOAT_EQ (p.getWinLength(), 6000.0f);
    ASSERT_FLOAT_EQ (p.getRelGrainLength(), 12000.0f);

    struct Step { int position; float grainLength; int start; };

    for (const auto& s : { Step { 35100, 0.125f, 36000 },   // 85 % into a window: the next one
                           Step { 34800, 0.125f, 30000 },   // 80 %: this one
                           Step { 35000, 0.125f, 30000 },   // inside the current grain: nothing
                           Step { 60000, 1.0f / 256.0f, 30000 } }) // a grain of a 256th of a bar never starts
    {
        set (p, P::grainLengthIndex, s.grainLength);
        p.requestGrainStart ((float) s.position / 96000.0f);
        host->process (block);
        EXPECT_EQ (p.getGrainStart(), s.start) << s.position;
    }

    // the start is shown on "Grain Position", and coming back from there it starts nothing
    settle();
    host->process (block);
    EXPECT_NEAR (AudioNode::realValueOf (*p.params[P::grainPositionIndex]), 100.0f * 30000.0f / 96000.0f, 1.0e-3f);
    EXPECT_EQ (p.getGrainStart(), 30000);

    // a move of "Grain Position" starts a grain there, through the parameter's notice
    set (p, P::grainLengthIndex, 0.125f);
    set (p, P::grainPositionIndex, 75.0f);
    host->process (block);
    EXPECT_EQ (p.getGrainStart(), 72000);

    // a window under one sample (its millisecond mode) leaves the start where it was asked for
    p.params[P::grainWindowIndex]->param->setBeatQuant (BeatQuantizations::None);
    set (p, P::grainWindowIndex, 0.01f);
    p.requestGrainStart (50021.0f / 96000.0f);
    host->process (block);
    EXPECT_NEAR (p.getGrainStart(), 50021, 1);
}

TEST_F (StutterProcessorTest, PitchedGrainIsLongerAndLastsTheSameTimeAndMoveStepsOneGrainLength)
{
    struct Case { float semitones; bool milliseconds; float length; int grainSamples; int step; };

    // Move 1 steps the grain start one grain length per completed pass, in either unit of
    // "Grain Length": 1/8 bar (12000 samples) or 100 ms (4800).
    for (const auto& c : { Case { 0.0f, false, 0.125f, 12001, 12000 },
                           Case { 12.0f, false, 0.125f, 24001, 12000 },
                           Case { 0.0f, true, 100.0f, 4801, 4800 } })
    {
        SCOPED_TRACE (juce::String (c.semitones) + " semitones, " + juce::String (c.length) + (c.milliseconds ? " ms" : " measures"));
        auto host = makeStutter();
        auto& p = host->as<P>();

        if (c.milliseconds)
            p.params[P::grainLengthIndex]->param->setBeatQuant (BeatQuantizations::None);

        set (p, P::grainLengthIndex, c.length);
        set (p, P::grainFreqIndex, c.semitones);
        set (p, P::grainMoveIndex, 1.0f);

        const auto starts = grainStartsOver (*host, 5 * c.step + 2000);
        EXPECT_EQ (p.getGrainLength(), c.grainSamples);
        ASSERT_GE (starts.size(), 4u);

        // the first pass may run while the speed ramps in; the later ones last one grain length
        for (size_t i = 1; i + 1 < starts.size(); ++i)
        {
            EXPECT_EQ (starts[i].second, (starts[i - 1].second + c.step) % 96000) << i;
            EXPECT_NEAR (starts[i + 1].first - starts[i].first, c.step, 480) << i;
        }
    }

    // a step backwards wraps into the bar: -1 x half a bar from 12000
    auto host = makeStutter();
    auto& p = host->as<P>();
    set (p, P::grainLengthIndex, 0.5f);
    set (p, P::grainMoveIndex, -1.0f);
    const auto starts = grainStartsOver (*host, 48000 + 2000);
    ASSERT_FALSE (starts.empty());
    EXPECT_EQ (starts[0].second, 48000);
}

TEST_F (StutterProcessorTest, FadeWindowsAreOneMillisecondAtZeroAndATriangleAtFull)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    run (*host, steady (24000, 0.5f), 480);     // the first eighth of the bar, where the grain lies

    struct Sample { int index; float value; };
    struct Case { float fade; std::vector<Sample> samples; };

    const int last = 12000;                     // the grain is 12001 samples long

    for (const auto& c : { Case { 100.0f, { { 0, 0.0f }, { 3000, 0.25f }, { 6001, 0.5f }, { 9001, 0.25f }, { last, 0.5f / 6000.0f } } },
                           Case { 0.0f, { { 0, 0.0f }, { 24, 0.25f }, { 48, 0.5f }, { 6000, 0.5f }, { last - 48, 0.5f },
                                          { last - 24, 0.5f * 25.0f / 48.0f }, { last, 0.5f / 48.0f } } } })
    {
        set (p, P::fadeLengthIndex, c.fade);      // asks for the grain again
        run (*host, steady (480, 0.5f), 480);
        ASSERT_EQ (p.getGrainLength(), 12001);

        for (const auto& s : c.samples)
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (p.getGrainSample (channel, s.index), s.value, 1.0e-4f) << "fade " << c.fade << " at " << s.index;
    }
}

TEST_F (StutterProcessorTest, GateReplacesTheInputAndDynamicsFollowsItsLevel)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    run (*host, steady (24000, 0.5f), 480);
    set (p, P::fadeLengthIndex, 0.0f);
    set (p, P::fadeLengthIndex, 1.0f);          // the grain again, cut from the 0.5 just recorded

    // the input drops to 0.25: off, it passes with the grain on top; on, only the grain plays
    const auto added = run (*host, steady (24000, 0.25f), 480);
    EXPECT_GT (shareNear (added, 0, 24000, 0.75f * unity()), 0.9f);

    p.setGate (true);
    const auto gated = run (*host, steady (24000, 0.25f), 480);
    EXPECT_GT (shareNear (gated, 480, 24000, 0.5f * unity()), 0.9f);

    // following the input's level brings the grain down to it; off again, the gain goes back to 1
    p.setDynamics (true);
    const auto followed = run (*host, steady (24000, 0.25f), 480);
    EXPECT_NEAR (rmsOf (followed, 0, 12000, 12000), 0.25f * unity(), 0.02f);
    EXPECT_LT (p.getLevelGain(), 0.6f);

    p.setDynamics (false);
    run (*host, steady (480, 0.25f), 480);
    EXPECT_FLOAT_EQ (p.getLevelGain(), 1.0f);

    // a silent output leaves the gain where it was, and nothing divides by zero
    auto quiet = makeStutter();
    quiet->as<P>().setDynamics (true);
    const auto out = run (*quiet, silence (2, 4800), 480);
    EXPECT_EQ (out.getMagnitude (0, 4800), 0.0f);
    EXPECT_FLOAT_EQ (quiet->as<P>().getLevelGain(), 1.0f);
}

TEST_F (StutterProcessorTest, SwitchingGateOffAfterAGrainStartBringsTheLiveInputBack)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    run (*host, steady (48000, 0.5f), 480);

    // gated, a grain start fades the live input out: only the grain (of the 0.5 recorded) plays
    p.setGate (true);
    p.requestGrainStart (0.25f);
    const auto gated = run (*host, steady (4800, 0.25f), 480);
    ASSERT_EQ (p.getGrainStart(), 24000);
    ASSERT_FLOAT_EQ (p.getDryGain(), 0.0f);
    ASSERT_GT (shareNear (gated, 960, 4800, 0.5f * unity()), 0.9f);

    // off again, the input passes at full level with the grain on top
    p.setGate (false);
    const auto open = run (*host, steady (4800, 0.25f), 480);
    EXPECT_FLOAT_EQ (p.getDryGain(), 1.0f);
    EXPECT_GT (shareNear (open, 960, 4800, 0.75f * unity()), 0.9f);
}

TEST_F (StutterProcessorTest, ALongerBarGrowsItsBuffersOffTheAudioThread)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    run (*host, steady (4800, 0.5f), 480);
    ASSERT_EQ (p.getBarLength(), 96000);
    ASSERT_EQ (p.getBarCapacity(), 192000);
    set (p, P::grainLengthIndex, 0.5f);

    // 40 BPM: a bar of 288000 samples, more than the buffer holds; the recording goes on in the
    // old bar until the message thread has built the larger one
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (40.0, 4, 4, 0.0, true));
    auto block = steady (480, 0.5f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { host->process (block); return p.getBarLength() == 288000; }));
    EXPECT_EQ (p.getBarLength(), 288000);
    EXPECT_GE (p.getBarCapacity(), 288000);

    // the grain follows: half the new bar
    EXPECT_TRUE (gktest::pumpUntil ([&] { host->process (block); return p.getGrainLength() == 144001; }));

    EXPECT_EQ (p.getGrainLength(), 144001);
}

//==============================================================================
TEST_F (StutterUITest, LaysOutTheBarViewButtonsAndKnobsInTheEditorWindow)
{
    auto host = makeStutter();
    auto& p = host->as<P>();

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* panel = gktest::findChildOfType<StutterUI> (*editor);
    ASSERT_NE (panel, nullptr);

    panel->setSize (700, 250);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel->getBarView().getBounds(), R (4, 4, 692, 117));
    EXPECT_EQ (panel->getGateButton().getBounds(), R (4, 129, 100, 25));
    EXPECT_EQ (panel->getDynamicsButton().getBounds(), R (4, 159, 100, 25));

    const auto& sliders = panel->getSliders();
    ASSERT_EQ (sliders.size(), P::numParameters);

    for (int i = P::grainLengthIndex; i < P::numParameters; ++i)
        EXPECT_EQ (sliders[i]->getBounds(), R (150 + 80 * (i - P::grainLengthIndex), 129, 80, 80)) << i;

    EXPECT_FALSE (sliders[P::enabledIndex]->isVisible());
    EXPECT_FALSE (sliders[P::mixIndex]->isVisible());

    // the buttons start off and set the processor's flags
    EXPECT_FALSE (panel->getGateButton().getToggleState());
    panel->getGateButton().triggerClick();
    panel->getDynamicsButton().triggerClick();
    settle();   // clicks are posted messages
    EXPECT_TRUE (p.getGate());
    EXPECT_TRUE (p.getDynamics());
    panel->getGateButton().triggerClick();
    settle();
    EXPECT_FALSE (p.getGate());
    p.setDynamics (false);

    // the transport plays a sine through it while the pad is held, then the picture is looked at
    gktest::EditorOnDesktop shown (*editor);
    auto& view = panel->getBarView();
    set (p, P::grainWindowIndex, 1.0f / 16.0f);
    view.mouseDown (gktest::mouseAt (view, { 300.0f, 70.0f }));
    settle();

    const auto input = sine (2, 48000 + 24000, 220.0, 48000.0, 0.6f);

    for (int start = 0; start + 4800 <= input.getNumSamples(); start += 4800)
    {
        juce::AudioBuffer<float> part (2, 4800);

        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, input, c, start, 4800);

        run (*host, part, 480);
        view.timerCallback();
    }

    view.mouseUp (gktest::mouseAt (view, { 300.0f, 70.0f }));
    settle();
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "StutterUI.png").existsAsFile());
}

TEST_F (StutterUITest, PadPicksTheGrainAndHoldsTheStutterInLiveMode)
{
    auto host = makeStutter();
    auto& p = host->as<P>();
    StutterUI ui (&p);
    ui.setSize (700, 250);
    auto& view = ui.getBarView();
    auto* position = p.params[P::grainPositionIndex];
    auto* length = p.params[P::grainLengthIndex];
    auto* enabled = p.params[P::enabledIndex];

    // the left edge is the bar's start; the top the longest grain, the bottom the shortest
    view.mouseDown (gktest::mouseAt (view, { 0.0f, 0.0f }));
    EXPECT_TRUE (position->param->isGestureOpen());
    EXPECT_TRUE (length->param->isGestureOpen());
    EXPECT_FLOAT_EQ (position->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (length->getValue(), 1.0f);

    view.mouseDrag (gktest::mouseAt (view, { 900.0f, 500.0f }, { 0.0f, 0.0f }));
    EXPECT_FLOAT_EQ (position->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (length->getValue(), 0.0f);

    view.mouseUp (gktest::mouseAt (view, { 900.0f, 500.0f }));
    EXPECT_FALSE (position->param->isGestureOpen());
    EXPECT_FALSE (length->param->isGestureOpen());
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*enabled), 1.0f) << "out of Live mode it stays on";

    // Live: press and release switch the effect on and off; the press picks the grain
    p.liveParam.setParamValue (1.0f);
    enabled->setParamValue (0.0f);
    settle();
    run (*host, steady (4800, 0.5f), 480);

    view.mouseDown (gktest::mouseAt (view, { 346.0f, 20.0f }));
    settle();
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*enabled), 1.0f);
    run (*host, steady (480, 0.5f), 480);
    EXPECT_EQ (p.getGrainStart(), 48000);

    view.mouseUp (gktest::mouseAt (view, { 346.0f, 20.0f }));
    settle();
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*enabled), 0.0f);
    p.liveParam.setParamValue (0.0f);
}

TEST_F (StutterUITest, HistoryDrawsColumnsOfTheBarAndStartsAgainAfterTheWrap)
{
    auto host = makeStutter (44100.0, 441);
    auto& p = host->as<P>();
    run (*host, steady (441, 0.5f), 441);
    ASSERT_EQ (p.getBarLength(), 88200);

    StutterUI::MeasureViewer view (&p);
    view.setSize (300, 100);
    EXPECT_EQ (view.getPicture().getWidth(), 450);
    EXPECT_EQ (view.getSamplesPerColumn(), 196);

    // the recording reaches 80000, then wraps to 5000 (a bar and 5000 samples in)
    run (*host, steady (80000 - 441, 0.5f), 441);
    view.timerCallback();
    EXPECT_EQ (view.getLastDrawnPosition(), p.getWritePosition());

    run (*host, steady (88200 - 80000 + 5292, 0.5f), 441);
    ASSERT_LT (p.getWritePosition(), 80000);
    view.timerCallback();
    EXPECT_EQ (view.getLastDrawnPosition(), 0) << "drawn to the right edge, the next pass starts at the left";
    view.timerCallback();
    EXPECT_EQ (view.getLastDrawnPosition(), p.getWritePosition());

    // a steady 0.5 is drawn at half the picture's height
    const auto& picture = view.getPicture();
    EXPECT_EQ (picture.getPixelAt (200, picture.getHeight() / 4).getBrightness() > 0.1f, true);


    // a view without a width draws nothing and divides by nothing
    view.setSize (0, 0);
    view.timerCallback();
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    view.paint (g);
}

TEST_F (StutterProcessorTest, ABlockLongerThanPreparedRunsInChunks)
{
    auto host = makeStutter (48000.0, 480);
    auto& p = host->as<P>();
    run (*host, steady (24000, 0.5f), 480);
    set (p, P::fadeLengthIndex, 1.0f);
    set (p, P::grainFreqIndex, 24.0f);          // four grain samples for every output sample
    run (*host, steady (480, 0.25f), 480);

    const int before = p.getWritePosition();
    auto block = steady (4800, 0.25f);
    host->process (block);

    EXPECT_EQ (p.getWritePosition(), before + 4800);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 4800)));
    EXPECT_GT (block.getMagnitude (0, 4800), 0.3f * unity()) << "the grain plays over the input";
    EXPECT_LT (block.getMagnitude (0, 4800), 0.8f * unity());
}
