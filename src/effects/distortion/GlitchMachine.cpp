/*
 * Records the input into a ring of two bars and, on steps picked by chance, plays short slices of
 * it again over the dry signal. Each block is cut into chunks; a chunk is recorded first, then the
 * write position gives the step, and a new step either starts a glitch or releases the envelope.
 * The slice is read at a variable speed into wetBuffer, crossfaded at its jumps, filtered, shaped
 * by the envelope and added to the input. The playing state belongs to processing; publish copies
 * it to atomics for other readers. Bar length, recordingLength and all positions are in samples
 * and must change together.
 */
#include "effects/distortion/GlitchMachine.h"

#include "effects/distortion/GlitchMachineUI.h"
#include "effects/distortion/Stutter.h"
#include "core/MySharedData.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    /** A parameter made on 0..1 and then given its range and units. */
    MidiParam* makeParameter (const char* name, float lo, float hi, const char* units, float initial)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setRange (lo, hi);
        p->setUnits (units);

        // Written only when the new range has left the parameter at some other value.
        if (AudioNode::realValueOf (*p) != initial)
            p->setParamValue (initial);

        return p;
    }

    /** The host's reset value, written as the normalised position of the active mode. */
    void setNormalisedDefault (MidiParam& p, float normalised)
    {
        // The mode is the one active at this moment, so callers choose mode and range first.
        if (p.param != nullptr)
            p.param->getActiveProps().defaultValue = normalised;
    }

    /** A slice of this many recorded samples; never the whole recording, which would leave a
        slice without length. */
    int limitedSlice (double samples, int recordingLength) noexcept
    {
        // With a recording of 192000 samples, a slice of one 96000-sample bar at speed 2 would be
        // 192000 long, and its end would wrap round onto its start; the limit makes it 191999. A
        // recording length of zero gives a slice of 0.
        return (int) juce::jlimit (0.0, (double) juce::jmax (0, recordingLength - 1), samples);
    }
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    chance.setSeedRandomly();

    for (auto& m : meanSquares)
        m.store (0.0f, std::memory_order_relaxed);

    pluginType = glitchMachineType;
    filter.loadsDefaultPreset = false;
    filter.metersBlocks = false;

    if (AudioNode::realValueOf (filter.enabledParam) != 1.0f)
        filter.enabledParam.setParamValue (1.0f);

    // Set up before createParameters, which wraps the filter's own parameters.
    filter.createFilter (4, 0);

    // The effect is all wet and dry of its own: its base "Mix" stays full.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    createParameters();
    playPosition = 0.0;
    initParams();
}

GlitchProcessor::~GlitchProcessor()
{
    // Stops the worker while the filter, the sequencer and the other members are still alive; they
    // go before the base class's destructor runs.
    stopLoadSaveWorker();
}

