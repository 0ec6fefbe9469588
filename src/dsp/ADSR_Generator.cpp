/*
 * Shapes audio with an attack, decay, sustain and release envelope whose times, level and slopes
 * come from parameters. Parameter changes and each block refresh the phase lengths and the end
 * points of three cached curves. The envelope then advances in one of two ways that share phase,
 * phaseTimeMs and level: applyToBlock steps sample by sample and multiplies the audio, while
 * getValueAfter jumps over many samples and returns one value. Both end by publishing phase and
 * progress in a single atomic, which getDisplayState unpacks.
 */
#include "ADSR_Generator.h"

#include "core/MySharedData.h"
#include "core/ScopedMessageManagerLock.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
    /** Phase lengths always lie within 0.1 .. 10000 ms (a value that is not a number gives 0.1). */
    float clampPhaseLength (float ms) noexcept
    {
        // A comparison with NaN is false, so NaN takes the minimum branch; the order of the
        // operands matters.
        return ms > ADSR_Generator::minPhaseMs ? juce::jmin (ms, ADSR_Generator::maxPhaseMs)
                                               : ADSR_Generator::minPhaseMs;
    }

    const juce::String& unitsOf (const MidiParam& p)
    {
        // Returned by reference, so it has to outlive the call. Empty units match none of the unit
        // names tested below, so a missing parameter leaves a phase length as it was.
        static const juce::String none;
        return p.param != nullptr ? p.param->units : none;
    }

    float storedValueOf (const MidiParam& p)
    {
        return p.param != nullptr ? p.param->getValue() : 0.0f;
    }

    // Phases end at thresholds, not at exact levels, because the curves are sampled at discrete
    // times and may step past or stop just short of their targets.
    constexpr float attackEndLevel = 0.995f;
    constexpr float decayEndDistance = 0.001f;
    constexpr float releaseEndLevel = 0.000001f;
    constexpr int phaseSearchSteps = 100;
} // namespace

//==============================================================================
ADSR_Generator::ADSR_Generator()
{
    configureParameters();

    // The curves must exist before updatePhaseLengths, which sets their end points, and
    // configureParameters must come first so that the lengths are read from configured values.
    attackCurve = std::make_unique<BezierCacher> (attackSlope);
    attackCurve->inverted = true;
    decayCurve = std::make_unique<BezierCacher> (decaySlope);
    releaseCurve = std::make_unique<BezierCacher> (releaseSlope);

    updatePhaseLengths();
}

ADSR_Generator::~ADSR_Generator()
{
    for (auto* p : { &attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope })
        p->removeChangeListener (this);
}

void ADSR_Generator::configureParameters()
{
    struct Setup
    {
        MidiParam& p;
        const char* units;
        float lo, hi;
        float skew;          // 0: the range's own
        float defaultValue;  // normalised
        bool hasInitial;
        float initial;
    };

    // JUCE raises the linear proportion to the skew: -6 dB lies at 74 / 80 = 0.925 of the range,
    // the skew comes to about 8.89, and 0.925 to that power is 0.5.
    const float sustainSkew = (float) (std::log (0.5) / std::log (74.0 / 80.0)); // -6 dB at the centre

    // Defaults are normalised but initial values are in the parameter's units: for sustain, the
    // default 1.0 and the initial 0.0 dB both mean the top of the range.
    const Setup setups[] = {
        { attack,       "ms", 0.1f, 6000.0f,  0.3f,        0.05f, true,  0.1f },
        { decay,        "ms", 0.1f, 5000.0f,  0.3f,        0.1f,  true,  0.2f },
        { sustain,      "dB", -80.0f, 0.0f,   sustainSkew, 1.0f,  true,  0.0f },
        { release,      "ms", 1.0f, 5000.0f,  0.3f,        0.3f,  true,  50.0f },
        { attackSlope,  "%", -100.0f, 100.0f, 0.0f,        0.3f,  false, 0.0f },
        { decaySlope,   "%", -100.0f, 100.0f, 0.0f,        0.7f,  false, 0.0f },
        { releaseSlope, "%", -100.0f, 100.0f, 0.0f,        0.7f,  false, 0.0f },
    };

    // Stops waiting when the constructing worker is asked to exit (and is not taken at all without
    // a message loop): the parameters are not shared with anyone yet, so configuring them without
    // the lock is safe.
    std::optional<ScopedMessageManagerLock> mml;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        mml.emplace (juce::Thread::getCurrentThread());

    for (const auto& s : setups)
    {
        s.p.setUnits (s.units);
        s.p.setRange (s.lo, s.hi);

        if (auto* holder = s.p.param.get())
        {
            auto& props = holder->getActiveProps();

            // The host maps through the full range: it carries the same skew as the current one.
            if (s.skew > 0.0f)
                props.currentRange.skew = props.fullRange.skew = s.skew;

            holder->getEffectiveProps().defaultValue = s.defaultValue;
        }

        if (s.hasInitial)
            s.p.setParamValue (s.initial);

        s.p.addChangeListener (this);
    }
}

