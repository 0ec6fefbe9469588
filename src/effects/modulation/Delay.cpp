/*
 * Runs a stereo input through two delay rings side by side and adds their filtered, panned echoes
 * to the dry signal. A block first renews the delay times if the flag or the tempo asks for it,
 * empties the rings after a long gap, then works in chunks no longer than the prepared size. In a
 * chunk feedLine stores the input and leaves the echoes in the line's scratch buffer; once the dry
 * gain is applied, runLine filters that buffer and mixes it in. The gains reached by one chunk are
 * kept as the starting points of the next chunk's ramps. Prepare must have sized the buffers
 * first.
 */
#include "effects/modulation/Delay.h"

#include "effects/modulation/DelayUI.h"
#include "core/AudioNode.h"
#include "core/ScopedFlushToZero.h"
#include "core/MySharedData.h"
#include "dsp/RingRuns.h"
#include "dsp/SumOfSquares.h"
#include "params/Quantizations.h"

#include <cmath>

#if JUCE_LINUX
 #include <time.h>
#endif

namespace
{
    // The order must match the enum from gainOffset to lfoAmountOffset, because createParameters
    // picks a stem by its offset.
    const juce::String lineStems[] = { "Gain", "Feedback", "Time", "Offset", "Pan", "Sweep", "Res", "LFO F", "LFO Amt" };
} // namespace

DelayProcessor::DelayLine::DelayLine()
{
    // An AudioBuffer's memory starts undefined, so without these clears the first reads could play
    // noise.
    delayBuffer.clear();
    scratchBuffer.clear();
    lineFilter.metersBlocks = false;   // no view shows a line filter's levels
}

//==============================================================================
DelayProcessor::DelayProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = delayType;

    if (enabledParam.param != nullptr && enabledParam.param->getValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // The balance is set by this class's own "Wet" and "Dry" levels, so the inherited mix stays at
    // 1; loadScene puts it back there.
    mixParam.updateValue (1.0f, false);
    lastBlockTimeMs = clock();

    createParameters();

    param (lineBase + sweepOffset).setParamValue (3000.0f);
    param (lineBase + timeOffset).setParamValue (0.5f);
    param (lineBase + perLine + sweepOffset).setParamValue (18000.0f);
    param (lineBase + perLine + resOffset).updateValue (0.2f);
    param (lineBase + perLine + timeOffset).setParamValue (0.25f);

    initParams();
}

DelayProcessor::~DelayProcessor()
{
    // The worker may be loading a scene into the line filters. The members go before the base
    // class's destructor runs, so the worker has to stop here, while the lines still exist.
    stopLoadSaveWorker();
}

// Gives "Wet" or "Dry" its decibel range; loadScene calls it again for a level whose range starts
// at 0. The skew is set before the default is converted, as the conversion depends on it: under
// JUCE's rule a normalised 0.7 with skew 3 lies at -80 + 80 x 0.7^(1/3), about -9 dB.
void DelayProcessor::setUpLevel (MidiParam& level, float normalisedDefault)
{
    level.setRange (-80.0f, 0.0f);
    level.setUnits ("dB");
    level.param->unQProps.fullRange.skew = 3.0f;
    level.param->unQProps.currentRange.skew = 3.0f;
    level.setDefaultValue (level.getNormalisableRange().convertFrom0to1 (normalisedDefault));
}

