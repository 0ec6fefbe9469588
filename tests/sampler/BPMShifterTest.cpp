#include "sampler/bpmShifter.h"

#include "core/MySharedData.h"
#include "support/RealtimeGuard.h"
#include "support/Spectrum.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    juce::AudioBuffer<float> sineClip (double hz, int length, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> b (2, length);

        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, amplitude * (float) std::sin (twoPi * hz * i / rate));

        return b;
    }

    /** A sine whose right channel is the left one scaled by the position within the clip (0 at
        the start, 1 at the end), so the ratio of the two says which clip sample is heard. */
    juce::AudioBuffer<float> positionCodedSine (double hz, int length)
    {
        auto b = sineClip (hz, length);

        for (int i = 0; i < length; ++i)
            b.setSample (1, i, b.getSample (0, i) * (float) i / (float) length);

        return b;
    }

    /** The clip sample heard around output sample `centre` of a position-coded render. */
    double heardPosition (const std::vector<float>& left, const std::vector<float>& right, size_t centre, int clipLength)
    {
        double l = 0.0, r = 0.0;

        for (size_t i = centre - 1024; i < centre + 1024; ++i)
        {
            l += (double) left[i] * left[i];
            r += (double) right[i] * right[i];
        }

        return std::sqrt (r / l) * clipLength;
    }

    struct BPMShifterTest : public ::testing::Test
    {
        BPMShifterTest()
        {
            stage = std::make_unique<BPMShifter>();
            stage->prepare (rate, blockSize);
        }

        struct Stereo
        {
            std::vector<float> left, right;
        };

        /** Renders whole blocks at a constant speed until at least n samples are there, moving the
            read position on after each block as the deck does. */
        Stereo renderStereo (int n, float speed)
        {
            Stereo result;
            juce::Array<float> speeds;
            speeds.insertMultiple (0, speed, blockSize);
            juce::AudioBuffer<float> out (2, blockSize);
            const int clipLength = stage->getInputBuffer()->getNumSamples();

            while ((int) result.left.size() < n)
            {
                out.clear();
                stage->getBlock (speeds, out, 0);
                stage->advanceReadPosition (speed * (double) blockSize, stage->looping->param->getValue() != 0.0f, clipLength);
                result.left.insert (result.left.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
                result.right.insert (result.right.end(), out.getReadPointer (1), out.getReadPointer (1) + blockSize);
            }

            return result;
        }

        /** The left channel of renderStereo. */
        std::vector<float> render (int n, float speed)
        {
            return renderStereo (n, speed).left;
        }

        void setControls (float tempo, float semis)
        {
            stage->tempoParam->param->setStoredValue (tempo);
            stage->pitchSemis->param->setStoredValue (semis);
        }

        static float largestStep (const std::vector<float>& x, size_t from, size_t to)
        {
            float step = 0.0f;

            for (size_t i = from + 1; i < to; ++i)
                step = juce::jmax (step, std::abs (x[i] - x[i - 1]));

            return step;
        }

        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        std::unique_ptr<BPMShifter> stage;
    };
} // namespace

