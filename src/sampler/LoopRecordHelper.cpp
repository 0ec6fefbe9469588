#include "LoopRecordHelper.h"

#include "SamplePlayer.h"

LoopRecordHelper::LoopRecordHelper (SamplePlayer& d)
    : juce::Thread ("Record helper thread"), deck (d)
{
    notifier = std::make_unique<MessageThreadNotifier> ([this] { doHandedOverJobs(); });
}

LoopRecordHelper::~LoopRecordHelper()
{
    notifier.reset();
    stopThread (-1);
}

//==============================================================================
void LoopRecordHelper::handOver (int jobs) noexcept
{
    pendingJobs.fetch_or (jobs);
    notifier->triggerAsyncUpdate();
}

void LoopRecordHelper::withdraw (int jobs) noexcept
{
    pendingJobs.fetch_and (~jobs);
}

void LoopRecordHelper::wantCapacity (int samples) noexcept
{
    int current = wantedCapacity.load();

    while (samples > current && ! wantedCapacity.compare_exchange_weak (current, samples)) {}

    handOver (growReserveJob);
}

void LoopRecordHelper::startClosing() noexcept
{
    closing = true;

    if (MessageThreadNotifier::isThisTheMessageThread())
        startPass();
    else
        handOver (startClosingJob);
}

void LoopRecordHelper::startPass()
{
    // A pass still running ends on its own, quickly: it has no wait of its own.
    waitForThreadToExit (-1);
    startThread();
}

void LoopRecordHelper::doHandedOverJobs()
{
    const int jobs = pendingJobs.exchange (0);

    if ((jobs & newRecordingJob) != 0)
    {
        wantedCapacity = 0;
        deck.recordNewClip();
    }

    if ((jobs & stackJob) != 0)
        deck.setStacking (true);

    if ((jobs & cutJob) != 0)
        deck.cutRecordingTo (pendingCut.load());

    if ((jobs & growReserveJob) != 0)
        deck.getClip().growRecordReserve (wantedCapacity.load());

    if ((jobs & startClosingJob) != 0)
        startPass();

    if ((jobs & changeJob) != 0)
        deck.sendChangeMessage();
}

//==============================================================================
void LoopRecordHelper::run()
{
    const bool closed = closeLoop();
    closing = false;

    if (closed)
    {
        sendChangeMessage();
    }
    else if (! deck.recording.load())
    {
        // The recording was taken away (a load or clear came first): its stop is no longer
        // pending, so the deck's state and its sync lock come back without a clear.
        deck.stopRecordAtLoopEnd = false;
        handOver (changeJob);
    }
}

bool LoopRecordHelper::closeLoop()
{
    const int n = fadeLengthFor (deck.getMeasureLength());
    const int start = fadeStart.load();
    const int recorded = recordedEnd.load();
    const int target = targetLength.load();

    if (target <= 0)
        return false;

    // The clip works on a copy outside its lock: a load or clear waits for the close (one that
    // came first leaves it nothing to close), and the deck plays nothing meanwhile.
    return deck.getClip().closeRecording (target, juce::jmax (target, recorded), [&] (juce::AudioBuffer<float>& loop)
    {
        const int length = loop.getNumSamples();
        const int end = juce::jmin (recorded, length);

        for (int c = 0; c < 2; ++c)
        {
            float* x = loop.getWritePointer (c);

            for (int k = 0; k < n; ++k)
            {
                const float step = (float) k / (float) n;

                if (juce::isPositiveAndBelow (start + k, length))
                    x[start + k] *= step;

                if (juce::isPositiveAndBelow (end - n + k, length))
                    x[end - n + k] *= 1.0f - step;
            }

            // Sample targetLength + i lies one loop after sample i: it lands exactly on it, so the
            // seam neither repeats a sample nor drops the last one recorded.
            for (int i = 0; i < end - target; ++i)
                x[i] += x[target + i];
        }
    });
}
