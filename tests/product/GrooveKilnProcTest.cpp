#include "ProductFixture.h"

#include "support/MessagePump.h"
#include "support/Fuzz.h"
#include "support/Spectrum.h"

#include "core/globals.h"
#include "fxhost/EffectHost.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <limits>
#include <map>
#include <thread>

using gktest::ProductRun;
using gktest::ProductSetup;

namespace
{
    const ProductSetup standard { 120.0, 4, 44100.0 };

    juce::ValueTree sessionOf (gktest::ProcessorTestHost& host)
    {
        const auto block = host.saveState();
        return juce::ValueTree::readFromData (block.getData(), block.getSize()).getChildWithName ("session");
    }

    /** A learned fingerprint 2 with recognisable audio, written straight into its frame. */
    void teachByHand (GrooveKilnProc& p, int k, int n)
    {
        const juce::ScopedLock pl (p.fingerprintLock);
        auto* print = p.getCorrelator().getPrint (k);
        print->onsetFrame.set_FFT_Res (n, FFT_Frame::numMelBands);

        for (int i = 0; i < n; ++i)
            print->onsetFrame.samples.set (i, 0.5f * (float) std::sin (0.05 * i));

        for (int b = 0; b < FFT_Frame::numMelBands; ++b)
            print->onsetFrame.melChange.set (b, (float) b / 128.0f);

        print->onsetFrame.isEmpty = false;
        print->onsetFrame.position = 0.25f;
        print->learned = true;
        print->setScanLo (0.3f);
        print->setScanHi (0.45f);
    }

    juce::var numbers (int count, float value)
    {
        juce::Array<juce::var> a;

        for (int i = 0; i < count; ++i)
            a.add (value);

        return a;
    }
} // namespace

//==============================================================================
TEST (GrooveKilnProc, CreationBuildsTheProductAroundItsParameters)
{
    TempUserRoot root;
    std::unique_ptr<GrooveKilnProc> p (dynamic_cast<GrooveKilnProc*> (createPluginFilter()));
    ASSERT_NE (p, nullptr);

    EXPECT_TRUE (p->isTopLevel);
    EXPECT_EQ (p->getName(), "Groove Kiln");
    EXPECT_EQ (p->getPlugID().toString(), "GrooveKiln");
    EXPECT_EQ (p->pluginType, (int) grooveKilnType);

    auto* host = p->findEffectsHost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->name.toString(), "FXHost");
    EXPECT_EQ (host->displayName, "Effects Host");
    EXPECT_EQ (host->getNumSlots(), 4);

    for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
        EXPECT_NE (p->getPlayer (k), nullptr);

    EXPECT_EQ (p->getPlayer (6), nullptr);
    EXPECT_EQ (p->getMidiClip().getLoNote(), 64);
    EXPECT_EQ (p->getMidiClip().getNumRows(), 6);
    EXPECT_TRUE (p->getMidiClip().getRecMidi());

    struct Expected { const char* id; const char* shown; float lo, hi, initial; int scope; };
    const Expected table[] {
        { "intPlugEnabled", "Enabled", 0, 1, 1, 0 },
        { "Thru", "Thruput", -80, 6, 0, 1 },       { "Beats", "Beats", -80, 6, 0, 1 },
        { "Crossfade", "Crossfade", -100, 100, 0, 1 },
        { "MagThreshold", "Mag Threshold", -36, -12, -36, 1 },
        { "VarThreshold", "Var Threshold", -48, 0, -12, 1 },
        { "ThruLo", "Low", -80, 6, 0, 0 },         { "ThruMid", "Mid", -80, 6, 0, 0 },
        { "ThruMidHi", "Mid Hi", -80, 6, 0, 0 },   { "ThruHi", "Hi", -80, 6, 0, 0 },
        { "BeatszLo", "Low", -80, 6, 0, 0 },       { "BeatsMid", "Mid", -80, 6, 0, 0 },
        { "BeatsMidHi", "Mid Hi", -80, 6, 0, 0 },  { "BeatsHi", "Hi", -80, 6, 0, 0 } };

    ASSERT_EQ (p->getNumParams(), (int) std::size (table));

    for (int i = 0; i < (int) std::size (table); ++i)
    {
        const auto& e = table[i];
        auto* param = p->getControlParameter (i);
        SCOPED_TRACE (e.id);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (i == 0 ? param->getParameterID() : param->getId().toString(), juce::String (e.id));
        EXPECT_EQ (param->getName(), juce::String (e.shown));
        EXPECT_EQ (param->saveScope, e.scope);

        if (i > 0)
        {
            EXPECT_FLOAT_EQ (param->getNormalisableRange().start, e.lo);
            EXPECT_FLOAT_EQ (param->getNormalisableRange().end, e.hi);
            EXPECT_FLOAT_EQ (AudioNode::realValueOf (*param), e.initial);
        }
    }

    // Linked: the Thru level is the Thru strip's volume.
    p->getControlParameter (GrooveKilnProc::thruIndex)->setParamValue (-12.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (p->getThruNode().volume), -12.0f);
}

