// The limiter, compressor, delay, chorus and reverb keep their sound: each runs a fixed input at
// fixed settings (nested, as owners run it, in blocks of changing length) and its output must
// match the one stored beside this file within -120 dB of the reference's peak, sample by sample.
// GK_WRITE_REFERENCES=1 in the environment writes the references anew instead (after a change
// that is meant to change the sound).

#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/Limiter.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Delay.h"
#include "effects/reverb/Reverb.h"

#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int length = 16384;

    /** Noise in bursts of changing level, silence among them, so that detectors attack, release
        and gate, and the lines and the tail ring on. */
    juce::AudioBuffer<float> makeInput()
    {
        juce::AudioBuffer<float> b (2, length);
        juce::Random random (49);
        const float levels[] = { 0.9f, 0.05f, 0.5f, 0.0f, 0.3f, 1.0f, 0.0f, 0.15f };

        for (int i = 0; i < length; ++i)
        {
            const float level = levels[(i / 2048) % 8];

            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
        }

        return b;
    }

    juce::File referenceFile (const juce::String& name)
    {
        return juce::File (GK_TEST_SOURCE_DIR).getChildFile ("effects/references").getChildFile (name + ".f32");
    }

    /** Channel after channel, little-endian 32-bit floats. */
    juce::AudioBuffer<float> readReference (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() != sizeof (float) * 2 * length)
            return {};

        juce::AudioBuffer<float> b (2, length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                juce::uint32 bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4 * (c * length + i));
                float v;
                std::memcpy (&v, &bits, sizeof (v));
                b.setSample (c, i, v);
            }

        return b;
    }

    bool writeReference (const juce::File& file, const juce::AudioBuffer<float>& b)
    {
        juce::MemoryOutputStream out;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                out.writeFloat (b.getSample (c, i));

        return file.getParentDirectory().createDirectory() && file.replaceWithData (out.getData(), out.getDataSize());
    }

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<InternalPlugin>()> make;
    };

    std::unique_ptr<InternalPlugin> makeDelay()
    {
        auto d = std::make_unique<DelayProcessor>();
        using D = DelayProcessor;

        // Lines of 1/64 and 3/128 of a measure (31 and 47 ms at 120 BPM) that feed back, so the
        // input's bursts repeat within it.
        d->setClock ([] { return (juce::int64) 1000; });
        d->params[D::lineBase + D::timeOffset]->setParamValue (1.0f / 64.0f);
        d->params[D::lineBase + D::perLine + D::timeOffset]->setParamValue (3.0f / 128.0f);
        d->params[D::lineBase + D::feedbackOffset]->setParamValue (60.0f);
        d->params[D::lineBase + D::perLine + D::feedbackOffset]->setParamValue (40.0f);
        return d;
    }

    const Case cases[] = {
        { "limiter", [] { return std::make_unique<LimiterProcessor>(); } },
        { "compressor", [] { return std::make_unique<CompressorProcessor>(); } },
        { "delay", makeDelay },
        { "chorus", [] { return std::make_unique<ChorusProcessor>(); } },
        { "reverb", [] { return std::make_unique<ReverbProcessor>(); } },
    };

    void PrintTo (const Case& c, std::ostream* os)  { *os << c.name; }

    class EffectReferenceOutput : public gktest::DynamicsFixture,
                                  public ::testing::WithParamInterface<Case>
    {
    };
} // namespace

TEST_P (EffectReferenceOutput, MatchesTheStoredOutputWithin120dB)
{
    gktest::ProcessorTestHost::Options nested;
    nested.topLevel = false;
    gktest::ProcessorTestHost host (GetParam().make(), nested);
    host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    host.prepare (rate, 512);

    const auto input = makeInput();
    const auto output = host.processInBlocks (input, gktest::cycleBlockSizes ({ 512, 64, 1, 100, 37, 0, 256 }, length));

    // The effect does something to the input.
    juce::AudioBuffer<float> change (output);

    for (int c = 0; c < 2; ++c)
        change.addFrom (c, 0, input, c, 0, length, -1.0f);

    ASSERT_GT (change.getRMSLevel (0, 0, length), 0.01f * input.getRMSLevel (0, 0, length));

    const auto file = referenceFile (GetParam().name);

    if (juce::SystemStats::getEnvironmentVariable ("GK_WRITE_REFERENCES", {}) == "1")
    {
        ASSERT_TRUE (writeReference (file, output)) << file.getFullPathName();
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    const auto reference = readReference (file);
    ASSERT_EQ (reference.getNumSamples(), length) << "no reference in " << file.getFullPathName();

    const float allowed = 1.0e-6f * reference.getMagnitude (0, length);
    ASSERT_GT (allowed, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        int worst = 0;
        float worstError = 0.0f;

        for (int i = 0; i < length; ++i)
            if (const float e = std::abs (output.getSample (c, i) - reference.getSample (c, i)); ! (e <= worstError))
            {
                worst = i;
                worstError = e;
            }

        // The margin, for a change meant to keep the sound: the worst difference in dB under the peak.
        const double underPeak = 20.0 * std::log10 ((double) worstError / reference.getMagnitude (0, length));
        RecordProperty ("worst_db_channel" + std::to_string (c), worstError > 0.0f ? juce::String (underPeak, 1).toStdString() : "identical");

        EXPECT_LE (worstError, allowed) << "channel " << c << ", sample " << worst << ": "
                                        << output.getSample (c, worst) << " against " << reference.getSample (c, worst);
    }
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectReferenceOutput, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& caseInfo) { return std::string (caseInfo.param.name); });
