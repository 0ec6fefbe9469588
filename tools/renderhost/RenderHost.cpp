/*
 * Runs an audio file through the plug-in's processor as a host would and writes what comes out:
 * the rebuilt audio, the pattern and the sent notes as MIDI, a summary and, when asked, the state
 * and pictures of the editor. run() chains the steps, each building on members the earlier ones
 * filled, such as input, sampleRate, product and output. Loading and analysis go on beside the
 * caller, so the set-up steps pump messages until the product is idle, and the render can hold
 * back each block until the analysis worker has caught up.
 */
#include "RenderHost.h"

#include "EditorPages.h"

#include "PatternMidiFile.h"

#include "core/FolderRoots.h"
#include "core/MessageThreadNotifier.h"
#include "core/TreeStreamReader.h"
#include "product/PluginProcessor.h"
#include "support/MessagePump.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace
{
    using gktest::pumpUntil;

    /** How long (ms) a set-up step may take: the settings load, a state restore, a clip load, the first frames. */
    constexpr int setUpTimeoutMs = 30000;

    // The analysis worker fills this array on its own thread, so even its size is read under the
    // array's lock.
    int numFramesOf (GrooveKilnProc& p)
    {
        const juce::ScopedLock sl (p.frames.getLock());
        return p.frames.size();
    }

    /** Whether data is a state this product saved: its tree stream with the product's root type,
        or the older "VC2!" form holding the same tree as XML. */
    bool isProductState (const juce::MemoryBlock& data, const juce::Identifier& plugId)
    {
        const auto* bytes = static_cast<const char*> (data.getData());
        const auto size = data.getSize();

        // The older form is four marker bytes, a four-byte little-endian length and then the text;
        // nine bytes is the least that leaves any text. The length is cut to what follows the
        // header: a file of 108 bytes that claims 500 is parsed as 100.
        if (size >= 9 && std::memcmp (bytes, "VC2!", 4) == 0)
        {
            const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
            const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) juce::jmin (length, size - 8)));
            return xml != nullptr && juce::ValueTree::fromXml (*xml).getType() == plugId;
        }

        const auto tree = TreeStreamReader::read (data.getData(), size);
        return tree.isValid() && tree.getType() == plugId;
    }

    // Takes the displayed name or the parameter ID, ignoring case; the first match in the
    // processor's order wins. Parameters that are not a MidiParam are passed over, and nullptr
    // means no match.
    MidiParam* findParameter (GrooveKilnProc& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (auto* mp = dynamic_cast<MidiParam*> (parameter))
                if (mp->getName (1024).equalsIgnoreCase (name) || mp->getParameterID().equalsIgnoreCase (name))
                    return mp;

        return nullptr;
    }

    /** A fingerprint's name; one restored from a state has none until the matcher names it. */
    juce::String nameOf (const BeatCorrelator::Fingerprint& print)
    {
        const auto name = print.getName();
        return name.isNotEmpty() ? name : juce::String ("(unnamed)");
    }

    juce::String parameterNames (GrooveKilnProc& p)
    {
        juce::StringArray names;

        for (auto* parameter : p.getParameters())
            names.add ("\"" + parameter->getName (1024) + "\"");

        return names.joinIntoString (", ");
    }
} // namespace

//==============================================================================
RenderHost::RenderHost (const RenderOptions& o) : options (o)
{
    // Without registered formats createReaderFor() finds no reader, and every input and deck file
    // would be refused.
    formats.registerBasicFormats();
}

