#include "product/BeatCorrelator.h"
#include "support/SyntheticDrums.h"

#include <gtest/gtest.h>

#include <cmath>

using Sound = gktest::SyntheticDrums::Sound;

namespace
{
    //==============================================================================
    /** A correlator fed with synthetic drum hits the way the analysis worker feeds it: each hit is
        the onset frame after a frame of background, and a matched fingerprint is released (as the
        worker's note-off does) before the next hit. */
    class DrumFeed : public ::testing::Test
    {
    protected:
        DrumFeed()
        {
            // A quiet background, as any recording has, keeps every mel band above zero.
            drums.floorLevel = 0.03f;
        }

        /** Feeds one hit at loop position (a new hit, as the worker begins one) and returns the
            fingerprints it matched or taught. */
        juce::Array<int> hit (Sound sound, float gain = 1.0f, float position = 0.1f)
        {
            analyser.analyse (drums.make (Sound::silence, seed++));
            auto& frame = analyser.analyse (drums.make (sound, seed++, gain), position);
            lastOnset = &frame;
            correlator.beginHit();
            correlator.processOnsetFrame (frame);

            juce::Array<int> matched;
            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                if (print (k).sounding.exchange (false))
                    matched.add (k);

            return matched;
        }

        BeatCorrelator::Fingerprint& print (int k) { return *correlator.getPrint (k); }

        bool isLearned (int k)
        {
            auto* p = correlator.getPrint (k);
            return p != nullptr && p->learned.load();
        }

        int numLearned()
        {
            int n = 0;
            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                n += isLearned (k) ? 1 : 0;
            return n;
        }

        /** The one fingerprint learned by a hit, or -1. */
        int learnFrom (Sound sound)
        {
            bool before[BeatCorrelator::numPrints];
            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                before[k] = isLearned (k);

            hit (sound);

            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                if (isLearned (k) && ! before[k])
                    return k;

            return -1;
        }

        gktest::SyntheticDrums drums;
        gktest::FrameAnalyser analyser;
        BeatCorrelator correlator;
        FFT_Frame* lastOnset = nullptr;
        int seed = 100;
    };

    juce::Array<float> arrayOf (std::initializer_list<float> values)
    {
        juce::Array<float> a;
        for (float v : values)
            a.add (v);
        return a;
    }
} // namespace

//==============================================================================
TEST (BeatCorrelator, StartsWithSixFreeFingerprintsOverSixBands)
{
    BeatCorrelator correlator;
    ASSERT_EQ (correlator.prints.size(), 6);

    for (int k = 0; k < 6; ++k)
    {
        auto* p = correlator.getPrint (k);
        EXPECT_FLOAT_EQ (p->getScanLo(), k / 6.0f);
        EXPECT_FLOAT_EQ (p->getScanHi(), (k + 1) / 6.0f);
        EXPECT_TRUE (p->enabled.load());
        EXPECT_FALSE (p->learned.load());
        EXPECT_FLOAT_EQ (p->matchSensitivity.load(), 0.8f);
        EXPECT_FLOAT_EQ (p->magnitudeThreshold.load(), -36.0f);
        EXPECT_FLOAT_EQ (p->varianceThreshold.load(), -12.0f);
        EXPECT_EQ (p->matchHistory.size(), 256u);
        EXPECT_TRUE (p->getName().isEmpty());
    }

    EXPECT_EQ (correlator.getPrint (6), nullptr);
    EXPECT_EQ (correlator.getPrint (-1), nullptr);
    EXPECT_EQ (correlator.printFFT.getFFTSize(), 256);
}

TEST (BeatCorrelator, BandEdgesStayInOrder)
{
    BeatCorrelator::Fingerprint p;
    p.setScanLo (0.2f);
    p.setScanHi (0.4f);

    p.setScanLo (0.7f);
    EXPECT_FLOAT_EQ (p.getScanLo(), 0.7f);
    EXPECT_FLOAT_EQ (p.getScanHi(), 0.7f);

    p.setScanHi (0.4f);
    EXPECT_FLOAT_EQ (p.getScanLo(), 0.4f);
    EXPECT_FLOAT_EQ (p.getScanHi(), 0.4f);
}

TEST (BeatCorrelator, NamesFingerprintsByTheCentreOfTheirBand)
{
    struct Case { float lo, hi; const char* name; };

    for (auto c : { Case { 0.0f, 0.5f, "LO" }, Case { 0.25f, 0.75f, "MID" }, Case { 0.5f, 0.9f, "HI" },
                    Case { 0.3f, 0.3f, "LO" }, Case { 0.33f, 0.33f, "MID" }, // 0.33f lies just above 0.33
                    Case { 0.6f, 0.7f, "MID" }, Case { 0.66f, 0.66f, "HI" } })
    {
        BeatCorrelator::Fingerprint p;
        p.setScanHi (c.hi);
        p.setScanLo (c.lo);
        p.refreshName();
        EXPECT_EQ (p.getName(), juce::String (c.name)) << c.lo << ".." << c.hi;
    }
}

