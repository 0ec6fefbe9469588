#include "core/CustomPlayHead.h"

#include <gtest/gtest.h>

TEST (CustomPlayHead, StartsAtOneTwentyInFourFourAndIsAlwaysPresent)
{
    CustomPlayHead head;
    const auto pos = head.getPosition();

    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 120.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_FALSE (pos->getIsPlaying());
}

TEST (CustomPlayHead, EveryReaderSeesTheSameWrittenPosition)
{
    CustomPlayHead head;
    head.position = {}; // even an empty position is reported as present
    EXPECT_TRUE (head.getPosition().hasValue());

    head.position.setBpm (93.5);
    head.position.setPpqPosition (17.25);
    head.position.setIsPlaying (true);

    juce::AudioPlayHead* a = &head;
    juce::AudioPlayHead* b = &head;

    EXPECT_EQ (*a->getPosition()->getBpm(), *b->getPosition()->getBpm());
    EXPECT_EQ (*a->getPosition()->getPpqPosition(), 17.25);
    EXPECT_TRUE (b->getPosition()->getIsPlaying());
    EXPECT_FALSE (head.canControlTransport());
}