TEST (GrooveKilnProc, LoopLengthAndPhaseFollowTheHost)
{
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 4, 48000.0), 96000);
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 1, 48000.0), 48000);   // 1/4: two beats
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 2, 48000.0), 48000);
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 32, 48000.0), 480000); // 20 beats at most
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (0.0, 4, 48000.0), 96000);     // no tempo: half a second a beat
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 0, 48000.0), 44100);   // no time signature
    EXPECT_EQ (GrooveKilnProc::loopLengthFor (120.0, 4, 0.0), 44100);

    struct Case { double ppq; int numerator; float phase; };
    const Case cases[] { { 3.0, 4, 0.75f }, { 7.9, 4, 0.975f }, { -1.0, 4, 0.75f }, { -8.5, 4, 0.875f }, { 4.0, 4, 0.0f }, { 1.5, 1, 0.75f } };

    for (const auto& c : cases)
        EXPECT_NEAR (GrooveKilnProc::phaseOf (gktest::TestPlayHead::makePosition (120.0, c.numerator, 4, c.ppq, true)), c.phase, 1.0e-6f) << c.ppq;

    EXPECT_EQ (GrooveKilnProc::phaseOf (gktest::TestPlayHead::makePosition (0.0, 4, 4, 3.0, true)), 0.0f);
}

TEST (GrooveKilnProc, RecordingStretchesOverlapAroundTheRing)
{
    // The worker's frame and the audio thread's block on a ring of 1000 samples.
    struct Case { int a, la, b, lb; bool overlap; };
    const Case cases[] { { 100, 50, 150, 10, false }, { 100, 50, 149, 10, true }, { 140, 10, 100, 41, true },
                         { 950, 100, 20, 10, true }, { 950, 100, 50, 10, false }, { 0, 10, 990, 10, false },
                         { 0, 10, 995, 10, true }, { 300, 1000, 10, 1, true }, { 300, 0, 300, 10, false } };

    for (const auto& c : cases)
    {
        const auto a = GrooveKilnProc::packRegion (c.a, c.la);
        const auto b = GrooveKilnProc::packRegion (c.b, c.lb);
        EXPECT_EQ (GrooveKilnProc::regionsOverlap (a, b, 1000), c.overlap) << c.a << "+" << c.la << " " << c.b << "+" << c.lb;
        EXPECT_EQ (GrooveKilnProc::regionsOverlap (b, a, 1000), c.overlap);
    }

    EXPECT_FALSE (GrooveKilnProc::regionsOverlap (0, GrooveKilnProc::packRegion (0, 1000), 1000));
}

// A block wakes the worker only when it completed a frame: the last sample of one lies in it,
// also for the frames that wrap past the loop's end and for a hop of no whole samples.
TEST (GrooveKilnProc, TellsWhetherAStretchCompletesAFrame)
{
    // Frames 250 long every 100 samples on a loop of 1000: they end at 249, 349 .. 949, 49, 149.
    struct Case { int position, n; float hop; int count; bool completes; };
    const Case cases[] { { 200, 49, 100.0f, 10, false }, { 200, 50, 100.0f, 10, true }, { 250, 99, 100.0f, 10, false },
                         { 250, 100, 100.0f, 10, true }, { 0, 49, 100.0f, 10, false }, { 0, 50, 100.0f, 10, true },
                         { 990, 60, 100.0f, 10, true }, { 960, 50, 100.0f, 10, false }, { 150, 0, 100.0f, 10, false },
                         { 200, 50, 100.0f, 0, false },
                         // Every third of the loop (starts 0, 333, 666), 100 long: ends 99, 432, 765.
                         { 433, 300, 1000.0f / 3.0f, 3, false }, { 432, 1, 1000.0f / 3.0f, 3, true }, { 766, 333, 1000.0f / 3.0f, 3, false } };

    for (const auto& c : cases)
        EXPECT_EQ (GrooveKilnProc::completesFrame (c.position, c.n, c.count == 3 ? 100 : 250, c.hop, c.count, 1000), c.completes)
            << c.position << "+" << c.n << " hop " << c.hop;
}

TEST (GrooveKilnProc, CrossfadeLaw)
{
    struct Case { float x; float thruDb, beatsDb; };
    const Case cases[] { { 0.0f, 0.0f, -94.0f }, { 0.1f, 0.0f, -3.62f }, { 0.2f, 0.0f, -0.83f }, { 0.5f, 0.0f, 0.0f },
                         { 0.7554f, 0.0f, 0.0f }, { 0.9f, -3.62f, 0.0f }, { 1.0f, -94.0f, 0.0f } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (juce::Decibels::gainToDecibels (GrooveKilnProc::thruGainFor (c.x), -200.0f), c.thruDb, 0.01f) << c.x;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (GrooveKilnProc::beatsGainFor (c.x), -200.0f), c.beatsDb, 0.01f) << c.x;
    }
}

//==============================================================================
// The latency is the window and the host's largest block: the audio after a hit that the analysis
// needs before the hit's note can sound. It is the same whether or not the host told its tempo
// before the first prepare (a plug-in wrapper answers then with a position holding neither tempo
// nor time signature), and again after a prepare at another block size.
TEST (GrooveKilnProc, ReportsTheWindowAndABlockAsLatency)
{
    struct Case { ProductSetup setup; int block; int window; };
    const Case cases[] { { { 120.0, 4, 44100.0 }, 512, 2048 }, { { 170.0, 4, 44100.0 }, 64, 1024 },
                         { { 120.0, 4, 96000.0 }, 1024, 4096 }, { { 120.0, 4, 48000.0 }, 2048, 2048 } };

    for (const auto& c : cases)
    {
        ProductRun run (c.setup, c.block);
        EXPECT_EQ (run.product().getLatencySamples(), c.window + c.block) << c.setup.describe();
        EXPECT_EQ (GrooveKilnProc::latencyFor (c.window, c.block), c.window + c.block);
        EXPECT_EQ (run.product().spectrumFFT.getFFTSize(), c.window);
        ASSERT_TRUE (run.waitForFrames());
        EXPECT_EQ (run.numFrames(), 128);

        const juce::ScopedLock sl (run.product().frames.getLock());
        EXPECT_EQ (run.product().frames[0]->bins.size(), c.window);
    }

    // Inserted into a host that answers with no tempo before its first block, then prepared again
    // at another block size once it plays at 120 BPM 4/4.
    ProductRun run (standard, 1024);
    auto& host = *run.host;
    juce::AudioPlayHead::PositionInfo bare;
    bare.setIsPlaying (false);
    host.playHead.setPosition (bare);
    host.prepare (44100.0, 1024);
    EXPECT_EQ (run.product().getLatencySamples(), 2048 + 1024);

    host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    host.prepare (44100.0, 512);
    EXPECT_EQ (run.product().getLatencySamples(), 2048 + 512);
}

