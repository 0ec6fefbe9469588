/*
 * Records the input into a buffer one bar long, at the place the host's position gives, and loops
 * a grain copied out of it at a variable speed, in place of the input or added to it. Other
 * threads do not touch the audio state: they leave requests in atomics, which the next block takes
 * before it processes anything. startGrain chooses where a grain begins, rebuildGrain copies and
 * fades it, and processChunk records, plays and levels. A block does nothing until preparation has
 * set the rate and the buffers.
 */
#include "effects/distortion/Stutter.h"

#include "effects/distortion/StutterUI.h"
#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    /** The longest bar the effect records: a minute, whatever the host's tempo says. */
    constexpr double longestBarSeconds = 60.0;

    /** The most the "Dynamics" stage lifts a quiet output (+24 dB), so that one nearly silent
        block cannot ramp the next, louder one into a burst. */
    constexpr float mostLevelGain = 16.0f;

    /** A grain time: 0.01 .. 500 ms (50 in the middle), or in beat mode 1/256 .. 1/2 measure
        (1/16 in the middle) on the given grid, starting at 1/8 measure. */
    MidiParam* makeGrainTime (const char* name, const char* label, BeatQuantizations::Beat grid)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setRange (0.01f, 500.0f);
        p->setUnits ("ms");
        p->param->unQProps.fullRange.setSkewForCentre (50.0f);
        p->param->unQProps.currentRange.setSkewForCentre (50.0f);
        // The skew puts 1/16 in the middle: (1/16 - 1/256) / (1/2 - 1/256) is 0.1181, and 0.1181
        // to the power 0.324486 is 0.5.
        p->setQProps (ParameterValueObject::beat, { 1.0f / 256.0f, 0.5f, 0.0f, 0.324486f }, 0);
        p->param->setBeatQuant (grid);
        p->setParamValue (0.125f);
        p->setDefaultValue (0.125f);
        p->setName (label);
        return p;
    }

    MidiParam* makePercent (const char* name, const char* label, float lo, float hi)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setRange (lo, hi);
        p->setUnits ("%");
        p->setName (label);
        return p;
    }

    /** 0.5 x RMS of channel 0 + 0.5 x RMS of channel 1; a missing or cleared channel counts 0. */
    float levelOf (const juce::AudioBuffer<float>& b)
    {
        float level = 0.0f;

        for (int c = 0; c < juce::jmin (2, b.getNumChannels()); ++c)
            level += 0.5f * b.getRMSLevel (c, 0, b.getNumSamples());

        return level;
    }

    /** Advances a ramp by n samples and applies it across every channel of b. */
    void applyRamp (juce::LinearSmoothedValue<float>& ramp, juce::AudioBuffer<float>& b)
    {
        const int n = b.getNumSamples();
        const float g0 = ramp.getCurrentValue();
        // The ramp jumps to its value after n samples and the gain runs straight between the two
        // ends. A ramp that would finish inside the buffer is thus stretched over it: 441 steps
        // left in a buffer of 512 reach the target at the buffer's end.
        ramp.skip (n);
        const float g1 = ramp.getCurrentValue();

        if (g0 == 1.0f && g1 == 1.0f)
            return;

        for (int c = 0; c < b.getNumChannels(); ++c)
            b.applyGainRamp (c, 0, n, g0, g1);
    }
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = stutterType;
    speeds.ensureStorageAllocated (1000);

    for (auto& channel : meanSquares)
        for (auto& m : channel)
            m.store (0.0f, std::memory_order_relaxed);

    createParameters();
    initParams();
}

StutterProcessor::~StutterProcessor()
{
    // Stopped before this class is torn down, since afterwards a virtual call such as loadScene
    // would no longer reach it.
    stopLoadSaveWorker();
}

