/*
 * Hands a transport position from writers to readers through two copies of atomic fields and an
 * index naming the current one. setPosition fills the copy that is not current and then moves the
 * index, while the position getters go through readConsistently, which compares the copy's count
 * before and after reading. A tempo request goes two ways: into the position at once, and into
 * requestedBpm until takeRequestedTempo collects it.
 */
#include "CustomPlayHead.h"

#include <cmath>

namespace
{
    /** How often a reader reads again after a write spoilt its read; only a reader held up for
        whole writes again and again gets that far, and then one mixed read stands. */
    constexpr int maxReadAttempts = 64;
}

CustomPlayHead::CustomPlayHead()
{
    PositionInfo initial;
    initial.setBpm (120.0);
    initial.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    // The index starts at 0, so this fills copy 1 and publishes it.
    setPosition (initial);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return getPositionInfo();
}

template <typename Read>
auto CustomPlayHead::readConsistently (Read&& read) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        // Loaded afresh on each attempt, so a retry moves on to a newly published copy. One write
        // leaves this copy alone; it takes a second to come back to it.
        const auto& copy = copies[published.load (std::memory_order_acquire)];
        const auto before = copy.sequence.load (std::memory_order_acquire);

        if ((before & 1) != 0)
            continue;

        const auto value = read (copy);

        // With a count of 4 before, a returning writer makes it 5, then 6, and either one rejects
        // the value.
        if (copy.sequence.load (std::memory_order_relaxed) == before)
            return value;
    }

    return read (copies[published.load (std::memory_order_acquire)]);
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::getPositionInfo() const noexcept
{
    return readConsistently ([] (const Copy& copy) { return copy.read(); });
}

bool CustomPlayHead::getIsPlaying() const noexcept
{
    return readConsistently ([] (const Copy& copy) { return copy.isPlaying.load (std::memory_order_acquire); });
}

juce::Optional<double> CustomPlayHead::getBpm() const noexcept
{
    return readConsistently ([] (const Copy& copy) { return copy.bpm.load(); });
}

std::pair<juce::Optional<double>, juce::Optional<int>> CustomPlayHead::getBpmAndNumerator() const noexcept
{
    return readConsistently ([] (const Copy& copy) { return std::make_pair (copy.bpm.load(), copy.numerator.load()); });
}

void CustomPlayHead::setPosition (const PositionInfo& p) noexcept
{
    // A second writer waits for the first one's few stores.
    bool expected = false;

    while (! writing.compare_exchange_weak (expected, true, std::memory_order_acquire))
        expected = false;

    // Relaxed is enough, as the index changes only while the writing flag is held.
    const int next = 1 - published.load (std::memory_order_relaxed);
    copies[next].write (p);
    published.store (next, std::memory_order_release);

    writing.store (false, std::memory_order_release);
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::Copy::read() const noexcept
{
    PositionInfo p;
    p.setBpm (bpm.load());
    p.setPpqPosition (ppq.load());
    p.setPpqPositionOfLastBarStart (ppqOfLastBarStart.load());
    p.setTimeInSeconds (timeInSeconds.load());
    p.setTimeInSamples (timeInSamples.load());

    const auto num = numerator.load();

    if (num.hasValue())
        p.setTimeSignature (TimeSignature { *num, denominator.load().orFallback (4) });

    if (const auto type = frameRateType.load())
        p.setFrameRate (FrameRate ((FrameRateType) *type));

    p.setIsPlaying (isPlaying.load (std::memory_order_acquire));
    p.setIsRecording (isRecording.load (std::memory_order_acquire));
    p.setIsLooping (isLooping.load (std::memory_order_acquire));
    return p;
}

void CustomPlayHead::Copy::write (const PositionInfo& p) noexcept
{
    const auto start = sequence.load (std::memory_order_relaxed);
    // Must come before the field stores, which would otherwise change under an even count.
    sequence.store (start + 1, std::memory_order_relaxed);

    // The stores are releases, the reads acquires: a reader that sees any of them also sees the
    // odd count, so its check afterwards fails and it reads again.
    bpm.store (p.getBpm());
    ppq.store (p.getPpqPosition());
    ppqOfLastBarStart.store (p.getPpqPositionOfLastBarStart());
    timeInSeconds.store (p.getTimeInSeconds());
    timeInSamples.store (p.getTimeInSamples());

    const auto ts = p.getTimeSignature();
    numerator.store (ts.hasValue() ? juce::Optional<int> (ts->numerator) : juce::Optional<int>());
    denominator.store (ts.hasValue() ? juce::Optional<int> (ts->denominator) : juce::Optional<int>());

    const auto fr = p.getFrameRate();
    frameRateType.store (fr.hasValue() ? juce::Optional<int> ((int) fr->getType()) : juce::Optional<int>());

    isPlaying.store (p.getIsPlaying(), std::memory_order_release);
    isRecording.store (p.getIsRecording(), std::memory_order_release);
    isLooping.store (p.getIsLooping(), std::memory_order_release);

    sequence.store (start + 2, std::memory_order_release);
}

//==============================================================================
void CustomPlayHead::requestTempo (double bpm) noexcept
{
    // Phrased as a negated test so that NaN is refused too; 0 stays free to mean no request.
    if (! (bpm > 0.0 && std::isfinite (bpm)))
        return;

    // A newer request replaces one not yet taken: 120, then 128, yields 128.
    requestedBpm.store (bpm);
    edit ([bpm] (PositionInfo& p) { p.setBpm (bpm); });
}

juce::Optional<double> CustomPlayHead::takeRequestedTempo() noexcept
{
    // Reading and clearing in one step keeps a request that arrives meanwhile from being lost.
    const double bpm = requestedBpm.exchange (0.0);
    return bpm > 0.0 ? juce::Optional<double> (bpm) : juce::Optional<double>();
}
