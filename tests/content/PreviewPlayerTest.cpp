#include "content/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** A player prepared at 44.1 kHz holding a preview of `length` samples of value 1. */
    void loadConstantPreview (AudioPlayer& player, int length)
    {
        player.prepareToPlay (512, 44100.0);
        player.previewBuffer.setSize (2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (player.previewBuffer.getWritePointer (c), 1.0f, length);
        player.readPosition = 0;
        player.playing = true;
    }
} // namespace

//==============================================================================
TEST (AudioPlayer, PrepareSizesThePreviewFromTheDeviceRate)
{
    AudioPlayer player;
    EXPECT_EQ (player.maxPreviewSamples, 10000);
    EXPECT_EQ (player.downloadBudget, 100000);
    EXPECT_GT (player.formatManager.getNumKnownFormats(), 0);

    player.prepareToPlay (512, 44100.0);
    EXPECT_EQ (player.deviceRate, 44100);
    EXPECT_EQ (player.maxPreviewSamples, 132300);
    EXPECT_EQ (player.downloadBudget, 1323000);
}

TEST (AudioPlayer, LastBlockFadesOutAndTheHostSignalKeepsItsLevel)
{
    AudioPlayer player;
    loadConstantPreview (player, 1000);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_EQ (block.getSample (1, 0), 1.0f);
    EXPECT_EQ (block.getSample (0, 511), 1.0f);
    EXPECT_EQ (player.readPosition, 512);

    // the second block holds the last 488 samples, fading from 1 toward 0 over 512
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 512);

    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.5f);
    EXPECT_FLOAT_EQ (block.getSample (0, 256), 0.5f + 0.5f);
    EXPECT_FLOAT_EQ (block.getSample (0, 487), 0.5f + (1.0f - 487.0f / 512.0f));
    EXPECT_EQ (block.getSample (0, 488), 0.5f);
    EXPECT_FALSE (player.playing.load());
    EXPECT_EQ (player.readPosition, 0);
}

TEST (AudioPlayer, SkipsTheBlockWhileTheLockIsBusy)
{
    AudioPlayer player;
    loadConstantPreview (player, 1000);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    std::thread other ([&player, &block]
    {
        const juce::ScopedLock sl (player.playLock); // held by another thread: the audio side must not wait
        std::thread audio ([&player, &block] { player.getNextAudioBlock (juce::AudioSourceChannelInfo (block)); });
        audio.join();
    });
    other.join();

    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (player.readPosition, 0);
}