// Takes things down in the reverse order of use: running work gets up to five seconds to end, the
// processor is deleted, the messages that leaves behind are delivered, and only then do the
// temporary folders disappear. Deleting the folders earlier would pull them from under a processor
// still using them.
RenderHost::~RenderHost()
{
    if (product != nullptr)
    {
        waitUntilIdle (5000);
        product.reset();
        MessageThreadNotifier::dispatchPendingUpdates();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // An empty File means the user's own folders were in use; there is no override to clear then,
    // and nothing may be deleted.
    if (temporaryUserRoot != juce::File())
    {
        FolderRoots::clearOverride();
        temporaryUserRoot.deleteRecursively();
    }
}

// The first step that returns false ends the chain. The state is restored before decks and
// settings, so that files and values given as options are applied on top of it and not overwritten
// by it.
bool RenderHost::run (juce::String& error)
{
    summary.clear();

    return readInput (error)
        && createProduct (error)
        && restoreState (error)
        && loadDecks (error)
        && applySettings (error)
        && prepare (error)
        && render (error)
        && writeOutputs (error)
        && writeEditorPages (error);
}

bool RenderHost::writeEditorPages (juce::String& error)
{
    if (options.editorPngFolder == juce::File())
        return true;

    juce::StringArray written;

    if (! EditorPages::write (*product, options.editorPngFolder, written, error))
        return false;

    // The summary file is already on disk at this point, so these lines reach only the summary
    // held in memory.
    for (const auto& f : written)
        summary << "editor page     " << f << "\n";

    return true;
}

//==============================================================================
bool RenderHost::checkAudioFile (const juce::File& file, const juce::String& what, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = what + " " + file.getFullPathName().quoted() + " does not exist";
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = what + " " + file.getFullPathName().quoted() + " is not an audio file this command reads ("
              + formats.getWildcardForAllFormats() + ")";
        return false;
    }

    // A header can be readable and still describe nothing to play. The rate is a divisor in later
    // steps, so a zero has to be stopped here.
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
    {
        error = what + " " + file.getFullPathName().quoted() + " holds no audio";
        return false;
    }

    return true;
}

// Leaves input as two channels at the render's rate and settles sampleRate, which the transport,
// the processor and the written files then share. That rate is the one asked for, or the file's
// own when none was given.
bool RenderHost::readInput (juce::String& error)
{
    if (! checkAudioFile (options.input, "input", error))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    // Ten minutes at the highest rate is the longest file taken: a render holds it in memory twice.
    if (reader->lengthInSamples > (juce::int64) (600.0 * 192000.0))
    {
        error = "input " + options.input.getFullPathName().quoted() + " is longer than ten minutes";
        return false;
    }

    inputFileChannels = (int) reader->numChannels;
    inputFileRate = reader->sampleRate;
    sampleRate = options.sampleRate > 0.0 ? options.sampleRate : inputFileRate;

    // The limit above is 115,200,000 samples, well within an int, so the narrowing loses nothing.
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> file (2, length);
    file.clear();

    // Mono plays on both channels; beyond two, the first two are taken.
    if (! reader->read (&file, 0, length, 0, true, inputFileChannels > 1))
    {
        error = "input " + options.input.getFullPathName().quoted() + " cannot be read to its end";
        return false;
    }

    if (inputFileChannels == 1)
        file.copyFrom (1, 0, file, 0, 0, length);

    // An exact comparison is enough: with no rate asked for, sampleRate is a plain copy of the
    // file's rate.
    if (sampleRate == inputFileRate)
    {
        input = std::move (file);
        return true;
    }

    // Played at another rate than its own: resampled first, as a host converts a clip.
    const double ratio = inputFileRate / sampleRate;
    // The ratio counts file samples per output sample. From 44100 to 48000 Hz it is 0.91875, so
    // 1000 samples become 1088 (1088.4 rounded down), and the output never claims more time than
    // the file holds.
    const int resampledLength = (int) std::floor ((double) length / ratio);
    input.setSize (2, resampledLength);

    for (int c = 0; c < 2; ++c)
    {
        // An interpolator remembers the last samples it saw. A new one for each channel keeps the
        // end of the left channel out of the start of the right.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, file.getReadPointer (c), input.getWritePointer (c), resampledLength, length, 0);
    }

    return true;
}