TEST (GrooveKilnProc, ThruIsTheInputOneWindowLateRollingOrStopped)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    const int latency = p.getLatencySamples();

    // Crossfade fully to Thru: the Beats layer is at -94 dB.
    p.getControlParameter (GrooveKilnProc::crossfadeIndex)->setParamValue (-100.0f);

    juce::AudioBuffer<float> input (2, 8 * 512);
    input.clear();
    input.setSample (0, 700, 1.0f);
    input.setSample (1, 700, 1.0f);

    // Rolling, then stopped: the input comes through as late either way.
    for (const bool rolling : { true, false })
    {
        SCOPED_TRACE (rolling ? "rolling" : "stopped");
        if (! rolling)
            run.host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));

        const auto out = run.play (input);
        int peakAt = -1;
        float peak = 0.0f;

        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
                peak = std::abs (out.getSample (0, (peakAt = i)));

        // The Thru EQ's crossovers smear the click over a few samples.
        EXPECT_NEAR (peakAt, 700 + latency, 8);
        EXPECT_GT (peak, 0.1f);
    }
}

// At every default, with empty decks, the input reaches the output through the Thru layer only,
// and loses exactly 6 dB at every frequency: the crossfade law gives the layer 0 dB and its EQ is
// transparent, but two channel strips sit on the way, each with the pan law's 3 dB at the centre
// (10^((3 - 3/0.5) / 20) per channel): the Thru layer's own strip and the product's output strip.
TEST (GrooveKilnProc, AtItsDefaultsTheThruLayerLosesOnlyTheTwoStripsPanLaw)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    const int latency = run.product().getLatencySamples();
    const double rate = standard.sampleRate;

    juce::AudioBuffer<float> input (2, 16384 + latency + 2048);
    input.clear();
    input.setSample (0, 700, 1.0f);
    input.setSample (1, 700, 1.0f);
    const auto out = run.play (input);

    for (int c = 0; c < 2; ++c)
    {
        const float* response = out.getReadPointer (c, 700 + latency - 16);

        for (double f = 31.25; f <= 16000.0; f *= 2.0)
            EXPECT_NEAR (20.0 * std::log10 (std::abs (gktest::spectrumAt (response, 16384, f, rate))), -6.0, 0.05)
                << f << " Hz, channel " << c;
    }
}

// A host reads every value once it has made the plug-in: a notice of values it knows would only
// reach a host that may be taking the plug-in down again already.
TEST (GrooveKilnProc, OpeningAndRestoringItsOwnStateTellsTheHostNothing)
{
    ProductRun run (standard);
    const auto valueEvents = [&]
    {
        int n = 0;

        for (const auto& e : run.host->getParameterEvents())
            n += e.kind == gktest::ProcessorTestHost::ParameterEvent::value ? 1 : 0;

        return n;
    };

    ASSERT_TRUE (run.host->waitUntilIdle());
    ASSERT_TRUE (gktest::pumpForAbsence (200));
    EXPECT_EQ (valueEvents(), 0) << "opened and prepared";

    const auto state = run.host->saveState();
    ASSERT_TRUE (run.host->restoreState (state));
    ASSERT_TRUE (run.host->waitUntilIdle());
    ASSERT_TRUE (gktest::pumpForAbsence (200));
    EXPECT_EQ (valueEvents(), 0) << "its own state restored";

    // A change of the plug-in's own still reaches the host.
    run.product().getControlParameter (GrooveKilnProc::crossfadeIndex)->setParamValue (50.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return valueEvents() == 1; }));
}

//==============================================================================
namespace
{
    /** The product as the LV2 wrapper makes it (the processors it builds know their wrapper, and
        so does the module it is loaded in). */
    std::unique_ptr<ProductRun> makeLv2Run()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
        auto run = std::make_unique<ProductRun> (standard);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return run;
    }

    /** The last value notice the host received for each parameter index (NaN: none). */
    std::vector<float> lastValuesHeard (const gktest::ProcessorTestHost& host, int numParameters)
    {
        std::vector<float> heard ((size_t) numParameters, std::numeric_limits<float>::quiet_NaN());

        for (const auto& e : host.getParameterEvents())
            if (e.kind == gktest::ProcessorTestHost::ParameterEvent::value && juce::isPositiveAndBelow (e.index, numParameters))
                heard[(size_t) e.index] = e.newValue;

        return heard;
    }
}

