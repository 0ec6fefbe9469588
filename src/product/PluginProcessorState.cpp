// What the product keeps in a saved state (the session of the analysis, the scene of the decks) and
// what it shows: the editor window and the usage report its first opening sends.

#include "PluginProcessor.h"

#include "core/globals.h"
#include "ui/AP_Editor.h"
#include "ui/Style.h"
#include "web/API_Adaptor_Deleting.h"

#include <cmath>

namespace
{
    /** The largest analysis window a session may bring (a 20-beat loop at 96 kHz and 40 BPM). */
    constexpr int largestWindow = 1 << 16;

    /** Set by the first product editor of the process. Message thread. */
    std::atomic<bool> usageReportSent { false };

    juce::Identifier printId (int k)     { return "FP" + juce::String (k); }
    juce::Identifier deckId (int k)      { return "Sampler" + juce::String (k); }

    juce::var arrayOf (const float* values, int count)
    {
        juce::Array<juce::var> a;
        a.ensureStorageAllocated (count);

        for (int i = 0; i < count; ++i)
            a.add ((double) values[i]);

        return a;
    }

    /** A number from outside: the property when it is a finite number, else current. */
    float numberOr (const juce::ValueTree& tree, const juce::Identifier& key, float current)
    {
        const auto& v = tree.getProperty (key);

        if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
            return current;

        const double d = v;
        return std::isfinite (d) ? (float) d : current;
    }

    /** Copies an array of numbers into values (non-numbers and non-finite values become 0). */
    void copyNumbers (const juce::Array<juce::var>& source, juce::Array<float>& values)
    {
        const int n = juce::jmin (source.size(), values.size());

        for (int i = 0; i < n; ++i)
        {
            const auto& v = source.getReference (i);
            const double d = (v.isDouble() || v.isInt() || v.isInt64()) ? (double) v : 0.0;
            values.set (i, std::isfinite (d) ? (float) d : 0.0f);
        }
    }

    juce::String packOf (InternalPlugin& p)
    {
        const auto pack = p.getMetaTree().getProperty ("pack");
        return pack.isVoid() ? juce::String ("User") : pack.toString();
    }
} // namespace

//==============================================================================
void GrooveKilnProc::saveSession (juce::ValueTree session)
{
    if (! session.isValid())
        return;

    session.setProperty ("recMidi", midiClip.getRecMidi(), nullptr);

    const juce::ScopedLock pl (fingerprintLock);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto* print = correlator.getPrint (k);
        auto child = session.getOrCreateChildWithName (printId (k), nullptr);

        if (print == nullptr)
            continue;

        const auto& frame = print->onsetFrame;

        if (! frame.isEmpty)
        {
            child.setProperty ("onsetAudio", arrayOf (frame.samples.begin(), frame.samples.size()), nullptr);
            child.setProperty ("melSpecChange", arrayOf (frame.melChange.begin(), frame.melChange.size()), nullptr);
            child.setProperty ("onset_pos", (double) frame.position, nullptr);
            child.setProperty ("onset_length", (double) frame.length, nullptr);
        }

        child.setProperty ("magnitudeThreshold", (double) print->magnitudeThreshold.load(), nullptr);
        child.setProperty ("varianceThreshold", (double) print->varianceThreshold.load(), nullptr);
        child.setProperty ("correlationThreshold", (double) print->correlationThreshold.load(), nullptr);
        child.setProperty ("matchSensitivity", (double) print->matchSensitivity.load(), nullptr);
        child.setProperty ("scan_lo", (double) print->getScanLo(), nullptr);
        child.setProperty ("scan_hi", (double) print->getScanHi(), nullptr);
    }
}