// Fills the parameter list in exactly the order of ParameterIndex: enabled, wet, dry, then nine
// for each line. param() looks parameters up by position, so one added or moved here shifts the
// meaning of those after it unless the enum changes too.
void DelayProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));

    for (const auto* name : { "Wet", "Dry" })
    {
        auto* level = addParam (new MidiParam (name, { -80.0f, 0.0f }));
        setUpLevel (*level, juce::String (name) == "Wet" ? 0.7f : 1.0f);
        level->setParamValue (0.0f);
    }

    // Gain's skew puts -12 dB mid-way.
    const auto gainSkew = (float) (std::log (0.5) / std::log (68.0 / 80.0));

    for (int line = 0; line < 2; ++line)
    {
        auto* l = delayLines.add (new DelayLine());
        auto& filter = l->lineFilter;
        filter.loadsDefaultPreset = false;
        const juce::String number (line + 1);
        const auto named = [&number] (int stem) { return lineStems[stem] + " " + number; };

        auto* gain = addParam (new MidiParam (named (gainOffset), { -80.0f, 0.0f }));
        gain->setUnits ("dB");
        gain->setRange (-80.0f, 0.0f);
        // -12 dB lies at (80 - 12) / 80 = 0.85 of the range, and the skew, about 4.27, is the
        // power that turns 0.85 into 0.5.
        gain->param->unQProps.fullRange.skew = gain->param->unQProps.currentRange.skew = gainSkew;
        gain->setParamValue (-10.0f);
        gain->setDefaultValue (gain->getNormalisableRange().convertFrom0to1 (0.925f));

        auto* feedback = addParam (new MidiParam (named (feedbackOffset), { 0.0f, 100.0f }));
        feedback->setUnits ("%");
        feedback->setRange (0.0f, 100.0f);
        feedback->setParamValue (0.5f);
        feedback->setDefaultValue (0.0f);

        auto* time = addParam (new MidiParam (named (timeOffset), { 1.0f / 64.0f, 1.0f }));
        // The skew of 0.4 gives short times more of the control's travel: its middle lies near
        // 0.19 of a measure, where an even scale would have about 0.51.
        time->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 1.0f, 0.0f, 0.4f }, 0);
        time->param->setBeatQuant (BeatQuantizations::Common);
        time->updateValue (0.25f, false);
        time->setDefaultValue (time->getNormalisableRange().convertFrom0to1 (0.25f));

        auto* offset = addParam (new MidiParam (named (offsetOffset), { 0.0f, 1.0f }));
        offset->setQProps (ParameterValueObject::beat, { 0.0f, 1.0f }, 0);
        offset->param->setBeatQuant (BeatQuantizations::Common);
        offset->setParamValue (0.0f);
        offset->setDefaultValue (0.0f);

        auto* pan = addParam (new MidiParam (named (panOffset), { -100.0f, 100.0f }));
        pan->setUnits ("%");
        pan->setRange (-100.0f, 100.0f);
        pan->setParamValue (0.0f);
        pan->setDefaultValue (0.0f);

        // The filter's own parameters, shown under the line's names.
        const int filterIndex[] = { AutoFilterProcessor::freqIndex, AutoFilterProcessor::resIndex,
                                    AutoFilterProcessor::lfoFreqIndex, AutoFilterProcessor::lfoAmpIndex };

        // filterIndex follows the order of sweepOffset to lfoAmountOffset, so k selects both the
        // filter's parameter and the line's name for it.
        for (int k = 0; k < 4; ++k)
        {
            auto* source = filter.getControlParameter (filterIndex[k]);
            auto* copy = addParam (new MidiParam (named (sweepOffset + k), *source));
            copy->setName (k == 0 ? "Freq " + number : named (sweepOffset + k));

            if (k == 0)
                copy->setUnits ("Hz");
            else if (k == 2)
            {
                // The filter's sweep in measures of the song.
                copy->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 2.0f }, 0);
                copy->param->setBeatQuant (BeatQuantizations::Common);
            }
        }

        if (filter.enabledParam.param != nullptr && filter.enabledParam.param->getValue() != 1.0f)
            filter.enabledParam.setParamValue (1.0f);

        filter.createFilter (4, 0);
    }
}

//==============================================================================
const juce::String DelayProcessor::getName() const      { return "Delay"; }
// Nothing is released, so a later prepare at the same rate still finds the rings as they were.
void DelayProcessor::releaseResources()                  {}
double DelayProcessor::getTailLengthSeconds() const      { return 10.0; }

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);

    for (auto* line : delayLines)
        line->lineFilter.setPlayHead (newPlayHead);
}

void DelayProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    for (int line = 0; line < 2; ++line)
        if (const int first = lineBase + line * perLine; parameterIndex == first + timeOffset || parameterIndex == first + offsetOffset)
            timesChanged = true;

    sendChangeMessage();
}

juce::Component* DelayProcessor::createNativeUI()
{
    return new DelayUI (*this);
}

//==============================================================================
double DelayProcessor::millisecondsOf (double v, const juce::String& units, double tempo, int numerator) noexcept
{
    if (units == "meas")
    {
        const double bpm = tempo > 0.0 ? tempo : 120.0;
        // Despite its name this is sixty times the beats in a measure, so bpm divided by it gives
        // measures per second. A quarter measure at 120 BPM is 0.25 / (120 / 240) = 0.5 s in four
        // and 0.25 / (120 / 180) = 0.375 s in three.
        const double beatsPerMinute = 60.0 * (numerator > 0 ? numerator : 4);
        return v / (bpm / beatsPerMinute) * 1000.0;
    }

    if (units == "Hz")
        return v > 0.0 ? 1000.0 / v : 0.0;

    if (units == "sec")
        return v * 1000.0;

    return v;
}

// Each side falls with the cube of its distance, in decibels. At p = 0.25, x is 0.5, so the left
// gets -3 x 0.125 = -0.375 dB and the right -3 x 3.375, about -10.1 dB.
std::pair<float, float> DelayProcessor::panGains (float p) noexcept
{
    const float x = 2.0f * juce::jlimit (0.0f, 1.0f, p);
    return { gainOfLevel (-3.0f * x * x * x), gainOfLevel (-3.0f * (2.0f - x) * (2.0f - x) * (2.0f - x)) };
}

// The bottom of the level ranges, -80 dB, still gives 0.0001 and not 0. feedLine treats a line as
// unheard once its gain times the wet gain falls below 0.00001, which is -100 dB for the two
// together.
float DelayProcessor::gainOfLevel (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

// lastDb starts as NaN, which equals nothing, so the first call always computes. Exact comparison
// is enough, as the power is a pure function of dB.
float DelayProcessor::CachedGains::level (float dB) noexcept
{
    if (! (dB == lastDb))
    {
        lastDb = dB;
        levelGain = gainOfLevel (dB);
    }

    return levelGain;
}

// Works like level, with a NaN start of its own, so the two caches never invalidate each other.
std::pair<float, float> DelayProcessor::CachedGains::pan (float position) noexcept
{
    if (! (position == lastPosition))
    {
        lastPosition = position;
        panPair = panGains (position);
    }

    return panPair;
}

// Turns the "Time" and "Offset" values into samples at the current tempo, meter and rate: 500 ms
// at 48 kHz become 24000. Without a host tempo it counts 120 BPM, and a missing meter goes on as
// 0, which millisecondsOf takes as four beats. The results are not limited here; feedLine fits
// them to the ring.
void DelayProcessor::recalculateDelayTimes() noexcept
{
    const auto position = sharedData->playHead.getPositionInfo();
    const double tempo = position.getBpm().orFallback (120.0);
    const auto signature = position.getTimeSignature();
    const int numerator = signature.hasValue() ? signature->numerator : 0;
    const double rate = getSampleRate();

    const auto samplesOf = [&] (int index)
    {
        const auto& value = *param (index).param;
        return millisecondsOf (value.getValue(), value.units, tempo, numerator) * rate / 1000.0;
    };

    for (int line = 0; line < 2; ++line)
    {
        const int first = lineBase + line * perLine;
        delayLines[line]->delaySamples = samplesOf (first + timeOffset);
        delayLines[line]->offsetSamples = samplesOf (first + offsetOffset);
    }
}

juce::int64 DelayProcessor::coarseMilliseconds() noexcept
{
   #if JUCE_LINUX
    // The gap a block looks for is half a second: the clock's tick of a few milliseconds is
    // plenty, and it does not jump with the wall clock.
    timespec t {};

    if (clock_gettime (CLOCK_MONOTONIC_COARSE, &t) == 0)
        return (juce::int64) t.tv_sec * 1000 + t.tv_nsec / 1000000;
   #endif

    // Also the fallback when the Linux clock fails. The readings are compared only with each
    // other, so their starting point does not matter.
    return (juce::int64) juce::Time::getMillisecondCounter();
}

//==============================================================================
void DelayProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    // At least 1, since processBlock_internal advances by this amount and would never finish with
    // 0.
    chunkSize = juce::jmax (1, maxBlockSize);

    for (auto* line : delayLines)
    {
        // Re-preparing at the same rate keeps the echoes.
        if (const int length = (int) (10.0 * sampleRate); line->delayBuffer.getNumSamples() != length)
        {
            // Ten seconds of audio, 480000 samples at 48 kHz. A new rate drops the old content,
            // which would otherwise play back at the wrong speed.
            line->delayBuffer.setSize (2, length);
            line->delayBuffer.clear();
        }

        if (line->scratchBuffer.getNumSamples() != chunkSize)
        {
            line->scratchBuffer.setSize (2, chunkSize);
            line->scratchBuffer.clear();
        }

        // Reserved now so that copying a chunk's events in runLine need not allocate on the audio
        // thread until they outgrow it.
        line->midiCopy.ensureSize (4096);
        // A lower rate makes the ring shorter: a position of 470000 from 48 kHz lies beyond the
        // 441000 samples of 44.1 kHz.
        line->writePosition = RingRuns::wrap (line->writePosition, line->delayBuffer.getNumSamples());
        line->lineFilter.loadsDefaultPreset = false;
        line->lineFilter.prepareToPlay (sampleRate, chunkSize);
    }

    // The stored delays are counts of samples, so a new rate makes them stale even when no
    // parameter moved.
    timesChanged = true;
}

