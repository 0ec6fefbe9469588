#include "effects/dynamics/MultibandCompressor.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>

namespace
{
    using MBandCompressor = gktest::DynamicsFixture;
    using P = CompressorProcessor;
    constexpr double rate = 48000.0;
} // namespace

TEST_F (MBandCompressor, HoldsItsMixesAndEightLinkedParametersPerBand)
{
    MBandCompressorProcessor m;
    EXPECT_EQ (m.getName(), "Multiband Compressor");
    ASSERT_EQ (m.getParameters().size(), MBandCompressorProcessor::numParameters);
    EXPECT_EQ (m.params[0]->getName(), "Lo Mix");
    EXPECT_EQ (m.params[2]->getName(), "Hi Mix");
    EXPECT_NE (m.params[0]->param.get(), m.params[1]->param.get());   // each band mixes by its own
    EXPECT_EQ (m.params[3]->getName(), "Lo Threshold");
    EXPECT_EQ (m.params[3]->getParameterID(), "Lo_Threshold");   // a saved state keeps the three apart
    EXPECT_EQ (m.params[11]->getName(), "Mid Threshold");
    EXPECT_EQ (m.params[26]->getName(), "Hi Knee");
    EXPECT_EQ (m.params[9]->getName(), "Lo Gain");

    m.params[3]->setParamValue (-30.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*m.loBand.getParam (P::thresholdIndex)), -30.0f);
    m.hiBand.getParam (P::ratioIndex)->setParamValue (0.2f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*m.params[20]), 0.2f);
}

// With every band uncompressed the three bands sum to an all-pass: the magnitude of the impulse
// response is flat within 0.01 dB from 20 Hz to 20 kHz.
TEST_F (MBandCompressor, UncompressedBandsSumFlat)
{
    auto host = makeNested<MBandCompressorProcessor> (rate, 512);
    auto& m = host->as<MBandCompressorProcessor>();

    for (int i = 0; i < 3; ++i)
        m.getBand ((MBandCompressorProcessor::Band) i).getParam (P::ratioIndex)->setParamValue (0.0f);

    host->prepare (rate, 512);
    run (*host, silence (2, (int) rate));   // past the compressors' fades

    const int n = 1 << 16;
    juce::AudioBuffer<float> impulse (2, n);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto response = run (*host, impulse);

    for (double f = 20.0; f <= 20000.0; f *= 1.12)
    {
        std::complex<double> h;

        for (int i = 0; i < n; ++i)
            h += (double) response.getSample (0, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * f * i / rate);

        EXPECT_NEAR (20.0 * std::log10 (std::abs (h)), 0.0, 0.01) << f;
    }
}

// Bands with different lookaheads (and half-dry mixes) still sum to the lookahead-free response,
// delayed by the longest lookahead, which is what the processor reports as latency.
TEST_F (MBandCompressor, ReportsTheLongestBandLookaheadAndDelaysEveryPathByIt)
{
    const auto impulseResponse = [] (std::array<float, 3> lookaheadMs, int& latency)
    {
        auto host = makeNested<MBandCompressorProcessor> (rate, 512);
        auto& m = host->as<MBandCompressorProcessor>();

        for (int i = 0; i < 3; ++i)
        {
            auto& band = m.getBand ((MBandCompressorProcessor::Band) i);
            band.getParam (P::ratioIndex)->setParamValue (0.0f);
            band.getParam (P::lookaheadIndex)->setParamValue (lookaheadMs[(size_t) i]);
            m.params[i]->setParamValue (50.0f);   // half dry: the dry path has to be delayed too
        }

        host->prepare (rate, 512);
        latency = m.getLatencySamples();
        run (*host, silence (2, (int) rate));

        juce::AudioBuffer<float> impulse (2, 8192);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        return run (*host, impulse);
    };

    int none = -1, latency = -1;
    const auto reference = impulseResponse ({ 0.0f, 0.0f, 0.0f }, none);
    EXPECT_EQ (none, 0);

    for (const auto& lookaheads : { std::array<float, 3> { 0.0f, 10.0f, 0.0f }, std::array<float, 3> { 10.0f, 2.5f, 5.0f } })
    {
        const auto delayed = impulseResponse (lookaheads, latency);
        ASSERT_EQ (latency, 480) << lookaheads[0] << " " << lookaheads[1] << " " << lookaheads[2];

        for (int i = 0; i < delayed.getNumSamples(); ++i)
            ASSERT_NEAR (delayed.getSample (0, i), i < latency ? 0.0f : reference.getSample (0, i - latency), 1.0e-5f) << i;
    }

    // a later change is reported once the message thread has its notice
    auto host = makeNested<MBandCompressorProcessor> (rate, 512);
    auto& m = host->as<MBandCompressorProcessor>();
    m.params[MBandCompressorProcessor::firstBandParameter + MBandCompressorProcessor::parametersPerBand + 4]->setParamValue (5.0f);   // "Mid Lookahead"
    EXPECT_TRUE (gktest::pumpUntil ([&] { return m.getLatencySamples() == 240; }));
}

// The defaults (-15 dB, 2:1 per band): a loud 100 Hz tone is reduced, a quiet 4 kHz one is not.
TEST_F (MBandCompressor, CompressesTheLoudBandOnly)
{
    auto host = makeNested<MBandCompressorProcessor> (rate, 512);
    const int n = (int) rate;
    auto in = sine (2, n, 100.0, rate, std::sqrt (2.0f));   // 0 dB RMS
    in.addFrom (0, 0, sine (1, n, 4000.0, rate, 0.01f * std::sqrt (2.0f)), 0, 0, n);
    in.addFrom (1, 0, sine (1, n, 4000.0, rate, 0.01f * std::sqrt (2.0f)), 0, 0, n);

    const auto out = run (*host, in);

    // the two tones' levels in the settled second half, by correlation with each tone
    const auto toneLevel = [&] (double hz)
    {
        std::complex<double> h;

        for (int i = n / 2; i < n; ++i)
            h += (double) out.getSample (0, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / rate);

        return 20.0 * std::log10 (std::abs (h) / (n / 2) * std::sqrt (2.0));
    };

    EXPECT_LT (toneLevel (100.0), -5.0);
    EXPECT_NEAR (toneLevel (4000.0), -40.0, 0.3);
}

TEST_F (MBandCompressor, ChannelsPastTheSecondAreLeftAlone)
{
    auto host = makeNested<MBandCompressorProcessor> (rate, 256);
    const auto in = noise (3, 2000, 4, 0.5f);
    const auto out = run (*host, in, 2000);   // longer than the prepared block: chunks

    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (2, i), in.getSample (2, i));
}