//==============================================================================
float ADSR_Generator::getMeasureLengthSeconds() const
{
    // A numerator of 3 at 120 bpm gives 3 * 60 / 120 = 1.5 s. Without a signature four beats are
    // assumed, 240 / 120 = 2 s, and a tempo of 0 is replaced by 120 to avoid dividing by it.
    const auto position = sharedData->playHead.getPositionInfo();
    double tempo = 120.0;

    if (auto bpm = position.getBpm())
        if (*bpm != 0.0)
            tempo = *bpm;

    if (auto signature = position.getTimeSignature())
        if (signature->numerator != 0)
            return (float) (signature->numerator * 60.0 / tempo);

    return (float) (240.0 / tempo);
}

float ADSR_Generator::getPhaseLengthMs (const MidiParam& timeParam, float current) const
{
    const auto& units = unitsOf (timeParam);

    if (units == "ms")
        return clampPhaseLength (storedValueOf (timeParam));

    // A quarter of a measure that lasts 2 s gives 0.25 * 2 * 1000 = 500 ms.
    if (units == "meas")
        return clampPhaseLength (storedValueOf (timeParam) * getMeasureLengthSeconds() * 1000.0f);

    // Units other than these two keep the length already in use.
    return clampPhaseLength (current);
}

float ADSR_Generator::getSustainLevelFromParam() const
{
    const auto& units = unitsOf (sustain);
    float v = storedValueOf (sustain);

    // Decibels to gain: -6 dB gives 0.501 and -80 dB still gives 0.0001; only -100 dB and below
    // are exactly 0.
    if (units == "dB")
        v = v > -100.0f ? std::pow (10.0f, v * 0.05f) : 0.0f;

    if (units == "%")
        v /= 100.0f;

    return juce::jlimit (0.0f, 1.0f, v);
}

void ADSR_Generator::updatePhaseLengths()
{
    attackMs = getPhaseLengthMs (attack, attackMs);
    attackCurve->setEndPoint (attackMs);
    setDecay (getPhaseLengthMs (decay, decayMs));
    setRelease (getPhaseLengthMs (release, releaseMs));
    sustainLevel = getSustainLevelFromParam();
}

void ADSR_Generator::setSampleRate (int rate)
{
    // A sampleRate of 0 marks a generator that is not prepared yet, so an unusable rate must not
    // overwrite a good one.
    if (rate <= 0)
        return;

    sampleRate = (float) rate;
    updatePhaseLengths();
}

void ADSR_Generator::setDecay (float ms)
{
    decayMs = clampPhaseLength (ms);
    decayCurve->setEndPoint (decayMs);
}

void ADSR_Generator::setRelease (float ms)
{
    releaseMs = clampPhaseLength (ms);
    releaseCurve->setEndPoint (releaseMs);
}

void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A parameter's message may arrive while the constructor has not built the curves yet.
    if (sampleRate == 0.0f || attackCurve == nullptr || decayCurve == nullptr || releaseCurve == nullptr)
        return;

    // A slope changes the shape of its curve but not the length, so dropping the cached values is
    // enough; a time moves the curve's end point instead.
    if (source == &attackSlope)
        attackCurve->clearCache();
    else if (source == &decaySlope)
        decayCurve->clearCache();
    else if (source == &releaseSlope)
        releaseCurve->clearCache();
    else if (source == &attack)
    {
        attackMs = getPhaseLengthMs (attack, attackMs);
        attackCurve->setEndPoint (attackMs);
    }
    else if (source == &decay)
        setDecay (getPhaseLengthMs (decay, decayMs));
    else if (source == &release)
        setRelease (getPhaseLengthMs (release, releaseMs));
    else if (source == &sustain)
        sustainLevel = getSustainLevelFromParam();

    // Passes the change on to this generator's own listeners. JUCE delivers it asynchronously and
    // merges repeats, so several changes may arrive as one message.
    sendChangeMessage();
}