TEST (BeatCorrelator, ChiSquaredDistance)
{
    BeatCorrelator correlator;
    struct Case { juce::Array<float> a, b; float distance; };

    const Case cases[] = {
        { arrayOf ({ 1, 2, 3 }), arrayOf ({ 2, 4, 6 }), 0.0f },     // equal once normalised
        { arrayOf ({ 1, 0, 0 }), arrayOf ({ 0, 5, 1 }), 1.0f },     // disjoint support
        { arrayOf ({ 1, 0 }), arrayOf ({ 1, 1 }), 1.0f / 3.0f },    // 0.5 (0.25 / 1.5 + 0.25 / 0.5)
        { arrayOf ({ -1, 1 }), arrayOf ({ 0, 1 }), 0.0f },          // negative values count as 0
        { arrayOf ({ 0, 0 }), arrayOf ({ 1, 1 }), 1.0f },           // a zero sum
        { arrayOf ({ -2, -1 }), arrayOf ({ 1, 1 }), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (correlator.compareChiSquared (c.a.begin(), c.b.begin(), c.a.size()), c.distance, 1.0e-6f);

    const float one = 1.0f;
    EXPECT_FLOAT_EQ (correlator.compareChiSquared (&one, &one, 0), 1.0f);

    // Longer than the scratch it was given: it grows rather than overrun.
    juce::Array<float> longA, longB;
    for (int i = 0; i < 1000; ++i)
    {
        longA.add ((float) (i % 7));
        longB.add ((float) (i % 7));
    }
    EXPECT_NEAR (correlator.compareChiSquared (longA.begin(), longB.begin(), 1000), 0.0f, 1.0e-6f);
}

TEST (BeatCorrelator, TaperWidthIsTheSumOfTheBandEdges)
{
    juce::Array<float> ones;
    ones.insertMultiple (0, 1.0f, 128);

    // Band 0..1/6: width 128/6, centre 128/12; index 34 lies just inside, 35 outside.
    auto v = ones;
    BeatCorrelator::applyBandTaper (v, 0.0f, 1.0f / 6.0f);
    const float width = 128.0f / 6.0f, centre = 128.0f / 12.0f;
    for (int i : { 0, 11, 20, 34 })
    {
        const float x = std::abs (i - centre) / (1.1f * width);
        EXPECT_NEAR (v[i], std::sin (x) / x, 1.0e-6f) << i;
    }
    EXPECT_FLOAT_EQ (v[35], 0.0f);
    EXPECT_FLOAT_EQ (v[127], 0.0f);

    // Band 0.5..0.667 is wide enough to keep every band.
    v = ones;
    BeatCorrelator::applyBandTaper (v, 0.5f, 4.0f / 6.0f);
    for (float value : v)
        EXPECT_GT (value, 0.8f);
}

TEST (BeatCorrelator, ReportsMatchesOfAStepInIndexOrder)
{
    BeatCorrelator correlator;
    correlator.getPrint (4)->matchHistory[10].matched = true;
    correlator.getPrint (1)->matchHistory[10].matched = true;
    correlator.getPrint (2)->matchHistory[11].matched = true;

    EXPECT_EQ (correlator.getMatchedPrintsAt (10.5f / 256.0f), juce::Array<int> ({ 1, 4 }));
    EXPECT_EQ (correlator.getMatchedPrintsAt (11.0f / 256.0f), juce::Array<int> ({ 2 }));
    EXPECT_TRUE (correlator.getMatchedPrintsAt (1.0f).isEmpty());
    EXPECT_TRUE (correlator.getMatchedPrintsAt (-0.01f).isEmpty());
}

//==============================================================================
TEST_F (DrumFeed, LearnsAndNamesThreeDistinctDrums)
{
    const int kick = learnFrom (Sound::kick);
    const int snare = learnFrom (Sound::snare);
    const int hat = learnFrom (Sound::hat);

    ASSERT_GE (kick, 0);
    ASSERT_GE (snare, 0);
    ASSERT_GE (hat, 0);
    EXPECT_EQ (numLearned(), 3);

    EXPECT_EQ (print (kick).getName(), "LO");
    EXPECT_EQ (print (snare).getName(), "MID");
    EXPECT_EQ (print (hat).getName(), "HI");

    // Each band moved to the centroid of its onset's mel change, give or take its spread.
    EXPECT_LT (print (kick).getScanHi(), print (snare).getScanHi());
    EXPECT_LT (print (snare).getScanLo(), print (hat).getScanLo());
    EXPECT_TRUE (print (kick).filteredPrint.mfccOutliers[0].size() == 64);
}

TEST_F (DrumFeed, TeachingNarrowsTheBandAroundTheOnset)
{
    hit (Sound::kick);
    const auto& flux = lastOnset->melChangeStats;
    const float c = flux.powerCentroid / 128.0f, spread = flux.powerSpread / 128.0f;

    ASSERT_TRUE (print (0).learned.load());
    EXPECT_FLOAT_EQ (print (0).getScanLo(), c - spread);
    EXPECT_FLOAT_EQ (print (0).getScanHi(), c + spread);
    EXPECT_FLOAT_EQ (print (0).builtBand[0], c - spread);
    EXPECT_EQ (print (0).onsetFrame.matchCount, 0);
    EXPECT_FLOAT_EQ (print (0).onsetFrame.melChange[3], lastOnset->melChange[3]);
}

TEST_F (DrumFeed, LaterHitsMatchTheirOwnFingerprint)
{
    const int kick = learnFrom (Sound::kick);
    const int snare = learnFrom (Sound::snare);
    const int hat = learnFrom (Sound::hat);
    ASSERT_TRUE (kick >= 0 && snare >= 0 && hat >= 0);

    struct Case { Sound sound; int print; float gain; };
    const Case pattern[] = { { Sound::kick, kick, 1.0f }, { Sound::hat, hat, 0.9f }, { Sound::snare, snare, 1.0f },
                             { Sound::hat, hat, 1.0f }, { Sound::kick, kick, 0.8f }, { Sound::kick, kick, 1.0f },
                             { Sound::snare, snare, 0.85f }, { Sound::hat, hat, 0.8f } };

    int step = 20;
    for (const auto& c : pattern)
    {
        const float position = (float) step / 256.0f;
        EXPECT_EQ (hit (c.sound, c.gain, position), juce::Array<int> ({ c.print })) << "step " << step;

        const auto& record = print (c.print).matchHistory[(size_t) step];
        EXPECT_TRUE (record.matched.load());
        EXPECT_FLOAT_EQ (record.lag.load(), 0.0f); // no padded spectrum: the lag search finds 0
        EXPECT_GT (record.levelRatio.load(), 0.0f);
        EXPECT_LE (record.levelRatio.load(), 1.0f);
        EXPECT_TRUE (print (c.print).triggered.exchange (false));
        step += 16;
    }

    EXPECT_EQ (numLearned(), 3);
    EXPECT_EQ (print (kick).onsetFrame.matchCount, 3);
    EXPECT_EQ (correlator.getMatchedPrintsAt (20.0f / 256.0f), juce::Array<int> ({ kick }));
}

TEST_F (DrumFeed, AnUnmatchedNewSoundTeachesANewFingerprint)
{
    learnFrom (Sound::kick);
    learnFrom (Sound::snare);
    learnFrom (Sound::hat);

    const int tom = learnFrom (Sound::tom);
    ASSERT_GE (tom, 0);
    EXPECT_EQ (numLearned(), 4);

    EXPECT_EQ (hit (Sound::tom, 0.9f), juce::Array<int> ({ tom }));
}

TEST_F (DrumFeed, NothingIsTaughtWhileAFingerprintSounds)
{
    const int kick = learnFrom (Sound::kick);
    print (kick).sounding = true;
    print (5).setScanLo (0.1f); // would be renamed "LO" by a naming pass

    analyser.analyse (drums.make (Sound::silence, 1));
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::hat, 2)));

    EXPECT_EQ (numLearned(), 1);
    EXPECT_TRUE (print (kick).sounding.load());
    EXPECT_EQ (print (5).getName(), "HI");
}

