#include "sampler/bpmShifter.h"

#include "core/MySharedData.h"
#include "support/RealtimeGuard.h"
#include "support/Spectrum.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <cmath>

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

    struct BPMShifterTest : public ::testing::Test
    {
        BPMShifterTest()
        {
            stage = std::make_unique<BPMShifter>();
            stage->prepare (rate, blockSize);
        }

        /** Renders whole blocks at a constant speed until at least n samples are there, moving the
            read position on after each block as the deck does; returns the left channel. */
        std::vector<float> render (int n, float speed)
        {
            std::vector<float> left;
            juce::Array<float> speeds;
            speeds.insertMultiple (0, speed, blockSize);
            juce::AudioBuffer<float> out (2, blockSize);

            while ((int) left.size() < n)
            {
                out.clear();
                stage->getBlock (speeds, out, 0);
                stage->setReadPosition (stage->getReadPosition() + speed * (float) blockSize);
                left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
            }

            return left;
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
            stage->setReadPosition (stage->getReadPosition() + 1.5f * blockSize);

            if (k == 10)
                stage->resetToPosition (100.0, 0.0, 1.5f);
        }
    }

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
}
