// The product processor: its creation entry, construction and teardown, preparation and the block
// (loop ring, analysis feed, pattern and analysis notes, decks, crossfade, EQs, effect slots, mix).

#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "core/HeadlessDisplay.h"
#include "core/ScopedMessageManagerLock.h"
#include "dsp/RingRuns.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "ui/DisplayWindow.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    /** The exponent of the crossfade law (a 32-bit float, as the law was tuned with). */
    constexpr float crossfadeExponent = 0.0439433f;

    /** Seconds of loop the ring and the analysis recording have room for from the prepare on: a
        bar of 4/4 down to 20 BPM. A longer loop has the worker make a larger room, which the block
        takes over; until then the analysis pauses. */
    constexpr double loopRoomSeconds = 12.0;

    /** How long (ms) an offline block waits at most for the worker to analyse what it recorded. */
    constexpr int offlineWaitMs = 2000;
    /** How long a new loop length must stay before the analysis restarts on it: a tempo ramp
        restarts it once, when it ends, not on every block of the ramp. */
    constexpr double loopSettleSeconds = 0.1;

    /** What a musician is told when the loop outgrows the analysis's room. */
    constexpr const char* longLoopNotice = "The loop is longer than 12 seconds: the beat analysis pauses while room for it is made";

    /** The block's own MIDI: room for this many bytes is reserved once. */
    constexpr int blockMidiBytes = 8192;

    /** The gain of one layer whose share of the crossfade is y (0..1). */
    float layerGain (float y) noexcept
    {
        const float d = juce::jlimit (-100.0f, 0.0f, 100.0f * std::pow (juce::jlimit (0.0f, 1.0f, y), crossfadeExponent) - 100.0f + 6.0f);
        const float g = d > -100.0f ? std::pow (10.0f, d / 20.0f) : 0.0f;
        return juce::jlimit (0.0f, 1.0f, g);
    }

    /** Copies n samples of src (from srcStart) into dst at dstStart, continuing at the start of dst
        when the write passes its length (the ring's logical length). */
    void writeIntoRing (juce::AudioBuffer<float>& ring, int ringLength, int at,
                        const juce::AudioBuffer<float>& src, int n)
    {
        const int channels = juce::jmin (ring.getNumChannels(), src.getNumChannels());

        if (n <= 0 || channels <= 0)
            return;

        RingRuns::forEach (at, n, ringLength, [&] (int to, int offset, int count)
        {
            for (int c = 0; c < channels; ++c)
                ring.copyFrom (c, to, src, c, offset, count);
        });
    }

    void readFromRing (const juce::AudioBuffer<float>& ring, int ringLength, int at,
                       juce::AudioBuffer<float>& dst, int n)
    {
        const int channels = juce::jmin (ring.getNumChannels(), dst.getNumChannels());

        if (n <= 0 || channels <= 0)
            return;

        RingRuns::forEach (at, n, ringLength, [&] (int from, int offset, int count)
        {
            for (int c = 0; c < channels; ++c)
                dst.copyFrom (c, offset, ring, c, from, count);
        });
    }

    /** A view of the first n samples of a strip's working buffer (the block is never longer than
        the strips were prepared for). */
    juce::AudioBuffer<float> viewOf (AudioNode& node, int n)
    {
        jassert (n <= node.audioBuffer.getNumSamples());
        return juce::AudioBuffer<float> (node.audioBuffer.getArrayOfWritePointers(), 2, juce::jmin (n, node.audioBuffer.getNumSamples()));
    }
} // namespace

//==============================================================================
namespace
{
    // As the plug-in's library loads, before a wrapper starts JUCE's message thread (which
    // connects to the display as it starts): a host without a display opens none.
    [[maybe_unused]] const bool displayPrepared = HeadlessDisplay::prepare();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The Linux wrappers build the processor on the host's thread while the plug-in's own message
    // thread already delivers change messages: the decks, parameters and panels are built with
    // that thread held, so none of their callbacks meets a half-built object.
    const ScopedMessageManagerLock mml;

    auto* processor = new GrooveKilnProc();
    processor->isTopLevel = true;

    if (processor->findEffectsHost() == nullptr)
    {
        processor->setEffectsHost (std::make_unique<EffectsHost>());

        if (auto* host = processor->findEffectsHost())
        {
            host->setName ("FXHost");
            host->displayName = "Effects Host";

            while (host->getNumSlots() < 4)
                if (! host->addEffect())
                    break;
        }
    }

    processor->loadSettingsIfNeeded();
    processor->initParams();
    return processor;
}

//==============================================================================
GrooveKilnProc::GrooveKilnProc()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      spectrumFFT (1024, &getCallbackLock())
{
    pluginType = grooveKilnType;

    // The editor's meters show the Thru and Beats strips; no view shows the EQs' own levels.
    thruEQ.metersBlocks = false;
    beatsEQ.metersBlocks = false;

    while (players.size() < numDecks)
    {
        auto* deck = players.add (new SamplePlayer());
        deck->addChangeListener (this);
    }

    createParameters();

    midiClip.setLoNote (loNote);
    midiClip.setHiNote (loNote + numDecks);
    midiClip.setRecMidi (true);

    for (int k = 0; k < numDecks; ++k)
        if (auto* row = midiClip.getBeatSequence (loNote + k))
            row->setColour (juce::Colours::red);

    spectrumFFT.windowType = 1;
    spectrumFFT.rebuildWindow();

    initParams();
}

GrooveKilnProc::~GrooveKilnProc()
{
    // A state job restores fingerprints and decks: it ends before any of them goes.
    stopLoadSaveWorker();
    allocator.stopThread (GK_Allocator::workerStopMs);

    // The workers are stopped: the rest of the teardown, down to the base's parameters, runs with
    // the message thread held (released by the first base, destroyed last).
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        lock.emplace (nullptr);

    for (int k = players.size(); --k >= 0;)
    {
        std::unique_ptr<SamplePlayer> deck (players.removeAndReturn (k));
        deck->removeChangeListener (this);
    }

    const juce::ScopedLock sl (frames.getLock());

    for (int i = frames.size(); --i >= 0;)
        frames.remove (i);
}