//==============================================================================
TEST_F (BPMShifterTest, ParametersAndSoundTouchSettings)
{
    struct Case
    {
        MidiParam* p;
        const char* id;
        const char* name;
        float lo, hi, initial;
        bool pitchQuantised;
    };

    const Case cases[] = {
        { stage->looping.get(),              "looping",               "looping",               0.0f,   1.0f,  0.0f, false },
        { stage->freq.get(),                 "Freq",                  "Freq",                  -64.0f, 64.0f, 1.0f, false },
        { stage->syncedLengthMeasures.get(), "syncedLength_Measures", "syncedLength_Measures", 0.125f, 32.0f, 1.0f, false },
        { stage->tempoParam.get(),           "Tempo",                 "Tempo",                 0.125f, 8.0f,  1.0f, false },
        { stage->pitchSemis.get(),           "PitchSemis",            "Pitch",                 -12.0f, 12.0f, 0.0f, true },
        { stage->key.get(),                  "Key",                   "Key",                   -24.0f, 24.0f, 0.0f, true },
        { stage->speed.get(),                "Speed",                 "Speed",                 -24.0f, 24.0f, 0.0f, false },
        { stage->syncLock.get(),             "sync lock",             "sync lock",             0.0f,   1.0f,  0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (c.p->getParameterID(), c.id);
        EXPECT_EQ (c.p->getName (100), c.name);
        EXPECT_EQ (c.p->param->getValue(), c.initial);
        EXPECT_EQ (c.p->param->quantType == ParameterValueObject::pitch, c.pitchQuantised);
    }

    EXPECT_NEAR (stage->tempoParam->getNormalisableRange().skew, 0.4f, 1.0e-6f);
    EXPECT_EQ (stage->speed->param->pitchProps.enabled, true);
    EXPECT_EQ (stage->getSetting (SETTING_USE_AA_FILTER), 1);
    EXPECT_EQ (stage->getSetting (SETTING_SEQUENCE_MS), 2);
    EXPECT_EQ (stage->getEffectiveRate(), 1.0);
    EXPECT_EQ (stage->getEffectiveTempo(), 1.0);
}

TEST_F (BPMShifterTest, TempoAndPitchArithmetic)
{
    struct Case
    {
        float tempo, semis;
        double effectiveTempo, effectiveRate;
    };

    const Case cases[] = {
        { 1.000005f, 0.0f,  1.0,  1.0 },           // snapped to exactly 1
        { 1.5f,      0.0f,  1.5,  1.0 },
        { 1.0f,      12.0f, 0.5,  2.0 },
        { 2.0f,      -12.0f, 4.0, 0.5 },
        { 1.0f,      7.0f,  1.0 / std::exp (0.69314718056 * 7.0 / 12.0), std::exp (0.69314718056 * 7.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        stage->pitchSemis->param->setStoredValue (c.semis);
        stage->tempoParam->param->setStoredValue (c.tempo);
        EXPECT_NEAR (stage->getEffectiveTempo(), c.effectiveTempo, 1.0e-9) << c.tempo << " " << c.semis;
        EXPECT_NEAR (stage->getEffectiveRate(), c.effectiveRate, 1.0e-9) << c.tempo << " " << c.semis;
        EXPECT_NEAR (stage->getEffectiveRate() * stage->getEffectiveTempo(), (double) c.tempo == 1.000005f ? 1.0 : c.tempo, 1.0e-6);

        // What a sync lock compares with the sync tempo: the tempo control, whatever the pitch.
        EXPECT_EQ (stage->getTempoControl(), c.tempo == 1.000005f ? 1.0 : (double) c.tempo);
    }

    // Values beyond 0.0125 .. 8 are ignored, and so is everything while the host tempo is 0.
    stage->pitchSemis->param->setStoredValue (0.0f);
    stage->tempoParam->param->setStoredValue (1.0f);
    stage->tempoParam->param->setStoredValue (10.0f);
    EXPECT_EQ (stage->getEffectiveTempo(), 1.0);

    shared->playHead.edit ([&] (auto& p) { p.setBpm (0.0); });
    stage->tempoParam->param->setStoredValue (2.0f);
    stage->pitchSemis->param->setStoredValue (5.0f);
    EXPECT_EQ (stage->getEffectiveTempo(), 1.0);
    EXPECT_EQ (stage->getEffectiveRate(), 1.0);
    shared->playHead.edit ([&] (auto& p) { p.setBpm (120.0); });
}

TEST_F (BPMShifterTest, NewClipResetsSpeedTempoAndPitch)
{
    auto clip = sineClip (1000.0, 48000);
    stage->setInputBuffer (&clip);
    stage->freq->param->setStoredValue (-2.0f);
    stage->tempoParam->param->setStoredValue (1.5f);
    stage->setReadPosition (100.0f);

    // The same buffer again keeps everything.
    stage->setInputBuffer (&clip);
    EXPECT_EQ (stage->freq->param->getValue(), -2.0f);
    EXPECT_EQ (stage->getReadPosition(), 100.0f);

    auto other = sineClip (500.0, 1000);
    stage->setInputBuffer (&other);
    EXPECT_EQ (stage->getInputBuffer(), &other);
    EXPECT_EQ (stage->freq->param->getValue(), 1.0f);
    EXPECT_NEAR (stage->tempoParam->param->getValue(), 1.0f, 1.0e-5f);
    EXPECT_EQ (stage->pitchSemis->param->getValue(), 0.0f);
    EXPECT_EQ (stage->getEffectiveTempo(), 1.0);
    EXPECT_EQ (stage->getReadPosition(), -1.0f);
}

TEST_F (BPMShifterTest, RendersAtTheSpeedItIsGiven)
{
    // A 1 kHz clip read at speed s sounds at s kHz (backwards too).
    auto clip = sineClip (1000.0, (int) rate * 4);
    stage->setInputBuffer (&clip);
    const int order = 13;
    const double binHz = rate / (1 << order);

    for (float speed : { 1.0f, 1.5f, 0.5f, 2.0f, -1.0f, -0.75f })
    {
        SCOPED_TRACE (speed);
        stage->resetToPosition (speed > 0.0f ? 1000.0 : rate * 3.5, 0.0, 1.0f);
        const auto out = render (4096 + (1 << order), speed);

        // After the 20 ms fade-in and the old tail.
        const auto power = gktest::powerSpectrum (out.data() + 4096, order);
        const double want = 1000.0 * std::abs (speed);
        EXPECT_NEAR (gktest::peakBin (power) * binHz, want, binHz);
        EXPECT_LT (gktest::unwantedToWantedDb (power, [&] (int k) { return std::abs (k * binHz - want) < 6 * binHz; }), -40.0);
    }
}

TEST_F (BPMShifterTest, JumpsAreClickFree)
{
    // A 100 Hz sine of amplitude 0.5 moves at most 0.0065 per sample. A jump half a period on
    // would step by about 1.0 at a cut; with the tail and the fade-in no step at the seam goes
    // beyond two and a half times the natural largest one.
    auto clip = sineClip (100.0, (int) rate * 4);
    stage->setInputBuffer (&clip);
    stage->resetToPosition (1000.0, 0.0, 1.0f);
    auto out = render ((int) rate / 2, 1.0f);
    const float natural = largestStep (out, out.size() - 4800, out.size());
    ASSERT_GT (natural, 0.006f);

    const double halfPeriod = rate / 200.0;
    stage->resetToPosition ((double) stage->getReadPosition() + 5000.0 + halfPeriod, 0.0, 1.0f);
    EXPECT_EQ (stage->getJumpGain(), 0.0f);

    // Watched until the fader's store has come round once (half a second): a tail sample left
    // behind in it would come back there as a lone spike.
    const auto seam = out.size();
    const auto after = render ((int) (0.6 * rate), 1.0f);
    out.insert (out.end(), after.begin(), after.end());

    EXPECT_LE (largestStep (out, seam - 10, out.size()), 2.5f * natural);
    EXPECT_EQ (stage->getJumpGain(), 1.0f);
}

TEST_F (BPMShifterTest, WindowEdgesAndStandingStill)
{
    auto clip = sineClip (1000.0, 10000);
    stage->setInputBuffer (&clip);
    stage->resetToPosition (5000.0, 0.0, 1.0f);

    juce::AudioBuffer<float> out (2, blockSize);
    const auto untouched = [&]
    {
        for (int i = 0; i < blockSize; ++i)
            if (out.getSample (0, i) != 0.25f)
                return false;

        return true;
    };

    struct Case
    {
        const char* what;
        float position;
        juce::Array<float> speeds;
        bool renders;
    };

    juce::Array<float> ones, zeros;
    ones.insertMultiple (0, 1.0f, blockSize);
    zeros.insertMultiple (0, 0.0f, blockSize);

    const Case cases[] = {
        { "no speeds",        5000.0f,  {},    false },
        { "standing still",   5000.0f,  zeros, false },
        { "beyond the end",   10000.0f, ones,  false },
        { "far before start", -2000.0f, ones,  false },
        { "inside",           5000.0f,  ones,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        out.clear();

        for (int i = 0; i < blockSize; ++i)
            out.setSample (0, i, 0.25f);

        stage->setReadPosition (c.position);
        auto speeds = c.speeds;
        stage->getBlock (speeds, out, 0);
        EXPECT_EQ (untouched(), ! c.renders);
    }

    // Overlapping the clip start: silence before it, the clip after it.
    stage->setReadPosition (-100.0f);
    out.clear();
    stage->getBlock (ones, out, 0);
    EXPECT_EQ (out.getMagnitude (0, 0, 95), 0.0f);
    EXPECT_GT (out.getMagnitude (0, 200, 300), 0.0f);
}

TEST_F (BPMShifterTest, JumpRules)
{
    auto clip = sineClip (1000.0, 10000);
    stage->setInputBuffer (&clip);
    stage->resetToPosition (2000.0, 0.0, 1.0f);
    render (2048, 1.0f);
    ASSERT_EQ (stage->getJumpGain(), 1.0f);

    // To the current non-zero position: nothing happens.
    const float here = stage->getReadPosition();
    stage->resetToPosition (here, 0.0, 1.0f);
    EXPECT_EQ (stage->getJumpGain(), 1.0f);

    // Elsewhere: read and write positions move, the fade-in restarts, a tail is pending.
    stage->resetToPosition (3000.0, 0.0, 1.0f);
    EXPECT_EQ (stage->getReadPosition(), 3000.0f);
    EXPECT_EQ (stage->getWritePosition(), 3000.0f);
    EXPECT_EQ (stage->getJumpGain(), 0.0f);
    EXPECT_FALSE (stage->jumpFader.getStore().hasBeenCleared());
    EXPECT_EQ (stage->envelope.phase, (int) ADSR_Generator::Attack);

    // A jump to 0 from 0 still retriggers; from outside the clip no tail is made.
    stage->jumpFader.prepare (rate);
    stage->setReadPosition (0.0f);
    stage->envelope.phase = ADSR_Generator::Sustain;
    stage->resetToPosition (0.0, 0.0, 1.0f);
    EXPECT_EQ (stage->envelope.phase, (int) ADSR_Generator::Attack);
    EXPECT_EQ (stage->getJumpGain(), 0.0f);
    EXPECT_TRUE (stage->jumpFader.getStore().hasBeenCleared());

    stage->setReadPosition (20000.0f);
    stage->resetToPosition (100.0, 0.0, 1.0f);
    EXPECT_TRUE (stage->jumpFader.getStore().hasBeenCleared());
}

// Behind the samples a jump may read a recording appends meanwhile; here they hold garbage,
// which neither the direct tail nor SoundTouch's continuation of a stretched render may carry.
TEST_F (BPMShifterTest, AJumpsTailReadsOnlyTheSamplesItMay)
{
    for (const float tempo : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (tempo);
        stage = std::make_unique<BPMShifter>();
        stage->prepare (rate, blockSize);
        auto clip = sineClip (100.0, (int) rate * 4);
        stage->setInputBuffer (&clip);
        setControls (tempo, 0.0f);
        stage->resetToPosition (1000.0, 0.0, 1.0f);
        render (4 * blockSize, 1.0f);

        const int readable = (int) stage->getReadPosition() + 300;

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (clip.getWritePointer (c, readable), 100.0f, (int) rate);

        stage->resetToPosition (3.0 * rate, 0.0, 1.0f, readable);
        const auto out = render ((int) rate / 10, 1.0f);
        float largest = 0.0f;

        for (const float x : out)
            largest = juce::jmax (largest, std::abs (x));

        EXPECT_LT (largest, 1.0f);
    }
}

TEST_F (BPMShifterTest, RenderingAllocatesAndLocksNothing)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into this binary";

    auto clip = sineClip (1000.0, 48000);
    stage->setInputBuffer (&clip);
    stage->resetToPosition (2000.0, 0.0, 1.0f);

    juce::Array<float> speeds;
    speeds.insertMultiple (0, 1.5f, blockSize);
    juce::AudioBuffer<float> out (2, blockSize);

    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audioThread;

        for (int k = 0; k < 20; ++k)
        {
            const juce::ScopedTryLock stl (stage->getLock());
            ASSERT_TRUE (stl.isLocked());
            stage->getBlock (speeds, out, 0);
            stage->advanceReadPosition (1.5 * blockSize, false, clip.getNumSamples());

            if (k == 10)
                stage->resetToPosition (100.0, 0.0, 1.5f);
        }
    }

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
}

//==============================================================================
TEST_F (BPMShifterTest, TempoKeepsPitchAndPitchKeepsTempo)
{
    // A 1 kHz clip, position-coded: the pitch heard comes from the spectrum, the clip position
    // heard from the channel ratio, so the clip's consumption is measured on the audio itself.
    const int clipLength = (int) rate * 6;
    auto clip = positionCodedSine (1000.0, clipLength);
    stage->setInputBuffer (&clip);
    const int order = 13;
    const double binHz = rate / (1 << order);

    struct Case
    {
        const char* what;
        float tempo, semis, key, speed;
        double hz, clipSamplesPerSample;
    };

    const Case cases[] = {
        { "tempo 1.5",             1.5f,  0.0f,   0.0f, 1.0f,   1000.0, 1.5 },
        { "tempo 0.75",            0.75f, 0.0f,   0.0f, 1.0f,   1000.0, 0.75 },
        { "pitch +12",             1.0f,  12.0f,  0.0f, 1.0f,   2000.0, 1.0 },
        { "pitch -5",              1.0f,  -5.0f,  0.0f, 1.0f,   1000.0 * std::pow (2.0, -5.0 / 12.0), 1.0 },
        { "tempo 1.25, pitch +7",  1.25f, 7.0f,   0.0f, 1.0f,   1000.0 * std::pow (2.0, 7.0 / 12.0), 1.25 },
        { "key +7 through pitch",  1.0f,  0.0f,   7.0f, 1.0f,   1000.0 * std::pow (2.0, 7.0 / 12.0), 1.0 },
        { "varispeed 0.5, tempo 2", 2.0f, 0.0f,   0.0f, 0.5f,   500.0, 1.0 },
        { "backwards, tempo 1.5",  1.5f,  0.0f,   0.0f, -1.0f,  1000.0, -1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setControls (c.tempo, c.semis);

        if (c.key != 0.0f)
        {
            // What a resync does: "Pitch" takes the value of "Key".
            stage->key->setParamValue (c.key);
            stage->pitchSemis->setParamValue (stage->key->param->getValue());
        }

        ASSERT_TRUE (stage->isStretching());
        const double start = c.speed > 0.0f ? rate : rate * 5.0;
        stage->resetToPosition (start, 0.0, 1.0f);
        const auto out = renderStereo ((int) rate, c.speed);

        const auto power = gktest::powerSpectrum (out.left.data() + 4096, order);
        EXPECT_NEAR (gktest::peakBin (power) * binHz, c.hz, 1.5 * binHz);
        EXPECT_LT (gktest::unwantedToWantedDb (power, [&] (int k) { return std::abs (k * binHz - c.hz) < 6 * binHz; }), -30.0);

        // From the first window on, the clip moves at speed x tempo, and the read position is
        // the sample being heard (within 5 ms).
        const size_t from = 4096, to = out.left.size() - 1024;
        const double p0 = heardPosition (out.left, out.right, from, clipLength);
        const double p1 = heardPosition (out.left, out.right, to, clipLength);
        EXPECT_NEAR (p0, start + (double) from * c.clipSamplesPerSample, 0.005 * rate);
        EXPECT_NEAR ((p1 - p0) / (double) (to - from), c.clipSamplesPerSample, 0.02);
        EXPECT_NEAR (stage->getReadPosition(), start + (double) out.left.size() * c.clipSamplesPerSample, 1.0);

        stage->key->setParamValue (0.0f);
    }

    // Back at tempo 1 and pitch 0 the render is direct again.
    setControls (1.0f, 0.0f);
    EXPECT_FALSE (stage->isStretching());
}

TEST_F (BPMShifterTest, StretchingIsSmoothAcrossBlocks)
{
    // A 440 Hz sine at 0.5 steps by at most 0.029 per sample. A read position that hops between
    // blocks, or a seam of the stretch, steps far beyond that.
    auto clip = sineClip (440.0, (int) rate * 8);
    stage->setInputBuffer (&clip);
    const float natural = 0.5f * (float) (twoPi * 440.0 / rate);

    struct Case
    {
        float tempo, semis;
        bool loop;
    };

    // The looping cases read a one-second loop (a whole number of periods) across its seam; the
    // last one is the direct render of a loop at tempo 1, which must read on across the seam too.
    const Case cases[] = { { 1.5f, 0.0f, false }, { 0.8f, 0.0f, false }, { 1.0f, 3.0f, false }, { 1.33f, -4.0f, false },
                           { 1.5f, 0.0f, true }, { 1.0f, 5.0f, true }, { 1.0f, 0.0f, true } };
    auto loop = sineClip (440.0, (int) rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tempo) + " " + juce::String (c.semis) + (c.loop ? " looping" : ""));
        stage->setInputBuffer (c.loop ? &loop : &clip);
        stage->looping->param->setStoredValue (c.loop ? 1.0f : 0.0f);
        setControls (c.tempo, c.semis);
        stage->resetToPosition (c.loop ? 100.0 : rate, 0.0, 1.0f);
        const auto out = render ((int) rate * 2, 1.0f);
        const float pitch = std::pow (2.0f, c.semis / 12.0f);

        EXPECT_LE (largestStep (out, 2400, out.size()), 1.15f * natural * pitch);
        EXPECT_GT (largestStep (out, 2400, out.size()), 0.9f * natural * pitch);

        // No gap anywhere, the loop's seam included.
        for (size_t i = 2400; i + 480 < out.size(); i += 480)
            ASSERT_GT (juce::FloatVectorOperations::findMaximum (out.data() + i, 480), 0.4f) << i;
    }

    stage->looping->param->setStoredValue (0.0f);
}

TEST_F (BPMShifterTest, SwitchingAndJumpingWhileStretchedAreClickFree)
{
    // Into and out of the stretched render, and jumps half a period away while stretched: no
    // step at any seam goes beyond twice the natural largest one of a 100 Hz sine.
    auto clip = sineClip (100.0, (int) rate * 8);
    stage->setInputBuffer (&clip);
    const float natural = 0.5f * (float) (twoPi * 100.0 / rate);
    const double halfPeriod = rate / 200.0;

    stage->resetToPosition (1000.0, 0.0, 1.0f);
    auto out = render ((int) rate / 4, 1.0f);

    const auto then = [&] (auto&& change)
    {
        change();
        const auto more = render ((int) (0.3 * rate), 1.0f);
        out.insert (out.end(), more.begin(), more.end());
    };

    then ([&] { setControls (1.5f, 0.0f); });
    then ([&] { stage->resetToPosition ((double) stage->getReadPosition() + 9000.0 + halfPeriod, 0.0, 1.0f); });
    then ([&] { setControls (1.0f, 0.0f); });
    then ([&] { setControls (1.0f, 12.0f); });
    then ([&] { stage->resetToPosition ((double) stage->getReadPosition() - 20000.0 + halfPeriod, 0.0, 1.0f); });
    then ([&] { setControls (0.9f, 12.0f); });
    then ([&] { setControls (1.0f, 0.0f); });

    EXPECT_LE (largestStep (out, 2400, out.size()), 2.0f * natural * 2.0f);
    EXPECT_EQ (stage->getJumpGain(), 1.0f);
}

TEST_F (BPMShifterTest, JumpInsideABlockLandsAtItsOffset)
{
    // The deck renders up to the jump, jumps, and renders the rest. Ones before sample 30000 of
    // the clip, silence from there: the old position's tail must carry on right at the jump and
    // the block after continues from the target plus what followed the jump.
    juce::AudioBuffer<float> clip (2, 60000);
    clip.clear();

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (clip.getWritePointer (c), 1.0f, 30000);

    stage->setInputBuffer (&clip);
    stage->resetToPosition (1000.0, 0.0, 1.0f);
    render (4096, 1.0f);

    juce::Array<float> speeds;
    speeds.insertMultiple (0, 1.0f, blockSize);
    juce::AudioBuffer<float> out (2, blockSize);
    for (int k : { 200, 1 })
    {
        SCOPED_TRACE (k);
        out.clear();
        juce::Array<float> before, after;
        before.addArray (speeds, 0, k);
        after.addArray (speeds, k, blockSize - k);

        stage->getBlock (before, out, 0);
        stage->resetToPosition (40000.0, (double) k, 1.0f);
        stage->getBlock (after, out, k);
        stage->advanceReadPosition (blockSize - k, false, clip.getNumSamples());

        EXPECT_NEAR (out.getSample (0, k - 1), 1.0f, 0.01f);
        EXPECT_NEAR (out.getSample (0, k), out.getSample (0, k - 1), 0.01f);
        EXPECT_GT (out.getMagnitude (0, k, blockSize - k), 0.9f);
        EXPECT_EQ (stage->getReadPosition(), 40000.0f + (float) (blockSize - k));

        // Back into the ones for the next case.
        stage->resetToPosition (2000.0, 0.0, 1.0f);
        render (4096, 1.0f);
    }
}

TEST_F (BPMShifterTest, StretchedRenderingAllocatesAndLocksNothing)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into this binary";

    auto clip = sineClip (1000.0, 48000 * 4);
    stage->setInputBuffer (&clip);
    juce::AudioBuffer<float> out (2, blockSize);

    struct Case
    {
        float tempo, semis, speed;
        bool loop;
    };

    // The ends of the ranges, backwards and fast varispeed, looping across the seam.
    const Case cases[] = {
        { 8.0f, -12.0f, 1.0f, true }, { 0.125f, 12.0f, 1.0f, false }, { 1.5f, 5.0f, -2.0f, true },
        { 2.0f, 0.0f, 12.0f, true }, { 0.5f, -3.0f, 0.25f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tempo) + " " + juce::String (c.semis) + " " + juce::String (c.speed));
        setControls (c.tempo, c.semis);
        stage->looping->param->setStoredValue (c.loop ? 1.0f : 0.0f);
        stage->resetToPosition (c.speed > 0 ? 1000.0 : 150000.0, 0.0, 1.0f);

        juce::Array<float> speeds;
        speeds.insertMultiple (0, c.speed, blockSize);
        gktest::RealtimeGuard::reset();

        {
            const gktest::RealtimeGuard::ScopedAudioThread audioThread;

            for (int k = 0; k < 400; ++k)
            {
                const juce::ScopedTryLock stl (stage->getLock());
                ASSERT_TRUE (stl.isLocked());
                out.clear();
                stage->getBlock (speeds, out, 0);
                stage->advanceReadPosition (c.speed * blockSize, c.loop, clip.getNumSamples());

                if (k % 100 == 50)
                    stage->resetToPosition (k * 100.0 + 3000.0, 0.0, c.speed);

                // A tempo change on the audio thread, as the sync lock makes one.
                if (k == 120)
                    stage->tempoParam->param->setStoredValue (c.tempo * 1.01f);

                // Out of the stretched render and back.
                if (k == 200)
                    setControls (1.0f, 0.0f);

                if (k == 260)
                    setControls (c.tempo, c.semis);
            }
        }

        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
        EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.0f);
    }

    stage->looping->param->setStoredValue (0.0f);
}

