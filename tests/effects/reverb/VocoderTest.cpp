/*
 * Checks the pitch shifter's transform sizing, its delay and level at 0 semitones, its octave
 * shifts and its editor. Each audio test builds a host for a prepared block size, feeds it a
 * synthetic buffer and measures the output, either sample by sample or by the strongest bin of a
 * spectrum. The transform size follows from the prepared block size and the reported latency is
 * half of it, so the delay to expect is worked out from that one number. The pitch is set before
 * any audio runs, so that the whole output belongs to one setting.
 */
#include "effects/reverb/Vocoder.h"
#include "effects/reverb/VocoderUI.h"
#include "ui/AP_Editor.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using VocoderTest = gktest::DynamicsFixture;
    using VocoderUITest = gktest::DynamicsFixture;

    constexpr double rate = 48000.0;

    /** A few tones on the left, something else on the right. */
    juce::AudioBuffer<float> tones (int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / rate;
            // The three peaks add up to at most 0.3 + 0.2 + 0.1 = 0.6, so the signal stays inside
            // full scale.
            b.setSample (0, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                        + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.3 * t + 1.0)
                                        + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * t + 2.0)));
            // The left channel has no 90 Hz tone, so an output that took in the right input would
            // differ from the delayed left one.
            b.setSample (1, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * t)));
        }

        return b;
    }

    /** The frequency of the strongest bin of channel 0 over [start, start + 8192), Hann-windowed. */
    double peakFrequency (const juce::AudioBuffer<float>& b, int start)
    {
        // Bins are 48000 / 8192 = 5.86 Hz apart. Tones of 750, 1500 and 3000 Hz fall exactly on
        // bins 128, 256 and 512.
        constexpr int order = 13, size = 1 << order;
        juce::dsp::FFT fft (order);
        // The JUCE transform works in place and needs twice the transform size, although only the
        // first half holds input.
        std::vector<float> data (2 * size, 0.0f);

        for (int i = 0; i < size; ++i)
            data[(size_t) i] = b.getSample (0, start + i) * 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / size));

        fft.performFrequencyOnlyForwardTransform (data.data());
        // Bin 0 is skipped so that a constant offset cannot win. The distance is taken from
        // data.begin(), not from where the search starts, which keeps it equal to the bin number.
        const auto peak = std::max_element (data.begin() + 1, data.begin() + size / 2) - data.begin();
        return (double) peak * rate / size;
    }
} // namespace

//==============================================================================
TEST_F (VocoderTest, HasItsParametersAndATransformSizeForEachBlock)
{
    Vocoder v;
    EXPECT_EQ (v.getName(), "Vocoder");
    EXPECT_EQ (v.pluginType, vocoderType);
    ASSERT_EQ (v.getParameters().size(), (int) Vocoder::numParameters);
    EXPECT_EQ (v.getControlParameter (Vocoder::mixIndex)->param, v.mixParam.param);

    auto* pitch = v.getControlParameter (Vocoder::pitchIndex);
    EXPECT_EQ (pitch->getName (30), "Pitch Shift");
    EXPECT_EQ (pitch->getLabel(), "semis");
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*pitch), 0.0f);
    // 0 semitones lies in the middle of the range: (0 + 24) / 48 = 0.5.
    EXPECT_FLOAT_EQ (pitch->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (pitch->getNormalisableRange().start, -24.0f);
    EXPECT_FLOAT_EQ (pitch->getNormalisableRange().end, 24.0f);

    // The size is the smallest power of two that holds the block, kept between 512 and 4096: 513
    // goes up to 1024, 32768 stays at 4096.
    const struct { int block, size; } rows[] = { { 1, 512 }, { 100, 512 }, { 512, 512 }, { 513, 1024 }, { 2048, 2048 }, { 4096, 4096 }, { 32768, 4096 } };

    for (const auto& row : rows)
        EXPECT_EQ (Vocoder::transformSizeFor (row.block), row.size) << row.block;

    auto host = makeNested<Vocoder> (rate, 1000);
    EXPECT_EQ (host->as<Vocoder>().getTransformSize(), 1024);
    EXPECT_EQ (host->processor().getLatencySamples(), 512);
}