void StutterProcessor::createParameters()
{
    // Parameters are looked up by position, so the order of the calls below must match the index
    // constants.
    auto* enabled = addParam (new MidiParam (enabledParam));
    enabled->param->integerOnly = true;

    if (AudioNode::realValueOf (*enabled) != 1.0f)
        enabled->setParamValue (1.0f);

    addParam (new MidiParam (mixParam));
    addParam (makeGrainTime ("Grain Length", "Size", BeatQuantizations::Common));
    addParam (makeGrainTime ("Grain Window", "Window", BeatQuantizations::Straight));

    auto* freq = addParam (makePercent ("Grain Freq", "Freq", 50.0f, 200.0f));
    freq->setQProps (ParameterValueObject::pitch, { -24.0f, 24.0f }, 0);
    freq->param->setPitchQuant (MusicalScales::Semitones);
    freq->setParamValue (0.0f);
    freq->setDefaultValue (0.0f);

    auto* move = addParam (makePercent ("Grain Move", "Move", -4.0f, 4.0f));
    // The symmetric skew spreads the small moves around the centre: three quarters of the way up
    // is 0.5 from the middle, 0.5 to the power 4 is 0.0625, and 4 x 0.0625 gives a quarter grain.
    move->setQProps (ParameterValueObject::beat, { -4.0f, 4.0f, 0.0f, 0.25f, true }, 0);
    move->param->setBeatQuant (BeatQuantizations::Common);
    move->setParamValue (0.0f);
    move->setDefaultValue (0.0f);

    for (const auto& [name, label] : { std::pair { "Grain Position", "Position" }, { "Fade Length", "Fade" } })
    {
        auto* p = addParam (makePercent (name, label, 0.0f, 100.0f));
        p->setParamValue (0.0f);
        p->setDefaultValue (0.0f);
    }
}

const juce::String StutterProcessor::getName() const     { return "Stutter"; }
bool StutterProcessor::hasEditor() const                  { return true; }
void StutterProcessor::releaseResources()                 {}
void StutterProcessor::valueChanged (juce::Value&)        {}
void StutterProcessor::saveScene (juce::ValueTree)        {}

juce::Component* StutterProcessor::createNativeUI()
{
    return new StutterUI (this);
}

void StutterProcessor::reset()
{
    InternalPlugin::reset();
    // The buffers belong to the audio thread, so the clearing itself waits for the next block.
    pendingReset = true;
}

void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);
}

void StutterProcessor::loadScene (juce::ValueTree)
{
    auto* move = params[grainMoveIndex];
    const auto range = move->param->getActiveProps().currentRange;
    move->setRange (range.start, range.end);
}

void StutterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // The cases only leave requests for the next block. Each slot holds one value, so a press and
    // a release between two blocks leave just the release.
    switch (parameterIndex)
    {
        case enabledIndex:
            // In Live mode the switch is a hold-to-stutter pad.
            if (AudioNode::realValueOf (liveParam) != 0.0f)
                pendingEnable = AudioNode::realValueOf (*params[enabledIndex]) == 1.0f ? enableStart : enableRelease;
            break;

        case grainPositionIndex:
            // The audio thread's own write of a snapped start comes back here: nothing to do.
            if (newValue != positionWritten.load())
                requestGrainStart (juce::jlimit (0.0f, 1.0f, newValue));
            break;

        case fadeLengthIndex:
            pendingRebuild = true;
            break;

        default:
            break;
    }

    sendChangeMessage();
}

//==============================================================================
int StutterProcessor::barLengthFor (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
{
    const auto signature = position.getTimeSignature();

    // Written as a negated comparison so that a rate that is not a number also takes the fallback.
    if (! (sampleRate > 0.0) || ! signature.hasValue())
        return 44100;

    const int beats = juce::jlimit (2, 20, signature->numerator);
    const auto bpm = position.getBpm();
    // A missing or unusable tempo counts as 120 BPM. At 48000 Hz, four beats of 0.5 s make a bar
    // of 96000 samples.
    const double secondsPerBeat = bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm) ? 60.0 / *bpm : 0.5;
    const double samples = juce::jmin (sampleRate * beats * secondsPerBeat, sampleRate * longestBarSeconds);

    // At least one sample, because the bar length is used as a divisor and a modulus elsewhere.
    return juce::jmax (1, (int) samples);
}

double StutterProcessor::barPhaseFor (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();
    const int beats = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
    const double ppq = position.getPpqPosition().orFallback (0.0);

    if (! std::isfinite (ppq))
        return 0.0;

    // Position 9 in a bar of four beats leaves 1, so the phase is 0.25. A negative position, as in
    // a count-in, gives phase 0.
    const double phase = std::fmod (ppq, (double) beats) / (double) beats;
    return phase < 0.0 || phase >= 1.0 ? 0.0 : phase;
}