// The folder roots are switched before the processor exists, so that whatever it reads or writes
// under them while starting up already goes to the temporary folder. The wait at the end keeps the
// next steps from racing with the settings load.
bool RenderHost::createProduct (juce::String& error)
{
    if (! options.useUserFolders)
    {
        // createTempFile() only picks an unused name; the folder is made below. Keeping it in the
        // member lets the destructor remove it even when a later step fails.
        temporaryUserRoot = juce::File::createTempFile ("gk-render");

        if (! temporaryUserRoot.createDirectory())
        {
            error = "cannot create a temporary folder " + temporaryUserRoot.getFullPathName().quoted();
            return false;
        }

        FolderRoots::setOverride (temporaryUserRoot.getChildFile ("user"), temporaryUserRoot.getChildFile ("common"));
    }

    // The processor is given a bare pointer to this transport, so the transport must outlive it;
    // the destructor deletes the processor first for that reason.
    transport = std::make_unique<RenderTransport> (options.bpm, options.numerator, options.denominator, sampleRate);

    // As the plug-in wrappers do: the creation entry makes the processor the host talks to.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    // Both pointers refer to one object until created lets go of it. That happens only after the
    // cast has been checked, so a processor of another type is still deleted on the early return.
    product.reset (dynamic_cast<GrooveKilnProc*> (created.get()));

    if (product == nullptr)
    {
        error = "the plug-in creation entry made no Groove Kiln processor";
        return false;
    }

    created.release();
    product->setPlayHead (transport.get());

    if (! waitUntilIdle (setUpTimeoutMs))
    {
        error = "the plug-in did not finish loading its settings";
        return false;
    }

    return true;
}

// No state file given counts as success and leaves the processor at its loaded settings.
bool RenderHost::restoreState (juce::String& error)
{
    if (options.stateToRestore == juce::File())
        return true;

    juce::MemoryBlock data;

    if (! options.stateToRestore.existsAsFile() || ! options.stateToRestore.loadFileAsData (data))
    {
        error = "state file " + options.stateToRestore.getFullPathName().quoted() + " cannot be read";
        return false;
    }

    // setStateInformation() returns nothing, so a wrong file would go unnoticed if it were not
    // checked before the call.
    if (! isProductState (data, product->getPlugID()))
    {
        error = "state file " + options.stateToRestore.getFullPathName().quoted() + " is not a saved Groove Kiln state";
        return false;
    }

    product->setStateInformation (data.getData(), (int) data.getSize());

    // The restore may still be running when the call returns. Going on too early would let it
    // overwrite the decks and parameters set next.
    if (! waitUntilIdle (setUpTimeoutMs))
    {
        error = "the plug-in did not finish restoring " + options.stateToRestore.getFullPathName().quoted();
        return false;
    }

    return true;
}

// Checks all files before any load begins, so a wrong path leaves the decks as they were. The
// loads are then all started before the first wait, which lets them overlap, and each deck has its
// own time-out.
bool RenderHost::loadDecks (juce::String& error)
{
    for (const auto& [k, file] : options.decks)
        if (! checkAudioFile (file, "deck " + juce::String (k + 1) + " file", error))
            return false;

    for (const auto& [k, file] : options.decks)
        if (auto* deck = product->getPlayer (k))
            deck->loadAudio (file);

    for (const auto& [k, file] : options.decks)
    {
        auto* deck = product->getPlayer (k);

        // A deck that is not loading may also be one whose load failed, so a clip length above
        // zero is asked for as well. A deck number the product does not have is passed over in the
        // loop above and reported here.
        if (deck == nullptr || ! pumpUntil ([deck] { return ! deck->isLoading() && deck->getClipLength() > 0; }, setUpTimeoutMs))
        {
            error = "deck " + juce::String (k + 1) + " could not load " + file.getFullPathName().quoted();
            return false;
        }
    }

    return waitUntilIdle (setUpTimeoutMs);
}

