/*
 * Checks that a level meter can move from one node to another: its volume slider then controls the
 * new node's parameter and both peak holds read zero.
 */
#include "ui/AudioLevelIndicator.h"

#include "core/AudioNode.h"
#include "ui/ZS_Slider.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using AudioLevelIndicator_ = gktest::ParamTestFixture;
} // namespace

TEST_F (AudioLevelIndicator_, RebindsToAnotherNodesLevelsAndVolume)
{
    AudioNode first, second;
    AudioLevelIndicator meter (&first, "m", true);
    meter.setSize (10, 40);
    EXPECT_EQ (meter.getVolumeSlider()->getMidiParam(), &first.volume);

    meter.setNode (&second, true);
    EXPECT_EQ (meter.getVolumeSlider()->getMidiParam(), &second.volume);
    EXPECT_EQ (meter.getHoldLeft(), 0.0f);
    EXPECT_EQ (meter.getHoldRight(), 0.0f);

    // A null node does not unbind the slider, which keeps the last node's parameter.
    meter.setNode (nullptr, true);
    EXPECT_EQ (meter.getVolumeSlider()->getMidiParam(), &second.volume);
}