void GrooveKilnProc::createParameters()
{
    addParam (new MidiParam (enabledParam));

    auto* thru = addParam (new MidiParam ("Thru", thruNode.volume));
    thru->setName ("Thruput");
    thru->saveScope = 1;

    auto* beats = addParam (new MidiParam ("Beats", beatsNode.volume));
    beats->setName ("Beats");
    beats->saveScope = 1;

    struct Ranged { const char* name; float lo, hi, initial; };
    const Ranged ranged[] { { "Crossfade", -100.0f, 100.0f, 0.0f },
                            { "Mag Threshold", -36.0f, -12.0f, -36.0f },
                            { "Var Threshold", -48.0f, 0.0f, -12.0f } };

    for (const auto& r : ranged)
    {
        auto* p = addParam (new MidiParam (r.name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (r.lo, r.hi);
        p->setDefaultValue (r.initial);
        p->setParamValue (r.initial);
        p->saveScope = 1;
    }

    const char* thruNames[] { "Thru Lo", "Thru Mid", "Thru Mid Hi", "Thru Hi" };
    const char* beatsNames[] { "Beatsz Lo", "Beats Mid", "Beats Mid Hi", "Beats Hi" };

    for (int band = 0; band < 4; ++band)
        addParam (new MidiParam (thruNames[band], *thruEQ.getBandGainParameter (band)))->saveScope = 0;

    for (int band = 0; band < 4; ++band)
        addParam (new MidiParam (beatsNames[band], *beatsEQ.getBandGainParameter (band)))->saveScope = 0;
}

const juce::String GrooveKilnProc::getName() const     { return "Groove Kiln"; }
void GrooveKilnProc::releaseResources()                  {}
void GrooveKilnProc::loadAudio (juce::File)              {}
juce::Component* GrooveKilnProc::createNativeUI()       { return new GrooveKiln_Editor (this); }

void GrooveKilnProc::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    thruEQ.setPlayHead (newPlayHead);
    beatsEQ.setPlayHead (newPlayHead);

    for (auto* deck : players)
        deck->setPlayHead (newPlayHead);
}

//==============================================================================
int GrooveKilnProc::loopLengthFor (double bpm, int numerator, double sampleRate) noexcept
{
    if (sampleRate <= 0.0 || numerator <= 0)
        return 44100;

    const int beats = juce::jlimit (2, 20, numerator);
    const double beatSeconds = bpm != 0.0 && std::isfinite (bpm) ? 60.0 / bpm : 0.5;
    const double length = std::trunc (beats * beatSeconds * sampleRate);

    // A tempo so low or negative that the loop makes no sense falls back to the default beat.
    if (! (length >= 1.0 && length < 1.0e9))
        return (int) std::trunc (beats * 0.5 * sampleRate);

    return (int) length;
}

std::int64_t GrooveKilnProc::packRegion (int start, int length) noexcept
{
    if (length <= 0)
        return 0;

    return ((std::int64_t) juce::jmax (0, start) << 32) | (std::int64_t) (std::uint32_t) length;
}

bool GrooveKilnProc::regionsOverlap (std::int64_t a, std::int64_t b, int ringLength) noexcept
{
    const auto startOf = [] (std::int64_t r) { return (int) (r >> 32); };
    const auto lengthOf = [] (std::int64_t r) { return (int) (std::uint32_t) (r & 0xffffffff); };

    if (a == 0 || b == 0 || ringLength <= 0)
        return false;

    const int la = lengthOf (a), lb = lengthOf (b);

    if (la >= ringLength || lb >= ringLength)
        return true;

    const int fromA = ((startOf (b) - startOf (a)) % ringLength + ringLength) % ringLength;
    const int fromB = ((startOf (a) - startOf (b)) % ringLength + ringLength) % ringLength;
    return fromA < la || fromB < lb;
}

int GrooveKilnProc::latencyFor (int window, int maximumBlockSize) noexcept
{
    // A hit's note is found once the frame that starts at the hit has all its window; the worker
    // takes it up after the block that brought the frame's end, and the note sounds in the block
    // after that at the latest. So a note is due a window and one block after its hit.
    return juce::jmax (0, window) + juce::jmax (0, maximumBlockSize);
}

std::uint64_t GrooveKilnProc::packSpan (const RecordSpan& span) noexcept
{
    constexpr std::uint64_t positionMask = (1u << 26) - 1;
    return ((std::uint64_t) (span.generation & 0xfff) << 52)
         | (((std::uint64_t) juce::jmax (0, span.end) & positionMask) << 26)
         | ((std::uint64_t) juce::jmax (0, span.recorded) & positionMask);
}

GrooveKilnProc::RecordSpan GrooveKilnProc::unpackSpan (std::uint64_t word) noexcept
{
    constexpr std::uint64_t positionMask = (1u << 26) - 1;
    return { (int) (word >> 52), (int) ((word >> 26) & positionMask), (int) (word & positionMask) };
}

int GrooveKilnProc::firstFrameFrom (int position, float hop, int count) noexcept
{
    if (count <= 0 || ! (hop > 0.0f))
        return 0;

    int i = juce::jlimit (0, count, (int) std::ceil ((float) position / hop));

    while (i > 0 && (int) ((float) (i - 1) * hop) >= position)
        --i;

    while (i < count && (int) ((float) i * hop) < position)
        ++i;

    return i % count;
}

bool GrooveKilnProc::completesFrame (int position, int n, int window, float hop, int count, int length) noexcept
{
    if (n <= 0 || length <= 0 || count <= 0 || window <= 0)
        return false;

    // The first frame that starts where a frame ending in the stretch may start.
    const int from = RingRuns::wrap (position - window + 1, length);
    const int first = firstFrameFrom (from, hop, count);
    return RingRuns::wrap ((int) ((float) first * hop) - from, length) < juce::jmin (n, length);
}

bool GrooveKilnProc::RecordSpan::holds (int start, int length, int ringLength) const noexcept
{
    if (ringLength <= 0 || length > recorded)
        return false;

    const int first = ((end - recorded) % ringLength + ringLength) % ringLength;
    const int from = ((start - first) % ringLength + ringLength) % ringLength;
    return from + length <= recorded;
}

float GrooveKilnProc::phaseOf (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0f;

    const int beats = position.getTimeSignature().hasValue() ? juce::jlimit (2, 20, position.getTimeSignature()->numerator) : 2;
    const double q = position.getPpqPosition().orFallback (0.0);

    if (! std::isfinite (q))
        return 0.0f;

    // Before the timeline's start (a pre-roll) the position is in the bar before it, as anywhere else.
    double x = std::fmod (q, (double) beats) / beats;

    if (x < 0.0)
        x += 1.0;

    if (! (x > 0.0))
        return 0.0f;

    const float p = (float) juce::jmin (x, 1.0);
    return p >= 1.0f ? 0.0f : p;
}

juce::AudioPlayHead::PositionInfo GrooveKilnProc::ownClockPosition (juce::AudioPlayHead::PositionInfo shared,
                                                                    juce::int64 samples, double sampleRate) noexcept
{
    const double bpm = shared.getBpm().orFallback (120.0);
    shared.setIsPlaying (true);
    shared.setTimeInSamples (samples);
    shared.setPpqPosition (sampleRate > 0.0 && bpm > 0.0 && std::isfinite (bpm) ? (double) samples / sampleRate * bpm / 60.0 : 0.0);
    return shared;
}

int GrooveKilnProc::loopLengthOf (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
{
    const auto ts = position.getTimeSignature();
    return loopLengthFor (position.getBpm().orFallback (0.0), ts.hasValue() ? ts->numerator : 0, sampleRate);
}

float GrooveKilnProc::thruGainFor (float x) noexcept     { return layerGain (1.0f - x); }
float GrooveKilnProc::beatsGainFor (float x) noexcept    { return layerGain (x); }

float GrooveKilnProc::parameterValue (int index) const noexcept
{
    if (auto* p = params[index])
        return AudioNode::realValueOf (*p);

    return 0.0f;
}

//==============================================================================
void GrooveKilnProc::prepareToPlay_internal (double sampleRate, int maximumBlockSize)
{
    // Nothing of the analysis may change size under the worker: it waits until the prepare is done.
    allocator.stopThread (GK_Allocator::workerStopMs);

    sharedData->deviceSetup.sampleRate = sampleRate;
    sharedData->deviceSetup.bufferSize = maximumBlockSize;

    // A host re-activates the plug-in with the same settings after it heard of a latency change
    // (as VST3 asks): the block it ran stays the one the latency counts, or the latency told at
    // the re-activation would change again with the next block, and again after each.
    if (sampleRate != preparedRate || juce::jmax (1, maximumBlockSize) != preparedBlockSize)
        latencyBlock = 0;

    preparedRate = sampleRate;
    preparedBlockSize = juce::jmax (1, maximumBlockSize);

    // The host's position when it gives its tempo and time signature (the block frame copies it
    // into the shared transport only once blocks run), else the shared transport. A plug-in wrapper
    // may answer before the first block with a position that holds neither: the loop, the window
    // and the reported latency would then differ from those of the next prepare.
    auto position = sharedData->playHead.getPositionInfo();

    if (auto* ph = getPlayHead())
        if (const auto answer = ph->getPosition(); answer.hasValue() && answer->getBpm().hasValue() && answer->getTimeSignature().hasValue())
            position = *answer;

    const int length = loopLengthOf (position, sampleRate);
    const int room = juce::jmax (length, (int) (loopRoomSeconds * sampleRate));

    loopBuffer.setSize (2, room, false, true, false);
    loopBuffer.clear();
    thruCursor = 0;
    heardWhileStopped = 0;
    hostFeedsAhead = false;
    ownClockSamples = 0;
    spectrumFFT.recordBuffer.setSize (2, room, false, true, false);
    spectrumFFT.recordBuffer.clear();
    spectrumFFT.recordPos = 0;
    recordSpan = packSpan ({ getRecordSpan().generation + 1, 0, 0 });
    loopLength = length;
    loopTooLong = false;
    loopSettled = true;
    settleSamplesLeft = 0;
    roomWanted = 0;
    grownRoomReady = false;
    grownRing = juce::AudioBuffer<float>();
    grownRecord = juce::AudioBuffer<float>();

    for (auto* deck : players)
        deck->prepareToPlay (sampleRate, maximumBlockSize);

    {
        const juce::ScopedLock sl (frames.getLock());
        frames.ensureStorageAllocated (1000);
    }

    overlapFFT.setResolution (2048, true);
    mfccFFT.setResolution (256, true);

    // Fingerprints keep what they learned: the rebuild re-sizes only those of another size.
    correlator.prepare (sampleRate);

    noteQueue.clear();
    lastMidiPosition = 0.0f;
    numOnsetsDetected = 0;
    blockMidi.ensureSize (blockMidiBytes);

    thruEQ.prepareToPlay (sampleRate, maximumBlockSize);
    beatsEQ.prepareToPlay (sampleRate, maximumBlockSize);
    thruNode.prepare (maximumBlockSize, 2);
    beatsNode.prepare (maximumBlockSize, 2);
    chunkMidi.ensureSize (blockMidiBytes);
    chunkOutMidi.ensureSize (blockMidiBytes);

    if (auto* host = findEffectsHost())
        host->prepareChain (sampleRate, maximumBlockSize);

    // Last: the window and its frames, then the worker again. The hop is set first, so that the
    // frames have the spacing's count. They are built here rather than by the worker: a host may
    // start its blocks at once, and the hits of its first bar that came before the frames would
    // be analysed only after their notes were due.
    requestedSpacing = 0.0078125f;
    spectrumFFT.hop = (float) length * requestedSpacing;
    applyWindowSize ((int) ((double) length * 0.015625));
    allocator.buildFramesNow();
    allocator.startThread();
}

void GrooveKilnProc::setFFTSpacing (float spacing)
{
    const juce::ScopedLock sl (getCallbackLock());

    if (! (spacing > 0.0f && spacing <= 1.0f))
        return;

    requestedSpacing = spacing;
    analysisPos = 0;
    viewPos = 0;
    spectrumFFT.hop = (float) loopLength.load() * spacing;
    allocator.spacing = spacing;
    allocator.windowSize = (float) spectrumFFT.getFFTSize();
    allocator.rebuildRequested = true;
    frameMarkPos = 0;

    if (! allocator.isThreadRunning())
        allocator.startThread();

    allocator.wake();
}

void GrooveKilnProc::setFFT_WindowSize (int windowSize)
{
    const juce::ScopedLock sl (getCallbackLock());

    if (windowSize < 1)
        return;

    allocator.stopThread (GK_Allocator::workerStopMs);
    applyWindowSize (windowSize);
    allocator.startThread();
}

void GrooveKilnProc::applyWindowSize (int windowSize)
{
    analysisPos = 0;
    viewPos = 0;
    spectrumFFT.setResolution (windowSize, false);
    const int n = spectrumFFT.getFFTSize();
    overlapFFT.setResolution (2 * n, true);

    const int length = loopLength.load();
    allocator.spacing = length > 0 ? spectrumFFT.hop.load() / (float) length : 0.0078125f;
    allocator.windowSize = (float) n;
    allocator.rebuildRequested = true;
    frameMarkPos = 0;

    // Until the host runs its first block, the latency counts the largest block it announced.
    appliedLatency = latencyFor (n, latencyBlock > 0 ? latencyBlock : preparedBlockSize);
    latencyTeller.cancelPendingUpdate();
    setLatencySamples (appliedLatency.load());
}

void GrooveKilnProc::focusFingerprint (int i)
{
    correlator.focusedPrint = correlator.getPrint (i);
    sendChangeMessage();
}

//==============================================================================
void GrooveKilnProc::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();
    followHostBlock (n);

    if (n <= preparedBlockSize)
    {
        processPreparedBlock (buffer, midi);
        return;
    }

    // A host block longer than its prepare announced runs as blocks of the prepared length, each
    // with its own MIDI, so that no buffer of the product or its decks has to grow.
    chunkOutMidi.clear();

    for (int start = 0; start < n; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, n - start);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        chunkMidi.clear();
        chunkMidi.addEvents (midi, start, length, -start);
        processPreparedBlock (part, chunkMidi);
        chunkOutMidi.addEvents (chunkMidi, 0, length, start);
    }

    midi.clear();
    midi.addEvents (chunkOutMidi, 0, n, 0);
}