// The order of the addParam calls is the parameter index used everywhere else, as in
// params[lengthIndex], so it must match ParameterIndex. A parameter put in the middle moves all
// those after it.
void GlitchProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));

    // Shown names are set here once: hosts keep the names they were first given.
    for (const auto& [name, shown] : { std::pair { "Dry", "Thru" }, { "Wet", "Wet" } })
    {
        auto* gain = addParam (makeParameter (name, -80.0f, 0.0f, "dB", 0.0f));
        // The skew gives the upper decibels most of the travel: halfway is -80 + 80 x 0.5^(1/3),
        // about -16.5 dB. Both ranges get it, so that the full and the current one map alike.
        gain->param->unQProps.fullRange.skew = 3.0f;
        gain->param->unQProps.currentRange.skew = 3.0f;
        setNormalisedDefault (*gain, 1.0f);
        gain->setName (shown);
    }

    auto* length = addParam (new MidiParam ("Length", { 0.0f, 1.0f }));
    length->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 1.0f, 0.0f, 0.41381f }, 0);
    length->param->setBeatQuant (BeatQuantizations::Straight);
    length->setRange (1.0f / 64.0f, 1.0f);
    length->setUnits ("meas");
    length->displayStyle = "1/";
    length->setParamValue (0.5f);
    setNormalisedDefault (*length, 0.5f);

    auto* repeats = addParam (makeParameter ("Repeats", 1.0f, 16.0f, "", 8.0f));
    repeats->param->integerOnly = true;
    setNormalisedDefault (*repeats, 0.5f);

    setNormalisedDefault (*addParam (makeParameter ("Decay", 0.0f, 3.0f, "dB", 0.2f)), 0.5f);

    // Its own identifier: the processor's strip saves a "Pan" of its own in the same state.
    auto* pan = addParam (new MidiParam ("Wet Pan", wetNode.pan));
    const auto panRange = pan->param->getActiveProps().currentRange;
    pan->setRange (panRange.start, panRange.end);

    for (const char* name : { "Reverse Chance", "Pitch Chance" })
        setNormalisedDefault (*addParam (makeParameter (name, 0.0f, 100.0f, "%", 0.0f)), 0.5f);

    auto* shift = addParam (makeParameter ("Pitch Shift", -12.0f, 12.0f, "semis", 0.0f));
    shift->setQProps (ParameterValueObject::pitch, { -12.0f, 12.0f }, 0);
    shift->param->setPitchQuant (MusicalScales::Semitones);
    shift->setParamValue (0.0f);
    setNormalisedDefault (*shift, 0.5f);

    setNormalisedDefault (*addParam (makeParameter ("Pitch Ramp", 0.0f, 100.0f, "%", 50.0f)), 0.0f);

    // The filter's parameters take consecutive indices in their own order, so a parameter added to
    // the filter also shifts the four ADSR indices behind them.
    for (auto* p : filter.params)
    {
        const auto shown = "Filter " + p->getName (0);
        addParam (new MidiParam (shown, *p))->setName (shown);
    }

    params[filterLfoFreqIndex]->setName ("Filter LFO F");

    const std::pair<const char*, MidiParam*> envelopeParams[] = {
        { "ADSR Attack", &envelope.attack }, { "ADSR Decay", &envelope.decay },
        { "ADSR Sustain", &envelope.sustain }, { "ADSR Release", &envelope.release },
    };
    // Normalised positions, not milliseconds or levels: attack at the bottom of its range, decay
    // in the middle, sustain and release at the top.
    const float envelopeDefaults[] = { 0.0f, 0.5f, 1.0f, 1.0f };

    for (size_t k = 0; k < 4; ++k)
        setNormalisedDefault (*addParam (new MidiParam (envelopeParams[k].first, *envelopeParams[k].second)),
                              envelopeDefaults[k]);

    // Checks the number only; two parameters in swapped order would pass.
    jassert (params.size() == numParameters);
}

const juce::String GlitchProcessor::getName() const    { return "Glitch Machine"; }
bool GlitchProcessor::hasEditor() const                 { return true; }
void GlitchProcessor::releaseResources()                {}
void GlitchProcessor::valueChanged (juce::Value&)       {}

juce::Component* GlitchProcessor::createNativeUI()
{
    return new GlitchMachineUI (this);
}

void GlitchProcessor::reset()
{
    InternalPlugin::reset();
    // Only a flag is raised here: the recording, filter and envelope are in use by processing,
    // which clears them itself at the start of its next block.
    pendingReset = true;
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    if (getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);

    // Passed on even when this processor already has the same play head, so the filter cannot be
    // left with an older one.
    filter.setPlayHead (newPlayHead);   // and on to its LFO and analyser
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const int length = getRecordingLength();

    // Written as a negated comparison so that a rate that is not a number is turned away along
    // with zero.
    if (! (preparedRate > 0.0) || ! (sharedData->deviceSetup.sampleRate.load() > 0.0) || length <= 0)
        return 0.0;

    // The slice may wrap round the end of the recording: from 180000 to 12000 in 192000 samples
    // the difference is -168000, which becomes 24000. Eight repeats of that at 48000 Hz give a
    // tail of 4 seconds.
    const int slice = ((getSliceEnd() - getSliceStart()) % length + length) % length;
    return (double) slice * (double) valueOf (repeatsIndex) / preparedRate;
}