//==============================================================================
float ADSR_Generator::getPhaseValueAt (float t)
{
    // The decay curve is read as a fraction of the way down to the sustain level: with sustain 0.5
    // and a curve value of 0.4 the result is 1 - 0.5 * 0.4 = 0.8. Release is measured down from 1,
    // not from the level where it began, so a release from a lower level has to start part of the
    // way along; calculatePhaseTimeFromEnv finds that time.
    switch (phase)
    {
        case Attack:  return attackCurve->getCachedValueAt (t);
        case Decay:   return 1.0f - (1.0f - sustainLevel) * decayCurve->getCachedValueAt (t);
        case Sustain: return sustainLevel;
        case Release: return 1.0f - releaseCurve->getCachedValueAt (t);
        default:      return 0.0f;
    }
}

void ADSR_Generator::applyToBlock (juce::AudioBuffer<float>& block)
{
    const ScopedFlushToZero noDenormals;

    if (! enabled)
        return;

    // Lengths given in measures follow the tempo, which can change between blocks without any
    // parameter changing.
    if (sampleRate != 0.0f)
        updatePhaseLengths();

    // Attack is exempt because it starts from 0. The other phases go to Idle when the level is 0,
    // Decay and Sustain included, but only Release also clears noteActive.
    if (level.load() == 0.0f && phase != Attack)
    {
        // A release that reached 0 on the last sample of the previous block ends here, as it
        // would have ended on the next sample of a longer block.
        if (phase == Release)
        {
            noteActive = false;
            phaseTimeMs = 0.0f;
        }

        phase = Idle;
        block.clear();
        publishDisplayState();
        return;
    }

    block.setNotClear();

    // Channels beyond the second pass through unshaped.
    const int numShaped = juce::jmin (2, block.getNumChannels());
    float* channels[2] = { nullptr, nullptr };

    for (int c = 0; c < numShaped; ++c)
        channels[c] = block.getWritePointer (c);

    const float msPerSample = 1000.0f / sampleRate;
    // The loop works on a local copy, so the atomic is read and written once per block and not for
    // each sample.
    float current = level.load();

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        phaseTimeMs += msPerSample;
        bool valueGiven = false;
        float value = 0.0f;

        // The tests look at the level of the previous sample. Their order lets one sample pass
        // through two phases: an attack that ends at 0.996 with sustain at 1.0 enters Decay here
        // and Sustain further down.
        if (phase == Attack && current >= attackEndLevel)
        {
            if (decayEnabled)
            {
                phase = Decay;
                phaseTimeMs = 0.0f;
                phaseStartLevel = current;
            }
            else
            {
                // With decay off the level goes straight to sustain, without a ramp.
                phase = Sustain;
                value = sustainLevel;
                valueGiven = true;
            }
        }

        if (phase == Release && current <= releaseEndLevel)
        {
            // Idle evaluates to 0, so the rest of the block is silenced.
            phase = Idle;
            current = 0.0f;
            noteActive = false;
            phaseTimeMs = 0.0f;
        }

        // With sustain at 0.5 this ends the decay at 0.501. The difference is signed, so raising
        // sustain above the current level during a decay ends it too.
        if (phase == Decay && current - sustainLevel <= decayEndDistance)
        {
            phase = Sustain;
            value = sustainLevel;
            valueGiven = true;
        }

        if (! valueGiven)
            value = getPhaseValueAt (phaseTimeMs);

        current = value;

        for (int c = 0; c < numShaped; ++c)
            channels[c][i] *= current;
    }

    level = current;
    publishDisplayState();
}

