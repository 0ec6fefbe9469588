#include "effects/reverb/DeroVezod.h"

#include "dsp/SoftClip.h"
#include "support/DynamicsFixture.h"
#include "support/ImpulseResponses.h"
#include "support/LocalWebService.h"

#include <gtest/gtest.h>

namespace
{
    using P = DeroVezodProcessor;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    class DeroVezodProcessorTest : public gktest::DynamicsFixture
    {
    protected:
        static void set (P& d, int index, float realValue)     { d.getControlParameter (index)->setParamValue (realValue); }

        static juce::AudioBuffer<float> constant (int numSamples, float v)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), v, numSamples);

            return b;
        }

        /** The first sample of channel 0 whose magnitude exceeds a hair, or -1. */
        static int onset (const juce::AudioBuffer<float>& b)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (std::abs (b.getSample (0, i)) > 1.0e-6f)
                    return i;

            return -1;
        }

        static juce::File writeResponse (const juce::File& f)
        {
            EXPECT_TRUE (gktest::writeFloatWav (f, gktest::makeResponse (2, 64), rate));
            return f;
        }
    };
} // namespace

//==============================================================================
TEST_F (DeroVezodProcessorTest, TheEightParametersCarryTheirLabelsDefaultsAndTheCompressorItsSettings)
{
    P d;
    ASSERT_EQ (d.getParameters().size(), (int) P::numParameters);

    const char* labels[] = { "Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out" };

    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (d.getControlParameter (i)->getName(), labels[i]) << i;

    EXPECT_FLOAT_EQ (d.getControlParameter (P::mixIndex)->getDefaultValue(), 0.85f);
    EXPECT_FLOAT_EQ (d.getControlParameter (P::outIndex)->getDefaultValue(), 80.0f / 86.0f);
    EXPECT_FLOAT_EQ (d.getControlParameter (P::preDelayIndex)->getDefaultValue(), 0.0f);
    EXPECT_NEAR (d.getControlParameter (P::preDelayIndex)->getNormalisableRange().convertFrom0to1 (0.5f), 15.0f, 0.01f);

    // The copies are the stages' own values.
    EXPECT_EQ (d.getControlParameter (P::pushIndex)->param, d.compressor.getParam (CompressorProcessor::preGainIndex)->param);
    EXPECT_EQ (d.getControlParameter (P::hiIndex)->param, d.eq.getBandGainParameter (3)->param);
    EXPECT_EQ (d.getControlParameter (P::lowIndex)->param, d.eq.getBandGainParameter (0)->param);
    EXPECT_EQ (d.getControlParameter (P::outIndex)->param, d.audioNode.volume.param);

    using C = CompressorProcessor;
    EXPECT_FLOAT_EQ (d.compressor.getParam (C::thresholdIndex)->param->getValue(), -16.0f);
    EXPECT_NEAR (d.compressor.getParam (C::ratioIndex)->getValue(), 0.75f, 1e-3f);

    for (auto index : { C::autoReleaseIndex, C::feedbackModeIndex, C::softClipIndex })
        EXPECT_FLOAT_EQ (d.compressor.getParam (index)->param->getValue(), 1.0f) << index;

    EXPECT_FLOAT_EQ (d.compressor.getParam (C::postGainIndex)->param->getValue(), 0.0f);
    EXPECT_EQ (d.pluginType, deroVezodType);
    EXPECT_EQ (d.getName(), "DeroVezod");
}