void GlitchProcessor::saveScene (juce::ValueTree tree)
{
    filter.saveToTree (tree);
    sequencer.saveScene (tree);
}

void GlitchProcessor::loadScene (juce::ValueTree tree)
{
    filter.loadFromTree (tree);
    sequencer.loadScene (tree);

    // The fixed definitions, whatever the scene restored.
    auto* repeats = params[repeatsIndex];
    repeats->param->integerOnly = true;
    repeats->setRange (1.0f, 16.0f);

    auto* shift = params[pitchShiftIndex];
    shift->setRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setQProps (ParameterValueObject::pitch, { -12.0f, 12.0f }, 0);
    shift->param->setPitchQuant (MusicalScales::Semitones);

    auto* length = params[lengthIndex];
    length->param->setBeatQuant (BeatQuantizations::Straight);
    length->param->beatProps.fullRange.skew = 0.41381f;
    length->param->beatProps.currentRange.skew = 0.41381f;
    length->setRange (1.0f / 64.0f, 1.0f);
    length->setUnits ("meas");
    length->displayStyle = "1/";
    setNormalisedDefault (*length, 0.5f);

    // Sent after the definitions are back in place, so listeners do not read the restored ranges
    // in between.
    sendChangeMessage();
}

//==============================================================================
float GlitchProcessor::repeatGainFor (int count, float decayDb) noexcept
{
    if (count < 1)
        return 1.0f;

    // The loss adds up in decibels: 8 repeats at 0.2 dB make -1.6 dB, a gain of about 0.83. At
    // -100 dB and below the gain is exactly zero.
    const float x = (float) count * -decayDb;
    return x > -100.0f ? std::pow (10.0f, x / 20.0f) : 0.0f;
}

float GlitchProcessor::normalisedValueOf (int index) const noexcept
{
    const auto* p = params[index];
    // Maps the real value through the parameter's range, so a chance of 25 % comes out as 0.25,
    // ready to compare with a draw from 0 to 1.
    return p->param != nullptr ? p->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*p)) : 0.0f;
}

// Gives the RMS level of a stretch of the recording from the column summary, without touching the
// samples. The columns hold mean squares, so they are averaged first and the root is taken last. A
// column the stretch covers only in part counts in full.
float GlitchProcessor::getLevelOver (int start, int end) const noexcept
{
    const int length = getRecordingLength();

    if (length <= 0 || end <= start)
        return 0.0f;

    start = juce::jlimit (0, length - 1, start);
    // The end is exclusive and kept at least one past the start, so at least one column is summed
    // and the division below is never by zero.
    end = juce::jlimit (start + 1, length, end);

    const int first = (int) ((juce::int64) start * summaryColumns / length);
    const int last = (int) ((juce::int64) (end - 1) * summaryColumns / length);
    double sum = 0.0;

    for (int k = first; k <= last; ++k)
        sum += (double) meanSquares[(size_t) k].load (std::memory_order_relaxed);

    return (float) std::sqrt (sum / (double) (last - first + 1));
}

//==============================================================================
void GlitchProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    preparedRate = sampleRate;
    // The longest stretch wetBuffer can hold; processBlock_internal splits longer blocks by it.
    maxChunk = juce::jmax (1, maxBlockSize);

    if (wetBuffer.getNumSamples() != maxChunk)
        wetBuffer.setSize (2, maxChunk);

    wetBuffer.clear();
    wetNode.prepare (maxChunk, 2);
    filter.prepareToPlay (sampleRate, maxChunk);
    fader.prepare (sampleRate);
    envelope.setSampleRate ((int) sampleRate);

    // Two bars of the current transport, with room for the bar to double (a tempo halved).
    barSamples = StutterProcessor::barLengthFor (sharedData->playHead.getPositionInfo(), sharedData->deviceSetup.sampleRate.load());
    recordingLength = 2 * barSamples;
    // For a bar of 96000 samples the recording is 192000 and the store 384000, so a bar of up to
    // 192000 samples fits without a new allocation.
    barStore.allocate (2 * recordingLength);

    writePosition = sliceStart = sliceEnd = repeatCount = lastStep = 0;
    playPosition = 0.0;
    speed = targetSpeed = repeatGain = 1.0f;
    sequencer.resetCurrentStep();
    pendingReset = false;
    clearRecording();
    publish();
}