void GrooveKilnProc::followHostBlock (int n)
{
    // A host may announce a largest block far above the one it runs (Ardour: 8192 at any buffer
    // size): the latency counts the block it runs, the longest since the prepare.
    const int running = juce::jmin (n, preparedBlockSize);

    if (running <= latencyBlock)
        return;

    latencyBlock = running;
    const int latency = latencyFor (spectrumFFT.getFFTSize(), running);

    if (latency == appliedLatency.load())
        return;

    appliedLatency = latency;

    // Telling the host takes the processor's listener lock: the message thread tells it. The LV2
    // wrapper writes the latency port from the processor's value after every block, so an LV2
    // host reads the new value after the first block that follows.
    latencyTeller.triggerAsyncUpdate();
}

void GrooveKilnProc::processPreparedBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    const auto block = readBlockPosition (n);
    rolledLastBlock = rollingNow;
    rollingNow = block.playing;
    blockRecordedCount = 0;
    takeGrownRoom();
    followLoopLength (block.length, n);

    // A loop that is changing or waiting for its room runs everything but the analysis.
    const bool analysing = loopSettled;
    hostPhase = block.phase;
    hostPlaying = analysing && block.playing;

    const int loopStart = writeLoopRing (buffer, block, n);

    // Live, the worker analyses a block's audio once it is recorded; what it finds there plays from
    // the next block on. Offline, the block waits for that analysis; it still plays only the notes
    // queued before it, so that an export sends its late notes in the block playback sends them in.
    const int notesBefore = isNonRealtime() ? noteQueue.getNumReady() : AnalysisNoteQueue::capacity;

    if (! analysing)
        heardWhileStopped = 0; // a pre-roll is only what came just before the roll

    if (analysing && ! handOverToAnalysis (buffer, block, n))
    {
        allocator.wake();
        return; // no frames yet: the input passes unprocessed
    }

    collectNotes (block, block.length > 0 ? (loopStart + block.inputLead) % block.length : 0, n, notesBefore);
    renderDecks (buffer, midi, n);
    buffer.clear();
    crossfadeLayers (n);
    runEQs (midi, n);
    runEffectSlots (midi, n);
    mixAndMeterStrips (buffer, n);
    appendBlockMidi (midi, n);

    // A recorded block has had the worker take up the frames it completed (or waited for that,
    // offline); any block wakes it for a room or rebuild asked for. Otherwise it has nothing new.
    if (allocator.rebuildRequested.load() || roomWanted.load() > 0)
        allocator.wake();
}

