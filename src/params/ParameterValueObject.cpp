/*
 * Holds one control value in a relaxed atomic and announces stored changes to listeners on the
 * writing thread. Selecting a beat grid or scale switches the active type, units and range, then
 * clamps the value through the same store, so a clamp that alters it is announced too. Snapping is
 * separate: quantizeValue only computes. Recorded points travel through a queue from
 * addRealTimePoint to takeRealTimePoints without telling listeners. Gestures are flagged
 * atomically on any thread and mirrored later into a juce::Value.
 */
#include "ParameterValueObject.h"

#include "core/MpscQueue.h"

#include <cmath>

// Defined here with the destructor, since the header only forward-declares MpscQueue and
// unique_ptr needs the complete type to delete it.
ParameterValueObject::ParameterValueObject() = default;

ParameterValueObject::~ParameterValueObject()
{
    AsyncUpdater::cancelPendingUpdate();
}

//==============================================================================
void ParameterValueObject::setStoredValue (float r)
{
    if (r == value.load (std::memory_order_relaxed))
        return;

    // Value and change time are stored before the listeners run, so a listener calling getValue()
    // reads the new value. One that writes the same value back ends at the test above, which stops
    // the recursion.
    value.store ((r >= -1.0e-8f && r <= 1.0e-8f) ? 0.0f : r, std::memory_order_relaxed);
    lastChangeMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    tellListeners();
}

void ParameterValueObject::handleAsyncUpdate()
{
    tellListeners();
}

void ParameterValueObject::tellListeners()
{
    // Walked by index from the last added to the first, without the list's own iterator
    // bookkeeping: that is written by every walk, and the host's parameter thread and the audio
    // thread may store at once. A listener removed meanwhile is skipped (the read is checked).
    const auto& all = listeners.getListeners();

    for (int i = all.size(); --i >= 0;)
        if (auto* l = all[i])
            l->PVO_Changed (*this);
}

void ParameterValueObject::add_PVO_Listener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ListenerList ignores duplicates
}

void ParameterValueObject::remove_PVO_Listener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
ParameterValueObject::QProps& ParameterValueObject::getActiveProps() noexcept
{
    return quantType == pitch ? pitchProps : (quantType == beat ? beatProps : unQProps);
}

const ParameterValueObject::QProps& ParameterValueObject::getActiveProps() const noexcept
{
    return quantType == pitch ? pitchProps : (quantType == beat ? beatProps : unQProps);
}

// Beat wins over pitch, the same order quantizeValue tests. The choice rests on the two indexes,
// not on quantType as in getActiveProps().
ParameterValueObject::QProps& ParameterValueObject::getEffectiveProps() noexcept
{
    return QIndex != 0 ? beatProps : (pitch_QIndex == 1 ? unQProps : pitchProps);
}

const ParameterValueObject::QProps& ParameterValueObject::getEffectiveProps() const noexcept
{
    return QIndex != 0 ? beatProps : (pitch_QIndex == 1 ? unQProps : pitchProps);
}

void ParameterValueObject::resetToMaxRange()
{
    auto& props = getActiveProps();
    props.currentRange = props.fullRange;
}

void ParameterValueObject::setUnits (const juce::String& text)
{
    if (text != units)
    {
        units = text;
        unQProps.units = text;
    }
}

//==============================================================================
void ParameterValueObject::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool)
{
    // A handled type also has its current range overwritten, so a narrowing by the user is lost;
    // quantType and the stored value stay as they are.
    switch (type)
    {
        case unquantized:
            unQProps.fullRange = range;
            unQProps.currentRange = range;
            break;

        case beat:
            beatProps.enabled = true;
            beatProps.units = "meas";
            beatProps.fullRange = range;
            beatProps.currentRange = range;
            break;

        case pitch:
            pitchProps.enabled = true;
            pitchProps.units = "semis";
            pitchProps.fullRange = range;
            pitchProps.currentRange = range;
            pitchProps.rootKey = 0;
            pitchProps.keySelectable = keySelectable != 0;
            break;

        default:
            return;
    }

    // Counted after the range is written: a reader that sees the new count through the acquire
    // load also sees that range.
    noteRangeReplaced();
}