// An LV2 host announces the transport when it starts and then only when it changes: the product
// carries the position on, so the Thru layer plays on through the blocks without an announcement.
TEST (GrooveKilnProc, PlaysOnUnderAnLv2HostThatAnnouncesTheTransportOnce)
{
    auto run = makeLv2Run();
    ASSERT_TRUE (run->waitForFrames());
    auto& p = run->product();
    const int latency = p.getLatencySamples();
    p.getControlParameter (GrooveKilnProc::crossfadeIndex)->setParamValue (-100.0f);

    juce::AudioBuffer<float> first (2, 512);
    first.clear();
    run->host->process (first);
    run->host->playHead.setPosition ({});

    juce::AudioBuffer<float> input (2, 8 * 512);
    input.clear();
    input.setSample (0, 700, 1.0f);
    input.setSample (1, 700, 1.0f);

    const auto out = run->play (input);
    int peakAt = -1;
    float peak = 0.0f;

    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > peak)
            peak = std::abs (out.getSample (0, (peakAt = i)));

    EXPECT_GT (peak, 0.1f) << "the output is silent";
    EXPECT_NEAR (peakAt, 700 + latency, 8);
}

// An LV2 host knows each parameter by a name in the plug-in's description: every identifier is a
// valid name as it stands (JUCE would replace what is not), no two are alike, and each is the name
// the description held before, so sessions that hosts saved with the older bundle still find their
// parameters. A state saved in another format restores under LV2 with its values.
TEST (GrooveKilnProc, UnderLv2EveryParameterIsKnownByAValidNameOfItsOwn)
{
    const auto validName = [] (const juce::String& id)
    {
        return id.isNotEmpty() && (juce::CharacterFunctions::isLetter (id[0]) || id[0] == '_')
            && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    };

    ProductRun other (standard);
    auto* otherThreshold = other.product().getControlParameter (GrooveKilnProc::magThresholdIndex);
    otherThreshold->setParamValue (-20.0f);
    const auto state = other.host->saveState();

    auto run = makeLv2Run();
    auto& p = run->product();
    juce::StringArray ids;

    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter&> (*parameter).getParameterID();
        const auto otherId = dynamic_cast<juce::HostedAudioProcessorParameter&> (*other.product().getParameters()[parameter->getParameterIndex()]).getParameterID();
        EXPECT_TRUE (validName (id)) << id;
        EXPECT_FALSE (ids.contains (id)) << id;
        EXPECT_EQ (id, MidiParam::hostIdFor (otherId, juce::AudioProcessor::wrapperType_LV2));
        ids.add (id);
    }

    auto* threshold = p.getControlParameter (GrooveKilnProc::magThresholdIndex);
    EXPECT_EQ (threshold->getParameterID(), "Mag_20Threshold");
    EXPECT_EQ (p.enabledParam.getParameterID(), "intPlugEnabled");

    ASSERT_TRUE (run->host->restoreState (state));
    ASSERT_TRUE (run->host->waitUntilIdle());
    EXPECT_FLOAT_EQ (threshold->param->getValue(), -20.0f);
}

TEST (MidiParam, HostIdentifiersAreNamesOnlyUnderLv2)
{
    const struct { const char* id; const char* lv2; } cases[] = {
        { "intPlugEnabled", "intPlugEnabled" },
        { "Mag Threshold",  "Mag_20Threshold" },
        { "Thru Mid Hi",    "Thru_20Mid_20Hi" },
        { "Rate.Fine~",     "Rate_Fine_" },
        { "3 Band",         "__20Band" },
        { "Gain-Left",      "Gain-Left" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (MidiParam::hostIdFor (c.id, juce::AudioProcessor::wrapperType_LV2), c.lv2) << c.id;
        EXPECT_EQ (MidiParam::hostIdFor (c.id, juce::AudioProcessor::wrapperType_VST3), c.id) << c.id;
    }
}

// An LV2 host reads no values: it shows what the plug-in tells it, and nothing else. So it hears
// every value once the plug-in is made, then every change it does not know of (made inside the
// plug-in, or by a restore), but never its own writes.
TEST (GrooveKilnProc, TellsAnLv2HostEveryValueItDoesNotKnow)
{
    auto run = makeLv2Run();
    auto& host = *run->host;
    auto& p = run->product();
    const int numParameters = p.getParameters().size();
    const auto valueOf = [&] (int i) { return p.getParameters()[i]->getValue(); };
    const auto heardAll = [&] (int except)
    {
        const auto heard = lastValuesHeard (host, numParameters);

        for (int i = 0; i < numParameters; ++i)
            if (i != except && heard[(size_t) i] != valueOf (i))
                return false;

        return true;
    };

    ASSERT_TRUE (host.waitUntilIdle());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return heardAll (-1); }, 20000)) << "every value, as the plug-in holds it, once it is made";
    auto* magnitude = p.getControlParameter (GrooveKilnProc::magThresholdIndex);
    const auto heardThreshold = [&] { return magnitude->convertFrom0to1 (lastValuesHeard (host, numParameters)[GrooveKilnProc::magThresholdIndex]); };
    EXPECT_FLOAT_EQ (heardThreshold(), -36.0f);
    EXPECT_EQ (lastValuesHeard (host, numParameters)[GrooveKilnProc::enabledIndex], 1.0f);

    // The host's own write is not told back; a change inside the plug-in is.
    const auto state = host.saveState();
    const float crossfadeHeard = lastValuesHeard (host, numParameters)[GrooveKilnProc::crossfadeIndex];
    p.getControlParameter (GrooveKilnProc::crossfadeIndex)->setValue (0.75f);
    magnitude->setParamValue (-20.0f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return heardAll (GrooveKilnProc::crossfadeIndex); }, 20000));
    EXPECT_FLOAT_EQ (heardThreshold(), -20.0f);
    ASSERT_TRUE (gktest::pumpForAbsence (100)); // the threshold, changed after the write, was heard already
    EXPECT_EQ (lastValuesHeard (host, numParameters)[GrooveKilnProc::crossfadeIndex], crossfadeHeard) << "an echo of the host's write";

    // A restore brings back the old threshold (and crossfade): the host hears them.
    ASSERT_TRUE (host.restoreState (state));
    ASSERT_TRUE (host.waitUntilIdle());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return heardAll (-1) && magnitude->param->getValue() == -36.0f; }, 20000));
    EXPECT_FLOAT_EQ (heardThreshold(), -36.0f);
}

