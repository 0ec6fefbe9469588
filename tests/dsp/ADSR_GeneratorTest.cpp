#include "dsp/ADSR_Generator.h"
#include "support/MessagePump.h"
#include "support/LockHolder.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    /** The quadratic Bezier from 0 to 1 with its control point at height s, at u in 0..1. */
    double bezier (double s, double u)
    {
        return 2.0 * s * u * (1.0 - u) + u * u;
    }

    /** What a curve table of length L reads at t: the chord between whole-millisecond points of
        the curve (which ends at 1 from L on), and 1 from its last entry on. A table made for L
        has ceil (L) + 1 entries, one grown earlier for a longer length more. */
    double tableReading (double s, double t, double length, int numEntries = -1)
    {
        if (numEntries < 0)
            numEntries = (int) std::ceil (length) + 1;

        if (std::ceil (t) + 1.0 >= numEntries)
            return 1.0;

        const double i0 = std::floor (t), i1 = std::ceil (t);
        const double a = bezier (s, juce::jmin (1.0, i0 / length)), b = bezier (s, juce::jmin (1.0, i1 / length));
        return a + (b - a) * (t - i0);
    }

    /** The normalised position of a slope percentage. */
    double slopeHeight (float percent)
    {
        return (percent + 100.0) / 200.0;
    }

    constexpr float halfLevelDb = -6.0205999f; // 20 log10 (0.5)
    constexpr float sustainDb = -5.0f;           // a level between the release curve's grid values

    class ADSR_GeneratorTest : public gktest::ParamTestFixture
    {
    protected:
        ADSR_GeneratorTest()
        {
            savedPosition = shared->playHead.getPositionInfo();
        }

        ~ADSR_GeneratorTest() override
        {
            shared->playHead.setPosition (savedPosition);
        }

        /** Sets the four main parameters and a rate (which recomputes the phase lengths). */
        static void setUp (ADSR_Generator& env, float a, float d, float sDb, float r, int rate)
        {
            env.attack.setParamValue (a);
            env.decay.setParamValue (d);
            env.sustain.setParamValue (sDb);
            env.release.setParamValue (r);
            env.setSampleRate (rate);
        }

        static void setSlopes (ADSR_Generator& env, float a, float d, float r)
        {
            env.attackSlope.setParamValue (a);
            env.decaySlope.setParamValue (d);
            env.releaseSlope.setParamValue (r);
        }

        /** The owner's note start from silence. */
        static void startNote (ADSR_Generator& env)
        {
            env.phaseStartLevel = env.level;
            env.phase = ADSR_Generator::Attack;
            env.noteActive = true;
            env.level = 0.0f;
            env.phaseTimeMs = env.calculatePhaseTimeFromEnv();
        }

        /** The owner's release, from wherever the envelope is. */
        static void releaseNote (ADSR_Generator& env)
        {
            env.phase = ADSR_Generator::Release;
            env.phaseTimeMs = env.calculatePhaseTimeFromEnv();
            env.phaseStartLevel = env.level;
        }

        /** Runs n samples of ones through applyToBlock in blocks of blockSize; the envelope seen on
            channel 0 (channel 1 must match). */
        static std::vector<float> render (ADSR_Generator& env, int n, int blockSize = 1)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> block (2, juce::jmax (1, blockSize));

            // An empty block is a block too.
            if (n == 0)
            {
                juce::AudioBuffer<float> empty (block.getArrayOfWritePointers(), 2, 0);
                env.applyToBlock (empty);
            }

            while ((int) out.size() < n)
            {
                const int len = juce::jmin (blockSize, n - (int) out.size());
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, len);

                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (view.getWritePointer (c), 1.0f, len);

                env.applyToBlock (view);

                for (int i = 0; i < len; ++i)
                {
                    EXPECT_EQ (view.getSample (1, i), view.getSample (0, i));
                    out.push_back (view.getSample (0, i));
                }
            }

            return out;
        }

        /** Switches a time parameter to measures and gives it a value. */
        static void setMeasures (MidiParam& p, float measures)
        {
            p.setQProps (ParameterValueObject::beat, { 0.0f, 8.0f }, 0);
            p.param->setBeatQuant (BeatQuantizations::Straight);
            p.setParamValue (measures);
        }

        juce::AudioPlayHead::PositionInfo savedPosition;
    };
} // namespace