void GrooveKilnProc::loadSession (juce::ValueTree session)
{
    if (! session.isValid())
        return;

    const auto& rec = session.getProperty ("recMidi");
    midiClip.setRecMidi (rec.isVoid() ? true : (bool) rec);

    const juce::ScopedLock pl (fingerprintLock);

    // Before the first frames exist the window is not known yet: any sound size is kept, and the
    // first rebuild clears what does not fit its window.
    const int window = analysisWindow.load();

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto child = session.getOrCreateChildWithName (printId (k), nullptr);
        auto* print = correlator.getPrint (k);

        if (print == nullptr)
            continue;

        const auto* audio = child.getProperty ("onsetAudio").getArray();
        const auto* melChange = child.getProperty ("melSpecChange").getArray();

        if (audio != nullptr && melChange != nullptr)
        {
            const int count = audio->size();
            const int n = count / 2;
            const bool sound = count % 2 == 0 && juce::isPowerOfTwo (n) && n >= 16 && n <= largestWindow
                            && (window == 0 || n == window)
                            && melChange->size() == FFT_Frame::numMelBands;

            if (sound)
            {
                auto& frame = print->onsetFrame;
                frame.set_FFT_Res (n, FFT_Frame::numMelBands);

                // Whatever the frame held goes: the worker analyses the restored audio afresh.
                frame.clear();
                print->learned = false;
                print->sounding = false;

                copyNumbers (*audio, frame.samples);
                copyNumbers (*melChange, frame.melChange);
                frame.position = juce::jlimit (0.0f, 1.0f, numberOr (child, "onset_pos", frame.position));
                frame.length = numberOr (child, "onset_length", frame.length);
                frame.isEmpty = false;
            }
        }

        print->magnitudeThreshold = numberOr (child, "magnitudeThreshold", print->magnitudeThreshold.load());
        print->varianceThreshold = numberOr (child, "varianceThreshold", print->varianceThreshold.load());
        print->correlationThreshold = numberOr (child, "correlationThreshold", print->correlationThreshold.load());
        print->matchSensitivity = numberOr (child, "matchSensitivity", print->matchSensitivity.load());
        print->setScanLo (numberOr (child, "scan_lo", print->getScanLo()));
        print->setScanHi (numberOr (child, "scan_hi", print->getScanHi()));

        // The matcher names fingerprints only after a pass that teaches: a restored one is
        // named by its band here, or it would stay nameless until the next new drum.
        if (! print->onsetFrame.isEmpty)
            print->refreshName();
    }
}

//==============================================================================
void GrooveKilnProc::saveScene (juce::ValueTree scene)
{
    if (! scene.isValid())
        return;

    const bool administrator = sharedData->isUserAdmin();
    const auto pack = packOf (*this);

    for (int k = 0; k < players.size(); ++k)
    {
        auto child = scene.getOrCreateChildWithName (deckId (k), nullptr);
        auto* deck = players.getUnchecked (k);

        if (administrator && pack != "User" && packOf (*deck) == "User")
            deck->getMetaTree().setProperty ("pack", pack, nullptr);

        deck->saveToTree (child);
    }
}

void GrooveKilnProc::loadScene (juce::ValueTree scene)
{
    if (! scene.isValid())
        return;

    const bool owned = isPresetOwned();

    for (int k = 0; k < players.size(); ++k)
    {
        auto child = scene.getOrCreateChildWithName (deckId (k), nullptr);
        auto* deck = players.getUnchecked (k);

        // The deck's own job from an earlier restore may still be applying its scene: it stops
        // (the load below replaces it) before the deck is emptied under it.
        deck->stopRunningJob();
        deck->clear();
        deck->loadFromTree (child);
        deck->setPresetOwned (owned);
    }
}

void GrooveKilnProc::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto* deck : players)
    {
        if (source == deck)
        {
            if (isPresetOwned() && ! deck->isLoading() && ! deck->isSaving() && ! deck->isDirty() && ! deck->isPresetOwned())
                deck->setPresetOwned (true);

            break;
        }
    }

    InternalPlugin::changeListenerCallback (source);
}

//==============================================================================
bool GrooveKilnProc::hasSentUsageReport() noexcept
{
    return usageReportSent.load();
}

void GrooveKilnProc::sendUsageReport()
{
    auto email = userData.isValid() ? userData.getProperty ("email").toString() : juce::String();
    const auto host = juce::File (juce::File::getSpecialLocation (juce::File::hostApplicationPath)).getFileName();

    auto url = API_Adaptor::getEndpoint ("usage/start_session/")
                   .withParameter ("user_email", email)
                   .withParameter ("product_name", MySharedData::getCurrentProductName())
                   .withParameter ("version", juce::String (8.3))
                   .withParameter ("OS", API_Adaptor::getOSField (true))
                   .withParameter ("host", host)
                   .withParameter ("region", juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getUserLanguage());

    // The answer is not read: nothing depends on it, so a client of its own sends it and goes.
    // Without a base address nothing is sent.
    (new API_Adaptor_Deleting())->addRequest (std::move (url), API_Adaptor::RequestType::formCall);
}

juce::AudioProcessorEditor* GrooveKilnProc::createEditor()
{
    auto* panel = createNativeUI();

    if (! usageReportSent.exchange (true))
        sendUsageReport();

    AudioNode::ensureStyleSheet().buildColors (juce::Colours::steelblue.withBrightness (0.1f), 0.1f, 0.0f);

    auto* editor = new AP_Editor (panel, this);
    editor->resized();
    return editor;
}