void GlitchProcessor::clearRecording()
{
    barStore.get().clear();

    for (auto& m : meanSquares)
        m.store (0.0f, std::memory_order_relaxed);

    // No column is open, so record stores no mean until it has gathered samples for one.
    recordColumn = -1;
    columnSum = 0.0;
    columnCount = 0;
    // Both callers that change the bar length set barSamples before clearing, so this publishes
    // the new length.
    publishedBarSamples.store (barSamples, std::memory_order_relaxed);
}

void GlitchProcessor::followBarLength()
{
    const int a = StutterProcessor::barLengthFor (sharedData->playHead.getPositionInfo(), sharedData->deviceSetup.sampleRate.load());
    const auto& store = barStore.forBlock (2 * a);

    // A longer bar waits for its larger buffer, which the message thread builds.
    if (a == barSamples || store.getNumSamples() < 2 * a)
        return;

    barSamples = a;
    recordingLength = 2 * a;
    // Brings the write position back inside a shorter ring: when the bar goes from 96000 to 48000
    // samples, position 150000 becomes 54000 in a recording of 96000.
    writePosition %= recordingLength;

    // The old recording is gone, and with it the glitch that played from it.
    sequencer.resetCurrentStep();
    sliceStart = sliceEnd = repeatCount = 0;
    playPosition = 0.0;
    clearRecording();
}

void GlitchProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n <= 0 || buffer.getNumChannels() <= 0 || ! (preparedRate > 0.0))
        return;

    // Reads and clears the flag in one step, so a reset asked for after this point is kept for the
    // next block.
    if (pendingReset.exchange (false))
    {
        clearRecording();
        fader.prepare (preparedRate);   // same rate, same store: only clears it
        filter.reset();
        sequencer.resetCurrentStep();
        envelope.level.store (0.0f);
        envelope.phase = ADSR_Generator::Idle;
        envelope.noteActive = false;
        writePosition = sliceStart = sliceEnd = repeatCount = 0;
        playPosition = 0.0;
    }

    followBarLength();

    // A block of 1200 samples with a maxChunk of 512 runs as 512, 512 and 176. Each chunk is a
    // view into the caller's buffer and takes its own step decision.
    for (int start = 0; start < n; start += maxChunk)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin (maxChunk, n - start));
        processChunk (chunk);
    }

    publish();
}

// Called once the playing state has settled, at the end of a block or of preparing. Each value is
// stored on its own, so a reader may see some from this block beside others from the last; they
// suit display and estimates, not exact work.
void GlitchProcessor::publish() noexcept
{
    publishedWrite.store (writePosition, std::memory_order_relaxed);
    publishedSliceStart.store (sliceStart, std::memory_order_relaxed);
    publishedSliceEnd.store (sliceEnd, std::memory_order_relaxed);
    publishedPlay.store ((float) playPosition, std::memory_order_relaxed);
    publishedSpeed.store (speed, std::memory_order_relaxed);
    publishedRepeats.store (repeatCount, std::memory_order_relaxed);
    publishedRepeatGain.store (repeatGain, std::memory_order_relaxed);
}

