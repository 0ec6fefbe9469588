/*
 * Convolves stereo audio with an impulse response read from an audio file. A load remembers the
 * path and queues the file for a background reader, which decodes it and publishes the samples in
 * a one-place slot; the next audio block moves them from there into the convolution. The slot is
 * guarded by an atomic state, so the audio thread takes no lock, while paths and look-up names are
 * guarded by fileLock. A scene names its file by path or library name, and a library name that is
 * not found locally can start a web look-up and a download that ends in the same load.
 */
#include "FIRImpulseFilter.h"

#include "FIRImpulseFilterUI.h"

#include "core/globals.h"
#include "ui/DisplayWindow.h"

#include <thread>

//==============================================================================
/** Reads and decodes response files, one after the other; a newer request replaces one not
    started yet. Its thread is stopped (never killed) with the engine. */
class ConvolutionProcessor::ResponseReader : private juce::Thread
{
public:
    // The thread is not started here; the first request() starts it, so a processor without a
    // response costs no thread.
    explicit ResponseReader (ConvolutionProcessor& o)
        : juce::Thread ("Impulse Response Reader"), owner (o)
    {
        formats.registerBasicFormats();
    }

    ~ResponseReader() override
    {
        // The exit flag has to be set before the signal: a thread woken first could test the flag
        // too early and wait again. The timeout of -1 waits as long as it takes, so a read in
        // progress finishes while the owner it reports to still exists.
        signalThreadShouldExit();
        wake.signal();
        stopThread (-1);
    }

    /** Queues a read of file, maxSamples long at most (0: all of it). previous is what the
        remembered file was before, restored when the file does not decode. Any thread. */
    void request (const juce::File& file, juce::int64 maxSamples, const juce::String& previous)
    {
        {
            // There is room for one job, so assigning it drops a request that has not started. If
            // B and then C arrive while A is being read, only C follows A.
            const juce::ScopedLock sl (lock);
            job = { file, maxSamples, previous, true };
        }

        if (! isThreadRunning())
            startThread();

        // Signalled after the job is stored. The event keeps a signal that comes before the wait,
        // so a job queued just before the thread sleeps is still picked up at once.
        wake.signal();
    }

    /** True while a job waits or is being read. Any thread. */
    bool isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return job.waiting || reading;
    }

private:
    struct Job
    {
        juce::File file;
        juce::int64 maxSamples = 0;
        juce::String previous;
        bool waiting = false;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            Job next;

            {
                // Clearing waiting and setting reading under one lock leaves no moment at which
                // isBusy() could miss a job that has been taken but not finished.
                const juce::ScopedLock sl (lock);
                next = job;
                job.waiting = false;
                reading = next.waiting;
            }

            if (! next.waiting)
            {
                // Sleeps until a request or the destructor signals; after 500 ms it looks again in
                // any case.
                wake.wait (500);
                continue;
            }

            // Runs without the lock, so request() and isBusy() do not wait for the disk or the
            // decoder.
            read (next);

            const juce::ScopedLock sl (lock);
            reading = false;
        }
    }

    // Ends in exactly one of two ways: publish() with the decoded samples, or readFailed() with
    // the path to go back to.
    void read (const Job& j)
    {
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (j.file));

        if (r == nullptr || r->lengthInSamples <= 0 || r->numChannels <= 0 || r->sampleRate <= 0.0)
        {
            owner.readFailed (j.file, j.previous);
            return;
        }

        const auto length = j.maxSamples > 0 ? juce::jmin (j.maxSamples, r->lengthInSamples) : r->lengthInSamples;

        // AudioBuffer counts samples in an int, so a longer response is refused before the cast
        // below could overflow.
        if (length > std::numeric_limits<int>::max())
        {
            owner.readFailed (j.file, j.previous);
            return;
        }

        // A mono file gives one channel and stereo gives two; of a file with six channels, two are
        // kept.
        juce::AudioBuffer<float> buffer (juce::jlimit (1, 2, (int) r->numChannels), (int) length);

        if (! r->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, buffer.getNumSamples()))
        {
            owner.readFailed (j.file, j.previous);
            return;
        }

        owner.publish (std::move (buffer), r->sampleRate);
    }

    ConvolutionProcessor& owner;
    juce::AudioFormatManager formats;   // this thread
    juce::WaitableEvent wake;
    mutable juce::CriticalSection lock; // guards job and reading
    Job job;
    bool reading = false;
};