// A host wrapper writes with a notice on its own thread (the render thread, for automation): the
// processor follows that write on the message thread, where its trees are.
TEST (GrooveKilnProc, AHostWriteOnTheRenderThreadReachesTheProcessorOnTheMessageThread)
{
    ProductRun run (standard);
    auto& p = run.product();
    ASSERT_TRUE (run.host->waitUntilIdle());
    p.setDirty (false);

    bool dirtyOnTheRenderThread = true;
    std::thread render ([&]
    {
        p.getParameters()[GrooveKilnProc::crossfadeIndex]->setValueNotifyingHost (0.9f);
        dirtyOnTheRenderThread = p.isDirty();
    });
    render.join();

    EXPECT_FALSE (dirtyOnTheRenderThread);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return p.isDirty(); }));
}

// The worker sets a restored state's values once more after the restore call has returned (with
// the session and the scene): a value the host writes in between is the one that stays.
TEST (GrooveKilnProc, AHostWriteRightAfterARestoreStays)
{
    ProductRun run (standard);
    auto& p = run.product();
    const auto& hostParams = p.getParameters();
    auto* crossfade = hostParams[GrooveKilnProc::crossfadeIndex];
    auto* magThreshold = hostParams[GrooveKilnProc::magThresholdIndex];

    crossfade->setValue (0.2f);
    magThreshold->setValue (0.3f);
    ASSERT_TRUE (run.host->waitUntilIdle());
    const auto state = run.host->saveState();
    magThreshold->setValue (0.9f);

    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (crossfade->getValue(), 0.2f, 1.0e-4f);
    crossfade->setValue (0.8f);
    ASSERT_TRUE (run.host->waitUntilIdle());

    EXPECT_NEAR (crossfade->getValue(), 0.8f, 1.0e-4f);
    EXPECT_NEAR (magThreshold->getValue(), 0.3f, 1.0e-4f) << "a parameter the host left alone is restored";
}

//==============================================================================
TEST (GrooveKilnProc, SessionRoundTripKeepsLearnedFingerprints)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    const int n = p.spectrumFFT.getFFTSize();
    teachByHand (p, 2, n);
    p.getMidiClip().setRecMidi (false);

    const auto session = sessionOf (*run.host);
    ASSERT_TRUE (session.isValid());
    EXPECT_FALSE ((bool) session["recMidi"]);

    for (int k = 0; k < 6; ++k)
    {
        const auto child = session.getChildWithName ("FP" + juce::String (k));
        ASSERT_TRUE (child.isValid());
        EXPECT_EQ (child.hasProperty ("onsetAudio"), k == 2);
        EXPECT_EQ (child.getNumProperties(), k == 2 ? 10 : 6);
    }

    EXPECT_EQ (session.getChildWithName ("FP2")["onsetAudio"].size(), 2 * n);
    EXPECT_EQ (session.getChildWithName ("FP2")["melSpecChange"].size(), 128);

    // A fresh product restored before it is prepared keeps the fingerprint through its prepare,
    // and its worker analyses and learns it.
    const auto state = run.host->saveState();
    ProductRun restored (standard);
    gktest::ProcessorTestHost& host2 = *restored.host;
    juce::ignoreUnused (host2);

    auto fresh = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (dynamic_cast<InternalPlugin*> (createPluginFilter())));
    ASSERT_TRUE (fresh->waitUntilIdle());
    ASSERT_TRUE (fresh->restoreState (state));
    auto& q = fresh->as<GrooveKilnProc>();
    EXPECT_FALSE (q.getMidiClip().getRecMidi());
    fresh->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    fresh->prepare (44100.0, 512);

    auto* print = q.getCorrelator().getPrint (2);
    ASSERT_TRUE (gktest::pumpUntil ([print] { return print->learned.load(); }));

    {
        const juce::ScopedLock pl (q.fingerprintLock);
        EXPECT_EQ (print->onsetFrame.bins.size(), n);
        EXPECT_FLOAT_EQ (print->onsetFrame.samples[100], 0.5f * (float) std::sin (0.05 * 100));
        EXPECT_FLOAT_EQ (print->onsetFrame.melChange[64], 0.5f);
        EXPECT_FLOAT_EQ (print->onsetFrame.position, 0.25f);
        EXPECT_FALSE (print->onsetFrame.mfccOutliers[0].isEmpty());
    }

    EXPECT_FLOAT_EQ (print->getScanLo(), 0.3f);
    EXPECT_FLOAT_EQ (print->getScanHi(), 0.45f);
    EXPECT_EQ (print->getName(), "MID"); // named by its band, as the matcher names new ones

    // A second prepare keeps it too.
    fresh->prepare (44100.0, 256);
    gktest::pumpUntil ([&fresh] { return fresh->as<GrooveKilnProc>().frames.size() > 0; });
    EXPECT_TRUE (print->learned.load());
    EXPECT_FALSE (print->onsetFrame.isEmpty);
}