GrooveKilnProc::BlockPosition GrooveKilnProc::readBlockPosition (int n)
{
    juce::AudioPlayHead::PositionInfo position;
    juce::Optional<juce::AudioPlayHead::PositionInfo> answer;

    if (auto* ph = getPlayHead())
        answer = ph->getPosition();

    if (answer.hasValue())
    {
        position = *answer;
    }
    else
    {
        // A host that tells no position at all: the blocks play on a clock of their own, at the
        // shared tempo and meter, so that the input still passes and the analysis still learns.
        position = ownClockPosition (sharedData->playHead.getPositionInfo(), ownClockSamples, getSampleRate());
        ownClockSamples += n;
    }

    // A host that makes up for the latency (Ardour) runs its transport from one latency before the
    // start, rolling or standing, as the track's first sample goes in: the input is that latency
    // ahead of the position it tells, and the recording lies where the input belongs in the bar,
    // as it does in a host that plays the input at its position. A stop at or after the start
    // ends it: where the next roll starts is not known to be ahead.
    const bool beforeStart = position.getTimeInSamples().orFallback (0) < 0 || position.getPpqPosition().orFallback (0.0) < 0.0;

    if (beforeStart)
        hostFeedsAhead = true;
    else if (! position.getIsPlaying())
        hostFeedsAhead = false;

    return { position.getIsPlaying(), phaseOf (position), loopLengthOf (position, getSampleRate()),
             hostFeedsAhead ? appliedLatency.load() : 0 };
}