void GlitchProcessor::record (const juce::AudioBuffer<float>& chunk)
{
    if (! sharedData->playHead.getPositionInfo().getIsPlaying())
    {
        // While stopped nothing is recorded, and the next start records from the beginning of the
        // ring. Steps therefore count from the start of playing, not from the transport's
        // position. The old audio stays until it is overwritten.
        writePosition = 0;
        return;
    }

    const int n = chunk.getNumSamples();
    const int channels = juce::jmin (2, chunk.getNumChannels());
    auto& bar = barStore.get();

    for (int done = 0; done < n;)
    {
        // Cut at the ring's end: 512 samples at position 191800 of 192000 go in as 200 and then
        // 312.
        const int length = juce::jmin (n - done, recordingLength - writePosition);

        // A mono input is recorded on both sides.
        for (int c = 0; c < 2; ++c)
            bar.copyFrom (c, writePosition, chunk, juce::jmin (c, channels - 1), done, length);

        // The level summary, column by column of the recording.
        const float* data = bar.getReadPointer (0);

        // Only the left side is measured. The sum and count are members, so a column that spans
        // several chunks goes on filling.
        for (int position = writePosition; position < writePosition + length; ++position)
        {
            // Widened to 64 bits because position times column count can outgrow an int.
            const int column = (int) ((juce::int64) position * summaryColumns / recordingLength);

            if (column != recordColumn)
            {
                if (recordColumn >= 0 && columnCount > 0)
                    meanSquares[(size_t) recordColumn].store ((float) (columnSum / columnCount), std::memory_order_relaxed);

                recordColumn = column;
                columnSum = 0.0;
                columnCount = 0;
            }

            columnSum += (double) data[position] * (double) data[position];
            ++columnCount;
        }

        writePosition = (writePosition + length) % recordingLength;
        done += length;
    }

    // The column still being filled is stored too, so the summary keeps up with the recording; its
    // mean is replaced as more samples arrive.
    if (recordColumn >= 0 && columnCount > 0)
        meanSquares[(size_t) recordColumn].store ((float) (columnSum / columnCount), std::memory_order_relaxed);
}

int GlitchProcessor::sliceSamples (float speedValue) const noexcept
{
    const double measures = (double) valueOf (lengthIndex);
    // The slice grows with the speed so that a repeat keeps its duration. With a bar of 96000, a
    // length of 1/16 is 6000 samples; at speed 2 it becomes 12000, read in the time of 6000. The
    // sign of the speed, its direction, does not matter here.
    return limitedSlice (std::floor (std::abs ((double) speedValue) * std::floor (measures * barSamples)), recordingLength);
}

void GlitchProcessor::startGlitch (int step)
{
    auto& bar = barStore.get();
    juce::AudioBuffer<float> recording (bar.getArrayOfWritePointers(), 2, recordingLength);

    // The glitch before (or where the last one stopped) fades out under the new one.
    fader.addFade (playPosition, recording, repeatGain, speed, 0);

    envelope.phaseStartLevel = envelope.level.load();
    envelope.phase = ADSR_Generator::Attack;
    envelope.noteActive = true;
    envelope.level.store (0.0f);
    envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();

    // A chance fires when it exceeds its draw, as the steps do: 0 % never, 100 % always.
    speed = targetSpeed = normalisedValueOf (reverseChanceIndex) > chance.nextFloat() ? -1.0f : 1.0f;

    // Drawn second and so overrides a reverse: the power is always positive, and the glitch plays
    // forwards. A shift of 12 semitones gives speed 2, one of -12 gives 0.5.
    if (normalisedValueOf (pitchChanceIndex) > chance.nextFloat())
        speed = targetSpeed = (float) std::pow (2.0, (double) valueOf (pitchShiftIndex) / 12.0);

    // A step is a sixteenth of a bar: step 4 of a 96000-sample bar starts at 24000. The start lies
    // in the first bar of the ring, while the end may wrap.
    sliceStart = (int) ((double) step * barSamples * 0.0625);
    sliceEnd = (sliceStart + sliceSamples (speed)) % recordingLength;

    // A slice over the place being recorded now plays the same place of the bar before.
    const int w = writePosition;
    // The first case is a slice in one piece, the second one that wraps round the ring's end. The
    // edges do not count as inside, and an empty slice contains nothing.
    const bool inside = sliceStart < sliceEnd ? (sliceStart < w && w < sliceEnd)
                                              : (sliceEnd < sliceStart && (w > sliceStart || w < sliceEnd));

    if (inside)
    {
        // In a ring of two bars, one bar forward is the same place as one bar back. With the write
        // position at 30000, a slice from 24000 to 36000 moves to 120000 to 132000.
        sliceStart = (sliceStart + barSamples) % recordingLength;
        sliceEnd = (sliceEnd + barSamples) % recordingLength;
    }

    repeatCount = 0;
    playPosition = speed > 0.0f ? sliceStart : sliceEnd;
}