TEST (GrooveKilnProc, RestoredSessionIsCheckedAsOutsideInput)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    const int n = p.spectrumFFT.getFFTSize();

    struct Case { const char* what; juce::var audio, mel; bool kept; };
    const Case cases[] {
        { "the window's size", numbers (2 * n, 0.1f), numbers (128, 0.2f), true },
        { "another window", numbers (4 * n, 0.1f), numbers (128, 0.2f), false },
        { "an odd count", numbers (2 * n + 1, 0.1f), numbers (128, 0.2f), false },
        { "a short mel change", numbers (2 * n, 0.1f), numbers (64, 0.2f), false },
        { "no mel change", numbers (2 * n, 0.1f), juce::var(), false },
        { "audio not an array", juce::var ("text"), numbers (128, 0.2f), false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            const juce::ScopedLock pl (p.fingerprintLock);
            p.getCorrelator().getPrint (0)->onsetFrame.clear();
            p.getCorrelator().getPrint (0)->learned = false;
        }

        juce::ValueTree session ("session");
        juce::ValueTree fp ("FP0");
        fp.setProperty ("onsetAudio", c.audio, nullptr);
        fp.setProperty ("melSpecChange", c.mel, nullptr);
        fp.setProperty ("scan_lo", 0.7, nullptr);
        fp.setProperty ("scan_hi", 0.4, nullptr);
        session.addChild (fp, -1, nullptr);
        p.loadSession (session);

        const juce::ScopedLock pl (p.fingerprintLock);
        auto* print = p.getCorrelator().getPrint (0);
        EXPECT_EQ (! print->onsetFrame.isEmpty, c.kept);
        EXPECT_EQ (print->onsetFrame.bins.size(), n);
        EXPECT_FLOAT_EQ (print->getScanLo(), 0.4f);
        EXPECT_FLOAT_EQ (print->getScanHi(), 0.4f);

        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE (session.getChildWithName ("FP" + juce::String (k)).isValid());
    }

    juce::ValueTree empty ("session");
    p.getMidiClip().setRecMidi (false);
    p.loadSession (empty);
    EXPECT_TRUE (p.getMidiClip().getRecMidi());
}

TEST (GrooveKilnProc, SceneHoldsOneChildPerDeck)
{
    ProductRun run (standard);
    auto& p = run.product();

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    ASSERT_EQ (scene.getNumChildren(), 6);

    for (int k = 0; k < 6; ++k)
    {
        const auto child = scene.getChild (k);
        EXPECT_EQ (child.getType().toString(), "Sampler" + juce::String (k));
        ASSERT_GT (child.getNumChildren(), 0);
        EXPECT_EQ (child.getChild (0).getType(), p.getPlayer (k)->getPlugID());
    }

    // Loading a scene without deck 3 creates its child empty.
    scene.removeChild (scene.getChildWithName ("Sampler3"), nullptr);
    p.loadScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("Sampler3").isValid());
    EXPECT_EQ (scene.getChildWithName ("Sampler3").getNumChildren(), 0);
}

TEST (GrooveKilnProc, AdministratorSaveGivesUserDecksTheProductsPack)
{
    ProductRun run (standard);
    auto& p = run.product();
    p.getMetaTree().setProperty ("pack", "Drums 1", nullptr);

    struct Case { bool admin; juce::String expected; };

    for (const auto& c : { Case { false, "User" }, Case { true, "Drums 1" } })
    {
        userData.setProperty ("email", c.admin ? "boss@example.com" : "guest@example.com", nullptr);
        MySharedData::setAdministrators ({ "boss@example.com" });

        juce::ValueTree scene ("scene");
        p.saveScene (scene);
        const auto deckPack = p.getPlayer (0)->getMetaTree().getProperty ("pack");
        EXPECT_EQ (deckPack.isVoid() ? juce::String ("User") : deckPack.toString(), c.expected) << c.admin;
    }

    MySharedData::setAdministrators ({});
}

//==============================================================================
TEST (GrooveKilnProc, FuzzedSessionsAndStatesNeverCrash)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    teachByHand (p, 1, p.spectrumFFT.getFFTSize());

    const auto state = run.host->saveState();
    juce::MemoryOutputStream sessionBytes;
    sessionOf (*run.host).writeToStream (sessionBytes);
    const auto session = sessionBytes.getMemoryBlock();

    juce::Random random (42);
    const int count = gktest::fuzzCount (200);
    const auto input = run.makeLoop (1, false);
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < count; ++i)
    {
        const auto mutated = gktest::mutate (i % 2 == 0 ? session : state, random);

        if (i % 2 == 0)
            p.loadSession (juce::ValueTree::readFromData (mutated.getData(), mutated.getSize()));
        else
            p.setStateInformation (mutated.getData(), (int) mutated.getSize());

        // The worker keeps analysing what was restored.
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, (i * 512) % (input.getNumSamples() - 512), 512);

        juce::MidiBuffer midi;
        run.host->process (block, midi);

        if (i % 50 == 0)
            run.host->waitUntilIdle();
    }

    EXPECT_TRUE (run.host->waitUntilIdle());
}