void ParameterValueObject::setBeatQuant (BeatQuantizations::Beat kind)
{
    if (kind == BeatQuantizations::AllInts || kind == BeatQuantizations::Integers)
    {
        integerOnly = true;
        return;
    }

    QIndex = (int) kind;

    if (kind != BeatQuantizations::None)
    {
        quantType = beat;
        beatProps.enabled = true;
        pitch_QIndex = MusicalScales::NoScale;
        beatProps.units = "meas";
        units = "meas";
    }
    else
    {
        quantType = unquantized;
        units = unQProps.units;
    }

    // quantType must already be switched, because the clamp looks up the range through it: with a
    // beat range of 0..4, a former 12 becomes 4.
    clampToActiveCurrentRange();
}

void ParameterValueObject::setPitchQuant (MusicalScales::Scale scale)
{
    pitch_QIndex = (int) scale;

    if (scale == MusicalScales::NoScale)
    {
        quantType = unquantized;
        units = unQProps.units;
    }
    else
    {
        pitchProps.enabled = true;
        quantType = pitch;
        pitchProps.units = "semis";
        units = "semis";
        QIndex = BeatQuantizations::None;
    }

    clampToActiveCurrentRange();
}

void ParameterValueObject::clampToActiveCurrentRange()
{
    const auto& range = getActiveProps().currentRange;
    const float v = getValue();
    const float r = v < range.start ? range.start : juce::jmin (v, range.end);

    if (r != v)
        setStoredValue (r);
}

//==============================================================================
namespace
{
    // Drops the fraction, then snaps upwards to the next degree of the scale. With Major and root
    // 0, 3.7 gives t = 3 and d = 3, which is no degree, so the result is 4.
    float quantizePitch (float x, int mask, int rootKey) noexcept
    {
        if (mask <= 1)
            return x;

        const int t = (int) x; // toward zero
        // The second modulo keeps the degree in 0..11 for notes below the root: t = -1 with root 0
        // gives 11, not -1.
        const int d = (((t - rootKey) % 12) + 12) % 12;

        int highest = -1, lowest = -1;

        for (int bit = 0; bit < 12; ++bit)
        {
            if ((mask >> bit) & 1)
            {
                if (lowest < 0)
                    lowest = bit;
                highest = bit;
            }
        }

        if (lowest < 0)
            return x; // no degree in the low 12 bits: nothing to snap to

        int s = -1;

        for (int bit = d; bit <= highest; ++bit)
        {
            if ((mask >> bit) & 1)
            {
                s = bit;
                break;
            }
        }

        // Past the highest degree the search wraps into the next octave: Minor ends at 10, so
        // degree 11 becomes 12.
        if (s < 0)
            s = 12 + lowest;

        return (float) (t - d + s);
    }

    float quantizeBeat (float x, int kind) noexcept
    {
        if (kind != BeatQuantizations::Straight && kind != BeatQuantizations::Dotted
            && kind != BeatQuantizations::Triplets && kind != BeatQuantizations::Common)
            return x; // kinds without a grid of their own leave the value alone

        double m = std::abs ((double) x);

        if (x != 0.0f && m < 1.0 / 256.0)
            m = 0.0;

        // Rounding the logarithm puts the border between 1 and 2 at about 1.414 rather than 1.5.
        // Zero has no finite logarithm and bypasses it.
        const double p = m == 0.0 ? 0.0 : std::exp2 (std::round (std::log2 (m)));
        double y = 0.0;

        switch (kind)
        {
            case BeatQuantizations::Straight:
                y = p;
                break;

            case BeatQuantizations::Dotted:
                y = 0.75 * (m > 1.1 * p ? 2.0 * p : p);
                break;

            case BeatQuantizations::Triplets:
                y = 2.0 * (m > 1.1 * p ? 2.0 * p : p) / 3.0;
                break;

            case BeatQuantizations::Common:
            {
                // q is the power of two the value is measured against. For m = 1.3, p is 1 and q
                // is 2; 1.3 is below 0.68 * 2 = 1.36, so the triplet 4/3 wins, while m = 1.5 gives
                // the dotted 1.5.
                const double q = m >= 1.1 * p ? 2.0 * p : p;

                if (m == 0.0)            y = 0.0;
                else if (m <= 0.68 * q)  y = 2.0 * q / 3.0;
                else if (m <= 0.8 * q)   y = 0.75 * q;
                else                     y = q;
                break;
            }

            default:
                break;
        }

        return (float) (x < 0.0f ? -y : y);
    }
} // namespace

