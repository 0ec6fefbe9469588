#pragma once

#include "core/InternalPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>

//==============================================================================
/**
    The impulse-response engine of the convolution reverb ("Impulse Tester", type 33): a stereo,
    fully wet, zero-latency convolution with uniform partitions (Kernel). The factory never makes
    one; DeroVezod holds the one instance by value.

    A response file is read, decoded, cut to 4 s at the current rate, trimmed of silence at both
    ends (-80 dB), resampled to the current rate and normalised (0.125 over the root of the
    loudest channel's energy) on the engine's own reader thread, which also builds the kernel's
    partitions. The kernel waits in a hand-over slot that the next block takes at its start; that
    block crossfades from the old kernel to the new one, and the old one is retired to the reader
    thread, which frees it. reset() works the same way: it asks, and the next block clears the
    kernel's history. Nothing is allocated or freed on the audio thread (JUCE's convolution is
    not used for this: its FFT allocates while it runs on this build). Before any file the engine
    passes audio through, as a unit impulse would. The cut counts the file's own samples, so the
    resampled response is bounded to the cut again, whatever rate the file claims.

    Scene paths are outside input. A relative "file" must be a bare file name inside the library
    folder (mediaDirectory / "1" / "DeroVezod"); an absolute one is honoured only for a file that
    was chosen on this machine (noteChosenFile). A name missing from the library is looked up
    through the web client's queue and the answer's link downloaded into its place under the
    downloads folder; only the newest finished download of the requested file is loaded, once.

    Threads: construction, destruction, the editor and web answers on the message thread;
    loadImpulseFromFile and the remembered file from any thread but the audio thread;
    loadScene/saveScene on the load/save worker; preparation and blocks on the audio thread
    under the callback lock.
*/
class ConvolutionProcessor : public InternalPlugin
{
public:
    /** Responses are cut to this many seconds at the current rate. */
    static constexpr double maxResponseSeconds = 4.0;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    //==============================================================================
    /** "Impulse Tester". */
    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void valueChanged (juce::Value&) override;

    /** Stores the play head unless it is null. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Reads file (when it exists and is not a folder) on the reader thread and remembers its
        full path; the response changes during a later block. A file that does not decode (or
        holds a sample that is not finite) gives a notice and leaves the response and the
        remembered file as they were. Never waits. Any thread but the audio thread. */
    void loadImpulseFromFile (juce::File file);

    /** The full path of the response last loaded; empty when none is remembered. Any thread but
        the audio thread. */
    juce::String getImpulseFile() const;

    /** Reports no latency (the kernel adds none); reads the remembered
        file again for a new rate, so that the 4 s cut follows it. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Takes a handed-over response and a reset request, then convolves the first two channels
        in place. Leaves the buffer as it is before the first
        preparation. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Asks the next block to clear the kernel's history and forgets the remembered file;
        the response in use stays. Any thread. */
    void reset() override;

    /** Asks the next block to clear the kernel's history; the remembered file stays. Any
        thread. */
    void clearHistory() noexcept                { resetRequested = true; }

    /** Restores "file" (see the class notes); saves it when the remembered file exists. */
    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    /** A new FIRImpulseFilterUI; the caller owns it. */
    juce::Component* createNativeUI() override;

    //==============================================================================
    /** The length in samples of the response in use (1 for the pass-through before any file,
        0 before the first preparation). Any thread. */
    int getResponseLength() const noexcept      { return responseLength.load(); }

    /** How many new responses the audio thread has taken up. Any thread. */
    int getNumResponsesTaken() const noexcept   { return responsesTaken.load(); }

    /** True while a file is being read or waits for a block to take it. Any thread. */
    bool isLoadPending() const noexcept;

    /** True while a file is queued or being read (not yet waiting for a block). Any thread. */
    bool isReading() const noexcept;

    /** True from a library look-up's request until its answer (and the download it asks for)
        has been handled. Message thread. */
    bool isLookingUp() const;

    /** The library folder of impulse responses: mediaDirectory / "1" / "DeroVezod". */
    static juce::File getLibraryFolder();

    /** A scene path as written on another system made ours: "\" to "/", "//" to "/", then
        "C:/" to "/" (case-sensitive). */
    static juce::String normaliseScenePath (juce::String path);

    /** The library file that a bare file name names, or an empty File: names holding "/", "\",
        "..", "~" or a drive prefix, and names that resolve outside the folder, name nothing. */
    static juce::File findInLibrary (const juce::String& bareName);

    /** The file a scene path may load: an absolute path only when noteChosenFile has recorded
        it, a relative one only as a bare name in the library. An empty File otherwise. */
    static juce::File resolveScenePath (const juce::String& scenePath);

    /** Records a file the user chose on this machine (a chooser's result), so that a scene
        written on this machine may name it by its absolute path. Kept in the settings folder.
        Any thread. */
    static void noteChosenFile (const juce::File& file);

    /** Whether file was recorded by noteChosenFile. Any thread. */
    static bool wasChosenHere (const juce::File& file);

    /** The value of a request's form field, empty when it has none. */
    static juce::String getFormField (const juce::URL& url, const juce::String& name);

    /** The web path of the library look-up. */
    static constexpr const char* clipInfoPath = "audioclip/get_audio_info/";

    /** The library's pack name. */
    static constexpr const char* libraryPack = "DeroVezod";

protected:
    /** The look-up's answer: its link is downloaded (or, already here, loaded). Message thread. */
    void API_InfoFinished (API_Adaptor::Response response) override;

    /** The requested download's newest answer loads its file. Message thread. */
    void API_DownloadFinished (API_Adaptor::Response response) override;

private:
    class ResponseReader;

    /** Sends the look-up queued by loadScene. Message thread. */
    void sendLookup();

    class Kernel;

    /** The reader's result: a kernel for the audio thread (replacing one still waiting), and
        frees retired kernels. Reader thread. */
    void publish (std::unique_ptr<Kernel> kernel);
    void freeRetiredKernels();

    /** A file that did not decode: the remembered file goes back to what it was. Reader thread. */
    void readFailed (const juce::File& file, const juce::String& previous);

    /** The hand-over at a block start: a waiting kernel takes over, crossfading, and has then
        processed the block (true). Audio thread. */
    bool takePendingResponse (juce::AudioBuffer<float>& buffer, int channels) noexcept;

    void setImpulseFile (const juce::String& path);

    Kernel* kernel = nullptr;                      // audio thread (prepare under the callback lock)
    std::atomic<Kernel*> pendingKernel { nullptr }; // the reader leaves it, the audio thread takes it
    static constexpr int numRetiredSlots = 4;
    std::array<std::atomic<Kernel*>, numRetiredSlots> retiredKernels {}; // the audio thread leaves, the reader frees
    juce::AudioBuffer<float> fadeBuffer;           // audio thread: the old kernel's output while it fades

    std::atomic<bool> resetRequested { false };    // any thread sets, the audio thread clears
    std::atomic<int> responseLength { 0 };         // audio thread writes
    std::atomic<int> responsesTaken { 0 };
    std::atomic<double> currentRate { 0.0 };       // the prepared rate, for the cut
    int preparedRate = 0;                          // prepare only
    int preparedBlock = 0;                         // audio thread
    std::atomic<int> preparedBlockSize { 0 };      // the same, for the reader's partition size

    mutable juce::CriticalSection fileLock;        // guards impulseFile and lookupName
    juce::String impulseFile;
    juce::String lookupName;                       // the name asked of the library, empty when none

    juce::File requestedDownload;                  // message thread

    std::unique_ptr<ResponseReader> reader;
    MessageThreadNotifier lookupSender { [this] { sendLookup(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