//==============================================================================
TEST (GrooveKilnProc, FirstEditorSendsOneUsageReport)
{
    TempUserRoot root;
    juce::StringArray urls;
    juce::CriticalSection urlLock;
    API_Adaptor::setBaseURL ("https://service.example/api/");
    API_Adaptor::setTransport ([&] (const juce::URL& url, int)
    {
        const juce::ScopedLock sl (urlLock);
        urls.add (url.toString (true));
        return juce::String ("{}");
    });

    const bool sentBefore = GrooveKilnProc::hasSentUsageReport();

    {
        std::unique_ptr<GrooveKilnProc> a (dynamic_cast<GrooveKilnProc*> (createPluginFilter()));
        std::unique_ptr<GrooveKilnProc> b (dynamic_cast<GrooveKilnProc*> (createPluginFilter()));

        for (auto* p : { a.get(), a.get(), b.get() })
            std::unique_ptr<juce::AudioProcessorEditor> (p->createEditor());

        if (! sentBefore)
        {
            EXPECT_TRUE (gktest::pumpUntil ([&] { const juce::ScopedLock sl (urlLock); return urls.joinIntoString (" ").contains ("usage/start_session/"); }));
        }

        EXPECT_TRUE (gktest::pumpForAbsence (200)) << "a second report";
    }

    API_Adaptor::setTransport ({});
    API_Adaptor::setBaseURL ({});

    int reports = 0;

    for (const auto& u : urls)
        if (u.contains ("usage/start_session/"))
        {
            ++reports;
            for (const char* field : { "user_email", "product_name=", "version=8.3", "OS=", "host=", "region=" })
                EXPECT_TRUE (u.contains (field)) << field << " in " << u;
        }

    EXPECT_EQ (reports, sentBefore ? 0 : 1);
    EXPECT_TRUE (GrooveKilnProc::hasSentUsageReport());
}

//==============================================================================
// The worker, the audio thread and session restores all at once: under ThreadSanitizer this shows
// that the fingerprints, frames, recording and note queue are shared soundly.
TEST (GrooveKilnProc, WorkerAudioThreadAndRestoresRunTogether)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    const auto input = run.makeLoop (2, true);

    juce::ValueTree session ("session");
    teachByHand (p, 3, p.spectrumFFT.getFFTSize());
    p.saveSession (session);

    std::atomic<bool> done { false };
    juce::WaitableEvent blockDone;

    // One restore and save for each block the audio thread has processed since the last: the
    // restores are spread over the whole run, however the threads are scheduled.
    std::thread restorer ([&]
    {
        while (! done)
        {
            p.loadSession (session.createCopy());
            juce::ValueTree saved ("session");
            p.saveSession (saved);
            blockDone.wait (20000);
        }
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);

        for (int at = 0; at + 256 <= input.getNumSamples(); at += 256)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, at, 256);

            juce::MidiBuffer midi;
            run.host->process (block, midi);
            blockDone.signal();

            // Faster than real time, but never so far ahead that the worker falls a whole loop
            // behind: past a few blocks the next one waits for the worker's pass.
            constexpr int blocksAhead = 8;

            if (p.getNumBlocksNotAnalysed() > blocksAhead)
                p.allocator.waitUntil ([&] { return p.getNumBlocksNotAnalysed() <= blocksAhead; }, 20000);
        }

        done = true;
        blockDone.signal();
    });

    EXPECT_TRUE (gktest::pumpUntil ([&] { return done.load(); }, 120000));

    audio.join();
    restorer.join();
    EXPECT_GT (p.getNumOnsetsDetected(), 0);
}

// The block and the worker at full speed together, as an export runs them (the block only waits
// for the worker once it has handed its audio over), through tempo changes, stops and jumps of the
// host's position and blocks of any length: every frame that a recording holds whole is analysed
// exactly once, however the recording was cut.
TEST (GrooveKilnProc, EveryRecordedFrameIsAnalysedOnce)
{
    ProductRun run (standard, 1024, gktest::HostMode::exporting);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();
    const auto input = run.makeLoop (1, true);

    struct Recording
    {
        int generation = -1, origin = 0, end = 0, length = 0, window = 0, count = 0;
        float hop = 0.0f;
        juce::int64 total = 0;      ///< samples recorded since the restart
        int analysedBefore = 0;     ///< frames analysed before its first block

        /** The frames lying whole inside the recording, each counted once per loop it spans. */
        int wholeFrames() const
        {
            int whole = 0;

            for (int i = 0; i < count && length > 0; ++i)
            {
                const int start = (int) ((float) i * hop) % length;
                const juce::int64 d = ((start - origin) % length + length) % length;

                if (d + window <= total)
                    whole += (int) ((total - window - d) / length) + 1;
            }

            return whole;
        }
    };

    int numRecordings = 0;
    int numChecked = 0;

    std::thread audio ([&]
    {
        juce::Random random (11);
        const double tempos[] { 120.0, 133.0, 97.0 };
        double bpm = 120.0, ppq = 0.0;
        Recording recording;
        juce::AudioBuffer<float> block (2, 1024);

        const auto check = [&] (const Recording& r, int analysed)
        {
            if (r.generation < 0)
                return;

            ++numChecked;
            EXPECT_EQ (analysed - r.analysedBefore, r.wholeFrames())
                << "recording " << r.generation << " from " << r.origin << " of " << r.total << " samples at L " << r.length;
        };

        for (int b = 0, at = 0; b < 700; ++b)
        {
            const int event = random.nextInt (60);
            const bool playing = event != 2;

            if (event == 0)
                bpm = tempos[random.nextInt (3)];   // the loop changes: frames rebuilt, recording restarted
            else if (event == 1)
                ppq += 4.0 * random.nextDouble();   // the host jumps

            run.host->playHead.setPosition (gktest::TestPlayHead::makePosition (bpm, 4, 4, ppq, playing));

            const int n = 1 + random.nextInt (1024);
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, input.getSample (c, (at + i) % input.getNumSamples()));

            const int analysedBefore = p.getNumFramesAnalysed();
            juce::MidiBuffer midi;
            run.host->process (block, midi);

            if (playing)
            {
                ppq += n / 44100.0 * bpm / 60.0;
                at += n;
            }

            const auto span = p.getRecordSpan();

            if (span.generation != recording.generation)
            {
                // The recording before is over: the block before this one let the worker finish it.
                check (recording, analysedBefore);
                ++numRecordings;

                recording = {};
                recording.generation = span.generation;
                recording.length = GrooveKilnProc::loopLengthFor (bpm, 4, 44100.0);
                recording.origin = ((span.end - span.recorded) % recording.length + recording.length) % recording.length;
                recording.total = span.recorded;
                recording.window = p.spectrumFFT.getFFTSize();
                recording.hop = p.spectrumFFT.hop.load();
                recording.count = run.numFrames();
                recording.analysedBefore = analysedBefore;
            }
            else
            {
                // What the block added to the recording (nothing while the loop settles or the
                // transport stands).
                recording.total += ((span.end - recording.end) % recording.length + recording.length) % recording.length;
            }

            recording.end = span.end;
        }

        check (recording, p.getNumFramesAnalysed());
    });

    audio.join();
    EXPECT_GT (numRecordings, 5);
    EXPECT_EQ (numChecked, numRecordings);
    EXPECT_GT (p.getNumFramesAnalysed(), 200);
}