float ParameterValueObject::quantizeValue (float real) const noexcept
{
    if (QIndex == BeatQuantizations::None)
        return quantizePitch (real, pitch_QIndex, pitchProps.rootKey);

    return quantizeBeat (real, QIndex);
}

//==============================================================================
void ParameterValueObject::setRecordsRealTime (bool shouldRecord)
{
    if (shouldRecord == recordsRealTime())
        return;

    // The queue's existence is the on/off flag. The pointer is swapped without synchronisation, so
    // no other thread may be adding or taking points now.
    realTimePoints = shouldRecord ? std::make_unique<PointQueue>() : nullptr;
}

void ParameterValueObject::addRealTimePoint (float newValue, float time)
{
    if (realTimePoints == nullptr)
        return;

    realTimePoints->push ({ newValue, (double) time });

    // Written whether or not the queue had room, so the value follows even when points are
    // dropped.
    value.store (newValue, std::memory_order_relaxed);
    lastChangeMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

int ParameterValueObject::takeRealTimePoints (RealTimeCurve* dest, int maxPoints) noexcept
{
    if (realTimePoints == nullptr || dest == nullptr)
        return 0;

    int count = 0;
    RealTimeCurve point;

    // Room is tested before pop, so a point without a place stays queued. Times popped as 2, 1, 2
    // end as 1, 2 and return 2.
    while (count < maxPoints && realTimePoints->pop (point))
    {
        // An insertion into the few points taken so far, after every point of an earlier or equal
        // time; a time already taken keeps its first point.
        int i = count;

        while (i > 0 && dest[i - 1].time > point.time)
            --i;

        if (i > 0 && dest[i - 1].time == point.time)
            continue;

        for (int j = count; j > i; --j)
            dest[j] = dest[j - 1];

        dest[i] = point;
        ++count;
    }

    return count;
}

bool ParameterValueObject::hasRealTimePoints() const noexcept
{
    return realTimePoints != nullptr && ! realTimePoints->isEmpty();
}

//==============================================================================
bool ParameterValueObject::setGestureOpen (bool shouldBeOpen) noexcept
{
    if (gestureOpen.exchange (shouldBeOpen) == shouldBeOpen)
        return false;

    // The event bit is set before the trigger, so the update it starts finds it.
    gestureEvents.fetch_or (shouldBeOpen ? gestureOpened : gestureClosed);
    gestureMirror.triggerAsyncUpdate();
    return true;
}

void ParameterValueObject::updateGestureMirror()
{
    const int events = gestureEvents.exchange (0);

    // The listeners are told synchronously, so that a gesture opened and closed since the last
    // update still reaches them as an open and a close.
    auto mirror = [this] (bool open)
    {
        if ((bool) gesture.getValue() == open)
            return;

        gesture = open;
        gesture.getValueSource().sendChangeMessage (true);
    };

    if ((events & gestureOpened) != 0)
        mirror (true);

    // Ends on the current state: with both events set and the gesture closed, listeners get true,
    // then false.
    mirror (isGestureOpen());
}