void GrooveKilnProc::takeGrownRoom()
{
    // The worker has made a larger ring and recording and reads neither until this swap is done;
    // the old ones go back to it to be freed. A swap moves pointers only.
    if (! grownRoomReady.load (std::memory_order_acquire))
        return;

    // The Thru plays on without a gap: the last latency of input goes into the new ring (which
    // the worker cleared) just before its cursor, where the next block reads it.
    const int oldRoom = loopBuffer.getNumSamples();
    const int carried = juce::jlimit (0, juce::jmin (oldRoom, grownRing.getNumSamples()), appliedLatency.load());

    if (oldRoom > 0)
        readFromRing (loopBuffer, oldRoom, ((thruCursor - carried) % oldRoom + oldRoom) % oldRoom, grownRing, carried);

    std::swap (loopBuffer, grownRing);
    std::swap (spectrumFFT.recordBuffer, grownRecord);
    thruCursor = carried;
    heardWhileStopped = 0;
    restartRecording = true;
    loopTooLong = loopLength.load() > roomOf (loopBuffer, spectrumFFT.recordBuffer);
    grownRoomReady.store (false, std::memory_order_release);
}

void GrooveKilnProc::followLoopLength (int length, int n)
{
    if (length != loopLength.load())
    {
        // A change of tempo or time signature: only the loop's own part of the ring is cleared,
        // and the analysis waits until the length has stayed for a moment.
        loopLength = length;
        const int room = roomOf (loopBuffer, spectrumFFT.recordBuffer);
        loopSettled = false;

        // Offline, the block waits for the worker anyway: the analysis restarts at once.
        settleSamplesLeft = isNonRealtime() ? 0 : (int) (loopSettleSeconds * getSampleRate());

        if (length > room)
        {
            if (! loopTooLong.exchange (true))
                displayMessageWindow (longLoopNotice);

            roomWanted = length;
        }
        else
        {
            loopTooLong = false;
        }

        // Nothing recorded yet: the tempo a host tells with its first block (a plug-in wrapper
        // prepares before it knows one) or a change while the transport stands. There is nothing
        // to wait for, in real time as offline: the loop takes the length now and the recording
        // starts with this block, on the frames there are (their count and window stay).
        if (! loopTooLong.load() && getRecordSpan().recorded == 0)
        {
            takeLoopLength (length, false);
            return;
        }
    }

    if (loopSettled || loopTooLong.load())
        return;

    settleSamplesLeft -= n;

    if (settleSamplesLeft > 0)
        return;

    // Settled: the frames are rebuilt once, at the same count.
    takeLoopLength (length, true);
}

void GrooveKilnProc::takeLoopLength (int length, bool rebuildFrames)
{
    // Before the first frames, with the spacing last asked for.
    loopSettled = true;
    const float spacing = analysisWindow.load() > 0 ? allocator.spacing.load() : requestedSpacing;
    spectrumFFT.hop = (float) length * spacing;
    allocator.spacing = spacing;

    if (rebuildFrames)
        allocator.rebuildRequested = true;

    analysisPos = 0;
    frameMarkPos = 0;
    restartRecording = true;
    numLoopRestarts.fetch_add (1, std::memory_order_relaxed);
}

bool GrooveKilnProc::prepareLoopRoom()
{
    // Waiting for the block to take the room made: the recording is not to be read meanwhile.
    if (grownRoomReady.load (std::memory_order_acquire))
        return false;

    // The block has swapped the old ring and recording in here: they are freed off its thread.
    if (grownRing.getNumSamples() > 0 || grownRecord.getNumSamples() > 0)
    {
        grownRing = juce::AudioBuffer<float>();
        grownRecord = juce::AudioBuffer<float>();
    }

    const int wanted = roomWanted.exchange (0);

    if (wanted <= 0)
        return true;

    grownRing.setSize (2, wanted);
    grownRing.clear();
    grownRecord.setSize (2, wanted);
    grownRecord.clear();
    grownRoomReady.store (true, std::memory_order_release);
    return false;
}

int GrooveKilnProc::roomOf (const juce::AudioBuffer<float>& ring, const juce::AudioBuffer<float>& record) noexcept
{
    return juce::jmin (ring.getNumSamples(), record.getNumSamples());
}