TEST_F (BPMShifterTest, ControlsAndJumpsFromAnotherThreadWhileRendering)
{
    // Another thread turns "Tempo" and "Pitch" and jumps (as the interface does) while the audio
    // thread renders under its try-lock and reads the effective tempo and rate. Under
    // ThreadSanitizer this fails when the controls or the render state are shared other than
    // through atomics and the lock. (The SoundTouch library itself is not instrumented: that it is
    // touched only under the lock rests on its setters being out of reach.)
    auto clip = sineClip (440.0, (int) rate * 4);
    stage->setInputBuffer (&clip);
    stage->looping->param->setStoredValue (1.0f);
    stage->resetToPosition (1000.0, 0.0, 1.0f);

    std::atomic<bool> done { false };
    std::thread other ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            stage->tempoParam->param->setStoredValue (i % 3 == 0 ? 1.0f : 0.7f + 0.1f * (float) (i % 9));
            stage->pitchSemis->param->setStoredValue (i % 4 == 0 ? 0.0f : (float) (i % 7) - 3.0f);

            if (i % 5 == 0)
                stage->resetToPosition (1000.0 + 37.0 * (i % 1000), 0.0, 1.0f);

            std::this_thread::yield();
        }
    });

    juce::Array<float> speeds;
    speeds.insertMultiple (0, 1.0f, blockSize);
    juce::AudioBuffer<float> out (2, blockSize);
    int rendered = 0;
    double movement = 0.0;

    for (int attempt = 0; rendered < 300 && attempt < 10000000; ++attempt)
    {
        out.clear();
        const juce::ScopedTryLock stl (stage->getLock());

        // Busy: the audio thread skips the block.
        if (! stl.isLocked())
        {
            std::this_thread::yield();
            continue;
        }

        stage->getBlock (speeds, out, 0);
        movement += blockSize * stage->getEffectiveTempo() * stage->getEffectiveRate();
        stage->advanceReadPosition ((double) blockSize, true, clip.getNumSamples());
        ++rendered;

        ASSERT_LE (out.getMagnitude (0, blockSize), 2.0f);
    }

    done = true;
    other.join();

    EXPECT_EQ (rendered, 300);
    EXPECT_GT (movement, 0.0);
    stage->looping->param->setStoredValue (0.0f);
}
