/*
 * Turns parameter changes into deck operations. It registers as owner listener on the deck's
 * parameters for its whole lifetime, and parameterValueChanged filters each notice by index, echo
 * and cue range before a switch picks the operation. A separate timer path clears the deck once
 * the clear delay has passed. Both work on the same deck, which must outlive this object.
 */
#include "SamplePlayerMidiAdaptor.h"

#include "SamplePlayer.h"
#include "core/MySharedData.h"

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& d)
    : deck (d)
{
    for (auto* p : deck.params)
        p->addOwnerListener (this);
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    // Stopped first, so that no delayed clear can reach the deck while the listeners are being
    // removed.
    stopTimer();

    for (auto* p : deck.params)
        p->removeOwnerListener (this);
}

void SamplePlayerMidiAdaptor::timerCallback()
{
    // The timer may tick many times before the delay is over; the first tick past it clears the
    // deck and ends the timer.
    if (juce::Time::getMillisecondCounterHiRes() - clearStartTime > clearDelayMs)
    {
        deck.clear();
        stopTimer();
    }
}

void SamplePlayerMidiAdaptor::parameterGestureChanged (int, bool) {}

bool SamplePlayerMidiAdaptor::isClipLoaded() const
{
    // Stricter than the deck's own isLoaded(): a running recording or a file on disk is not
    // enough, there must be samples.
    return ! deck.getClip().isLoading() && deck.getClipLength() > 0;
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int parameterIndex, float newValue)
{
    using P = SamplePlayer::ParamIndex;

    // Bounded by the enum and by the real array size, because the getUnchecked calls below do no
    // checking of their own.
    if (! juce::isPositiveAndBelow (parameterIndex, juce::jmin ((int) P::numDeckParams, deck.params.size())))
        return;

    auto* changed = deck.params.getUnchecked (parameterIndex);

    // A scene being applied re-derives the mode itself once its values are in; the notices of its
    // own writes must not change the envelope's ranges under it meanwhile.
    const auto refreshModeUnlessLoading = [this]
    {
        if (! deck.isLoading())
            deck.refreshMode();
    };

    if (deck.isQuietEcho (parameterIndex, newValue))
        return;

    if (parameterIndex >= P::firstClearCueParam && parameterIndex < P::firstClearCueParam + SamplePlayer::numCues)
    {
        // Presses and releases alike.
        deck.setCue (parameterIndex - P::firstClearCueParam, -1.0f);
        deck.sendChangeMessage();
        return;
    }

    switch (parameterIndex)
    {
        case P::recordParam:
            if (isClipLoaded())
            {
                // With a clip present, Record ends a running recording; otherwise its value is
                // passed on to Stack, so that recording over a clip means stacking.
                if (deck.isRecording())
                    deck.triggerStopRecording();
                else if (changed->getValue() != newValue)
                {
                    changed->updateValue (newValue, false, 0);
                    deck.params.getUnchecked (P::stackParam)->updateValue (newValue, false, 0);
                }
            }
            else if (changed->getValue() != 0.0f)
            {
                // The flag goes up before the recording begins, so the deck already counts as
                // loaded and recording during the call.
                deck.recording = true;
                deck.recordNewClip();
            }
            break;

        case P::stopParam:
            // The transport flags are lowered before the release is posted, so a play request
            // still pending is withdrawn as well.
            deck.playing = false;
            deck.playRequested = false;
            deck.stacking = false;
            deck.postRelease();
            break;

        case P::stackParam:
            deck.setStacking (newValue != 0.0f);
            break;

        case P::clearParam:
            if (newValue > 0.0f)
            {
                // The control springs back to zero; a notice carrying that zero fails the test
                // above and does not clear twice.
                changed->setValue (0.0f);
                deck.clear();
            }
            break;

        case P::tempoParam:
        case P::pitchParam:
        case P::speedParam:
            refreshModeUnlessLoading();
            break;

        case P::syncedLengthParam:
            // newValue only tells whether there is a length at all; the length handed on is read
            // from the underlying parameter.
            if (isClipLoaded() && newValue != 0.0f && ! deck.isRecording())
                deck.setSyncedLength (changed->param != nullptr ? changed->param->getValue() : 0.0f);
            break;

        case P::resyncParam:
            // A press resyncs; the release only derives the mode again.
            if (newValue > 0.0f)
                deck.resync();
            else
                refreshModeUnlessLoading();
            break;

        case P::syncLockParam:
        {
            const auto& looping = deck.getStretcher().looping;
            const bool isLooping = looping != nullptr && looping->param != nullptr && looping->param->getValue() != 0.0f;

            // Switching the lock on acts only for a looping or long clip; switching it off does
            // nothing here.
            if (changed->param != nullptr && changed->param->getValue() != 0.0f && (isLooping || deck.isLongClip()))
            {
                deck.resync();
                deck.refreshState();
            }
            break;
        }

        default:
            // Launch, Play, the cues, the mixer, Stack Decay, the envelope, Freq, the slices and
            // Sync Position are read by the block and the transport operations themselves.
            break;
    }
}