//==============================================================================
namespace
{
    // Guards the record file, which the static functions below append to and read back, possibly
    // from different threads.
    juce::CriticalSection chosenFilesLock;

    juce::File getChosenFilesRecord()
    {
        return settingsDir().getChildFile ("ChosenImpulseResponses.txt");
    }
} // namespace

//==============================================================================
ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = impulseTesterType;

    addParam (new MidiParam (mixParam));

    loadsDefaultPreset = false;
    initParams();

    convolution.reset();
    // The reader keeps a reference to this processor and calls back into it, so the destructor has
    // to end it explicitly.
    reader = std::make_unique<ResponseReader> (*this);
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    // The worker goes first because loading a scene may still queue a read. After that the reader
    // is joined while the slot and the locks it uses are still alive.
    stopLoadSaveWorker();
    reader.reset();
}

//==============================================================================
const juce::String ConvolutionProcessor::getName() const   { return "Impulse Tester"; }
bool ConvolutionProcessor::hasEditor() const                { return true; }
void ConvolutionProcessor::releaseResources()               {}
void ConvolutionProcessor::valueChanged (juce::Value&)      {}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the one set before stays in use.
    if (newPlayHead != nullptr)
        InternalPlugin::setPlayHead (newPlayHead);
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return new FIRImpulseFilterUI (this);
}

//==============================================================================
juce::String ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

void ConvolutionProcessor::setImpulseFile (const juce::String& path)
{
    const juce::ScopedLock sl (fileLock);
    impulseFile = path;
}

bool ConvolutionProcessor::isLoadPending() const noexcept
{
    // The order matters: the reader fills the slot before it stops being busy. Asking the reader
    // first and the slot second therefore cannot miss a response on its way from one to the other.
    return reader->isBusy() || slotState.load() != slotEmpty;
}

bool ConvolutionProcessor::isLookingUp() const
{
    const juce::ScopedLock sl (fileLock);
    // A look-up has two stages: a name waiting for its answer, then a target file waiting for its
    // download.
    return lookupName.isNotEmpty() || requestedDownload != juce::File();
}

void ConvolutionProcessor::loadImpulseFromFile (juce::File file)
{
    // An empty path or a missing file changes nothing: the current response and its remembered
    // path stay.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // Caps the read at maxResponseSeconds counted at the engine's rate; a product of 0 would mean
    // the whole file to the reader.
    const auto maxSamples = (juce::int64) (currentRate.load() * maxResponseSeconds);
    juce::String previous;

    {
        // The new path is remembered at once, before decoding, so a scene saved meanwhile names
        // the new file. The old path travels with the request in case the read fails.
        const juce::ScopedLock sl (fileLock);
        previous = impulseFile;
        impulseFile = file.getFullPathName();
    }

    reader->request (file, maxSamples, previous);
}

void ConvolutionProcessor::readFailed (const juce::File& file, const juce::String& previous)
{
    {
        // Restores the old path only if the failed file is still the remembered one. With A loaded
        // and B failing, the path returns to A; if C was chosen in the meantime, C stays.
        const juce::ScopedLock sl (fileLock);

        if (impulseFile == file.getFullPathName())
            impulseFile = previous;
    }

    // Shown after the lock is released, so no other user of the path waits on the message.
    displayMessageWindow ("The impulse response \"" + file.getFileName() + "\" could not be read");
}