int GrooveKilnProc::writeLoopRing (const juce::AudioBuffer<float>& input, const BlockPosition& block, int n)
{
    // Returns where the block starts in the loop (the analysis notes are due at loop positions).
    // The Thru layer is the input one latency late whatever the host's position does (a jump, a
    // stop, a pre-roll before the timeline's start): the ring is written and read at a cursor of
    // its own that every block moves on, over all the room the ring has.
    const int loopStart = block.length > 0 ? (int) ((float) block.length * block.phase) % block.length : 0;
    const int room = loopBuffer.getNumSamples();
    const int latency = appliedLatency.load();

    if (room <= 0)
        return loopStart;

    int w = thruCursor % room;
    writeIntoRing (loopBuffer, room, w, input, n);
    w = (w + n) % room;
    thruCursor = w;

    auto thru = viewOf (thruNode, n);

    if (latency + n <= room)
        readFromRing (loopBuffer, room, ((w - n - latency) % room + room) % room, thru, n);

    return loopStart;
}

bool GrooveKilnProc::handOverToAnalysis (const juce::AudioBuffer<float>& input, const BlockPosition& block, int n)
{
    const int length = block.length;
    const int at = (juce::jlimit (0, length - 1, (int) ((float) length * block.phase)) + block.inputLead) % length;

    // Offline, frames still being built are waited for, so that the recording they ask for starts
    // with this block, as it does when the host prepares well before it plays.
    if (isNonRealtime() && block.playing && (analysisWindow.load() <= 0 || allocator.rebuildRequested.load()))
        waitForAnalysis (true);

    auto span = unpackSpan (recordSpan.load());

    // A restart of the recording (asked for by the worker, or the transport stopped): the worker may
    // be reading any part of it, so the old audio is not cleared; the new span holds nothing yet and
    // its restart count tells the worker to begin again where it starts.
    if (restartRecording.exchange (false) || (! block.playing && span.recorded > 0))
    {
        restartRecordingAt (at);
        span = unpackSpan (recordSpan.load());
    }

    if (! block.playing)
    {
        analysisPos = 0;
        viewPos = 0;
        heardWhileStopped = juce::jmin (heardWhileStopped + n, loopBuffer.getNumSamples());
        return true;
    }

    // The recording lies at the loop's positions. A block that does not start where the last one
    // ended (a jump of the host's position) starts a new recording there; within a few samples (the
    // host's bar is not a whole number of samples) it goes on where the last one ended.
    const int gap = ((at - span.end) % length + length) % length;

    if (span.end >= length || (gap > 4 && gap < length - 4))
    {
        restartRecordingAt (at);
        span = unpackSpan (recordSpan.load());
    }

    int fresh = n; // the samples this block adds to the recording, ending with its own

    if (heardWhileStopped > 0 && span.recorded == 0)
    {
        span = carryPreRoll (span, n);
        fresh += span.recorded;
    }

    heardWhileStopped = 0;
    const int writeAt = span.end;
    const auto region = packRegion (writeAt, n);
    recordWriting.store (region);
    const bool written = ! regionsOverlap (recordReading.load(), region, length);

    if (written)
        writeIntoRing (spectrumFFT.recordBuffer, length, writeAt, input, n);

    recordWriting.store (0);

    const int end = (writeAt + n) % length;
    spectrumFFT.recordPos.store (end, std::memory_order_release);

    // Where the worker is copying a frame out, this block keeps the last bar's audio rather than
    // tearing the frame; that audio is not the loop's any more, so the recording starts anew after it.
    if (written)
        recordSpan.store (packSpan ({ span.generation, end, juce::jmin (length, span.recorded + n) }));
    else
        restartRecordingAt (end);

    blocksRecorded.fetch_add (1);

    if (analysisWindow.load() <= 0)
        return false;

    markFrames (unpackSpan (recordSpan.load()));

    // Live, the worker takes up the frames this block completed at once, before the block goes on
    // to its decks and effects: a note it finds is due a block after its frame at the latest. The
    // notes it finds in them wait for the next block, as an export's do, however soon it is done.
    if (written)
    {
        blockRecordedFrom = RingRuns::wrap (writeAt + n - fresh, length);
        blockRecordedCount = fresh;
    }

    if (isNonRealtime())
        waitForAnalysis (false);
    else if (written && completesFrame (blockRecordedFrom, fresh, spectrumFFT.getFFTSize(), spectrumFFT.hop.load(),
                                        analysisFrames.load(), length))
        allocator.wake();

    return true;
}

GrooveKilnProc::RecordSpan GrooveKilnProc::carryPreRoll (const RecordSpan& span, int n)
{
    // A host that makes up for the latency (Ardour) feeds a track that latency ahead of its
    // transport, with the transport standing: the input heard last before the roll lies in the bar
    // before the start, and it holds the loop's first hit. The Thru ring still has it, just before
    // this block; the recording begins with it, as if the transport had rolled there.
    const int length = loopLength.load();
    const int room = loopBuffer.getNumSamples();
    const int k = juce::jmin (heardWhileStopped, appliedLatency.load(), length - n, room - n);

    if (k <= 0 || length > spectrumFFT.recordBuffer.getNumSamples())
        return span;

    const int from = RingRuns::wrap (span.end - k, length);
    const auto region = packRegion (from, k);
    recordWriting.store (region);
    const bool free = ! regionsOverlap (recordReading.load(), region, length);

    // The stretch ends where this block began in the Thru ring; the ring may wrap inside it.
    if (free)
        RingRuns::forEach (RingRuns::wrap (thruCursor - n - k, room), k, room, [&] (int at, int offset, int count)
        {
            const juce::AudioBuffer<float> run (loopBuffer.getArrayOfWritePointers(), loopBuffer.getNumChannels(), at, count);
            writeIntoRing (spectrumFFT.recordBuffer, length, RingRuns::wrap (from + offset, length), run, count);
        });

    recordWriting.store (0);

    if (! free)
        return span;

    // A recording of its own: a worker that already began the empty one begins again at its start.
    const RecordSpan carried { span.generation + 1, span.end, k };
    recordSpan.store (packSpan (carried));
    return carried;
}