// With "Mix" at 0 the input passes untouched but for "Out" and the soft clip, whose curve has no
// step: 1.5 (x - x^3 / 3).
TEST_F (DeroVezodProcessorTest, AtMixZeroOnlyOutAndTheSoftClipShapeTheInput)
{
    const struct { float in, outDb, expected; } rows[] = {
        { 0.7f, 0.0f, 0.8785f }, { 0.6f, 0.0f, 0.792f }, { 0.3f, 0.0f, 0.4365f },
        { -0.3f, 0.0f, -0.4365f }, { 0.9f, 6.0f, 1.0f }, { 0.3f, -6.0f, SoftClip::cubic (0.3f * 0.501187f) },
        { 0.5f, -100.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        auto host = makeNested<P> (rate, block);
        auto& d = host->as<P>();
        set (d, P::mixIndex, 0.0f);
        set (d, P::outIndex, row.outDb);

        const auto out = run (*host, constant (block, row.in));
        EXPECT_NEAR (out.getSample (0, 100), row.expected, 1e-4f) << row.in << " at " << row.outDb << " dB";
        EXPECT_NEAR (out.getSample (1, 300), row.expected, 1e-4f);
    }
}

// At 100 % only the wet path is heard, and "PreDelay" moves it by whole samples: 200 ms at 48 kHz
// are 9600, in blocks longer than the ring too.
TEST_F (DeroVezodProcessorTest, PreDelayMovesTheWetPathBy9600SamplesAt200Ms)
{
    auto impulse = silence (2, 12000);
    impulse.setSample (0, 0, 0.2f);
    impulse.setSample (1, 0, 0.2f);

    int onsets[2] {};

    for (int k = 0; k < 2; ++k)
    {
        auto host = makeNested<P> (rate, 32768);
        auto& d = host->as<P>();
        set (d, P::mixIndex, 100.0f);
        set (d, P::preDelayIndex, k == 0 ? 0.0f : 200.0f);

        // A first block longer than the 24000-sample ring, then small ones.
        auto input = silence (2, 30000 + impulse.getNumSamples());
        input.copyFrom (0, 30000, impulse, 0, 0, impulse.getNumSamples());
        input.copyFrom (1, 30000, impulse, 1, 0, impulse.getNumSamples());
        const auto out = host->processInBlocks (input, { 30000, 4000, 4000, 4000 });

        juce::AudioBuffer<float> tail (2, impulse.getNumSamples());
        tail.copyFrom (0, 0, out, 0, 30000, impulse.getNumSamples());
        onsets[k] = onset (tail);
        ASSERT_GE (onsets[k], 0) << "the wet path sounds";
    }

    EXPECT_EQ (onsets[1] - onsets[0], 9600);
}

// The feedback guard: channel 0's RMS above 2 in one block, or above 1 for 250 ms, mutes the
// effect until the alert clears it; a block at or below 1 starts the count afresh.
TEST_F (DeroVezodProcessorTest, TheFeedbackGuardMutesOnABurstOrA250MsSwellAndStaysMutedUntilCleared)
{
    const struct { float in, outDb; int blocksToMute; } rows[] = {
        { 1.5f, 6.0f, 1 },      // RMS 2.99: at once
        { 1.0f, 6.0f, 24 },     // RMS 1.995: 12000 samples are 23.4 blocks
        { 0.5f, 6.0f, -1 },     // RMS 0.998: never
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.in);
        auto host = makeNested<P> (rate, block);
        auto& d = host->as<P>();
        set (d, P::mixIndex, 0.0f);
        set (d, P::outIndex, row.outDb);

        int mutedAt = -1;

        for (int b = 1; b <= 40 && mutedAt < 0; ++b)
        {
            auto buffer = constant (block, row.in);
            host->process (buffer);

            if (d.isFeedbackMuted())
            {
                mutedAt = b;
                EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f) << "the block that trips it is silenced";
            }
        }

        EXPECT_EQ (mutedAt, row.blocksToMute);

        if (mutedAt > 0)
        {
            auto quiet = constant (block, 0.1f);
            host->process (quiet);
            EXPECT_EQ (quiet.getMagnitude (0, block), 0.0f);

            d.clearFeedbackMute();
            auto after = constant (block, 0.1f);
            host->process (after);
            EXPECT_GT (after.getMagnitude (0, block), 0.1f);
        }
    }

    // Swells shorter than 250 ms, each followed by a quiet block, never add up.
    auto host = makeNested<P> (rate, block);
    auto& d = host->as<P>();
    set (d, P::mixIndex, 0.0f);
    set (d, P::outIndex, 6.0f);

    for (int b = 0; b < 60; ++b)
    {
        auto buffer = constant (block, b % 20 == 19 ? 0.1f : 1.0f);
        host->process (buffer);
    }

    EXPECT_FALSE (d.isFeedbackMuted());
}