//==============================================================================
TEST_F (ADSR_GeneratorTest, ParametersStartAsDescribed)
{
    ADSR_Generator env;

    struct Case
    {
        MidiParam& p;
        const char* name;
        const char* units;
        float lo, hi, defaultNormalised, defaultReal, initial;
    };

    const Case cases[] = {
        { env.attack,       "Attack",        "ms", 0.1f, 6000.0f,  0.05f, 0.376f, 0.1f },
        { env.decay,        "Decay",         "ms", 0.1f, 5000.0f,  0.1f,  2.42f,  0.2f },
        { env.sustain,      "Sustain",       "dB", -80.0f, 0.0f,   1.0f,  0.0f,   0.0f },
        { env.release,      "Release",       "ms", 1.0f, 5000.0f,  0.3f,  91.4f,  50.0f },
        { env.attackSlope,  "Attack Slope",  "%", -100.0f, 100.0f, 0.3f,  -40.0f, 0.0f },
        { env.decaySlope,   "Decay Slope",   "%", -100.0f, 100.0f, 0.7f,  40.0f,  0.0f },
        { env.releaseSlope, "Release Slope", "%", -100.0f, 100.0f, 0.7f,  40.0f,  0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.p.getName(), c.name);
        EXPECT_EQ (c.p.getLabel(), c.units);
        EXPECT_EQ (c.p.getCurrentRange().start, c.lo);
        EXPECT_EQ (c.p.getCurrentRange().end, c.hi);
        EXPECT_FLOAT_EQ (c.p.getDefaultValue(), c.defaultNormalised);
        EXPECT_NEAR (c.p.convertFrom0to1 (c.p.getDefaultValue()), c.defaultReal, juce::jmax (0.01f, std::abs (c.defaultReal) * 1.0e-3f));
        EXPECT_NEAR (c.p.param->getValue(), c.initial, 1.0e-4f);
    }

    // -6 dB sits at the centre of the sustain control.
    EXPECT_NEAR (env.sustain.convertFrom0to1 (0.5f), -6.0f, 1.0e-3f);

    EXPECT_EQ (env.phase, ADSR_Generator::Idle);
    EXPECT_EQ (env.level.load(), 0.0f);
    EXPECT_EQ (env.phaseTimeMs, 0.0f);
    EXPECT_FLOAT_EQ (env.attackMs, 0.1f);
    EXPECT_NEAR (env.decayMs, 0.2f, 1.0e-4f);
    EXPECT_NEAR (env.releaseMs, 50.0f, 1.0e-3f);
    EXPECT_EQ (env.sustainLevel, 1.0f);
    EXPECT_EQ (env.sampleRate, 44100.0f);
    EXPECT_TRUE (env.enabled);
    EXPECT_TRUE (env.decayEnabled);
    EXPECT_FALSE (env.noteActive);

    EXPECT_TRUE (env.attackCurve->inverted);
    EXPECT_FALSE (env.decayCurve->inverted);
    EXPECT_FALSE (env.releaseCurve->inverted);
    EXPECT_FLOAT_EQ (env.attackCurve->endPoint.load(), env.attackMs);
    EXPECT_FLOAT_EQ (env.decayCurve->endPoint.load(), env.decayMs);
    EXPECT_FLOAT_EQ (env.releaseCurve->endPoint.load(), env.releaseMs);
}