void GrooveKilnProc::restartRecordingAt (int position)
{
    const auto span = unpackSpan (recordSpan.load());

    // Begun while the input goes on (the transport rolled in the last block and rolls in this
    // one), the recording starts in the middle of whatever sounds: its first frame has no frame
    // of its own before it to be heard against. Told before the span, which the worker reads first.
    const bool inputWentOn = rolledLastBlock && rollingNow;
    continuedGeneration.store (inputWentOn ? ((span.generation + 1) & 0xfff) : -1);
    frameMarkPos = 0;
    spectrumFFT.recordPos.store (position, std::memory_order_release);
    recordSpan.store (packSpan ({ span.generation + 1, position, 0 }));
}

void GrooveKilnProc::waitForAnalysis (bool forFrames)
{
    // Offline, the host waits for the block: the worker first builds the frames still to come, or
    // analyses all the audio recorded so far, so that an export plays the notes that playback
    // plays. The wait is bounded, so that a worker held up elsewhere cannot stop the export.
    if (! allocator.isThreadRunning())
        return;

    const int block = blocksRecorded.load();
    const int passes = allocator.getNumPasses();
    const auto behind = [] (int done, int wanted) { return (int) ((unsigned) done - (unsigned) wanted) < 0; };

    // The pass running now may have begun before the rebuild was asked for; the one after it has done it.
    allocator.waitUntil ([&]
    {
        return forFrames ? ! behind (allocator.getNumPasses(), passes + 2) : ! behind (blocksAnalysed.load(), block);
    }, offlineWaitMs);
}

void GrooveKilnProc::collectNotes (const BlockPosition& block, int loopStart, int n, int maxNotes)
{
    blockMidi.clear();

    if (! midiClip.getRecMidi() && block.playing)
    {
        playPattern (block.phase, n, blockMidi);
        return;
    }

    carriedRows = 0; // the pattern's missed notes belong to the span it was playing

    if (midiClip.getRecMidi())
        playAnalysisNotes (loopStart, n, block.playing, maxNotes, blockMidi);
}

void GrooveKilnProc::markFrames (const RecordSpan& span)
{
    // The worker holds the lock while it analyses a frame: the marks then wait for the next block.
    // The worker itself goes by the recording's span; the marks show which frames it holds.
    const juce::ScopedTryLock sl (frames.getLock());

    if (! sl.isLocked())
        return;

    const int count = frames.size();
    const int length = loopLength.load();
    const int n = spectrumFFT.getFFTSize();
    const float hop = spectrumFFT.hop.load();

    if (count == 0 || length <= 0)
        return;

    // A new recording, or new frames on the same one, are marked from its first whole frame on.
    if (span.generation != markedGeneration || frameSwapCount.load() != markedSwapCount)
    {
        markedGeneration = span.generation;
        markedSwapCount = frameSwapCount.load();
        frameMarkPos = firstFrameFrom (((span.end - span.recorded) % length + length) % length, hop, count);
    }

    int i = juce::jlimit (0, count - 1, frameMarkPos.load());
    auto* const* all = frames.begin(); // the lock is held already: no second, blocking entry

    for (int guard = 0; guard < count; ++guard)
    {
        if (! span.holds ((int) ((float) i * hop) % length, n, length))
            break;

        auto* f = all[i];
        f->audioReady = true;
        f->markGeneration = span.generation;
        i = (i + 1) % count;
    }

    frameMarkPos = i;
}

void GrooveKilnProc::playPattern (float phase, int numSamples, juce::MidiBuffer& out)
{
    const int length = juce::jmax (1, loopLength.load());
    const float f = (float) numSamples / (float) length;
    const float from = 4.0f * phase, to = 4.0f * (phase + f);

    // Each event at its own offset in the block; one the block missed earlier at its start.
    const auto play = [&] (const juce::MidiMessage& m)
    {
        const int k = m.getNoteNumber() - loNote;

        // The fingerprint array is filled once when the correlator is made and never changes, so
        // it is read here without its lock: an event must not be left out because the worker is
        // looking a fingerprint up at the same moment.
        if (! juce::isPositiveAndBelow (k, BeatCorrelator::numPrints) || k >= correlator.prints.size())
            return;

        auto* print = correlator.prints.begin()[k];

        if (print == nullptr || ! print->enabled.load())
            return;

        const double fraction = (m.getTimeStamp() / 4.0 - (double) phase) / (double) f;
        const int offset = juce::jlimit (0, numSamples - 1, (int) (fraction * numSamples));
        out.addEvent (m, offset);

        if (k >= players.size())
            return;

        if (m.isNoteOn())
        {
            triggerDeck (k, m.getFloatVelocity(), offset);
            print->triggered = true;
        }
        else if (m.isNoteOff())
        {
            releaseDeck (k);
        }
    };

    // Rows an earlier block had to skip (the worker or the editor held them) are read from where
    // they were missed, as long as the blocks since have followed on one another: a jump of the
    // host drops them. At most half a loop is made up.
    const float tolerance = 16.0f / (float) length; // four samples of pattern time
    const bool followsOn = std::abs (std::remainder (from - carriedEnd, 4.0f)) <= tolerance;
    const auto carried = followsOn ? carriedRows : MidiClip::RowSet (0);
    MidiClip::RowSet stillSkipped = 0;

    for (int row = 0; row < 64 && (carried >> row) != 0; ++row)
    {
        const auto bit = MidiClip::rowBit (row);

        if ((carried & bit) == 0)
            continue;

        float start = carriedFrom[(size_t) row];

        if (start > from)
            start -= 4.0f; // missed before the loop's end

        // Still busy: the row keeps its older start.
        if (midiClip.forEachMessageOfRowsWithin ({ juce::jmax (start, from - 2.0f), to }, bit, play) != 0)
            stillSkipped |= bit;
    }

    const auto skippedNow = midiClip.forEachMessageOfRowsWithin ({ from, to }, ~carried, play);

    for (int row = 0; row < 64 && (skippedNow >> row) != 0; ++row)
        if ((skippedNow & MidiClip::rowBit (row)) != 0)
            carriedFrom[(size_t) row] = from;

    carriedRows = stillSkipped | skippedNow;
    carriedEnd = std::fmod (to, 4.0f);
}

