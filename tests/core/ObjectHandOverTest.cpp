#include "core/ObjectHandOver.h"

#include <gtest/gtest.h>

namespace
{
    /** Counts the live objects. */
    struct Counted
    {
        explicit Counted (int v) : value (v)    { ++alive; }
        ~Counted()                              { --alive; }

        int value;
        static inline int alive = 0;
    };
} // namespace

// The audio side takes the latest offer and never frees: what it replaces waits for the writer
// side, an offer replaced before it was taken is freed by the writer, and the destructor frees
// the rest.
TEST (ObjectHandOver, TakesTheLatestOfferAndFreesReplacedObjectsOnTheWriterSide)
{
    {
        ObjectHandOver<Counted> handOver;
        EXPECT_EQ (handOver.take(), nullptr);

        handOver.give (std::make_unique<Counted> (1));
        ASSERT_NE (handOver.take(), nullptr);
        EXPECT_EQ (handOver.get()->value, 1);
        EXPECT_EQ (handOver.take(), nullptr);   // nothing new

        handOver.give (std::make_unique<Counted> (2));
        handOver.give (std::make_unique<Counted> (3));  // 2 was never taken: freed here
        EXPECT_EQ (Counted::alive, 2);

        EXPECT_EQ (handOver.take()->value, 3);
        EXPECT_EQ (Counted::alive, 2);          // 1 is retired, not freed by the audio side

        handOver.collect();
        EXPECT_EQ (Counted::alive, 1);

        // Many more replacements than the retire queue holds: each offer frees what the last
        // take retired, so nothing piles up.
        for (int i = 0; i < 20; ++i)
        {
            handOver.give (std::make_unique<Counted> (10 + i));
            EXPECT_EQ (handOver.take()->value, 10 + i);
        }

        EXPECT_EQ (Counted::alive, 2);          // the current one and the one it retired
        handOver.give (std::make_unique<Counted> (40));
    }

    EXPECT_EQ (Counted::alive, 0);
}