void ConvolutionProcessor::publish (juce::AudioBuffer<float>&& buffer, double fileRate)
{
    juce::AudioBuffer<float> replaced; // a buffer still waiting is freed here, on this thread

    for (;;)
    {
        // The slot goes from empty or full to writing and then full here, and from full through
        // taking to empty in takePendingResponse(). Whoever sets writing or taking owns slotBuffer
        // and slotRate until it stores the next state.
        int expected = slotState.load();

        if (expected == slotTaking || expected == slotWriting)
        {
            std::this_thread::yield(); // the audio thread is moving the buffer out: a few instructions
            continue;
        }

        // The weak exchange may fail for no reason or because the audio thread has just changed
        // the state; either way the loop reads the state again.
        if (slotState.compare_exchange_weak (expected, slotWriting))
            break;
    }

    // A response that was never taken moves out to replaced, so the newest one wins and the old
    // samples are freed after the slot is already marked full.
    replaced = std::move (slotBuffer);
    slotBuffer = std::move (buffer);
    slotRate = fileRate;
    slotState.store (slotFull);
}

void ConvolutionProcessor::takePendingResponse() noexcept
{
    // Succeeds only on a full slot. If it is empty or being written, the audio thread goes on
    // without waiting and tries again in the next block.
    int expected = slotFull;

    if (! slotState.compare_exchange_strong (expected, slotTaking))
        return;

    // Moving steals the samples: nothing is allocated here, and JUCE's loader thread frees them.
    juce::AudioBuffer<float> taken (std::move (slotBuffer));
    // Has to be read before the slot is marked empty, since publish() may overwrite it from then
    // on.
    const double rate = slotRate;
    slotState.store (slotEmpty);

    // The file's own rate goes along so that JUCE can resample the response to the rate given to
    // prepare(). Silence at the ends is trimmed and the level is normalised.
    convolution.loadImpulseResponse (std::move (taken), rate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    ++responsesTaken;
}

//==============================================================================
void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    // Set before the reload below, because loadImpulseFromFile() derives its length limit from it.
    currentRate = sampleRate;

    // The length limit depends on the sample rate, so a new rate reads the remembered file again.
    // A mere change of block size does not.
    if ((int) sampleRate != preparedRate)
    {
        preparedRate = (int) sampleRate;

        if (const juce::File remembered (getImpulseFile()); getImpulseFile().isNotEmpty() && remembered.existsAsFile())
            loadImpulseFromFile (remembered);
    }

    // At least 1, because processBlock_internal() advances by this amount and a step of 0 would
    // never end.
    preparedBlock = juce::jmax (1, maxBlockSize);
    convolution.prepare ({ sampleRate, (juce::uint32) preparedBlock, 2 });
    responseLength = convolution.getCurrentIRSize();
    setLatencySamples (convolution.getLatency());
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Nothing has been prepared yet, so the audio passes through unchanged.
    if (preparedBlock <= 0)
        return;

    // reset() can be called from elsewhere, so the convolution's history is cleared here, between
    // blocks. The exchange consumes the flag, so one request clears it once.
    if (resetRequested.exchange (false))
        convolution.reset();

    // Comes before the early return below, so a waiting response is accepted even when the block
    // is empty.
    takePendingResponse();

    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (channels == 0 || n == 0)
        return;

    // The convolution must not get more samples than it was prepared for. With 512 prepared, a
    // block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < n; start += preparedBlock)
    {
        const int length = juce::jmin (preparedBlock, n - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start, (size_t) length);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    responseLength = convolution.getCurrentIRSize();
}

void ConvolutionProcessor::reset()
{
    // Leaves the convolution itself to the audio thread and forgets the path, so saveScene()
    // writes no file until another is loaded.
    resetRequested = true;
    setImpulseFile ({});
}

//==============================================================================
juce::File ConvolutionProcessor::getLibraryFolder()
{
    return mediaDirectory().getChildFile ("1").getChildFile (libraryPack);
}

juce::String ConvolutionProcessor::normaliseScenePath (juce::String path)
{
    // Backslashes are turned first so that the later steps see only forward slashes:
    // "C:\irs\hall.wav" becomes "C:/irs/hall.wav" and then "/irs/hall.wav".
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}

juce::File ConvolutionProcessor::findInLibrary (const juce::String& bareName)
{
    // Accepts only a bare file name. Outer spaces, separators, a colon, a tilde or two dots in a
    // row anywhere refuse it, so "hall.wav" passes while "sub/hall.wav" and "a..b.wav" do not. An
    // empty File means refused; a returned one need not exist.
    const auto name = bareName.trim();

    if (name.isEmpty() || name != bareName || name.containsAnyOf ("/\\:~") || name.contains ("..")
        || juce::File::isAbsolutePath (name))
        return {};

    const auto folder = getLibraryFolder();
    const auto file = folder.getChildFile (name);

    // Checks the resolved path as well as the text: the file has to lie directly in the library
    // folder, not deeper or outside.
    if (! file.isAChildOf (folder) || file.getParentDirectory() != folder)
        return {};

    return file;
}

juce::File ConvolutionProcessor::resolveScenePath (const juce::String& scenePath)
{
    const auto s = normaliseScenePath (scenePath);

    if (s.isEmpty())
        return {};

    if (s.startsWith ("/") || s.startsWith ("~"))
    {
        // juce::File expects an absolute path, so text that is not absolute on this platform is
        // turned away before the constructor sees it.
        if (! juce::File::isAbsolutePath (s))
            return {};

        const juce::File file (s);
        // An absolute path from a scene counts only if it is in the record of files chosen on this
        // machine.
        return wasChosenHere (file) ? file : juce::File();
    }

    return findInLibrary (s);
}

void ConvolutionProcessor::noteChosenFile (const juce::File& file)
{
    // Paths already recorded are not appended again, so choosing the same file repeatedly does not
    // grow the record.
    if (file.getFullPathName().isEmpty() || wasChosenHere (file))
        return;

    const juce::ScopedLock sl (chosenFilesLock);
    const auto record = getChosenFilesRecord();
    record.getParentDirectory().createDirectory();
    record.appendText (file.getFullPathName() + "\n", false, false, "\n");
}

bool ConvolutionProcessor::wasChosenHere (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const juce::ScopedLock sl (chosenFilesLock);
    juce::StringArray lines;
    // Read from disk on every call, so an entry just appended counts at once. The whole path must
    // match a line exactly, including upper and lower case.
    getChosenFilesRecord().readLines (lines);
    return lines.contains (file.getFullPathName());
}

//==============================================================================
void ConvolutionProcessor::loadScene (juce::ValueTree root)
{
    // Tries the sources in order: the named file, a library file named after the preset, then the
    // web look-up. Each success or refusal ends the search.
    const auto s = normaliseScenePath (root.getProperty ("file").toString());

    if (s.isEmpty())
        return;

    const bool absolute = s.startsWith ("/") || s.startsWith ("~");

    if (const auto file = resolveScenePath (s); file.existsAsFile())
    {
        loadImpulseFromFile (file);
        return;
    }

    if (absolute || findInLibrary (s) == juce::File())
        return; // a path from elsewhere names nothing here, and nothing is searched for it

    auto presetName = root.getProperty ("preset_name").toString();

    // A preset called "Big Hall" is looked for as "Big_Hall.wav", under the same rules as any
    // library name.
    if (presetName.isNotEmpty())
        if (const auto candidate = findInLibrary (presetName.replace (" ", "_") + ".wav"); candidate.existsAsFile())
        {
            loadImpulseFromFile (candidate);
            return;
        }

    if (juce::File (s).getFileNameWithoutExtension().isEmpty())
        return;

    // The second spelling of the property serves the web look-up only; the local search above has
    // already passed.
    if (presetName.isEmpty())
        presetName = root.getProperty ("presetName").toString();

    if (presetName.isEmpty())
        return;

    // The look-up leaves from the message thread, through the web client's queue: this worker
    // holds the processor's lock and waits for no network.
    {
        const juce::ScopedLock sl (fileLock);
        lookupName = presetName;
    }

    lookupSender.triggerAsyncUpdate();
}

void ConvolutionProcessor::sendLookup()
{
    juce::String name;

    {
        // Copies the name and leaves it set: API_InfoFinished() compares the answer with it, and
        // isLookingUp() stays true until then.
        const juce::ScopedLock sl (fileLock);
        name = lookupName;
    }

    if (name.isEmpty())
        return;

    // Without a server no answer will come, so the name is cleared and the look-up ends.
    if (API_Adaptor::getBaseURL().isEmpty())
    {
        const juce::ScopedLock sl (fileLock);
        lookupName = {};
        return;
    }

    auto url = API_Adaptor::getEndpoint (clipInfoPath).withParameter ("pack", libraryPack).withParameter ("file", name);

    if (const auto email = sharedData->userTree.getProperty ("email").toString(); email.isNotEmpty())
        url = url.withParameter ("email", email);

    apiAdaptor.addRequest (url, API_Adaptor::RequestType::formCall);
}

void ConvolutionProcessor::saveScene (juce::ValueTree root)
{
    // If no path is remembered or its file is gone, the property is left as it was in root.
    if (const juce::File file (getImpulseFile()); getImpulseFile().isNotEmpty() && file.existsAsFile())
        root.setProperty ("file", file.getFullPathName(), nullptr);
}

//==============================================================================
namespace
{
    juce::String parameterOf (const juce::URL& url, const juce::String& name)
    {
        // Names and values are parallel lists in juce::URL; a parameter that is absent reads as an
        // empty string.
        const int i = url.getParameterNames().indexOf (name);
        return i >= 0 ? url.getParameterValues()[i] : juce::String();
    }
} // namespace

void ConvolutionProcessor::API_InfoFinished (API_Adaptor::Response response)
{
    // Compares the address without its parameters, then the pack, to pass over answers to other
    // requests.
    if (response.url.toString (false) != API_Adaptor::getEndpoint (clipInfoPath).toString (false)
        || parameterOf (response.url, "pack") != libraryPack)
        return;

    {
        const juce::ScopedLock sl (fileLock);

        // An answer for a name that a later scene has replaced is dropped. Clearing the name on a
        // match makes a repeated answer find nothing to do.
        if (lookupName.isEmpty() || parameterOf (response.url, "file") != lookupName)
            return;

        lookupName = {};
    }

    const auto& tree = response.tree;
    const auto link = tree.hasProperty ("download_link") ? tree.getProperty ("download_link").toString()
                                                         : tree.getProperty ("preview_link").toString();

    if (link.isEmpty())
        return;

    // The one place a download may land: refused for other hosts and for paths that climb.
    const juce::URL source (link);
    const auto target = getLocalFileForDownload (source);

    if (target == juce::File())
        return;

    // A copy fetched earlier is loaded directly, with no second download.
    if (target.existsAsFile())
    {
        loadImpulseFromFile (target);
        return;
    }

    // Set before the download is queued, so that API_DownloadFinished() has something to match
    // however soon it is called.
    requestedDownload = target;
    apiAdaptor.addDownload (source, target);
}

void ConvolutionProcessor::API_DownloadFinished (API_Adaptor::Response response)
{
    if (requestedDownload == juce::File() || ! response.url.toString (false).startsWith ("file"))
        return;

    // The body is expected to hold the local path that was written, and only the exact file asked
    // for is accepted.
    const auto body = response.body.trim();

    if (! juce::File::isAbsolutePath (body) || juce::File (body) != requestedDownload)
        return;

    // The newest answer is met first; older ones of the same file find no request.
    const auto file = requestedDownload;
    requestedDownload = juce::File();

    // An answer whose file is not on disk ends the request without loading anything.
    if (file.existsAsFile())
        loadImpulseFromFile (file);
}