// Tells whether the last move of v reached the slice's far edge, going either way. The test is a
// window one move wide, not a plain comparison, because a slice may wrap: one from 180000 to 12000
// starts above its own end and would otherwise finish at once. With an end of 12000 and v = 2,
// positions 12000 to 12002 count as crossed.
bool GlitchProcessor::crossesSliceBoundary (double p, double v) const noexcept
{
    const double length = (double) recordingLength;

    // The position is tested where it stands and, past either end of the recording, where it
    // wraps to, so a slice ending at the recording's end is never missed.
    const auto crossed = [this, v] (double q)
    {
        return v >= 0.0 ? (sliceEnd <= q && q <= sliceEnd + v)
                        : (sliceStart + v <= q && q < sliceStart);
    };

    return crossed (p) || (p >= length && crossed (p - length)) || (p < 0.0 && crossed (p + length));
}

void GlitchProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    // Samples the loop below skips stay silent, so the view must start from zero.
    wet.clear();

    record (buffer);

    // The step of the block, taken from where the recording stands at its end.
    const int stepLength = juce::jmax (1, (int) (barSamples * 0.0625));
    const int step = (writePosition / stepLength) % ProbabilitySequencer::numSteps;

    if (step != lastStep)
    {
        lastStep = step;

        if (sequencer.rollStep (step))
        {
            startGlitch (step);
        }
        else
        {
            // The sound is not cut here: the envelope is put in Release, with its present level as
            // the starting point.
            envelope.phase = ADSR_Generator::Release;
            envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
            envelope.phaseStartLevel = envelope.level.load();
        }
    }

    auto& bar = barStore.get();
    juce::AudioBuffer<float> recording (bar.getArrayOfWritePointers(), 2, recordingLength);
    const float* left = bar.getReadPointer (0);
    const float* right = bar.getReadPointer (1);
    float* wetLeft = wet.getWritePointer (0);
    float* wetRight = wet.getWritePointer (1);

    const double s = speed;
    // The pitch ramp pulls towards normal speed in the glitch's own direction: 1 forwards, -1 in
    // reverse.
    const double d = targetSpeed < 0.0f ? -1.0 : 1.0;
    const double r = normalisedValueOf (pitchRampIndex);
    const float decay = valueOf (decayIndex);
    const int repeats = juce::jmax (1, (int) valueOf (repeatsIndex));
    const double length = (double) recordingLength;
    float nextSpeed = speed;

    for (int i = 0; i < n; ++i)
    {
        // No glitch is playing. The sample stays silent, but fades already under way are still
        // added after the loop.
        if (sequencer.getCurrentStep() < 0)
            continue;

        // Taken before the count can rise below, so the fade at a boundary gets the gain of the
        // repeat that is ending.
        repeatGain = repeatGainFor (repeatCount, decay);
        // Across one chunk the speed closes up to 2 % of its distance to d, scaled by the ramp:
        // from 2 towards 1 at 50 % it ends the chunk near 1.99. The limit bounds the move for each
        // sample to four positions.
        const double v = juce::jlimit (-4.0, 4.0, s + ((double) i * (d - s) * (r * 0.02)) / (double) n);
        playPosition += v;
        nextSpeed = (float) v;

        if (crossesSliceBoundary (playPosition, v))
        {
            ++repeatCount;
            const double repeatSpeed = s + (d - s) * r;
            nextSpeed = (float) repeatSpeed;
            // sliceStart stays where it is; only the end is set anew, to the length sliceSamples
            // gives for this speed.
            sliceEnd = (sliceStart + recordingLength + sliceSamples (nextSpeed)) % recordingLength;

            // The position has not been wrapped yet at this point, so the fade is given its place
            // inside the recording.
            const double from = playPosition >= length ? playPosition - length : (playPosition < 0.0 ? playPosition + length : playPosition);
            fader.addFade (from, recording, repeatGain, (float) s, i);
            playPosition = targetSpeed > 0.0f ? sliceStart : sliceEnd;

            // The count starts at 0, so a setting of 8 gives eight passes with gains for counts 0
            // to 7. After the last one the step is reset, and the fade just added carries the
            // ending.
            if (repeatCount >= repeats)
            {
                sequencer.resetCurrentStep();
                continue;
            }
        }

        if (playPosition >= length)
            playPosition -= length;
        else if (playPosition < 0.0)
            playPosition += length;

        // Reads between samples by linear interpolation: position 10.25 takes three quarters of
        // sample 10 and one quarter of sample 11. The last sample of the recording has no
        // neighbour and stands in for it.
        const int k = juce::jlimit (0, recordingLength - 1, (int) playPosition);
        const float f = (float) (playPosition - (double) k);
        const int next = k + 1 < recordingLength ? k + 1 : k;

        wetLeft[i] = (left[k] + f * (left[next] - left[k])) * repeatGain;
        wetRight[i] = (right[k] + f * (right[next] - right[k])) * repeatGain;
    }

    speed = nextSpeed;
    fader.processFades (wet);

    filterMidi.clear();
    // Runs on every chunk, glitch or not, so the filter's ringing dies away by itself instead of
    // stopping with the slice.
    filter.processBlock (wet, filterMidi);

    applyDryAndWet (buffer, n);
}