int StutterProcessor::snapToWindow (int position, double windowLength, int barLength) noexcept
{
    const int w = (int) windowLength;

    // A window under one sample gives no grid to snap to.
    if (w < 1 || barLength <= 0)
        return position;

    // Rounds down to the window's start unless more than 0.8 of the window has passed. With a
    // window of 300, position 1000 is 100 in and gives 900; position 1150 is 250 in and moves on
    // to 1200, which wraps to 0 in a bar of 1200.
    const int within = position % w;
    int q = position - within;

    if ((double) within / windowLength > 0.8)
        q = (int) (windowLength + (double) q) % barLength;

    return q;
}

float StutterProcessor::pitchRatioFor (float value, bool semitones) noexcept
{
    // Twelve semitones or 200 % give 2. The upper limit of 4 is what the buffer sizes in
    // prepareToPlay_internal rely on, so both must change together.
    const float ratio = semitones ? std::exp2 (value / 12.0f) : value / 100.0f;
    return std::isfinite (ratio) ? juce::jlimit (0.25f, 4.0f, ratio) : 1.0f;
}

bool StutterProcessor::isOn() const noexcept
{
    return AudioNode::realValueOf (*params[enabledIndex]) != 0.0f;
}

bool StutterProcessor::isBeatMode (int index) const noexcept
{
    const auto* p = params[index];
    return p->param != nullptr && p->param->quantType == ParameterValueObject::beat;
}

float StutterProcessor::samplesOf (int index) const noexcept
{
    const float v = AudioNode::realValueOf (*params[index]);

    // In beat mode the value is a share of the bar: 1/8 of 96000 is 12000 samples. Otherwise it is
    // in milliseconds: 50 ms at 48000 Hz is 2400.
    if (isBeatMode (index))
        return v * (float) getBarLength();

    return v * (float) getSampleRate() / 1000.0f;
}

float StutterProcessor::getRelGrainLength() const noexcept  { return samplesOf (grainLengthIndex); }
float StutterProcessor::getWinLength() const noexcept       { return samplesOf (grainWindowIndex); }

float StutterProcessor::getPitchRatioTarget() const noexcept
{
    const auto* p = params[grainFreqIndex];
    return pitchRatioFor (AudioNode::realValueOf (*p), p->param != nullptr && p->param->quantType == ParameterValueObject::pitch);
}

void StutterProcessor::requestGrainStart (float normalisedPosition) noexcept
{
    // A later request replaces one not yet taken. A negative value asks for the current write
    // position.
    pendingStart = normalisedPosition;
}

void StutterProcessor::setGate (bool shouldGate) noexcept
{
    gate = shouldGate;

    // On, the input plays until the next grain start fades it; off, it plays on with the grain.
    pendingDryUnity = true;
}

float StutterProcessor::getLevelOver (int start, int end) const noexcept
{
    const int bar = getBarLength();

    if (bar <= 0 || end <= start)
        return 0.0f;

    start = juce::jlimit (0, bar - 1, start);
    // The range keeps at least one sample, so at least one column is read and the count below
    // cannot be 0.
    end = juce::jlimit (start + 1, bar, end);

    const int first = (int) ((juce::int64) start * summaryColumns / bar);
    // Uses the last sample inside the range, so a range that ends on a column border does not take
    // in the next column. The product is 64-bit because position times columns may exceed an int.
    const int last = (int) ((juce::int64) (end - 1) * summaryColumns / bar);
    double sums[2] = { 0.0, 0.0 };

    for (int c = 0; c < 2; ++c)
        for (int k = first; k <= last; ++k)
            sums[c] += (double) meanSquares[c][(size_t) k].load (std::memory_order_relaxed);

    const double count = (double) (last - first + 1);
    // Averages the mean squares before taking the root, which gives the RMS over whole columns; a
    // range smaller than a column gets that column's level.
    return (float) (0.5 * std::sqrt (sums[0] / count) + 0.5 * std::sqrt (sums[1] / count));
}

float StutterProcessor::getGrainSample (int channel, int index) noexcept
{
    if (! juce::isPositiveAndBelow (channel, 2) || ! juce::isPositiveAndBelow (index, grainLength))
        return 0.0f;

    return grainStore.get().getSample (channel, index);
}