void DelayProcessor::clearLines() noexcept
{
    for (auto* line : delayLines)
    {
        line->delayBuffer.clear();
        line->scratchBuffer.clear();
    }
}

void DelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n == 0 || delayLines[0]->delayBuffer.getNumSamples() == 0 || getSampleRate() <= 0.0)
        return;

    // New delay times for a new tempo or a moved "Time" or "Offset", computed here only.
    const double tempo = sharedData->playHead.getBpm().orFallback (120.0);

    // The flag is taken before the parameters are read, so a change that arrives during the
    // calculation raises it again and the next block picks it up.
    if (timesChanged.exchange (false) || tempo != lastTempo)
    {
        recalculateDelayTimes();
        lastTempo = tempo;
    }

    // A long gap (the transport stopped, processing paused) leaves no stale echoes to replay.
    const auto now = clock();

    if (now - lastBlockTimeMs >= staleGapMs)
        clearLines();

    lastBlockTimeMs = now;

    // A host may send more than it announced, and the scratch buffers hold only chunkSize samples:
    // 1200 samples at a chunk size of 512 run as 512, 512 and 176.
    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, midi, start, juce::jmin (chunkSize, n - start));

    // Runaway guard: a sum in running lanes, as the guard needs no exact one.
    const double sum = buffer.hasBeenCleared() ? 0.0 : sumOfSquares (buffer.getReadPointer (0), n);

    // NaN needs its own test because a comparison with it is false. The rings are emptied along
    // with the output, or feedback would bring the bad samples back in later blocks.
    if (const double rms = std::sqrt (sum / n); std::isnan (rms) || rms > 50.0)
    {
        clearLines();
        buffer.clear();
    }
}