TEST_F (DrumFeed, AnOnsetBelowTheThresholdsIsNotCompared)
{
    const int kick = learnFrom (Sound::kick);
    print (kick).magnitudeThreshold = 0.0f; // far above any mel change here

    hit (Sound::kick);
    EXPECT_EQ (print (kick).onsetFrame.compareCount, 0);

    print (kick).magnitudeThreshold = -36.0f;
    print (kick).varianceThreshold = 0.0f;
    hit (Sound::kick);
    EXPECT_EQ (print (kick).onsetFrame.compareCount, 0);

    print (kick).varianceThreshold = -12.0f;
    hit (Sound::kick);
    EXPECT_EQ (print (kick).onsetFrame.compareCount, 1);
}

TEST_F (DrumFeed, ForgettingFreesTheSlotOfAFingerprintThatNeverMatches)
{
    const int kick = learnFrom (Sound::kick);
    ASSERT_EQ (kick, 0);

    // No free band holds a snare, so the snares are compared with the kick, match nothing and teach
    // nobody.
    for (int k = 1; k < 6; ++k)
    {
        print (k).setScanHi (1.0f);
        print (k).setScanLo (0.995f);
    }

    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE (hit (Sound::snare).isEmpty());

    EXPECT_EQ (print (kick).onsetFrame.compareCount, 20);
    EXPECT_TRUE (print (kick).learned.load());

    hit (Sound::snare);
    EXPECT_FALSE (print (kick).learned.load());
    EXPECT_EQ (print (kick).onsetFrame.compareCount, 0);

    // The freed slot learns again.
    EXPECT_EQ (learnFrom (Sound::kick), kick);
}