//==============================================================================
void StutterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    preparedRate = sampleRate;
    maxChunk = juce::jmax (1, maxBlockSize);

    resampler.prepareToPlay ((int) sampleRate);
    fader.prepare (sampleRate);

    // Room for the bar to double (a tempo halved) and for the longest grain at four times speed.
    barLength = barLengthFor (sharedData->playHead.getPositionInfo(), sharedData->deviceSetup.sampleRate.load());
    barStore.allocate (2 * barLength);
    const double longestGrain = juce::jmax ((double) barLength, 0.5 * sampleRate);
    // Half of a doubled bar equals the present bar length, and the millisecond range ends at 0.5
    // s. The larger of the two is taken at four times speed, plus two samples for the rounding and
    // the extra sample in grainLengthWanted.
    grainStore.allocate ((int) std::ceil (longestGrain * 4.0) + 2);

    // A chunk reads at most four samples of grain per output sample.
    grainSource.setSize (2, 4 * maxChunk + 8);
    grainOutput.setSize (2, maxChunk);
    speeds.ensureStorageAllocated (juce::jmax (maxChunk, (int) sampleRate));

    // Setting a step count also jumps each ramp to its target. At 48000 Hz, pitch and input gain
    // then take 480 samples to reach a new target, the level gain 48.
    pitchRatio.reset ((int) (0.01 * sampleRate));
    dryGain.reset ((int) (0.01 * sampleRate));
    levelGain.reset ((int) (0.001 * sampleRate));

    writePosition = 0;
    grainStart = 0;
    grainPlayPosition = 0.0;
    pendingReset = false;
    clearRecording();
}

juce::AudioBuffer<float> StutterProcessor::barView() noexcept
{
    // Refers to the store without copying and fixes the length when made, so a new view is needed
    // after the bar length changes.
    return { barStore.get().getArrayOfWritePointers(), 2, barLength };
}

juce::AudioBuffer<float> StutterProcessor::grainView() noexcept
{
    return { grainStore.get().getArrayOfWritePointers(), 2, grainLength };
}

void StutterProcessor::clearRecording()
{
    barStore.get().clear();
    grainStore.get().clear();
    // Length 0 means there is no grain: processChunk plays nothing and builds a new one as soon as
    // a length is wanted and the effect is on.
    grainLength = 0;

    for (auto& channel : meanSquares)
        for (auto& m : channel)
            m.store (0.0f, std::memory_order_relaxed);

    recordColumn = -1;
    columnSums[0] = columnSums[1] = 0.0;
    columnCount = 0;

    publishedBarLength.store (barLength, std::memory_order_relaxed);
    // Raised last, with release order, so a reader that acquires the new generation also sees the
    // cleared columns and the new bar length.
    summaryGeneration.fetch_add (1, std::memory_order_release);
}

void StutterProcessor::followBarLength()
{
    const int wanted = barLengthFor (sharedData->playHead.getPositionInfo(), sharedData->deviceSetup.sampleRate.load());
    const auto& store = barStore.forBlock (wanted);

    // A longer bar waits for its larger buffer, which the message thread builds.
    if (wanted == barLength || store.getNumSamples() < wanted)
        return;

    barLength = wanted;
    // The start is folded into the new bar: 50000 becomes 2000 when the bar shrinks to 48000. The
    // recording is dropped below because its samples were placed by the old length.
    grainStart %= barLength;
    grainPlayPosition = 0.0;
    clearRecording();
}

int StutterProcessor::grainLengthWanted (float ratio) const noexcept
{
    // At speed 2 a grain uses up twice as many recorded samples: 12000 wanted samples need 24001,
    // one of them spare.
    const double wanted = std::ceil ((double) getRelGrainLength() * ratio) + 1.0;

    if (! (wanted > 0.0))
        return 0;

    // The limit is applied as a double, before the cast, so a huge length cannot overflow the int.
    return (int) juce::jmin ((double) grainStore.getCapacity(), wanted);
}

void StutterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n <= 0 || preparedRate <= 0.0)
        return;

    if (pendingReset.exchange (false))
    {
        clearRecording();
        fader.prepare (preparedRate);   // same rate, same store: only clears it
        resampler.resetFilters();
        grainPlayPosition = 0.0;
    }

    // Has to precede the write position and the requests, since both turn a share of the bar into
    // samples.
    followBarLength();
    grainStore.forBlock ((int) std::ceil ((double) getRelGrainLength() * getPitchRatioTarget()) + 1);

    // Taken afresh from the host for each block, so the recording follows loops and jumps. Phase
    // 0.25 in a bar of 96000 gives 24000.
    writePosition = juce::jlimit (0, barLength - 1, (int) ((double) barLength * barPhaseFor (sharedData->playHead.getPositionInfo())));
    takeRequests();

    // The working buffers are sized for maxChunk samples, so a longer block runs in pieces.
    for (int start = 0; start < n; start += maxChunk)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin (maxChunk, n - start));
        processChunk (chunk);
    }

    // These are independent relaxed stores; a reader may see values from two different blocks.
    publishedWritePosition.store (writePosition, std::memory_order_relaxed);
    publishedGrainStart.store (grainStart, std::memory_order_relaxed);
    publishedPlayPosition.store ((float) grainPlayPosition, std::memory_order_relaxed);
}

void StutterProcessor::takeRequests()
{
    // Taken first: a grain started below may set the target to 0 for the gate, and this would undo
    // it if it came later.
    if (pendingDryUnity.exchange (false))
        dryGain.setTargetValue (1.0f);

    switch (pendingEnable.exchange (enableNone))
    {
        case enableStart:
            startGrain (-1);
            grainPlayPosition = 0.0;
            break;

        case enableRelease:
            dryGain.setTargetValue (1.0f);
            grainPlayPosition = 0.0;
            break;

        default:
            break;
    }

    // The modulus folds position 1.0, which would be one sample past the bar's end, back to 0.
    if (const float start = pendingStart.exchange (noRequest); start != noRequest)
        startGrain (start < 0.0f ? -1 : (int) ((double) barLength * (double) start) % barLength);

    // Without a fade the play position stays, so a changed fade length reshapes the grain while it
    // goes on playing.
    if (pendingRebuild.exchange (false))
        rebuildGrain (false);
}

void StutterProcessor::startGrain (int position)
{
    const float grain = getRelGrainLength();

    // A grain must be longer than 1/256 of the bar, 375 samples in a bar of 96000; otherwise the
    // request is dropped.
    if (! (grain > (float) (barLength / 256)))
        return;

    if (position < 0)
        position = writePosition;

    const float ratio = getPitchRatioTarget();

    // A position inside the stretch the present grain was cut from changes nothing: with start
    // 24000, 12000 samples and speed 1, that is 24000 to 36000.
    if (grainStart <= position && position <= grainStart + (int) (grain * ratio))
        return;

    grainStart = snapToWindow (position, getWinLength(), barLength);

    auto* positionParam = params[grainPositionIndex];
    positionParam->updateValue ((float) grainStart / (float) barLength, false, 0.0);
    // Reading the value back, instead of keeping the quotient, lets the exact comparison in
    // parameterValueChanged match what the parameter really holds.
    positionWritten = positionParam->getValue();

    rebuildGrain (true);

    if (gate.load())
        dryGain.setTargetValue (0.0f);
}

void StutterProcessor::rebuildGrain (bool fadeOld)
{
    if (! isOn())
        return;

    // The old grain has to be handed to the fader before the copy below overwrites the same
    // storage. It goes on from its play position at the last speed used. At position 0 nothing of
    // this pass has been played, so there is nothing to fade.
    if (fadeOld && grainPlayPosition != 0.0 && grainLength > 0)
    {
        auto old = grainView();
        fader.addFade (grainPlayPosition, old, 1.0f, speeds.isEmpty() ? 0.0f : speeds.getLast(), 0);
        grainPlayPosition = 0.0;
    }

    const int length = grainLengthWanted (getPitchRatioTarget());

    if (length <= 0)
        return;

    grainLength = length;
    auto grain = grainView();
    auto bar = barView();
    // The bar is read as a ring, so a grain that starts near its end goes on at its beginning.
    CopyFromCircularBuffer (&grain, &bar, grainStart, 1.0f, 1.0f);

    // At least 1 ms in and out; "Fade Length" 100 % makes the grain a triangle.
    const auto* fade = params[fadeLengthIndex];
    const float fadeShare = fade->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*fade));
    // A grain of 12001 samples at 48000 Hz with a fade of 50 % gets ramps of 3000. Half the length
    // is the limit, so the ramps cannot overlap: a grain of 60 samples gets 30, not the 48 that
    // make 1 ms.
    const int d = juce::jmin (length / 2, juce::jmax ((int) (preparedRate / 1000.0), (int) ((float) length * 0.5f * fadeShare)));

    if (d > 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            grain.applyGainRamp (c, 0, d, 0.0f, 1.0f);
            grain.applyGainRamp (c, length - d, d, 1.0f, 0.0f);
        }
    }
}