TEST_F (ADSR_GeneratorTest, IdleEnvelopeSilencesEveryBlockAndADisabledOneNone)
{
    ADSR_Generator env;

    for (int blockSize : { 1, 64, 512 })
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.7f, blockSize);

        env.applyToBlock (block);
        EXPECT_TRUE (block.hasBeenCleared());
        EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f);
        EXPECT_EQ (env.phase, ADSR_Generator::Idle);
    }

    // At level 0 a sustain is as silent as idle, and becomes idle.
    env.phase = ADSR_Generator::Sustain;
    EXPECT_EQ (render (env, 32, 32), std::vector<float> (32, 0.0f));
    EXPECT_EQ (env.phase, ADSR_Generator::Idle);

    env.enabled = false;
    EXPECT_EQ (render (env, 32, 32), std::vector<float> (32, 1.0f));
}

//==============================================================================
TEST_F (ADSR_GeneratorTest, SegmentsFollowTheirSlopesAndEndOnTheLevel)
{
    struct Case { float attack, decay, release; };
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 100.0f, 100.0f, 100.0f }, { -100.0f, -100.0f, -100.0f }, { 40.0f, -40.0f, 70.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attack) + " / " + juce::String (c.decay) + " / " + juce::String (c.release) + " %");

        // At 1000 Hz every sample is one millisecond: times land on whole table positions.
        ADSR_Generator env;
        setSlopes (env, c.attack, c.decay, c.release);
        setUp (env, 10.0f, 10.0f, sustainDb, 10.0f, 1000);
        ASSERT_NEAR (env.sustainLevel, 0.5623413f, 1.0e-5f);

        const double sa = 1.0 - slopeHeight (c.attack); // the attack table is mirrored
        const double sd = slopeHeight (c.decay), sr = slopeHeight (c.release);
        const double s = env.sustainLevel;

        startNote (env);

        // Attack: the curve up to 1.0, which the table gives from the last millisecond on.
        for (int k = 1; k <= 10; ++k)
        {
            const auto v = render (env, 1);
            EXPECT_NEAR (v[0], tableReading (sa, k, 10.0), 1.0e-6) << "attack at " << k;
            EXPECT_EQ (env.phase, ADSR_Generator::Attack);
        }

        // Decay from 1.0 (its time restarts on the level's arrival) down to the sustain level.
        for (int j = 0; j <= 10; ++j)
        {
            const auto v = render (env, 1);
            EXPECT_NEAR (v[0], 1.0 - (1.0 - s) * tableReading (sd, j, 10.0), 1.0e-6) << "decay at " << j;
            EXPECT_EQ (env.phase, ADSR_Generator::Decay);
        }

        EXPECT_EQ (render (env, 20), std::vector<float> (20, env.sustainLevel));
        EXPECT_EQ (env.phase, ADSR_Generator::Sustain);

        // Release from the sustain level: the first of 101 grid times at which it is below it.
        // This table was made for the initial 50 ms, so it reads its curve up to the end.
        const int releaseEntries = env.releaseCurve->getNumEntries();
        ASSERT_GT (releaseEntries, 11);
        double t0 = 10.0;

        for (int i = 0; i <= 100; ++i)
        {
            if (1.0 - tableReading (sr, i / 10.0, 10.0, releaseEntries) < s)
            {
                t0 = i / 10.0;
                break;
            }
        }

        releaseNote (env);
        EXPECT_NEAR (env.phaseTimeMs, t0, 1.0e-5);

        // From there on the time counts in whole milliseconds, as the envelope counts it.
        for (float t = env.phaseTimeMs + 1.0f;; t += 1.0f)
        {
            const auto v = render (env, 1);
            const double expected = 1.0 - tableReading (sr, t, 10.0, releaseEntries);
            EXPECT_NEAR (v[0], expected, 1.0e-5) << "release at " << t;
            EXPECT_EQ (env.phase, ADSR_Generator::Release);

            if (expected == 0.0 || t > 20.0f)
                break;
        }

        EXPECT_TRUE (env.noteActive);
        EXPECT_EQ (render (env, 1)[0], 0.0f);
        EXPECT_EQ (env.phase, ADSR_Generator::Idle);
        EXPECT_FALSE (env.noteActive);
        EXPECT_EQ (env.level.load(), 0.0f);
    }
}