// Settings are applied in the order given, so when one is refused those before it have already
// taken effect.
bool RenderHost::applySettings (juce::String& error)
{
    for (const auto& setting : options.parameters)
    {
        auto* parameter = findParameter (*product, setting.name);

        if (parameter == nullptr)
        {
            error = "unknown parameter " + setting.name.quoted() + "; the parameters are " + parameterNames (*product);
            return false;
        }

        const auto& range = parameter->getCurrentRange();

        // Values are in the parameter's own units. One outside the range ends the run with the
        // limits in the message; it is not clamped, which would render something other than what
        // was asked for.
        if (setting.value < range.start || setting.value > range.end)
        {
            error = "value " + juce::String (setting.value) + " for " + setting.name.quoted() + " is outside its range "
                  + juce::String (range.start) + " to " + juce::String (range.end);
            return false;
        }

        parameter->setParamValue (setting.value);
    }

    // Held over the whole loop, so a thread that takes the same lock sees either none or all of
    // the fingerprint settings.
    const juce::ScopedLock pl (product->fingerprintLock);

    for (const auto& setting : options.prints)
    {
        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        {
            auto* print = product->getCorrelator().getPrint (k);

            // A negative print number addresses every slot, while 2 reaches only the third. Empty
            // slots are passed over.
            if (print == nullptr || (setting.print >= 0 && setting.print != k))
                continue;

            if (setting.key == "magnitudeThreshold")        print->magnitudeThreshold = setting.value;
            else if (setting.key == "varianceThreshold")    print->varianceThreshold = setting.value;
            else if (setting.key == "matchSensitivity")     print->matchSensitivity = setting.value;
            else if (setting.key == "scan_lo")              print->setScanLo (setting.value);
            else if (setting.key == "scan_hi")              print->setScanHi (setting.value);
        }
    }

    return true;
}

// Gets the processor ready for its first block. Only playback waits here for the analysis worker;
// an export returns as soon as the processor is prepared.
bool RenderHost::prepare (juce::String& error)
{
    transport->setPlaying (true);

    // A host that exports says so before it prepares, and keeps saying so while it renders.
    product->setNonRealtime (options.pace == RenderOptions::Pace::exporting);
    // prepareToPlay() does not itself store what getSampleRate() and getBlockSize() return, so the
    // layout, rate and block size are set on the processor first.
    product->setPlayConfigDetails (2, 2, sampleRate, options.blockSize);
    product->prepareToPlay (sampleRate, options.blockSize);

    auto& p = *product;

    // An export starts its blocks at once (the product waits for its frames itself); playback
    // starts once the plug-in has been prepared a while.
    if (options.pace == RenderOptions::Pace::exporting)
        return true;

    // The pass that builds the frames hands them over before it asks for a fresh recording: the
    // first block waits until that pass has ended, or it would sometimes record before the restart.
    if (! pumpUntil ([&p] { return numFramesOf (p) > 0; }, setUpTimeoutMs) || ! waitForWorkerPass())
    {
        error = "the analysis worker built no frames";
        return false;
    }

    return true;
}

//==============================================================================
bool RenderHost::waitUntilIdle (int timeoutMs)
{
    auto& p = *product;

    // Idle means that no deck is loading, the processor is not loading and neither of the two jobs
    // is queued, all in the same round. The load request is dispatched before the decks are looked
    // at, so a load it starts already counts as busy.
    const bool idle = pumpUntil ([&p]
    {
        // A load request still waiting is delivered now rather than at the next message.
        p.loadRequest.dispatchPendingMessages();

        for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
            if (auto* deck = p.getPlayer (k); deck != nullptr && deck->isLoading())
                return false;

        return ! p.isLoading()
            && ! p.getLoadSaveWorker().hasJob (InternalPlugin::PlugLoadSave::ApplyState)
            && ! p.getLoadSaveWorker().hasJob (InternalPlugin::PlugLoadSave::LoadSettings);
    }, timeoutMs);

    // Delivered after a time-out too, so the caller finds no update still pending from the work
    // that did finish.
    MessageThreadNotifier::dispatchPendingUpdates();
    return idle;
}

