#pragma once

#include "EditorSnapshot.h"
#include "MessagePump.h"
#include "ParamTestFixture.h"
#include "sampler/DeckTestHost.h"

#include <cmath>

namespace gktest
{
    /** A prepared deck for widget tests, and a way to give it a clip from a WAV file the test
        writes: a two-bar drum-like pattern of decaying bursts. */
    class DeckUiFixture : public ParamTestFixture
    {
    protected:
        /** Writes seconds of the pattern into a WAV file named name and loads it into the deck;
            true once the deck holds it. */
        bool loadWrittenClip (double seconds = 4.0, const juce::String& name = "beat.wav")
        {
            const int n = (int) (seconds * 44100.0);
            juce::AudioBuffer<float> audio (2, n);

            for (int i = 0; i < n; ++i)
            {
                const int inBeat = i % 11025;
                const float env = std::exp (-(float) inBeat / 2500.0f) * (0.3f + 0.7f * (float) ((i / 11025) % 4 == 0));
                const float v = env * std::sin ((float) i * 0.05f) * 0.9f;
                audio.setSample (0, i, v);
                audio.setSample (1, i, v * 0.8f);
            }

            clipFile = root.getRoot().getChildFile (name);
            if (! writeWavFile (clipFile, audio, 44100.0))
                return false;

            deck().loadAudio (clipFile);
            return pumpUntil ([&] { return deck().isLoaded() && deck().getClipLength() == n && ! deck().getClip().isLoading(); }, 20000);
        }

        SamplePlayer& deck()            { return decks.deck; }

        DeckTestHost decks;
        juce::File clipFile;
    };
} // namespace gktest