// At 0 semitones every output channel is the left input delayed by the reported latency, at the
// same level, however the host splits its blocks: longer than prepared, tiny, random or mono.
TEST_F (VocoderTest, AtZeroSemitonesTheOutputIsTheLeftInputDelayedByTheLatency)
{
    const int total = 16384;
    const auto in = tones (total);

    struct Split { const char* name; int prepared; std::vector<int> sizes; int channels; };
    const Split splits[] = {
        { "prepared blocks", 512, gktest::makeBlockSizes ({ rate, 512 }, total), 2 },
        { "random blocks", 512, gktest::makeBlockSizes ({ rate, 0 }, total, 5), 2 },
        { "single samples", 512, gktest::makeBlockSizes ({ rate, 1 }, 4096), 2 },
        { "longer than prepared", 512, { 4096, 4096, 8192 }, 2 },
        { "mono", 2048, gktest::makeBlockSizes ({ rate, 2048 }, total), 1 },
    };

    for (const auto& split : splits)
    {
        SCOPED_TRACE (split.name);
        auto host = makeNested<Vocoder> (rate, split.prepared);
        const int latency = host->processor().getLatencySamples();
        ASSERT_EQ (latency, Vocoder::transformSizeFor (split.prepared) / 2);

        juce::AudioBuffer<float> input (split.channels, total);

        for (int c = 0; c < split.channels; ++c)
            input.copyFrom (c, 0, in, c, 0, total);

        int length = 0;

        for (const int n : split.sizes)
            length += n;

        // Passing true keeps the copied samples while the buffer is cut to the split's length; the
        // single-sample split uses 4096 of the 16384.
        input.setSize (split.channels, length, true);
        const auto out = host->processInBlocks (input, split.sizes);
        ASSERT_EQ (out.getNumChannels(), split.channels);

        for (int c = 0; c < split.channels; ++c)
        {
            float worst = 0.0f;

            // No input can have come through yet, so these samples are held to the limit as
            // silence.
            for (int i = 0; i < latency; ++i)
                worst = juce::jmax (worst, std::abs (out.getSample (c, i)));

            for (int i = latency; i < length; ++i)
                worst = juce::jmax (worst, std::abs (out.getSample (c, i) - in.getSample (0, i - latency)));

            EXPECT_LT (worst, 2.0e-3f) << "channel " << c;
        }
    }
}

// +12 semitones moves a tone up an octave, -12 down one.
TEST_F (VocoderTest, TwelveSemitonesMoveAToneByAnOctave)
{
    const double tone = 1500.0;
    const auto in = sine (2, 24576, tone, rate, 0.5f);

    for (const float semitones : { 12.0f, -12.0f, 0.0f })
    {
        SCOPED_TRACE (semitones);
        auto host = makeNested<Vocoder> (rate, 1024);
        host->processor().getControlParameter (Vocoder::pitchIndex)->setParamValue (semitones);

        // Measuring starts at 8192, well after the latency of 512, and ends at 16384, before the
        // input runs out at 24576.
        const auto out = run (*host, in, 1024);
        // +12 gives 3000 Hz and -12 gives 750 Hz. The margin of 1 % is 7.5 Hz at 750, a little
        // more than one bin.
        const double expected = tone * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (peakFrequency (out, 8192), expected, expected * 0.01);
        // A nearly silent output could still have its strongest bin in the right place, so the
        // level is checked too.
        EXPECT_GT (rmsOf (out, 0, 8192, 8192), 0.1f);
    }
}

//==============================================================================
TEST_F (VocoderUITest, ShowsThePitchKnobAndFollowsTheProcessor)
{
    auto host = gktest::ProcessorTestHost::create<Vocoder>();
    ASSERT_TRUE (host->waitUntilIdle());
    auto& v = host->as<Vocoder>();
    host->prepare (rate, 512);

    // The caller owns the editor. Declared after the host, it is destroyed first, while its
    // processor still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (v.createEditor());
    auto* panel = dynamic_cast<VocoderUI*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 400);
    EXPECT_EQ (panel->getHeight(), 200);
    EXPECT_EQ (panel->getSlider (Vocoder::pitchIndex)->getBounds(), juce::Rectangle<int> (10, 10, 80, 80));
    EXPECT_FALSE (panel->getSlider (Vocoder::mixIndex)->isVisible());

    // These bounds differ from the layout's own, so their return to 10, 10, 80, 80 shows that the
    // change message made the panel lay itself out. The message is synchronous and needs no
    // pumping.
    panel->getSlider (Vocoder::pitchIndex)->setBounds (0, 0, 10, 10);
    v.sendSynchronousChangeMessage();
    EXPECT_EQ (panel->getSlider (Vocoder::pitchIndex)->getBounds(), juce::Rectangle<int> (10, 10, 80, 80));

    v.getControlParameter (Vocoder::pitchIndex)->setParamValue (7.0f);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());   // the knob hears of its new value
    EXPECT_TRUE (gktest::saveArtefact (editor->createComponentSnapshot (editor->getLocalBounds()), "VocoderUI.png").existsAsFile());
}