// Call this with the frame lock released: the worker needs that lock to take up a block, so
// holding it would only run into the time-out. A worker that is not running counts as caught up,
// since no pass would come.
bool RenderHost::waitForWorkerPass()
{
    auto& worker = product->allocator;

    if (! worker.isThreadRunning())
        return true;

    // The pass running now may have begun before the block; the one after it has seen all of it.
    return worker.waitForPasses (2, setUpTimeoutMs);
}

// Plays the input options.repeat times end to end and records exactly that many samples. Nothing
// is run after the input ends, so output and notes that the latency pushes past that point are not
// part of the result.
bool RenderHost::render (juce::String& error)
{
    const int fileLength = input.getNumSamples();
    const auto total = (juce::int64) fileLength * options.repeat;
    output.setSize (2, (int) total);
    output.clear();
    notesSent.clear();
    numNoteOnsSent = 0;

    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;

    const bool waiting = options.pace == RenderOptions::Pace::waiting;
    const double startMs = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 at = 0; at < total;)
    {
        const int n = (int) juce::jmin ((juce::int64) options.blockSize, total - at);
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // final argument keeps the memory from the first allocation, which is enough because n
        // never exceeds the block size.
        block.setSize (2, n, false, false, true);

        for (int done = 0; done < n;)
        {
            // Wraps round at the file's end. With a file of 1000 samples played twice in blocks of
            // 512, the second block takes 488 samples from 512 on and then 24 from 0. A file
            // shorter than a block goes round several times.
            const int from = (int) ((at + done) % fileLength);
            const int chunk = juce::jmin (n - done, fileLength - from);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, done, input, c, from, chunk);

            done += chunk;
        }

        // The buffer carries notes both ways. Left as it was, the last block's notes would go back
        // in as input and be counted a second time.
        midi.clear();

        // Live playback: a block is due when the audio before it has been heard.
        if (options.pace == RenderOptions::Pace::live)
        {
            // Measured from the start of the render and not from the block before, so one late
            // block does not delay all that follow. At 48000 Hz the block at sample 1024 is due
            // after 21.3 ms.
            const double dueMs = startMs + 1000.0 * (double) at / sampleRate;

            // Sleeps 2 ms at most before the clock is read again, so one long sleep cannot
            // overshoot the due time by much.
            for (double now = juce::Time::getMillisecondCounterHiRes(); now < dueMs; now = juce::Time::getMillisecondCounterHiRes())
                std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) juce::jmin (2000.0, 1000.0 * (dueMs - now))));
        }

        if (waiting)
        {
            // Under the callback lock as a plug-in wrapper runs it; and with the frame array held,
            // so that the worker takes up this block only once it is done.
            const juce::ScopedLock cl (product->getCallbackLock());
            const juce::ScopedLock fl (product->frames.getLock());
            product->processBlock (block, midi);
        }
        else
        {
            const juce::ScopedLock cl (product->getCallbackLock());
            product->processBlock (block, midi);
        }

        // Moved on only after the block has run, so the processor sees the position of the block's
        // first sample while it works.
        transport->advance (n);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, (int) at, block, c, 0, n);

        for (const auto meta : midi)
        {
            const auto message = meta.getMessage();

            if (! message.isNoteOnOrOff())
                continue;

            // Stamped in samples from the start of the render, as createPerformance() expects:
            // offset 10 in the block at 1024 becomes 1034. Note-offs are kept too, since the file
            // needs them to end its notes.
            notesSent.addEvent (message.withTimeStamp ((double) (at + meta.samplePosition)));

            if (message.isNoteOn())
            {
                ++noteOnsSent[(size_t) message.getNoteNumber()];
                ++numNoteOnsSent;
            }
        }

        at += n;

        // The next block is held back until the worker has been over this one. The frame lock was
        // released with the scope above, which the worker depends on.
        if (waiting && ! waitForWorkerPass())
        {
            error = "the analysis worker stopped answering";
            return false;
        }

        // This loop does not go back to the message loop between blocks, so pending updates are
        // delivered by hand.
        MessageThreadNotifier::dispatchPendingUpdates();
        showProgress (at, total);
    }

    return true;
}