TEST_F (DrumFeed, AFingerprintThatMatchedIsNeverForgotten)
{
    const int kick = learnFrom (Sound::kick);
    EXPECT_EQ (hit (Sound::kick), juce::Array<int> ({ kick }));

    for (int k = 1; k < 6; ++k)
    {
        print (k).setScanHi (1.0f);
        print (k).setScanLo (0.995f);
    }

    for (int i = 0; i < 25; ++i)
        hit (Sound::snare);

    EXPECT_TRUE (print (kick).learned.load());
    EXPECT_EQ (print (kick).onsetFrame.compareCount, 26);
}

TEST_F (DrumFeed, OnsetCopyFollowsTheFrameSize)
{
    // A frame of another size than the correlator's scratch frames is matched without overruns.
    gktest::FrameAnalyser large (4096);
    drums.length = 4096;
    large.analyse (drums.make (Sound::silence, 1));
    correlator.processOnsetFrame (large.analyse (drums.make (Sound::kick, 2)));

    EXPECT_EQ (correlator.onsetPrint.onsetFrame.bins.size(), 4096);
    EXPECT_EQ (correlator.frameFFT.getFFTSize(), 4096);
    EXPECT_EQ (correlator.crossFFT.getFFTSize(), 8192);
    ASSERT_TRUE (print (0).learned.load());
    EXPECT_EQ (print (0).onsetFrame.bins.size(), 4096);
}

// One hit is one drum. Of two fingerprints whose bands overlap, both holding the same drum, only
// the better match plays for a hit; and a hit that a fingerprint has matched teaches no other in its
// later frames, nor does one that has taught a fingerprint already.
TEST_F (DrumFeed, OneHitIsOneDrum)
{
    const int hat = learnFrom (Sound::hat);
    ASSERT_GE (hat, 0);

    int twin = -1;
    for (int k = 0; k < BeatCorrelator::numPrints && twin < 0; ++k)
        if (! isLearned (k))
            twin = k;

    ASSERT_GE (twin, 0);
    print (twin).onsetFrame.set_FFT_Res (print (hat).onsetFrame.bins.size(), FFT_Frame::numMelBands);
    print (twin).onsetFrame.copyFrom (&print (hat).onsetFrame);
    print (twin).setScanLo (print (hat).getScanLo() + 0.01f);
    print (twin).setScanHi (print (hat).getScanHi() + 0.01f);
    correlator.buildFilteredPrint (twin);
    print (twin).learned = true;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (hit (Sound::hat).size(), 1) << "hit " << i;

    // The later frames of one hit: a hat matched, then a sound no fingerprint holds.
    const int learned = numLearned();
    analyser.analyse (drums.make (Sound::silence, seed++));
    correlator.beginHit();
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::hat, seed++), 0.3f));
    ASSERT_EQ (correlator.getNumLastMatches(), 1);
    EXPECT_EQ (numLearned(), learned);
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::kick, seed++), 0.3f));
    EXPECT_EQ (numLearned(), learned) << "the hit's later frame taught a fingerprint";

}

// A hit that taught one fingerprint teaches no second one in its later frames.
TEST_F (DrumFeed, AHitTeachesOneFingerprintAtMost)
{
    analyser.analyse (drums.make (Sound::silence, seed++));
    correlator.beginHit();
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::kick, seed++), 0.5f));
    ASSERT_EQ (numLearned(), 1);
    ASSERT_EQ (correlator.getNumLastMatches(), 1) << "the kick plays the fingerprint it taught at once";
    EXPECT_EQ (print (correlator.getLastMatch (0)).onsetFrame.matchCount, 0);

    print (correlator.getLastMatch (0)).sounding = false;
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::hat, seed++), 0.5f));
    EXPECT_EQ (numLearned(), 1) << "one hit taught two fingerprints";

    // The next hit teaches again.
    analyser.analyse (drums.make (Sound::silence, seed++));
    correlator.beginHit();
    correlator.processOnsetFrame (analyser.analyse (drums.make (Sound::hat, seed++), 0.6f));
    EXPECT_EQ (numLearned(), 2);
}
