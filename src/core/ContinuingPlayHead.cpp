/*
 * Gives a steady transport position per audio block from a host whose answer may be missing or
 * incomplete. startBlock runs once at the start of a block and settles the position; getPosition
 * then returns that stored result. An answer with gaps is filled from the position carried over
 * the last block, else from remembered anchors, else by plain arithmetic from time zero, and is
 * then smoothed and remembered. The anchors are sorted by sample frame and act as a tempo and
 * meter map learned from earlier blocks. The length given to startBlock matters to the next call,
 * which moves the position on by it.
 */
#include "ContinuingPlayHead.h"

#include <algorithm>
#include <cmath>

void ContinuingPlayHead::setSource (juce::AudioPlayHead* hostPlayHead) noexcept
{
    if (hostPlayHead == source)
        return;

    source = hostPlayHead;
    current = {};
    lastBlockLength = 0;
    // Until the next startBlock, getPosition asks the new source directly instead of returning a
    // stored position.
    started = false;
}

namespace
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    // The length is in quarter notes: 6/8 gives 4 * 6 / 8 = 3. A missing signature, or one with a
    // part of zero or below, counts as 4/4, so callers can divide by the result.
    double barLengthOf (const PositionInfo& position) noexcept
    {
        const auto signature = position.getTimeSignature();
        return signature.hasValue() && signature->numerator > 0 && signature->denominator > 0
                 ? 4.0 * signature->numerator / signature->denominator
                 : 4.0;
    }

    // The sample count is preferred and the host's seconds are the fallback; empty when neither is
    // usable.
    juce::Optional<double> secondsOf (const PositionInfo& position, double sampleRate) noexcept
    {
        if (const auto samples = position.getTimeInSamples(); samples.hasValue() && sampleRate > 0.0)
            return (double) *samples / sampleRate;

        if (const auto time = position.getTimeInSeconds(); time.hasValue() && std::isfinite (*time))
            return *time;

        return {};
    }

    // An infinite or NaN position counts as missing, so the gap filling replaces it.
    juce::Optional<double> finitePpqOf (const PositionInfo& position) noexcept
    {
        const auto ppq = position.getPpqPosition();
        return ppq.hasValue() && std::isfinite (*ppq) ? ppq : juce::Optional<double>();
    }

    bool validBpm (juce::Optional<double> bpm) noexcept    { return bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm); }
}