TEST_F (ADSR_GeneratorTest, WithoutDecayTheAttackGoesStraightToSustain)
{
    ADSR_Generator blockwise, clocked;

    for (auto* env : { &blockwise, &clocked })
    {
        setUp (*env, 10.0f, 10.0f, halfLevelDb, 10.0f, 1000);
        env->decayEnabled = false;
        startNote (*env);
    }

    const auto v = render (blockwise, 12);
    EXPECT_EQ (v[9], 1.0f);
    EXPECT_EQ (v[10], blockwise.sustainLevel);
    EXPECT_EQ (v[11], blockwise.sustainLevel);
    EXPECT_EQ (blockwise.phase, ADSR_Generator::Sustain);

    EXPECT_NEAR (clocked.getValueAfter (9), 0.9f, 1.0e-6f);
    EXPECT_EQ (clocked.getValueAfter (1), clocked.sustainLevel);
    EXPECT_EQ (clocked.phase, ADSR_Generator::Sustain);
}

TEST_F (ADSR_GeneratorTest, GetValueAfterEndsEachPhaseOnTheClock)
{
    ADSR_Generator env;
    setUp (env, 10.0f, 10.0f, sustainDb, 10.0f, 1000);
    const float s = env.sustainLevel;
    startNote (env);

    EXPECT_NEAR (env.getValueAfter (5), 0.5f, 1.0e-6f);
    EXPECT_NEAR (env.getValueAfter (4), 0.9f, 1.0e-6f);

    // Past the attack's end within one call: on into the decay by the time left over.
    EXPECT_NEAR (env.getValueAfter (3), 1.0f - (1.0f - s) * 0.2f, 1.0e-6f);
    EXPECT_EQ (env.phase, ADSR_Generator::Decay);
    EXPECT_NEAR (env.phaseTimeMs, 2.0f, 1.0e-5f);
    EXPECT_EQ (env.phaseStartLevel, 1.0f);

    // The decay's time runs out at the sustain level; the next call moves on to sustain.
    EXPECT_NEAR (env.getValueAfter (8), env.sustainLevel, 1.0e-6f);
    EXPECT_EQ (env.phase, ADSR_Generator::Decay);
    EXPECT_EQ (env.getValueAfter (1), env.sustainLevel);
    EXPECT_EQ (env.phase, ADSR_Generator::Sustain);
    EXPECT_EQ (env.phaseTimeMs, 0.0f);
    EXPECT_EQ (env.getValueAfter (1000), env.sustainLevel);

    // Released from 0.562: the straight release passes below it at 4.4 ms of its grid.
    releaseNote (env);
    EXPECT_NEAR (env.phaseTimeMs, 4.4f, 1.0e-5f);
    EXPECT_NEAR (env.getValueAfter (1), 0.46f, 1.0e-5f);
    EXPECT_NEAR (env.getValueAfter (2), 0.26f, 1.0e-5f);
    EXPECT_TRUE (env.noteActive);

    EXPECT_EQ (env.getValueAfter (3), 0.0f);
    EXPECT_EQ (env.phase, ADSR_Generator::Idle);
    EXPECT_FALSE (env.noteActive);
    EXPECT_EQ (env.phaseTimeMs, 0.0f);
    EXPECT_EQ (env.getValueAfter (64), 0.0f);
}