void RenderHost::showProgress (juce::int64 done, juce::int64 total)
{
    // Files of less than ten seconds are done before progress would be of use.
    if (! options.showProgress || (double) total < 10.0 * sampleRate)
        return;

    // On a terminal one line that moves on every 5 %; into a file or pipe a line every 10 %.
    const bool terminal = ::isatty (STDERR_FILENO) != 0;
    // Whole steps from 0 to 20 on a terminal, or to 10 elsewhere; nothing is printed until the
    // number changes. For a render of 60 s the terminal line moves every 3 s of audio.
    const int step = (int) (done * (terminal ? 20 : 10) / total);

    if (step == lastProgressStep)
        return;

    lastProgressStep = step;
    // On a terminal the carriage return overwrites the line before, and a newline follows only
    // when done reaches total. Elsewhere each step is a line of its own.
    std::fprintf (stderr, "%srendering %3d%% (%.1f of %.1f s)%s", terminal ? "\r" : "",
                  (int) (done * 100 / total), (double) done / sampleRate, (double) total / sampleRate,
                  terminal && done < total ? "" : "\n");
    std::fflush (stderr);
}

//==============================================================================
juce::File RenderHost::outputFile (const juce::String& suffix) const
{
    // Only the name without its extension is used, so "song.wav" and "song.aiff" rendered into one
    // folder replace each other's files.
    return options.outputFolder.getChildFile (options.input.getFileNameWithoutExtension() + suffix);
}

// Stops at the first file that cannot be written and leaves the earlier ones in place. The summary
// comes last because it lists the others.
bool RenderHost::writeOutputs (juce::String& error)
{
    if (! options.outputFolder.createDirectory())
    {
        error = "cannot create the output folder " + options.outputFolder.getFullPathName().quoted();
        return false;
    }

    juce::StringArray written;
    const auto cannotWrite = [&error] (const juce::File& f)
    {
        error = "cannot write " + f.getFullPathName().quoted();
        return false;
    };

    const auto audioFile = outputFile ("-rebuilt.wav");
    {
        // createOutputStream() appends to an existing file, so an earlier render is deleted first.
        audioFile.deleteFile();
        auto stream = audioFile.createOutputStream();
        juce::WavAudioFormat wav;
        // The writer completes the WAV header when it is destroyed, which the enclosing braces
        // bring about before the file is listed as written.
        std::unique_ptr<juce::AudioFormatWriter> writer;

        // 32-bit float: the layers are mixed at 0 dB each and may pass full scale.
        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            return cannotWrite (audioFile);

        // The writer now owns the stream and deletes it. When no writer is made the stream stays
        // with its unique_ptr, so the release has to come after the check.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
            return cannotWrite (audioFile);
    }
    written.add ("rebuilt audio   " + audioFile.getFullPathName());

    const auto midiFile = outputFile ("-pattern.mid");
    // The meter's numerator gives the loop's beats, held to 2 to 20: 4/4 gives 4, 7/8 gives 7 and
    // 1/4 gives 2.
    const int loopBeats = juce::jlimit (2, 20, options.numerator);

    if (! PatternMidiFile::write (PatternMidiFile::create (product->getMidiClip(), loopBeats, options.bpm,
                                                           options.numerator, options.denominator), midiFile))
        return cannotWrite (midiFile);

    written.add ("pattern (MIDI)  " + midiFile.getFullPathName());

    const auto notesFile = outputFile ("-notes.mid");

    if (! PatternMidiFile::write (PatternMidiFile::createPerformance (notesSent, sampleRate, options.bpm,
                                                                      options.numerator, options.denominator), notesFile))
        return cannotWrite (notesFile);

    written.add ("notes (MIDI)    " + notesFile.getFullPathName());

    if (options.stateToSave != juce::File())
    {
        // Taken after the render, so the saved state is the processor's as the audio left it, not
        // as it was restored.
        juce::MemoryBlock state;
        product->getStateInformation (state);

        if (! options.stateToSave.getParentDirectory().createDirectory() || ! options.stateToSave.replaceWithData (state.getData(), state.getSize()))
            return cannotWrite (options.stateToSave);

        written.add ("state           " + options.stateToSave.getFullPathName());
    }

    const auto summaryFile = outputFile ("-summary.txt");
    // The summary names itself among the files, so its entry is added before the text is made.
    written.add ("summary         " + summaryFile.getFullPathName());
    summary = makeSummary (written);

    if (! summaryFile.replaceWithText (summary, false, false, "\n"))
        return cannotWrite (summaryFile);

    return true;
}