//==============================================================================
// A state carries the user's own response in "convFile" and the EQ's tree; a restored state whose
// preset has no asset falls back to it, but a path only counts for a file chosen on this machine.
TEST_F (DeroVezodProcessorTest, ScenesRoundTripTheOwnResponseAndTheEqButNeverAForeignPath)
{
    const auto own = writeResponse (root.getRoot().getChildFile ("own").getChildFile ("my room.wav"));
    const auto foreign = writeResponse (root.getRoot().getChildFile ("foreign.wav"));
    const auto library = writeResponse (ConvolutionProcessor::getLibraryFolder().getChildFile ("Hall.wav"));
    ConvolutionProcessor::noteChosenFile (own);

    const struct { juce::File loaded; juce::String expected; } rows[] = {
        { own, own.getFullPathName() },
        { foreign, {} },
        { library, library.getFullPathName() },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.loaded.getFullPathName());
        auto a = makeNested<P> (rate, block);
        auto& from = a->as<P>();
        from.impulseEngine.loadImpulseFromFile (row.loaded);
        set (from, P::hiIndex, -10.0f);

        auto tree = from.SaveVar (false);
        EXPECT_EQ (tree.getProperty ("convFile").toString(), row.loaded.getFullPathName());

        if (row.loaded == library)
            tree.setProperty ("convFile", "Hall.wav", nullptr); // a library preset names its response bare

        juce::MemoryOutputStream state;
        tree.writeToStream (state);

        auto b = makeNested<P> (rate, block);
        auto& to = b->as<P>();
        ASSERT_TRUE (b->restoreState (state.getMemoryBlock()));

        EXPECT_EQ (to.impulseEngine.getImpulseFile(), row.expected);
        EXPECT_FLOAT_EQ (to.eq.getBandGainParameter (3)->param->getValue(), -10.0f);
        EXPECT_TRUE (to.mixParam.param->integerOnly);
        EXPECT_TRUE (to.getPresetMetaData().getChildWithName ("asset").isValid());
    }
}

// The upload of the user's own response leaves on a thread of its own: the call returns before the
// service answers, and the answer becomes the preset's asset. A file not chosen here is never sent.
TEST_F (DeroVezodProcessorTest, UploadAssetsSendsOnlyAFileChosenHereAndNeverWaits)
{
    gktest::LocalWebService service;
    service.useAsService();
    gktest::LocalWebService::Reply answer (200, "{\"id\": 77, \"name\": \"my room\"}");
    answer.delayMs = 300;
    service.answer ("/audioclip/upload_audio/", answer);

    shared->userTree.setProperty ("id", 5, nullptr);
    shared->userTree.setProperty ("email", "me@example.com", nullptr);

    const auto own = writeResponse (root.getRoot().getChildFile ("my room.wav"));
    const auto foreign = writeResponse (root.getRoot().getChildFile ("foreign.wav"));
    ConvolutionProcessor::noteChosenFile (own);

    {
        P d;
        d.impulseEngine.loadImpulseFromFile (foreign);
        d.uploadAssets (false);
        EXPECT_EQ (d.getNumUploadsRunning(), 0);
    }

    P d;
    d.impulseEngine.loadImpulseFromFile (own);
    d.uploadAssets (false);
    EXPECT_EQ (d.getNumUploadsRunning(), 1) << "the message thread does not wait for the answer";

    ASSERT_TRUE (gktest::pumpUntil ([&] { return d.getNumUploadsRunning() == 0; }));
    const auto sent = service.getRequests ("/audioclip/upload_audio/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].value ("pack"), "DeroVezod");
    EXPECT_EQ (d.getAssetId(), 77);
}