//==============================================================================
TEST_F (ADSR_GeneratorTest, ReleaseAndRetriggerContinueFromTheLevelTheyStartAt)
{
    ADSR_Generator env;
    setUp (env, 10.0f, 10.0f, halfLevelDb, 80.0f, 1000);

    // Released half way up the attack: the release curve is entered at the first of its 101 grid
    // times (0.8 ms apart) where it is below 0.5.
    startNote (env);
    EXPECT_NEAR (render (env, 5).back(), 0.5f, 1.0e-6f);
    releaseNote (env);
    EXPECT_NEAR (env.phaseTimeMs, 40.8f, 1.0e-4f);
    EXPECT_NEAR (env.phaseStartLevel, 0.5f, 1.0e-6f);

    const auto released = render (env, 3);
    EXPECT_NEAR (released[0], 0.4775f, 1.0e-5f);
    EXPECT_NEAR (released[2], 0.4525f, 1.0e-5f);

    // Retriggered there without a jump: the attack is entered where it passes the level.
    env.phaseStartLevel = env.level;
    env.phase = ADSR_Generator::Attack;
    env.phaseTimeMs = env.calculatePhaseTimeFromEnv();
    EXPECT_NEAR (env.phaseTimeMs, 4.6f, 1.0e-5f);
    EXPECT_NEAR (render (env, 1)[0], 0.56f, 1.0e-5f);

    // Released from the sustain level along a curved release (fast start).
    env.releaseSlope.setParamValue (100.0f);
    env.setSampleRate (1000);
    render (env, 40);
    ASSERT_EQ (env.phase, ADSR_Generator::Sustain);
    releaseNote (env);
    EXPECT_NEAR (env.phaseTimeMs, 24.0f, 1.0e-4f);
    EXPECT_NEAR (render (env, 1)[0], 1.0 - tableReading (1.0, 25.0, 80.0), 1.0e-5);

    // Where the search has nothing to find.
    struct Case { int phase; float level; float expected; };
    const Case cases[] = {
        { ADSR_Generator::Sustain, 0.7f, 0.0f },
        { ADSR_Generator::Decay, 0.7f, 0.0f },
        { ADSR_Generator::Idle, 0.0f, 0.0f },
        { ADSR_Generator::Release, 0.0f, env.releaseMs },
        { ADSR_Generator::Attack, 0.0f, 0.0f },
        { ADSR_Generator::Attack, 1.0f, env.attackMs },
    };

    for (const auto& c : cases)
    {
        env.phase = c.phase;
        env.level = c.level;
        EXPECT_FLOAT_EQ (env.calculatePhaseTimeFromEnv(), c.expected) << c.phase << " at " << c.level;
    }
}

//==============================================================================
TEST_F (ADSR_GeneratorTest, TimesInMeasuresFollowTheSharedTempoAndMeter)
{
    struct Case
    {
        std::optional<double> bpm;
        std::optional<int> numerator; // no time signature when unset
        float measures;
        float expectedMs;
    };

    const Case cases[] = {
        { 120.0, 4, 0.25f, 500.0f },
        { {}, {}, 0.25f, 500.0f },          // no tempo: 120; no meter: four beats
        { 120.0, 3, 0.25f, 375.0f },
        { 0.0, 4, 0.25f, 500.0f },          // a tempo of 0 counts as none
        { 60.0, {}, 0.25f, 1000.0f },
        { 90.0, 0, 0.5f, 1333.3334f },      // a numerator of 0: four beats
        { 30.0, 4, 4.0f, 10000.0f },        // 32 s, clamped
        { 120.0, 4, 0.0f, 0.1f },           // raised to the shortest phase
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.measures) + " meas at " + juce::String (c.bpm.value_or (-1.0)) + " bpm, numerator " + juce::String (c.numerator.value_or (-1)));

        juce::AudioPlayHead::PositionInfo position;

        if (c.bpm)
            position.setBpm (*c.bpm);

        if (c.numerator)
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature { *c.numerator, 4 });

        shared->playHead.setPosition (position);

        ADSR_Generator env;

        for (auto* p : { &env.attack, &env.decay, &env.release })
        {
            setMeasures (*p, c.measures);
            ASSERT_EQ (p->getLabel(), "meas");
        }

        render (env, 16, 16);
        EXPECT_NEAR (env.attackMs, c.expectedMs, c.expectedMs * 1.0e-5f);
        EXPECT_NEAR (env.decayMs, c.expectedMs, c.expectedMs * 1.0e-5f);
        EXPECT_NEAR (env.releaseMs, c.expectedMs, c.expectedMs * 1.0e-5f);
        EXPECT_FLOAT_EQ (env.attackCurve->endPoint.load(), env.attackMs);
        EXPECT_FLOAT_EQ (env.releaseCurve->endPoint.load(), env.releaseMs);
    }

    // The next block follows a tempo change, and so does the attack it is in.
    shared->playHead.edit ([&] (auto& p) { p.setBpm (120.0); });
    shared->playHead.edit ([&] (auto& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 }); });
    ADSR_Generator env;
    setMeasures (env.attack, 0.125f); // 250 ms
    env.setSampleRate (1000);
    startNote (env);
    EXPECT_NEAR (render (env, 100).back(), 0.4f, 1.0e-5f);

    shared->playHead.edit ([&] (auto& p) { p.setBpm (60.0); });
    EXPECT_NEAR (render (env, 1)[0], 101.0f / 500.0f, 1.0e-5f);
    EXPECT_NEAR (env.attackMs, 500.0f, 1.0e-3f);
}