void ContinuingPlayHead::startBlock (int numSamples, double sampleRate) noexcept
{
    const auto answer = source != nullptr ? source->getPosition() : juce::Optional<PositionInfo>();

    if (answer.hasValue())
    {
        // The place the transport reaches if it simply played on through the previous block; a
        // stopped position stays where it is.
        const auto expected = current.hasValue() ? juce::makeOptional (movedOn (*current, lastBlockLength, sampleRate))
                                                 : juce::Optional<PositionInfo>();
        auto position = completedFromHistory (*answer, expected, sampleRate);

        if (expected.hasValue())
            position = followedOn (position, *expected);

        // Remembering comes after followedOn, so an anchor holds the same position that
        // getPosition reports.
        remember (position, sampleRate);
        current = position;
    }
    else if (current.hasValue() && current->getIsPlaying())
    {
        // With no answer from the host, a playing transport runs on by the last block's length and
        // a stopped one is left alone.
        current = movedOn (*current, lastBlockLength, sampleRate);
    }

    lastBlockLength = juce::jmax (0, numSamples);
    started = true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ContinuingPlayHead::getPosition() const
{
    if (! started)
        return source != nullptr ? source->getPosition() : juce::Optional<PositionInfo>();

    return current;
}

juce::AudioPlayHead::PositionInfo ContinuingPlayHead::completedFromHistory (const PositionInfo& position,
                                                                            const juce::Optional<PositionInfo>& expected,
                                                                            double sampleRate) const noexcept
{
    if (finitePpqOf (position).hasValue() && position.getPpqPositionOfLastBarStart().hasValue() && position.getBarCount().hasValue())
        return position;

    // The transport went on from where it was: the carried position is the host's place.
    if (expected.hasValue() && expected->getTimeInSamples().hasValue()
         && expected->getTimeInSamples() == position.getTimeInSamples())
        if (const auto placed = placedFrom (position, *expected, sampleRate))
            return *placed;

    // A jump: the anchor before the host's frame, else the one after it, where it fits.
    if (const auto frame = position.getTimeInSamples(); frame.hasValue() && numAnchors > 0)
    {
        int after = 0;

        // Finds the first anchor later than the frame; one exactly on it counts as before. With
        // anchors at 0, 48000 and 96000 and frame 48000, after is 2, so index 1 is tried first and
        // then 2. The dereference relies on remember storing only positions that have a frame.
        while (after < numAnchors && *anchors[(size_t) after].getTimeInSamples() <= *frame)
            ++after;

        for (const int index : { after - 1, after })
            if (index >= 0 && index < numAnchors)
                if (const auto placed = placedFrom (position, anchors[(size_t) index], sampleRate))
                    return *placed;
    }

    return completed (position, sampleRate);
}

void ContinuingPlayHead::remember (const PositionInfo& position, double sampleRate) noexcept
{
    const auto frame = position.getTimeInSamples();

    // Before the timeline's start (a pre-roll) the host counts no bars: no tempo map there.
    if (! frame.hasValue() || *frame < 0 || ! finitePpqOf (position).hasValue() || ! position.getPpqPositionOfLastBarStart().hasValue()
         || ! position.getBarCount().hasValue() || ! validBpm (position.getBpm()))
        return;

    int after = 0;

    // Strictly less, unlike the search in completedFromHistory, so that an anchor on this very
    // frame ends up at index after and is replaced below.
    while (after < numAnchors && *anchors[(size_t) after].getTimeInSamples() < *frame)
        ++after;

    // An anchor before it that already gives this place keeps the map as short as the host's.
    if (after > 0)
    {
        // The copy loses its musical fields so that placedFrom has to derive them from the anchor;
        // left in place, they would be compared with themselves.
        auto bare = position;
        bare.setPpqPosition ({});
        bare.setPpqPositionOfLastBarStart ({});
        bare.setBarCount ({});

        if (const auto predicted = placedFrom (bare, anchors[(size_t) after - 1], sampleRate))
            if (std::abs (*predicted->getPpqPosition() - *position.getPpqPosition()) <= followOnTolerance
                 && *predicted->getPpqPositionOfLastBarStart() == *position.getPpqPositionOfLastBarStart())
                return;
    }

    if (after < numAnchors && *anchors[(size_t) after].getTimeInSamples() == *frame)
    {
        anchors[(size_t) after] = position;
        return;
    }

    // Either end can go. With four anchors and after at 3, the first is dropped, the rest shift
    // down and the new one goes in at index 2; with after at 2 or less, the last is dropped by
    // lowering the count.
    if (numAnchors == maxAnchors)
    {
        // Full: the anchor farthest from this one goes.
        if (after > numAnchors / 2)
        {
            std::move (anchors.begin() + 1, anchors.begin() + numAnchors, anchors.begin());
            --after;
        }

        --numAnchors;
    }

    // Moves from the back because source and destination overlap. The eviction above guarantees
    // the free slot at the end.
    std::move_backward (anchors.begin() + after, anchors.begin() + numAnchors, anchors.begin() + numAnchors + 1);
    anchors[(size_t) after] = position;
    ++numAnchors;
}

// Fills the missing quarter-note position, bar start and bar count of a position by counting from
// a reference on the same timeline. Empty when the two cannot be reconciled, which lets the caller
// try another reference.
juce::Optional<juce::AudioPlayHead::PositionInfo> ContinuingPlayHead::placedFrom (const PositionInfo& position,
                                                                                  const PositionInfo& reference,
                                                                                  double sampleRate) noexcept
{
    const auto referencePpq = finitePpqOf (reference);
    const auto referenceBarStart = reference.getPpqPositionOfLastBarStart();
    const auto referenceBar = reference.getBarCount();

    if (! referencePpq.hasValue() || ! referenceBarStart.hasValue() || ! referenceBar.hasValue())
        return {};

    const double length = barLengthOf (position), referenceLength = barLengthOf (reference);
    auto ppq = finitePpqOf (position);

    if (! ppq.hasValue())
    {
        const auto seconds = secondsOf (position, sampleRate), referenceSeconds = secondsOf (reference, sampleRate);

        if (! seconds.hasValue() || ! referenceSeconds.hasValue())
            return {};

        // Negative when the reference lies after the place. At 120 bpm, half a second before a
        // reference at quarter 8 gives 8 - 0.5 * 120 / 60 = 7.
        const double elapsed = *seconds - *referenceSeconds;

        // Away from the reference, only where neither the tempo nor the meter changed on the way.
        if (elapsed != 0.0)
        {
            const auto bpm = position.getBpm();

            if (! validBpm (bpm) || bpm != reference.getBpm() || length != referenceLength)
                return {};

            ppq = *referencePpq + elapsed * *bpm / 60.0;
        }
        else
        {
            ppq = referencePpq;
        }
    }

    // The reference's bar lines go on to the place. A new meter, which the host announces with
    // the first block after it, starts on the last of the old meter's lines before the place (or
    // within the tolerance after it).
    const auto linesFrom = [] (double from, double to, double step, double slack)
    {
        // The small addend keeps a place that rounding left just short of a line from losing a
        // bar. The count is negative for a place before the start: from 8 to 7 in steps of 4 gives
        // -1, which steps back one bar.
        return std::floor ((to - from + slack) / step + 1.0e-9);
    };
    double barStart = *referenceBarStart;
    auto bar = *referenceBar;
    double previousLength = referenceLength;

    if (length == referenceLength)
    {
        const double lines = linesFrom (barStart, *ppq, length, 0.0);
        barStart += lines * length;
        bar += (juce::int64) lines;
    }
    else
    {
        // Where the meter changed between two distant places is unknown, so a differing meter is
        // accepted only close to the reference.
        if (std::abs (*ppq - *referencePpq) > barLineTolerance || *ppq < barStart - barLineTolerance)
            return {};

        const double oldLines = linesFrom (barStart, *ppq, referenceLength, barLineTolerance);
        barStart += oldLines * referenceLength;
        // The slack may have put barStart slightly after the place, which would count as -1 new
        // bars; the limit keeps it at none.
        const double newLines = std::max (0.0, linesFrom (barStart, *ppq, length, 0.0));
        barStart += newLines * length;
        bar += (juce::int64) (oldLines + newLines);
        // The length of the bar that ends at barStart, needed below if the host's count is one bar
        // lower.
        previousLength = newLines > 0.0 ? length : referenceLength;

        if (! finitePpqOf (position).hasValue())
            ppq = std::max (*ppq, barStart);
    }

    // The host's own bar wins where the derived place lies within the tolerance of its line.
    if (const auto hostBar = position.getBarCount(); hostBar.hasValue() && *hostBar != bar)
    {
        // Say bar 2 starts at 8 in 4/4 and the place is just short of 12. If the host says bar 3,
        // place and bar start both become 12. If bar 3 was derived from 12 and the host says 2,
        // the place becomes 12 and the bar start goes back to 8.
        const double line = *hostBar == bar + 1 ? barStart + length : barStart;

        if (std::abs (*hostBar - bar) != 1 || std::abs (*ppq - line) > barLineTolerance)
            return {};

        ppq = line;
        barStart = *hostBar > bar ? line : line - previousLength;
        bar = *hostBar;
    }

    // A bar start of the host's own that is not on the reference's lines: another timeline.
    if (const auto hostBarStart = position.getPpqPositionOfLastBarStart();
        hostBarStart.hasValue() && std::abs (*hostBarStart - barStart) > barLineTolerance)
        return {};

    // Starts from the host's answer, so a finite position, a bar start or a bar count it gave is
    // passed on unchanged.
    auto placed = position;

    if (! finitePpqOf (position).hasValue())
        placed.setPpqPosition (*ppq);

    if (! position.getPpqPositionOfLastBarStart().hasValue())
        placed.setPpqPositionOfLastBarStart (barStart);

    if (! position.getBarCount().hasValue())
        placed.setBarCount (bar);

    return placed;
}

// The last resort, without history: assumes one tempo and meter since time zero, with bar 0 at
// quarter 0. In 4/4 at 120 bpm, 3 seconds gives quarter 6 in bar 1; if the host says bar 3
// instead, the position becomes 12.
juce::AudioPlayHead::PositionInfo ContinuingPlayHead::completed (PositionInfo position, double sampleRate) noexcept
{
    const double barLength = barLengthOf (position);
    const auto bar = position.getBarCount();

    if (! finitePpqOf (position).hasValue())
    {
        const auto bpm = position.getBpm();
        const auto seconds = secondsOf (position, sampleRate);
        juce::Optional<double> ppq;

        if (seconds.hasValue() && validBpm (bpm))
            ppq = *seconds * *bpm / 60.0;

        // The time places the position only where it lies in the host's bar: otherwise the tempo
        // or the meter changed on the way, and the bar's start is the one place the host gave.
        if (bar.hasValue() && ! (ppq.hasValue() && (juce::int64) std::floor (*ppq / barLength + 1.0e-9) == *bar))
            ppq = (double) *bar * barLength;

        position.setPpqPosition (ppq);
    }

    const auto ppq = position.getPpqPosition();

    // Neither a usable time with a tempo nor a bar count was given, so the bar fields stay as the
    // host left them.
    if (! ppq.hasValue())
        return position;

    const double barStart = std::floor (*ppq / barLength + 1.0e-9) * barLength;

    if (! position.getPpqPositionOfLastBarStart().hasValue())
        position.setPpqPositionOfLastBarStart (bar.hasValue() ? (double) *bar * barLength : barStart);

    // barStart is a whole multiple of the bar length, so adding a half rounds to the nearest bar
    // whatever the division loses.
    if (! bar.hasValue())
        position.setBarCount ((juce::int64) std::floor (barStart / barLength + 0.5));

    return position;
}

juce::AudioPlayHead::PositionInfo ContinuingPlayHead::movedOn (PositionInfo position, int numSamples,
                                                               double sampleRate) noexcept
{
    // The negated comparison also turns away a NaN sample rate.
    if (! position.getIsPlaying() || numSamples <= 0 || ! (sampleRate > 0.0))
        return position;

    const double seconds = numSamples / sampleRate;

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples (*samples + numSamples);

    if (const auto time = position.getTimeInSeconds())
        position.setTimeInSeconds (*time + seconds);

    const auto bpm = position.getBpm();
    const auto ppq = position.getPpqPosition();

    // Without a finite tempo and position only the time fields advance.
    if (! bpm.hasValue() || ! ppq.hasValue() || ! std::isfinite (*bpm) || ! std::isfinite (*ppq))
        return position;

    const double q = *ppq + seconds * *bpm / 60.0;
    position.setPpqPosition (q);

    // The bar in quarter notes, from the time signature; the bar marks follow the new position.
    const auto signature = position.getTimeSignature();

    if (signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        const double barLength = 4.0 * signature->numerator / signature->denominator;
        // The fallback uses the position before the move; taken from the new one, a bar line
        // crossed in this block would go uncounted.
        const double barStart = position.getPpqPositionOfLastBarStart().orFallback (std::floor (*ppq / barLength) * barLength);
        const auto barsPassed = (juce::int64) std::floor ((q - barStart) / barLength + 1.0e-9);

        // With a bar start of 8 in 4/4 and a new position of 12.01, one bar has passed: the start
        // becomes 12 and the count rises by one. Fields the position lacked stay missing.
        if (barsPassed > 0)
        {
            if (position.getPpqPositionOfLastBarStart().hasValue())
                position.setPpqPositionOfLastBarStart (barStart + (double) barsPassed * barLength);

            if (const auto bar = position.getBarCount())
                position.setBarCount (*bar + barsPassed);
        }
    }

    return position;
}

// Takes the carried quarter-note position over the host's when both play at the same tempo and
// differ by no more than the tolerance, so small deviations do not make the position jitter. A
// larger difference is a real jump and stays.
juce::AudioPlayHead::PositionInfo ContinuingPlayHead::followedOn (PositionInfo position, const PositionInfo& expected) noexcept
{
    const auto ppq = position.getPpqPosition(), expectedPpq = expected.getPpqPosition();
    const auto bpm = position.getBpm(), expectedBpm = expected.getBpm();

    // A difference that is not a number (an infinite or unknown position) is the host's own.
    if (position.getIsPlaying() && expected.getIsPlaying() && ppq.hasValue() && expectedPpq.hasValue()
        && bpm.hasValue() && expectedBpm.hasValue() && *bpm == *expectedBpm
        && std::abs (*ppq - *expectedPpq) <= followOnTolerance)
        position.setPpqPosition (*expectedPpq);

    return position;
}