void DelayProcessor::processChunk (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start, int n) noexcept
{
    const float wet = wetGain.level (AudioNode::realValueOf (param (wetIndex)));
    float lineGains[2];
    bool audible[2];

    // The lines take the input before the dry gain touches it.
    for (int line = 0; line < 2; ++line)
    {
        auto& l = *delayLines[line];
        lineGains[line] = l.gains.level (AudioNode::realValueOf (param (lineBase + line * perLine + gainOffset)));
        audible[line] = feedLine (l, line, buffer, start, n, lineGains[line], wet);
    }

    const float dry = dryGain.level (AudioNode::realValueOf (param (dryIndex)));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, start, n, previousDryGain, dry);

    // Stored after the loop, so that all channels ramp from the same gain.
    previousDryGain = dry;

    for (int line = 0; line < 2; ++line)
        if (audible[line])
            runLine (*delayLines[line], line, buffer, midi, start, n, lineGains[line], wet);
}

namespace
{
    /** out += g (left + right), g ramping from `from` to `to` over n as addFromWithRamp ramps,
        in the order two of its calls would add: the same values in one pass. */
    void addBothWithRamp (float* out, const float* left, const float* right, int n, float from, float to) noexcept
    {
        if (from == to)
        {
            if (from != 0.0f)
                for (int i = 0; i < n; ++i)
                    out[i] = (out[i] + from * left[i]) + from * right[i];

            return;
        }

        // The ramp stops one step short of the target, and the next chunk starts on it: 0 to 1
        // over four samples gives 0, 0.25, 0.5, 0.75, then 1.
        const float increment = (to - from) / (float) n;

        for (int i = 0; i < n; ++i)
        {
            out[i] = (out[i] + from * left[i]) + from * right[i];
            from += increment;
        }
    }

    /** echo = read, ring = in + echo x f (ring = in for no feedback): a block's read, input and
        feedback at once. Only ring and in may be the same samples. */
    void readAndFeed (float* __restrict echo, float* ring, const float* __restrict read, const float* in, float f, int n) noexcept
    {
        // Taken apart from the general case, this also keeps an infinite echo out of the ring,
        // since infinity times 0 would be NaN.
        if (f == 0.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                echo[i] = read[i];
                ring[i] = in[i];
            }

            return;
        }

        for (int i = 0; i < n; ++i)
        {
            const float e = read[i];
            echo[i] = e;
            ring[i] = in[i] + e * f;
        }
    }
} // namespace