// Scales the input in place, then shapes the wet signal and adds it on top. The input was recorded
// before this, so the dry level does not change what the glitches play.
void GlitchProcessor::applyDryAndWet (juce::AudioBuffer<float>& buffer, int n)
{
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);

    const float dry = AudioNode::gainFromDecibels (valueOf (dryIndex));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, 0, n, previousDryGain, dry);

    previousDryGain = dry;

    // The dry meter: a rise at once, a fall over about 250 ms of the processor's own rate.
    const float share = juce::jlimit (0.0f, 1.0f, (float) ((double) n / (preparedRate * 0.25)));

    for (int c = 0; c < 2; ++c)
    {
        const int channel = juce::jmin (c, buffer.getNumChannels() - 1);
        const float rms = buffer.hasBeenCleared() ? 0.0f : buffer.getRMSLevel (channel, 0, n);
        const float level = dryLevels[c].load (std::memory_order_relaxed);
        // For 480 samples at 48000 Hz the share is 0.04: after a level of 1, silence reads 0.96. A
        // louder block makes both terms its own RMS, hence the immediate rise.
        dryLevels[c].store (juce::jmax (rms, level) * (1.0f - share) + share * rms, std::memory_order_relaxed);
    }

    const float wetTarget = AudioNode::gainFromDecibels (valueOf (wetIndex));

    for (int c = 0; c < 2; ++c)
        wet.applyGainRamp (c, 0, n, previousWetGain, wetTarget);

    previousWetGain = wetTarget;

    envelope.applyToBlock (wet);
    wetNode.calculateCurrentVolume();
    wetNode.applyCurrentVolumeTo (wet);
    // Measured after the wet gain, envelope and strip, so the meter shows the wet signal as it is
    // added below.
    wetNode.calculateOutputLevelsFrom (&wet);

    // A mono buffer receives the left wet side only; channels past the second carry just the dry
    // signal.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, wet, c, 0, n);
}