float ADSR_Generator::getValueAfter (int numSamples)
{
    const ScopedFlushToZero noDenormals;

    // At 48 kHz, 480 samples advance the time by 10 ms. Attack and release end here by elapsed
    // time and not by level as in applyToBlock, since one step can skip a large part of a phase.
    phaseTimeMs += (float) numSamples * 1000.0f / sampleRate;
    float value = 0.0f;

    switch (phase)
    {
        case Attack:
            if (phaseTimeMs < attackMs)
            {
                value = getPhaseValueAt (phaseTimeMs);
                break;
            }

            if (! decayEnabled)
            {
                phase = Sustain;
                value = sustainLevel;
                break;
            }

            phase = Decay;
            // Time beyond the attack is carried into the decay: 7 ms into a 5 ms attack becomes 2
            // ms of decay.
            phaseTimeMs -= attackMs;
            phaseStartLevel = 1.0f;
            JUCE_FALLTHROUGH;

        case Decay:
            if (phaseTimeMs < decayMs)
            {
                value = getPhaseValueAt (phaseTimeMs);
            }
            else if (level.load() - sustainLevel <= decayEndDistance)
            {
                phaseTimeMs = 0.0f;
                phase = Sustain;
                value = sustainLevel;
            }
            else
            {
                value = getPhaseValueAt (phaseTimeMs); // the sustain level: the curve has ended
            }
            break;

        case Sustain:
            value = sustainLevel;
            break;

        case Release:
            if (phaseTimeMs < releaseMs)
            {
                value = getPhaseValueAt (phaseTimeMs);
            }
            else
            {
                // The value stays at its initial 0.
                phase = Idle;
                noteActive = false;
                phaseTimeMs = 0.0f;
            }
            break;

        default:
            break;
    }

    level = value;
    publishDisplayState();
    return value;
}

void ADSR_Generator::publishDisplayState() noexcept
{
    float length = 0.0f;

    switch (phase)
    {
        case Attack:  length = attackMs; break;
        case Decay:   length = decayMs; break;
        case Release: length = releaseMs; break;
        default:      break;
    }

    // Idle and Sustain have no length and report a progress of 0, which also avoids a division by
    // zero.
    const float progress = length > 0.0f ? phaseTimeMs / length : 0.0f;
    juce::uint32 progressBits = 0;
    std::memcpy (&progressBits, &progress, sizeof (progressBits));
    // Phase goes in the upper 32 bits and the bits of the float in the lower, so a reader on
    // another thread cannot pair the phase of one update with the progress of another. Relaxed
    // order is enough because no other data is published through this value.
    displayState.store (((juce::uint64) (juce::uint32) phase << 32) | progressBits, std::memory_order_relaxed);
}

ADSR_Generator::DisplayState ADSR_Generator::getDisplayState() const noexcept
{
    const auto packed = displayState.load (std::memory_order_relaxed);
    const auto progressBits = (juce::uint32) (packed & 0xffffffffu);

    DisplayState state;
    state.phase = (int) (juce::uint32) (packed >> 32);
    std::memcpy (&state.progress, &progressBits, sizeof (state.progress));
    return state;
}

float ADSR_Generator::calculatePhaseTimeFromEnv()
{
    // Finds the time in the current phase at which its curve meets the present level, so phase
    // must be set before the call. The curves are searched in steps of a hundredth of the phase
    // length, which limits the precision to that.
    const float current = level.load();

    if (phase == Release)
    {
        if (current == 0.0f)
            return releaseMs;

        // Release falls, so the first step below the level is taken: with releaseMs 50, a straight
        // curve and a level of 0.495, step 51 gives 0.49 and the result is 25.5 ms.
        for (int i = 0; i <= phaseSearchSteps; ++i)
        {
            const float t = (float) i / (float) phaseSearchSteps * releaseMs;

            if (getPhaseValueAt (t) < current)
                return t;
        }

        return releaseMs;
    }

    if (phase == Attack)
    {
        if (current == 0.0f)
            return 0.0f;

        if (current == 1.0f)
            return attackMs;

        // Attack rises, so the test is reversed: the first step above the level wins, and the full
        // length is returned when no step exceeds it.
        for (int i = 0; i <= phaseSearchSteps; ++i)
        {
            const float t = (float) i / (float) phaseSearchSteps * attackMs;

            if (getPhaseValueAt (t) > current)
                return t;
        }

        return attackMs;
    }

    return 0.0f;
}