// Leaves the chunk's unfiltered echoes in the scratch buffer for runLine. Steady settings without
// an offset take a single pass; otherwise the input is written first, the echoes are read with a
// crossfade if the time moved, and the feedback is added last. Since g and wet come from
// processChunk, runLine later works with the same values.
bool DelayProcessor::feedLine (DelayLine& line, int lineIndex, const juce::AudioBuffer<float>& buffer, int start, int n,
                               float g, float wet) noexcept
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int length = line.delayBuffer.getNumSamples();
    const int w = line.writePosition;

    const auto writeInput = [&]
    {
        // A write that crosses the ring's end comes in two runs: 512 samples from 479900 in a ring
        // of 480000 are 100 at the end and 412 at the start, the second with offset 100.
        RingRuns::forEach (w, n, length, [&] (int to, int offset, int count)
        {
            for (int c = 0; c < channels; ++c)
                line.delayBuffer.copyFrom (c, to, buffer, c, start + offset, count);
        });
    };

    const int first = lineBase + lineIndex * perLine;

    // A silent line only keeps the input.
    if (g * wet < 1.0e-5f)
    {
        writeInput();
        return false;
    }

    // The shortest delay is one block; delay and offset together stay within what the buffer
    // holds, so no read reaches audio older than the buffer keeps.
    const double room = (double) (length - n);
    // With 512 samples in a ring of 480000, d stays within 512 and 479488, so the samples read and
    // those written in this chunk never overlap. The inner jmax keeps the upper limit from
    // dropping below the lower one when a chunk fills more than half the ring.
    double d = juce::jlimit ((double) n, juce::jmax ((double) n, room), line.delaySamples);
    // Storing the limited value keeps the time still when chunk lengths vary: a delay of 100
    // raised to 512 by one chunk stays 512 in a following chunk of 64, until the times are
    // recalculated.
    line.delaySamples = d;
    const double o = juce::jlimit (0.0, juce::jmax (0.0, room - d), line.offsetSamples);
    const auto f = (float) (AudioNode::realValueOf (param (first + feedbackOffset)) / 100.0);
    const bool moved = d != line.previousDelaySamples;
    // The position moves on here, while w keeps the chunk's start for the reads and writes below.
    line.writePosition = RingRuns::wrap (w + n, length);

    // The common block (a still time, a steady feedback, no offset): the read, the input and the
    // feedback in one pass. The read lies at least a block away from the write either way round.
    if (! moved && f == line.previousFeedback && o == 0.0)
    {
        int from = RingRuns::wrap ((double) w - d - o, length), to = w;

        for (int done = 0; done < n;)
        {
            // The read and the write reach the ring's end at different moments, so a run stops at
            // whichever comes first.
            const int count = juce::jmin (n - done, length - from, length - to);

            for (int c = 0; c < 2; ++c)
            {
                // A channel the input lacks keeps what the ring held there.
                const float* in = c < channels ? buffer.getReadPointer (c, start + done) : line.delayBuffer.getReadPointer (c, to);
                readAndFeed (line.scratchBuffer.getWritePointer (c, done), line.delayBuffer.getWritePointer (c, to),
                             line.delayBuffer.getReadPointer (c, from), in, f, count);
            }

            done += count;
            from = from + count == length ? 0 : from + count;
            to = to + count == length ? 0 : to + count;
        }

        // The stored delay and feedback need no update, since this path runs only when both equal
        // the current ones.
        return true;
    }

    writeInput();

    const auto readInto = [&] (double at, float g0, float g1, bool add)
    {
        const float step = (g1 - g0) / (float) n;

        RingRuns::forEach (RingRuns::wrap (at, length), n, length, [&] (int from, int offset, int count)
        {
            // The gains are taken from the run's place in the chunk, so the ramp carries on across
            // the ring's end. In a fade from 0 to 1 over 512 samples, runs of 100 and 412 go from
            // 0 to about 0.195 and from there to 1.
            const float a = g0 + step * (float) offset, b = g0 + step * (float) (offset + count);

            for (int c = 0; c < 2; ++c)
            {
                if (add)
                    line.scratchBuffer.addFromWithRamp (c, offset, line.delayBuffer.getReadPointer (c, from), count, a, b);
                else
                    line.scratchBuffer.copyFromWithRamp (c, offset, line.delayBuffer.getReadPointer (c, from), count, a, b);
            }
        });
    };

    // The new read fades in when the time changed, while the old one fades out.
    readInto (w - d - o, moved ? 0.0f : 1.0f, 1.0f, false);

    if (moved)
    {
        // The old delay was limited for an earlier chunk, perhaps a shorter one or a longer ring,
        // so it is limited again for this one before it is read.
        const double previous = juce::jlimit ((double) n, juce::jmax ((double) n, room), line.previousDelaySamples);
        readInto (w - previous - juce::jlimit (0.0, juce::jmax (0.0, room - previous), o), 1.0f, 0.0f, true);
        line.previousDelaySamples = d;
    }

    // Feedback before the filter: a repeat is not filtered again from one repeat to the next.
    const float fStep = (f - line.previousFeedback) / (float) n;

    // The echoes go back o samples behind the write head, so the offset counts once and not at
    // every repeat. With d = 24000 and o = 12000, input at 0 is heard at 36000, its feedback lands
    // at 24000, and the next repeat comes at 60000.
    RingRuns::forEach (RingRuns::wrap (w - o, length), n, length, [&] (int at, int offset, int count)
    {
        const float a = line.previousFeedback + fStep * (float) offset, b = line.previousFeedback + fStep * (float) (offset + count);

        for (int c = 0; c < 2; ++c)
            line.delayBuffer.addFromWithRamp (c, at, line.scratchBuffer.getReadPointer (c, offset), count, a, b);
    });

    line.previousFeedback = f;
    return true;
}