//==============================================================================
// A host reads the parameters back as soon as its restore call returns, as pluginval's state
// check does: every value saved is in force by then, for every parameter the host sees.
TEST (GrooveKilnProc, HostRestoreIsInForceWhenTheCallReturns)
{
    ProductRun run (standard);
    auto& p = run.product();
    auto& hostParams = p.getParameters();
    ASSERT_GT (hostParams.size(), 10);

    juce::Random random (7);
    std::vector<float> saved;

    for (auto* param : hostParams)
    {
        param->setValueNotifyingHost (random.nextFloat());
        saved.push_back (param->getValue());
    }

    juce::MemoryBlock state;
    p.getStateInformation (state);

    for (auto* param : hostParams)
        param->setValueNotifyingHost (random.nextFloat());

    p.setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < hostParams.size(); ++i)
        EXPECT_NEAR (hostParams[i]->getValue(), saved[(size_t) i], 0.02f) << hostParams[i]->getName (64);
}

//==============================================================================
namespace
{
    /** A host in the manner of JUCE's VST3 hosting: its own writes reach the processor later (from
        a timer, or with the next block while it plays), and an edit the processor reports from its
        message thread waits in the same slot, to be applied to the processor at the next delivery.
        Whatever is written last into a slot, by either side, is what arrives. */
    class DeferringHost
    {
    public:
        explicit DeferringHost (gktest::ProcessorTestHost& h) : host (h) { host.clearRecords(); }

        void write (int index, float value)
        {
            takeReportedEdits();
            waiting[index] = value;
        }

        /** What waits reaches the processor as a wrapper hands it over: the value, then its
            listeners. Those listener calls are the host's own write, not edits to take back. */
        void deliver()
        {
            takeReportedEdits();
            const auto& params = host.processor().getParameters();

            for (const auto& [index, value] : waiting)
                params[index]->setValueNotifyingHost (value);

            waiting.clear();
            host.clearRecords();
        }

        /** The delivery on the render thread, just before a block there. */
        void deliverWithABlock()
        {
            std::thread render ([this]
            {
                deliver();
                juce::AudioBuffer<float> buffer (2, 256);
                buffer.clear();
                host.process (buffer);
            });

            render.join();
        }

    private:
        void takeReportedEdits()
        {
            for (const auto& e : host.getParameterEvents())
                if (e.kind == gktest::ProcessorTestHost::ParameterEvent::value)
                    waiting[e.index] = e.newValue;

            host.clearRecords();
        }

        gktest::ProcessorTestHost& host;
        std::map<int, float> waiting;
    };
} // namespace

// Under such a host, every host parameter is written and then written back (as a restore or the
// next automation point does) before the processor's message thread runs: what stays must be the
// host's last write. A report of the first write, made after it arrived, would land after the
// second and bring the first value back.
TEST (GrooveKilnProc, TheHostsLastWriteIsWhatStays)
{
    for (const bool withBlocks : { false, true })
    {
        ProductRun run (standard);
        auto& p = run.product();
        const auto& hostParams = p.getParameters();
        DeferringHost host (*run.host);
        juce::Random random (11);

        const auto deliver = [&] { withBlocks ? host.deliverWithABlock() : host.deliver(); };

        for (int i = 0; i < hostParams.size(); ++i)
        {
            const float before = hostParams[i]->getValue();

            host.write (i, random.nextFloat());
            deliver();
            // The fixed waits let the processor's message thread run between deliveries, as a
            // host's would: they give a report of the first write its chance to come back.
            host.write (i, before);
            gktest::pumpFor (20);
            deliver();
            gktest::pumpFor (20);
            deliver();

            EXPECT_NEAR (hostParams[i]->getValue(), before, 0.02f)
                << hostParams[i]->getName (64) << (withBlocks ? " with blocks" : "");
        }

        EXPECT_TRUE (run.host->waitUntilIdle()) << withBlocks;
    }
}