TEST_F (ADSR_GeneratorTest, SustainLevelFollowsItsUnits)
{
    struct Case { const char* units; float lo, hi, value, expected; };
    const Case cases[] = {
        { "dB", -80.0f, 0.0f, 0.0f, 1.0f },
        { "dB", -80.0f, 0.0f, halfLevelDb, 0.5f },
        { "dB", -80.0f, 0.0f, -80.0f, 1.0e-4f },
        { "dB", -120.0f, 0.0f, -100.0f, 0.0f },
        { "dB", -120.0f, 0.0f, -110.0f, 0.0f },
        { "dB", -80.0f, 12.0f, 6.0f, 1.0f },   // clamped
        { "%", 0.0f, 100.0f, 50.0f, 0.5f },
        { "%", 0.0f, 200.0f, 150.0f, 1.0f },
        { "lin", 0.0f, 1.0f, 0.3f, 0.3f },     // other units: the value itself
    };


    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " " + c.units);
        ADSR_Generator env;
        env.sustain.setUnits (c.units);
        env.sustain.setRange (c.lo, c.hi);
        env.sustain.setParamValue (c.value);
        env.setSampleRate (48000);
        EXPECT_NEAR (env.sustainLevel, c.expected, 1.0e-5f);
    }
}

//==============================================================================
TEST_F (ADSR_GeneratorTest, OutputDoesNotDependOnTheBlockSplit)
{
    for (int rate : { 44100, 48000, 96000 })
    {
        const int noteLength = rate / 10, tail = rate / 20;

        auto play = [&] (std::function<int (int)> nextBlockSize)
        {
            ADSR_Generator env;
            setSlopes (env, 40.0f, -40.0f, 70.0f);
            setUp (env, 20.0f, 30.0f, -12.0f, 40.0f, rate);
            startNote (env);

            std::vector<float> out;

            for (int part = 0; part < 2; ++part)
            {
                const int target = part == 0 ? noteLength : noteLength + tail;

                for (int k = 0; (int) out.size() < target; ++k)
                {
                    const int n = juce::jmin (nextBlockSize (k), target - (int) out.size());
                    const auto v = render (env, n, juce::jmax (1, n));
                    out.insert (out.end(), v.begin(), v.end());
                }

                if (part == 0)
                    releaseNote (env);
            }

            EXPECT_EQ (env.phase, ADSR_Generator::Idle);
            EXPECT_FALSE (env.noteActive);
            return out;
        };

        const auto reference = play ([&] (int) { return noteLength + tail; });
        ASSERT_EQ (reference.size(), (size_t) (noteLength + tail));
        EXPECT_EQ (reference.back(), 0.0f);

        juce::Random random (rate);

        for (int blockSize : { 1, 64, 512, 1024, -1 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            const auto split = play ([&] (int) { return blockSize > 0 ? blockSize : random.nextInt (700); });
            ASSERT_EQ (split.size(), reference.size());

            int mismatches = 0;

            for (size_t i = 0; i < split.size(); ++i)
                if (std::abs (split[i] - reference[i]) > 1.0e-6f)
                    ++mismatches;

            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST_F (ADSR_GeneratorTest, OutputIsTheSameWhileItsCurveTablesAreBusyElsewhere)
{
    ADSR_Generator plain, busy;

    for (auto* env : { &plain, &busy })
    {
        setSlopes (*env, 60.0f, -30.0f, 80.0f);
        setUp (*env, 15.0f, 25.0f, -9.0f, 35.0f, 48000);
        startNote (*env);
    }

    std::vector<float> expected = render (plain, 2400, 128), got;

    {
        gktest::LockHolder<juce::SpinLock> holder ({ &busy.attackCurve->getLock(),
                                                     &busy.decayCurve->getLock(),
                                                     &busy.releaseCurve->getLock() });

        got = render (busy, 2400, 128);

        releaseNote (plain);
        releaseNote (busy);
        EXPECT_NEAR (busy.phaseTimeMs, plain.phaseTimeMs, 1.0e-5f);

        const auto a = render (plain, 1200, 128), b = render (busy, 1200, 128);
        expected.insert (expected.end(), a.begin(), a.end());
        got.insert (got.end(), b.begin(), b.end());

        holder.release();
        EXPECT_FALSE (holder.timedOut());
    }

    // And once the tables are free again, the resets they missed are applied.
    const auto a = render (plain, 800, 128), b = render (busy, 800, 128);
    expected.insert (expected.end(), a.begin(), a.end());
    got.insert (got.end(), b.begin(), b.end());

    ASSERT_EQ (got.size(), expected.size());

    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR (got[i], expected[i], 1.0e-6f) << "sample " << i;

    EXPECT_EQ (got.back(), 0.0f);
}

//==============================================================================
TEST_F (ADSR_GeneratorTest, FollowsItsParametersOnTheMessageThread)
{
    ADSR_Generator env;
    ASSERT_TRUE (gktest::pumpQueuedMessages()); // the construction's own change messages

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override    { ++count; }
        int count = 0;
    } counter;

    env.addChangeListener (&counter);

    env.attack.setParamValue (250.0f);
    env.decay.setParamValue (120.0f);
    env.release.setParamValue (400.0f);
    env.sustain.setParamValue (halfLevelDb);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return std::abs (env.releaseMs - 400.0f) < 0.01f; }));
    EXPECT_NEAR (env.attackMs, 250.0f, 0.01f);
    EXPECT_NEAR (env.decayMs, 120.0f, 0.01f);
    EXPECT_NEAR (env.sustainLevel, 0.5f, 1.0e-6f);
    EXPECT_FLOAT_EQ (env.decayCurve->endPoint.load(), env.decayMs);
    EXPECT_GT (counter.count, 0);

    // A slope change resets its table, so the new bend shows at once.
    env.phase = ADSR_Generator::Release;
    EXPECT_NEAR (env.getPhaseValueAt (200.0f), 0.5f, 1.0e-5f);
    env.releaseSlope.setParamValue (100.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return std::abs (env.getPhaseValueAt (200.0f) - 0.25f) < 1.0e-5f; }));

    // Units the envelope does not know leave the length alone.
    env.attack.setUnits ("beats");
    env.attack.setParamValue (1000.0f);
    env.decay.setParamValue (130.0f); // followed after the attack: shows the attack's turn has passed
    EXPECT_TRUE (gktest::pumpUntil ([&] { return std::abs (env.decayMs - 130.0f) < 0.01f; }));
    EXPECT_NEAR (env.attackMs, 250.0f, 0.01f);

    // Without a sample rate nothing is followed and nothing is announced.
    env.sampleRate = 0.0f;
    ASSERT_TRUE (gktest::pumpQueuedMessages());
    const int announced = counter.count;
    env.attack.setUnits ("ms");
    env.attack.setParamValue (10.0f);
    ASSERT_TRUE (gktest::pumpForAbsence (20));
    EXPECT_NEAR (env.attackMs, 250.0f, 0.01f);
    EXPECT_EQ (counter.count, announced);

    env.removeChangeListener (&counter);
}