// Reads the processor, output and the note counts as the render left them, so it is of use only
// after render().
juce::String RenderHost::makeSummary (const juce::StringArray& filesWritten) const
{
    juce::StringArray lines;
    auto& p = *product;
    const double seconds = (double) output.getNumSamples() / sampleRate;

    lines.add ("Groove Kiln rebuilt " + options.input.getFileName());
    lines.add ("  " + juce::String (seconds, 2) + " s at " + juce::String ((int) sampleRate) + " Hz"
               + (sampleRate != inputFileRate ? " (the file's " + juce::String ((int) inputFileRate) + " Hz resampled)" : juce::String())
               + ", " + juce::String (options.bpm) + " BPM " + juce::String (options.numerator) + "/" + juce::String (options.denominator)
               + ", blocks of " + juce::String (options.blockSize)
               + (options.repeat > 1 ? ", played " + juce::String (options.repeat) + " times" : juce::String()));
    lines.add ("latency: " + juce::String (p.getLatencySamples()) + " samples (the rebuilt audio and the notes follow the input by that much)");
    lines.add ("onsets detected: " + juce::String (p.getNumOnsetsDetected()));

    juce::StringArray prints;

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto* print = p.getCorrelator().getPrint (k);

        // Slots without a learned fingerprint are left out here; the list of rows below still
        // shows them, with "-" for a name.
        if (print == nullptr || ! print->learned.load())
            continue;

        auto* deck = p.getPlayer (k);
        const auto clip = deck != nullptr && deck->getClipLength() > 0 ? deck->getClip().getFile().getFileName() : juce::String();

        prints.add ("  " + juce::String (k + 1) + " " + nameOf (*print).paddedRight (' ', 10)
                    + "band " + juce::String (print->getScanLo(), 2) + ".." + juce::String (print->getScanHi(), 2)
                    + ", plays deck " + juce::String (k + 1) + (clip.isNotEmpty() ? " (" + clip + ")" : juce::String (" (empty)")));
    }

    lines.add ("fingerprints learned: " + juce::String (prints.size()));
    lines.addArray (prints);
    lines.add ("notes written per row (in the one-bar pattern / sent as MIDI note-ons):");

    for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
    {
        // Slot k ties together fingerprint k, deck k and the note loNote + k; that note picks both
        // the pattern row and the count of sent note-ons.
        const int note = GrooveKilnProc::loNote + k;
        auto* row = p.getMidiClip().getBeatSequence (note);
        auto* print = p.getCorrelator().getPrint (k);
        const auto name = print != nullptr && print->learned.load() ? nameOf (*print) : juce::String ("-");

        lines.add ("  row " + juce::String (note) + " (fingerprint " + juce::String (k + 1) + " " + name + "): "
                   + juce::String (row != nullptr ? row->getNumEvents() : 0) + " / " + juce::String (noteOnsSent[(size_t) note]));
    }

    // Counts note-ons of every pitch, so it can be more than the sum of the rows above.
    lines.add ("notes sent as MIDI: " + juce::String (numNoteOnsSent) + " (every one in the notes file)");
    lines.add ("files:");

    for (const auto& f : filesWritten)
        lines.add ("  " + f);

    return lines.joinIntoString ("\n") + "\n";
}