void StutterProcessor::record (const juce::AudioBuffer<float>& chunk)
{
    const int n = chunk.getNumSamples();
    const int channels = juce::jmin (2, chunk.getNumChannels());
    auto bar = barView();

    for (int done = 0; done < n;)
    {
        // Each run stops at the bar's end: from position 95900 in a bar of 96000, a chunk of 512
        // is written as 100 samples and then 412 from 0.
        const int length = juce::jmin (n - done, barLength - writePosition);

        for (int c = 0; c < 2; ++c)
        {
            if (c < channels)
                bar.copyFrom (c, writePosition, chunk, c, done, length);
            else
                bar.clear (c, writePosition, length);
        }

        // The level summary, column by column of the bar.
        for (int position = writePosition; position < writePosition + length;)
        {
            const auto column = (juce::int64) position * summaryColumns / barLength;
            // Rounds up to the first sample of the next column, so the position moves on in every
            // pass. With a bar of 10 and 4 columns, position 4 lies in column 1, whose end is 5,
            // and position 5 is the first in column 2.
            const int columnEnd = (int) juce::jmin ((juce::int64) writePosition + length,
                                                    ((column + 1) * barLength + summaryColumns - 1) / summaryColumns);

            if ((int) column != recordColumn)
            {
                // Must run before recordColumn changes, because the sums are stored under the old
                // column. A column that spans several chunks keeps adding up until then.
                publishColumn (true);
                recordColumn = (int) column;
            }

            for (int c = 0; c < 2; ++c)
            {
                const float* data = bar.getReadPointer (c);
                double sum = 0.0;

                for (int i = position; i < columnEnd; ++i)
                    sum += (double) (data[i] * data[i]);

                columnSums[c] += sum;
            }

            columnCount += columnEnd - position;
            position = columnEnd;
        }

        writePosition += length;
        done += length;

        if (writePosition >= barLength)
            writePosition = 0;
    }

    // Publishes the unfinished column without clearing its sums, so readers get its level so far.
    publishColumn (false);
}

void StutterProcessor::publishColumn (bool finished) noexcept
{
    // Stores a mean, so a column filled only in part is comparable with a full one. After a clear
    // recordColumn is -1 and nothing is stored.
    if (recordColumn >= 0 && columnCount > 0)
        for (int c = 0; c < 2; ++c)
            meanSquares[c][(size_t) recordColumn].store ((float) (columnSums[c] / columnCount), std::memory_order_relaxed);

    if (finished)
    {
        columnSums[0] = columnSums[1] = 0.0;
        columnCount = 0;
    }
}

