#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"

#include "support/ParamTestFixture.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using EffectsChain = gktest::ParamTestFixture;
} // namespace

// The chain prepares each slot's effect while holding that slot's lock, so the message thread
// cannot replace or delete the effect half-way through its prepare.
TEST_F (EffectsChain, PrepareHoldsEachSlotsLockWhileItPreparesTheEffect)
{
    /** Notes whether another thread could take the slot's lock during the prepare. */
    struct WatchedEffect : public gktest::TestProcessor
    {
        explicit WatchedEffect (std::atomic<PluginEffect*>& s) : slot (s) {}

        void prepareToPlay_internal (double, int) override
        {
            auto* strip = slot.load();

            if (strip == nullptr)
                return; // the slot's own prepare when it is loaded

            std::thread probe ([this, strip]
            {
                if (strip->getLock().tryEnter())
                {
                    ++preparesUnlocked;
                    strip->getLock().exit();
                }
                else
                {
                    ++preparesLocked;
                }
            });

            probe.join();
        }

        std::atomic<PluginEffect*>& slot;
        std::atomic<int> preparesLocked { 0 }, preparesUnlocked { 0 };
    };

    EffectsHost chain;
    std::atomic<PluginEffect*> slot { nullptr };
    auto* effect = new WatchedEffect (slot);
    chain.getExistingSlot (0)->getEffect().setPlugin (effect);
    slot = &chain.getExistingSlot (0)->getEffect();

    chain.prepareChain (48000.0, 256);

    EXPECT_EQ (effect->preparesLocked.load(), 1);
    EXPECT_EQ (effect->preparesUnlocked.load(), 0);
}