void GrooveKilnProc::playAnalysisNotes (int loopStart, int numSamples, bool playing, int maxNotes,
                                        juce::MidiBuffer& out)
{
    const int length = juce::jmax (1, loopLength.load());

    for (int taken = 0; taken < maxNotes; ++taken)
    {
        auto* note = noteQueue.front();

        if (note == nullptr)
            break;

        // Found in a frame this block completed: the next block plays it.
        if (note->frameEnd >= 0 && RingRuns::wrap (note->frameEnd - 1 - blockRecordedFrom, length) < blockRecordedCount)
            break;

        int offset = 0;

        if (playing && note->dueSample >= 0)
        {
            const int ahead = ((note->dueSample - loopStart) % length + length) % length;

            // Due within this block, or already passed (by less than half a loop): now.
            if (ahead >= numSamples && ahead < length / 2)
                break;

            offset = ahead < numSamples ? ahead : 0;
        }

        const int k = note->noteNumber - loNote;

        if (note->velocity > 0)
        {
            out.addEvent (juce::MidiMessage::noteOn (1, note->noteNumber & 0x7f, (juce::uint8) note->velocity), offset);

            if (juce::isPositiveAndBelow (k, players.size()))
                triggerDeck (k, (float) note->velocity / 127.0f, offset);
        }
        else
        {
            out.addEvent (juce::MidiMessage::noteOff (1, note->noteNumber & 0x7f), offset);

            if (juce::isPositiveAndBelow (k, players.size()))
                releaseDeck (k);
        }

        noteQueue.pop();
    }
}

void GrooveKilnProc::triggerDeck (int k, float velocity, int offset)
{
    // From the clip's start, the jump landing at the hit's place in the block.
    if (auto* deck = players[k])
        deck->play (0, velocity, offset);
}

void GrooveKilnProc::releaseDeck (int k)
{
    if (auto* deck = players[k])
        deck->releaseNote();
}

void GrooveKilnProc::renderDecks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n)
{
    auto beats = viewOf (beatsNode, n);
    beats.clear();
    bool first = true;

    for (auto* deck : players)
    {
        deck->processBlock (buffer, midi);

        const auto& strip = deck->audioNode.audioBuffer;
        const int samples = juce::jmin (n, strip.getNumSamples());

        if (samples <= 0 || strip.getNumChannels() == 0)
            continue;

        for (int c = 0; c < 2; ++c)
        {
            const int source = c % strip.getNumChannels();

            if (first)
                beats.copyFrom (c, 0, strip, source, 0, samples);
            else
                beats.addFrom (c, 0, strip, source, 0, samples);
        }

        first = false;
    }

    beatsNode.numSamples = n;
}

void GrooveKilnProc::crossfadeLayers (int n)
{
    auto thru = viewOf (thruNode, n);
    auto beats = viewOf (beatsNode, n);

    // The Thru layer passes the input whether the transport rolls or stands: a host that plays
    // into a stopped transport (jalv under JACK, Ardour's monitoring) must still hear it.
    const float x = juce::jlimit (0.0f, 1.0f, (parameterValue (crossfadeIndex) + 100.0f) / 200.0f);
    const float newThru = thruGainFor (x);
    const float newBeats = beatsGainFor (x);

    for (int c = 0; c < 2; ++c)
    {
        thru.applyGainRamp (c, 0, n, thruGain, newThru);
        beats.applyGainRamp (c, 0, n, beatsGain, newBeats);
    }

    thruGain = newThru;
    beatsGain = newBeats;
}

void GrooveKilnProc::runEQs (juce::MidiBuffer& midi, int n)
{
    auto thru = viewOf (thruNode, n);
    auto beats = viewOf (beatsNode, n);

    thruEQ.processBlock (thru, midi);
    beatsEQ.processBlock (beats, midi);
}

void GrooveKilnProc::runEffectSlots (juce::MidiBuffer& midi, int n)
{
    auto* host = findEffectsHost();

    if (host == nullptr)
        return;

    auto thru = viewOf (thruNode, n);
    auto beats = viewOf (beatsNode, n);

    for (int slot = 0; slot < 2 && slot < host->getNumSlots(); ++slot)
        if (auto* referencer = host->getExistingSlot (slot))
            if (referencer->getEffect().hasPlugin())
                referencer->getEffect().processBlock (isSlotOnThru (slot) ? thru : beats, midi);
}

void GrooveKilnProc::mixAndMeterStrips (juce::AudioBuffer<float>& buffer, int n)
{
    auto thru = viewOf (thruNode, n);
    auto beats = viewOf (beatsNode, n);

    for (auto* node : { &thruNode, &beatsNode })
        node->calculateCurrentVolume();

    auto mixIn = [&buffer] (AudioNode& node, juce::AudioBuffer<float>& view)
    {
        node.applyCurrentVolumeTo (view);
        node.calculateOutputLevelsFrom (&view);
        node.addAudioTo (buffer);
    };

    mixIn (thruNode, thru);
    mixIn (beatsNode, beats);
}

void GrooveKilnProc::appendBlockMidi (juce::MidiBuffer& midi, int n)
{
    for (const auto meta : blockMidi)
        if (meta.samplePosition >= 0 && meta.samplePosition < n)
            midi.addEvent (meta.data, meta.numBytes, meta.samplePosition);
}
