#include "ProductFixture.h"

#include "support/MessagePump.h"

#include <atomic>
#include <thread>

using gktest::ProductRun;

//==============================================================================
// An export's audio thread plays blocks that each wake the worker and wait for its pass, a host
// thread waits for passes of its own at the same time, and the message thread asks for rebuilds
// (a new spacing wakes the worker) and for a new window (the worker is stopped and started):
// every waiter is woken by the pass it waits for or by the stop, so the blocks go on after each
// change, and the worker still stops at once at the end.
TEST (AnalysisWorker, WaitersAreWokenWhileTheWorkerIsRebuiltStoppedAndStarted)
{
    ProductRun run ({ 120.0, 4, 44100.0 }, 512, gktest::HostMode::exporting);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();

    const auto loop = run.makeLoop (2, false);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, hostWaits { 0 };

    std::thread audio ([&] { run.playRoundUntil (loop, stop, blocks); });

    std::thread host ([&]
    {
        while (! stop.load())
            if (p.allocator.waitForPasses (1, 20000))
                ++hostWaits;
    });

    for (int change = 0; change < 8; ++change)
    {
        const int before = blocks.load();

        if (change % 2 == 0)
            p.setFFTSpacing (change % 4 == 0 ? 0.015625f : 0.0078125f);
        else
            p.setFFT_WindowSize (change % 4 == 1 ? 512 : 1024);

        EXPECT_TRUE (gktest::pumpUntil ([&] { return blocks.load() >= before + 40; }, 60000)) << "change " << change;
    }

    EXPECT_TRUE (gktest::pumpUntil ([&] { return hostWaits.load() > 0; }, 60000));

    // Stopped with the waiters still waiting: the stop wakes them.
    stop = true;
    EXPECT_TRUE (p.allocator.stopThread (GrooveKilnProc::GK_Allocator::workerStopMs));
    audio.join();
    host.join();

    EXPECT_FALSE (p.allocator.isThreadRunning());
    EXPECT_GT (p.getNumFramesAnalysed(), 0);
}