// Expects the scratch buffer as feedLine left it, so it runs only for lines that feedLine reported
// as heard. The feedback has already been taken by then, so the filter shapes what is heard and
// not what the ring holds.
void DelayProcessor::runLine (DelayLine& line, int lineIndex, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                              int start, int n, float g, float wet) noexcept
{
    const int first = lineBase + lineIndex * perLine;
    const auto* panValue = param (first + panOffset).param.get();
    const auto pan = line.gains.pan (panValue != nullptr ? panValue->getActiveProps().fullRange.convertTo0to1 (panValue->getValue()) : 0.5f);

    // The filter, on this chunk's MIDI.
    line.midiCopy.clear();
    // Event times are shifted to count from the chunk's start: an event at 700 in the chunk that
    // begins at 512 lands at 188.
    line.midiCopy.addEvents (midi, start, n, -start);
    // This buffer only refers to the scratch memory, at the chunk's length, so the filter works in
    // place without a copy.
    juce::AudioBuffer<float> echo (line.scratchBuffer.getArrayOfWritePointers(), 2, n);
    line.lineFilter.processNestedBlock (echo, line.midiCopy);

    // Each line sums its echoes to mono and places the sum with the pan gains, at g x w.
    const float gains[] = { pan.first, pan.second };

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        // A centred line at -10 dB with wet at 0 dB gives 0.708 x 0.316 x 1, about 0.224 on each
        // side. The last gain is kept per channel because panning moves the two sides apart.
        const auto target = (float) (gains[c] * g * wet);
        const auto from = (float) line.previousOutputGain[c];
        addBothWithRamp (buffer.getWritePointer (c, start), echo.getReadPointer (0), echo.getReadPointer (1), n, from, target);
        line.previousOutputGain[c] = target;
    }
}

//==============================================================================
void DelayProcessor::saveScene (juce::ValueTree scene)
{
    for (int line = 0; line < 2; ++line)
    {
        // An existing child is reused, so saving twice into one scene does not pile up filters. A
        // ValueTree refers to shared data, so the caller's scene receives the change although it
        // is passed by value.
        auto child = scene.getOrCreateChildWithName ("filter" + juce::String (line), nullptr);
        delayLines[line]->lineFilter.saveToTree (child);
    }
}

void DelayProcessor::loadScene (juce::ValueTree scene)
{
    delayLines[0]->previousOutputGain[0] = 0.0;

    for (int line = 0; line < 2; ++line)
    {
        auto child = scene.getChildWithName ("filter" + juce::String (line));
        auto& from = child.isValid() ? child : scene;
        delayLines[line]->lineFilter.loadFromTree (from);
    }

    // A scene of an older version keeps its wet share in "Mix" (a percentage).
    if (const auto mix = scene.getChildWithName ("Mix"); mix.isValid())
    {
        auto& wetParam = param (wetIndex);
        wetParam.updateValue (juce::jlimit (0.0f, 1.0f, (float) mix.getProperty ("value", 100.0) / 100.0f));
        // The converted level also goes into the scene itself, as the parameter's real value. A
        // "Mix" without a value counts as 100 percent.
        scene.getOrCreateChildWithName ("wet", nullptr).setProperty ("value", AudioNode::realValueOf (wetParam), nullptr);
    }

    // A decibel range starts at -80, so a start of 0 marks a level that is not in decibels after
    // the load and gets its range, skew and default again.
    for (const int index : { (int) wetIndex, (int) dryIndex })
        if (auto& level = param (index); level.param->getActiveProps().currentRange.start == 0.0f)
            setUpLevel (level, index == wetIndex ? 0.7f : 1.0f);

    mixParam.updateValue (1.0f, false);

    for (auto* line : delayLines)
        if (auto& enabled = line->lineFilter.analyser.enabledParam; enabled.param != nullptr && enabled.param->getValue() != 1.0f)
            enabled.setParamValue (1.0f);
}
