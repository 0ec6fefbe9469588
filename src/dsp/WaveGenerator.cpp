#include "WaveGenerator.h"

#include "PeriodRemainder.h"
#include "core/FloatCompare.h"

#include <cmath>
#include <mutex>

juce::Array<float> sinArray;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = WaveGenerator::cycle;
    constexpr int sineTableSize = 100;

    const juce::Identifier waveTypeId ("waveType");
    const juce::Identifier masterPitchOffsetId ("masterPitchOffset");
    const juce::Identifier volumeId ("volume");
    const juce::Identifier panId ("pan");
    const juce::Identifier skewId ("skew");
    const juce::Identifier blepOvertoneDepthId ("blepOvertoneDepth");
    const juce::Identifier phaseAngleTargetId ("phaseAngleTarget");
    const juce::Identifier stereoId ("stereo");
    const juce::Identifier hardSyncId ("hardSync");
    const juce::Identifier toneOffsetId ("toneOffset");

    void fillSineTable()
    {
        // The angle is accumulated in single precision, as the table has always been built.
        juce::Array<float> table;
        table.ensureStorageAllocated (sineTableSize);

        for (float a = 0.0f; a < twoPi && table.size() < sineTableSize; a += 0.06283186f)
            table.add (std::sin (a));

        sinArray.swapWith (table);
    }

    /** A stored number, or the fallback when the key is missing or the value is not finite. */
    double readNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
    {
        if (! tree.hasProperty (key))
            return fallback;

        const double v = tree.getProperty (key);
        return std::isfinite (v) ? v : fallback;
    }

    float semitonesOf (float ratio) noexcept
    {
        return (float) (12.0 * std::log2 ((double) ratio));
    }
} // namespace

//==============================================================================
WaveGenerator::WaveGenerator()
{
    static std::once_flag filled;
    std::call_once (filled, [] { if (sinArray.isEmpty()) fillSineTable(); });

    pitchRamp.reset (44100.0, 0.05);
    phaseAngle.reset (44100.0, 0.05);
    displayQueue.setTotalSize (512);
}

//==============================================================================
float WaveGenerator::getValueAt (float a)
{
    switch (getWaveType())
    {
        case sine:
            return sineAt (a);

        case sawDown:
            return -(std::fmod (a + pi, twoPi) / pi - 1.0f);

        case sawUp:
            return std::fmod (a + pi, twoPi) / pi - 1.0f;

        case triangle:
        {
            const double t = (double) (std::fmod (a + pi * 0.5f, twoPi) / twoPi);
            const double u = t < 0.5 ? 2.0 * t : 1.0 - (t - 0.5) * 2.0;
            return (float) ((u - 0.5) * 2.0);
        }

        case square:
            return a < pi ? 1.0f : -1.0f;

        case randomWalk:
        {
            // The step limit follows the oscillator's frequency, so the walk's speed does too.
            const float limit = std::abs (10.0f * angleDelta);
            const float r = random.nextFloat();
            const float step = juce::jlimit (-limit, limit, (r - 0.5f) * 2.0f);
            lastValue = juce::jlimit (-1.0f, 1.0f, lastValue + step);
            return lastValue;
        }

        default:
            return 0.0f;
    }
}

float WaveGenerator::moveAngleForward (int numSamples)
{
    if (numSamples <= 0 || angleDelta == 0.0f)
        return angle;

    followPhaseTarget();

    // Display values, one every 20 samples from the decimation position on. A full queue would
    // drop them, and with no graph reading it stays full, so only those that fit are worked
    // out; the random walk takes its steps all the same, since its state is what it plays.
    const int c = displayCounter;

    if (numSamples - c >= displayDecimation)
    {
        const int due = (numSamples - c) / displayDecimation;
        const int count = getWaveType() == randomWalk ? due : juce::jmin (due, displayQueue.getFreeSpace());
        const float first = angle + (float) c * angleDelta;

        for (int k = 0; k < count; ++k)
        {
            const float a = std::fmod ((float) (k * displayDecimation) * angleDelta + first, twoPi);
            const float v = getValueAt (warpAngle (a));
            displayQueue.write (&v, 1);
        }
    }

    displayCounter = (c + numSamples) % displayDecimation;

    pitchRamp.skip (numSamples);

    const float oldPhase = phaseAngle.getCurrentValue();
    const float phaseStep = phaseAngle.skip (numSamples) - oldPhase;

    // The pitch ramp does not scale this advance, and a negative result is left as it is.
    angle = std::fmod ((float) numSamples * angleDelta + angle + phaseStep, twoPi);
    return angle;
}

