/*
 * Answers lookups at fractional positions by linear interpolation between whole-number entries,
 * which are calculated on first use and kept in a table. Resets only raise a counter and try the
 * lock; whoever next holds the lock applies them, so neither a reset nor a lookup waits.
 */
#include "WaveformCacher.h"

#include <algorithm>
#include <cmath>

//==============================================================================
void WaveformCacher::clearCache()
{
    requestReset();
}

void WaveformCacher::resetWithAtLeast (int n)
{
    auto current = numEntries.load();

    // Raises the size to n but never lowers it; a failed exchange reloads current, so a larger
    // size set by another thread ends the loop.
    while (current < n && ! numEntries.compare_exchange_weak (current, n))
    {
    }

    requestReset();
}

void WaveformCacher::requestReset()
{
    resetsRequested.fetch_add (1);

    const juce::SpinLock::ScopedTryLockType tryLock (lock);

    if (tryLock.isLocked())
        applyPendingReset();
}

// The caller must hold the lock. Growth comes before the early return, so it happens even without
// a new reset.
void WaveformCacher::applyPendingReset()
{
    const int n = numEntries.load();

    if (values.size() < n)
        values.insertMultiple (values.size(), notComputed, n - values.size());

    // Read before clearing, so a request arriving meanwhile still differs from resetsApplied next
    // time. Several requests are served by one clearing.
    const auto requested = resetsRequested.load();

    if (requested == resetsApplied)
        return;

    if (firstComputed <= lastComputed)
        std::fill (values.getRawDataPointer() + firstComputed, values.getRawDataPointer() + lastComputed + 1, notComputed);

    resetsApplied = requested;
    firstComputed = std::numeric_limits<int>::max();
    lastComputed = -1;
}

float WaveformCacher::getEntry (int i)
{
    float& entry = values.getRawDataPointer()[i];

    if (entry == notComputed)
    {
        entry = calculateValueAt ((float) i);
        firstComputed = juce::jmin (firstComputed, i);
        lastComputed = juce::jmax (lastComputed, i);
    }

    return entry;
}

//==============================================================================
float WaveformCacher::getCachedValueAt (float x)
{
    if (! (x >= 0.0f)) // negative or not a number
        x = 0.0f;

    const int n = numEntries.load();
    const float c = std::ceil (x);

    // With n = 100, x = 98.5 rounds up to 99 and returns 1. Testing before the casts also keeps
    // huge values out of int.
    if (c + 1.0f >= (float) n)
        return 1.0f;

    const int i0 = (int) x;
    const int i1 = (int) c;
    const float f = x - (float) i0;
    float a = 0.0f, b = 0.0f;

    const juce::SpinLock::ScopedTryLockType tryLock (lock);

    if (tryLock.isLocked())
    {
        // The table holds at least n entries once pending growth is applied: n never decreases.
        applyPendingReset();
        a = getEntry (i0);
        b = i1 == i0 ? a : getEntry (i1);
    }
    else
    {
        // Busy on another thread (a reset or another lookup): the same two values, computed here.
        a = calculateValueAt ((float) i0);
        b = i1 == i0 ? a : calculateValueAt ((float) i1);
    }

    // For x = 2.25 this is entry 2 plus a quarter of the step to entry 3.
    return a + (b - a) * f;
}
