/*
 * Checks the static rule that turns a button kind and three transport flags into a look, made of a
 * lit state and an icon choice. No button or deck is built.
 */
#include "sampler_ui/DeckTransportButton.h"

#include <gtest/gtest.h>

TEST (DeckTransportButton, LightsAndIconsFollowTheTransport)
{
    using K = DeckTransportButton::Kind;
    struct Case { K kind; bool playing, recording, stackingAndPlaying, lit, onIcon; };
    // Record and stack light up while the deck plays without them, and show their on icon only
    // while active.
    const Case cases[] {
        { K::play, true, false, false, true, true },
        { K::play, false, false, false, false, false },
        { K::stop, true, false, false, false, false },
        { K::stop, false, false, false, true, true },
        { K::record, false, true, false, false, true },
        { K::record, true, false, false, true, false },
        { K::stack, true, false, true, false, true },
        { K::stack, true, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        const auto look = DeckTransportButton::lookFor (c.kind, c.playing, c.recording, c.stackingAndPlaying);
        EXPECT_EQ (look.lit, c.lit) << (int) c.kind;
        EXPECT_EQ (look.onIcon, c.onIcon) << (int) c.kind;
    }
}