void WaveGenerator::prepare (double newSampleRate)
{
    displayQueue.setTotalSize (juce::jmax (512, (int) (0.25 * newSampleRate)));
    sampleRate = (float) newSampleRate;
    phaseAngle.reset (newSampleRate, 0.05);
    pitchRamp.reset (newSampleRate, 0.1);
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (newSampleRate, 5.0, 2.0));
    MinBlepGenerator::buildBlep();
}

void WaveGenerator::followPhaseTarget() noexcept
{
    // JUCE compares targets exactly; one equal within float precision starts no ramp.
    const float target = getPhaseAngleTarget();

    if (! approximatelyEqualRelative (target, phaseAngle.getTargetValue()))
        phaseAngle.setTargetValue (target);
}

void WaveGenerator::setPhaseAngleTarget (float target) noexcept
{
    if (! approximatelyEqualRelative (target, getPhaseAngleTarget()))
        phaseTarget.store (target, std::memory_order_relaxed);
}

float WaveGenerator::limitPan() noexcept
{
    float p = getPan();
    const float limited = juce::jlimit (0.01f, 0.99f, p);

    // A pan set meanwhile by another thread wins; it is limited at the next block.
    if (limited != p)
        pan.compare_exchange_strong (p, limited, std::memory_order_relaxed);

    return limited;
}

void WaveGenerator::setWaveType (int newType)
{
    waveType.store (newType, std::memory_order_relaxed);
    blepGenerator.clear();
}

void WaveGenerator::requestWaveType (int newType) noexcept
{
    waveType.store (newType, std::memory_order_relaxed);
    blepGenerator.requestClear();
}

//==============================================================================
void WaveGenerator::loadScene (const juce::ValueTree& tree)
{
    // Unknown types render 0; the limit only keeps the conversion to int defined.
    setWaveType ((int) juce::jlimit (-1.0, 255.0, readNumber (tree, waveTypeId, 0.0)));

    auto master = (float) readNumber (tree, masterPitchOffsetId, 1.0);

    if (! (master > 0.0f && std::isfinite (master)))
        master = 1.0f;

    setMasterPitchOffset (master);
    setVolume ((float) readNumber (tree, volumeId, getVolume()));
    setPan ((float) readNumber (tree, panId, getPan()));
    setSkew ((float) readNumber (tree, skewId, getSkew()));
    setBlepOvertoneDepth ((float) readNumber (tree, blepOvertoneDepthId, 64.0));
    setPhaseAngleTarget ((float) readNumber (tree, phaseAngleTargetId, getPhaseAngleTarget()));
    setStereo ((bool) tree.getProperty (stereoId, false));
    setHardSync (true);

    const double toneOffset = readNumber (tree, toneOffsetId, 0.0);
    const float ratio = (float) ((double) master * std::pow (2.0, toneOffset / 12.0));
    setToneRatio (std::isfinite (ratio) && ratio > 0.0f ? ratio : master);
}

void WaveGenerator::saveScene (juce::ValueTree tree) const
{
    tree.setProperty (waveTypeId, getWaveType(), nullptr);
    tree.setProperty (masterPitchOffsetId, (double) getMasterPitchOffset(), nullptr);
    tree.setProperty (volumeId, (double) getVolume(), nullptr);
    tree.setProperty (panId, (double) getPan(), nullptr);
    tree.setProperty (skewId, (double) getSkew(), nullptr);
    tree.setProperty (blepOvertoneDepthId, (double) getBlepOvertoneDepth(), nullptr);
    tree.setProperty (phaseAngleTargetId, (double) getPhaseAngleTarget(), nullptr);
    tree.setProperty (stereoId, isStereo(), nullptr);
    tree.setProperty (hardSyncId, isHardSync(), nullptr);
    tree.setProperty (toneOffsetId, (double) (semitonesOf (getToneRatio()) - semitonesOf (getMasterPitchOffset())), nullptr);
}
