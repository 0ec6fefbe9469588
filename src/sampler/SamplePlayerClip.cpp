// The deck's reaction to its clip, its record worker and its chain.

#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "core/MySharedData.h"
#include "fxhost/EffectHost.h"

#include <cmath>

namespace
{
    /** The loop length in bars a clip of `seconds` most likely spans: the bars at which it plays
        between 80 and 180 BPM as bars of four beats, snapped to a power of two. */
    float guessLoopBars (double seconds)
    {
        double bars = 1.0, tempo = 240.0 / seconds;

        while (tempo < 80.0)
        {
            tempo *= 2.0;
            bars *= 2.0;
        }

        while (tempo > 180.0)
        {
            tempo *= 0.5;
            bars *= 0.5;
        }

        return (float) std::pow (2.0, std::round (std::log2 (bars)));
    }
} // namespace

bool SamplePlayer::isLoaded()
{
    if (recording.load())
        return true;

    if (clip == nullptr || clip->isLoading())
        return false;

    // The audio thread asks the samples only: the file's name is behind a lock and its test
    // is a call to the file system.
    if (clipLength.load() > 0 || isAudioThread())
        return clipLength.load() > 0;

    return clip->getFile().existsAsFile();
}

void SamplePlayer::loadAudio (juce::File file)
{
    if (file.getFullPathName().isEmpty())
        return;

    setDirty (true);

    const auto current = clip->getFile();

    if (current.existsAsFile() && current.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        return;

    clip->loadFileToClip (file);
}

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == recordHelper.get())
    {
        // A finished loop recording: play it as a loop from where the host is in its bar. A new
        // recording begun since the close keeps its own settings.
        if (recording.load())
            return;

        const auto fromZero = [] (MidiParam& p, float value)
        {
            if (p.param != nullptr && p.param->getValue() != value)
                p.updateValue (p.convertTo0to1 (value), true, 0.0);
        };

        fromZero (*stretcher.tempoParam, 1.0f);
        fromZero (*stretcher.pitchSemis, 0.0f);
        fromZero (*stretcher.looping, 1.0f);

        const auto position = sharedData->playHead.getPositionInfo();
        const auto signature = position.getTimeSignature();
        const auto bpm = position.getBpm();
        const int numerator = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
        const double beatsPerBar = signature.hasValue() ? (double) signature->numerator : 2.0;

        double phase = 0.0;

        if (! (bpm.hasValue() && *bpm == 0.0) && beatsPerBar != 0.0)
        {
            phase = std::fmod (position.getPpqPosition().orFallback (0.0), beatsPerBar) / beatsPerBar;

            if (phase >= 1.0 || phase < 0.0)
                phase = 0.0;
        }

        int barLength = 44100;

        if (getSampleRate() > 0.0 && signature.hasValue())
            barLength = juce::jmax (1, (int) (getSampleRate() * numerator * (bpm.hasValue() && *bpm > 0.0 ? 60.0 / *bpm : 0.5)));

        {
            const juce::ScopedLock sl (clip->getLock());
            clipLength = clip->isLoading() ? 0 : clip->getBuffer().getNumSamples();
        }

        const float bars = (float) (clipLength.load() / barLength);

        if (bars > 0.0f)
            setWhenDifferent (*stretcher.syncedLengthMeasures, bars);

        fromZero (*stretcher.looping, 1.0f);
        setPlayMode (loopMode);
        stopRecordAtLoopEnd = false;
        play ((int) (phase * barLength), 1.0f);
        sendChangeMessage();
        return;
    }

    if (source == clip.get())
    {
        if (clip->isLoading() || recording.load())
            return;

        int length = 0;

        {
            const juce::ScopedLock sl (clip->getLock());
            length = clip->getBuffer().getNumSamples();
        }

        clipLength = length;

        if (! isLoaded() || length == 0 || ! clip->getFile().existsAsFile())
            return;

        const double deckRate = getSampleRate() > 0.0 ? getSampleRate() : clip->getSampleRate();
        const double seconds = deckRate > 0.0 ? length / deckRate : 0.0;

        if (isLoopingOn() && seconds > 0.0 && std::isfinite (seconds))
        {
            setWhenDifferent (*stretcher.syncedLengthMeasures, guessLoopBars (seconds));
            setWhenDifferent (getLoopPoint (0), 0.0f);
            setWhenDifferent (getLoopPoint (1), 1.0f);
        }

        if (isLongClip())
            setWhenDifferent (*params.getUnchecked (syncLockParam), 0.0f);
        else if (isLoopingOn())
            setWhenDifferent (*params.getUnchecked (syncLockParam), 1.0f);

        stretcher.setInputBuffer (&clip->getBuffer());
        refreshMode();
        sendChangeMessage();
        return;
    }

    if (auto* chain = findEffectsHost(); chain != nullptr && source == static_cast<juce::ChangeBroadcaster*> (chain))
        sendChangeMessage();
}

bool SamplePlayer::isPresetOwned()
{
    const auto file = clip->getFile();
    return ! (file.existsAsFile() && file.getFileNameWithoutExtension().endsWith ("_p"));
}