void StutterProcessor::processChunk (juce::AudioBuffer<float>& chunk)
{
    const int n = chunk.getNumSamples();
    const float ratioTarget = getPitchRatioTarget();
    pitchRatio.setTargetValue (ratioTarget);

    // Catches every cause of a new length in one place: grain size, pitch, tempo, and the first
    // grain after a clear.
    if (grainLengthWanted (ratioTarget) != grainLength)
        rebuildGrain (true);

    // Measured and recorded before the input gain is applied; otherwise a gated input would be
    // recorded as silence and later grains would be empty.
    const float inputLevel = levelOf (chunk);
    record (chunk);
    applyRamp (dryGain, chunk);

    if (isOn() && grainLength > 0)
    {
        // Reading starts at a whole sample, and the fraction goes to the resampler as its offset,
        // so playback stays continuous between chunks.
        const double f = grainPlayPosition - std::floor (grainPlayPosition);
        double s = 0.0;
        speeds.clearQuick();

        for (int i = 0; i < n; ++i)
        {
            const float speed = pitchRatio.getNextValue();
            speeds.add (speed);
            s += (double) speed;
        }

        // With 512 samples at speed 1.5 and a fraction of 0.25, s is 768 and 770 samples are
        // needed: 768.25 rounded up, plus one spare.
        const int needed = (int) std::ceil (f + s) + 1;
        // Reuses the storage reserved at preparation, which holds four samples per output sample
        // and a margin, so nothing is allocated during a block.
        grainSource.setSize (2, needed, false, false, true);
        grainSource.clear();

        const int readStart = (int) grainPlayPosition;
        auto grain = grainView();

        // With no move, or while the pass does not end here, the grain is read as a ring: position
        // 11900 plus 512 in a grain of 12001 wraps to 411.
        if (AudioNode::realValueOf (*params[grainMoveIndex]) == 0.0f || grainPlayPosition + s < (double) grainLength)
        {
            CopyFromCircularBuffer (&grainSource, &grain, readStart, 1.0f, 1.0f);
            grainPlayPosition = std::fmod (grainPlayPosition + s, (double) grainLength);
        }
        else
        {
            // The pass ends in this chunk: the rest of the grain, then the next grain, Move grain
            // lengths on.
            const int k = juce::jlimit (0, needed, (int) ((double) grainLength - grainPlayPosition));

            // Takes the k whole samples left of the old grain. At position 11900 of 12001 with s =
            // 512, k is 101, the new grain supplies the other 412 of the 513 needed, and play goes
            // on at 411.
            for (int c = 0; c < 2; ++c)
                grainSource.copyFrom (c, 0, grain, c, readStart, k);

            // Start 90000 plus one grain of 12000 wraps to 6000 in a bar of 96000, and a move back
            // from 6000 wraps to 90000. Outside beat mode the start stays, and the grain is copied
            // again from the latest recording.
            if (isBeatMode (grainMoveIndex))
            {
                const double moved = std::fmod ((double) grainStart + (double) AudioNode::realValueOf (*params[grainMoveIndex]) * getRelGrainLength(),
                                                (double) barLength);
                grainStart = juce::jlimit (0, barLength - 1, (int) (moved < 0.0 ? moved + barLength : moved));
            }

            // Set to 0 before the rebuild so that the old grain, which has just played to its end,
            // is not handed to the fader.
            grainPlayPosition = 0.0;
            rebuildGrain (true);

            // Made after the rebuild, because a view keeps the length it was created with.
            auto next = grainView();

            if (needed > k && grainLength > 0)
            {
                juce::AudioBuffer<float> rest (grainSource.getArrayOfWritePointers(), 2, k, needed - k);
                CopyFromCircularBuffer (&rest, &next, 0, 1.0f, 1.0f);
            }

            // The read goes on in the new grain from where the old one's samples ran out.
            grainPlayPosition = grainLength > 0 ? std::fmod (juce::jmax (0.0, f + s - (double) k), (double) grainLength) : 0.0;
        }

        juce::AudioBuffer<float> out (grainOutput.getArrayOfWritePointers(), 2, n);
        out.clear();
        resampler.resample_Using_Freq_Array (&grainSource, out, speeds, (float) f);

        for (int c = 0; c < juce::jmin (2, chunk.getNumChannels()); ++c)
        {
            if (gate.load())
                chunk.copyFrom (c, 0, out, c, 0, n);
            else
                chunk.addFrom (c, 0, out, c, 0, n);
        }
    }

    // Runs even when the effect is off or has no grain, so fades already handed over can finish.
    fader.processFades (chunk);

    if (dynamics.load())
    {
        // A silent output keeps the previous target and avoids a division by zero. Input 0.2
        // against output 0.05 gives a gain of 4; against 0.005 it would be 40 and is held at 16.
        if (const float outputLevel = levelOf (chunk); outputLevel > 0.0f)
            levelGain.setTargetValue (juce::jmin (mostLevelGain, inputLevel / outputLevel));
    }
    else
    {
        levelGain.setTargetValue (1.0f);
    }

    applyRamp (levelGain, chunk);
}
