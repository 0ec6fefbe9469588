/*
 * Loads one kick, one snare and one closed hat from a drum kit folder and mixes them into loops
 * whose hit positions are known to the sample. loadKit must succeed first: it fills the shots,
 * each at its file's own rate, and makeLoop then has samplesAt convert them to the loop's rate.
 * makeLoop turns a list of sixteenth steps into sample positions, records each position as it
 * mixes the sound there, and adds bass and noise for one kind. Shots, rates and the local sounds
 * are all indexed by the Drum value, so their order must follow that enum.
 */
#include "DrumLoops.h"

#include <cmath>
#include <random>

namespace
{
    /** The first sample file an instrument names, in either layout of drumkit.xml. */
    juce::String firstFileOf (const juce::XmlElement& instrument)
    {
        if (auto* direct = instrument.getChildByName ("filename"))
            return direct->getAllSubText().trim();

        // Looks two levels down, which covers instrument/layer/filename as well as a layer wrapped
        // in one more element. The first name found wins.
        for (auto* e : instrument.getChildIterator())
            for (auto* layer : e->getChildIterator())
                if (layer->hasTagName ("filename"))
                    return layer->getAllSubText().trim();
                else if (auto* f = layer->getChildByName ("filename"))
                    return f->getAllSubText().trim();

        return {};
    }

    bool isDrum (const juce::String& name, DrumLoops::Drum drum)
    {
        // The patterns are in lower case. A hat needs both parts: "Closed HH" matches, "Open Hat"
        // does not. A snare must start with the word.
        const auto n = name.toLowerCase();

        switch (drum)
        {
            case DrumLoops::Drum::kick:  return n.contains ("kick") || n.contains ("bassdrum") || n.contains ("bass drum");
            case DrumLoops::Drum::snare: return n.startsWith ("snare");
            case DrumLoops::Drum::hat:   return (n.contains ("hh") || n.contains ("hat")) && n.contains ("clos");
        }

        return false;
    }
} // namespace

const char* DrumLoops::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::dry:       return "dry";
        case Kind::humanised: return "humanised";
        case Kind::underBass: return "under bass+noise";
        case Kind::funk:      return "funk, humanised";
    }

    return "";
}

const char* DrumLoops::nameOf (Drum drum)
{
    return drum == Drum::kick ? "kick" : (drum == Drum::snare ? "snare" : "hat");
}

bool DrumLoops::loadKit (const juce::File& folder, juce::String& error)
{
    const auto xml = juce::parseXML (folder.getChildFile ("drumkit.xml"));

    if (xml == nullptr)
    {
        error = "no drumkit.xml in " + folder.getFullPathName();
        return false;
    }

    kitName = folder.getFileName();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto drum : { Drum::kick, Drum::snare, Drum::hat })
    {
        const int d = (int) drum;
        // Length 0 means "not found yet" and also drops the shot of a kit loaded before; the check
        // after the search relies on it.
        shots[d].setSize (2, 0);

        if (auto* list = xml->getChildByName ("instrumentList"))
        {
            for (auto* instrument : list->getChildWithTagNameIterator ("instrument"))
            {
                auto* name = instrument->getChildByName ("name");

                if (name == nullptr || ! isDrum (name->getAllSubText(), drum))
                    continue;

                const auto file = folder.getChildFile (firstFileOf (*instrument));
                std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

                // An instrument whose file can't be read is passed over, and the next one with a
                // fitting name gets its chance.
                if (reader == nullptr || reader->lengthInSamples <= 0)
                    continue;

                // At most 1.5 s is kept, 66150 samples at 44100 Hz. The minimum is taken in 64
                // bits, before the cast to int.
                const int length = (int) juce::jmin<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 1.5));
                shots[d].setSize (2, length);
                reader->read (&shots[d], 0, length, 0, true, true);

                // Mono files fill both channels, since the code below treats each shot as stereo.
                if (reader->numChannels == 1)
                    shots[d].copyFrom (1, 0, shots[d], 0, 0, length);

                shotRates[d] = reader->sampleRate;
                break;
            }
        }

        if (shots[d].getNumSamples() == 0)
        {
            error = kitName + " has no " + nameOf (drum) + " sample";
            return false;
        }
    }

    return true;
}

juce::AudioBuffer<float> DrumLoops::samplesAt (Drum drum, double sampleRate) const
{
    const auto& shot = shots[(int) drum];
    // Input samples per output sample: from 44100 to 48000 Hz it is 0.91875, so 1000 samples
    // become floor (1000 / 0.91875) = 1088.
    const double ratio = shotRates[(int) drum] / sampleRate;

    if (ratio == 1.0)
        return shot;

    const int length = (int) std::floor (shot.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (2, juce::jmax (1, length));

    for (int c = 0; c < 2; ++c)
    {
        // The interpolator remembers past samples, so each channel needs a fresh one.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, shot.getReadPointer (c), out.getWritePointer (c), out.getNumSamples(), shot.getNumSamples(), 0);
    }

    return out;
}

DrumLoops::Loop DrumLoops::makeLoop (Kind kind, double bpm, double sampleRate, int bars, int seed) const
{
    Loop loop;
    loop.kind = kind;
    loop.bpm = bpm;
    loop.sampleRate = sampleRate;
    loop.bars = bars;
    loop.name = kitName + " " + juce::String ((int) bpm) + " BPM " + juce::String ((int) sampleRate) + " Hz " + nameOf (kind);

    // Samples per beat, often a fraction: 120 BPM at 44100 Hz gives 22050, so a bar is 88200.
    const double beat = 60.0 / bpm * sampleRate;
    const auto total = (int) std::ceil (4.0 * beat * bars);
    // One spare second lets late hits ring past the end while mixing; it is cut off at the end.
    loop.audio.setSize (2, total + (int) sampleRate);
    loop.audio.clear();

    // The same seed and arguments repeat the same loop with the same standard library. Adding or
    // reordering draws changes the loops of every kind that uses them.
    std::mt19937 random ((unsigned) seed);
    // A spread of 4 ms, limited to 10 ms either way below: 441 samples at 44100 Hz.
    std::normal_distribution<double> jitter (0.0, 0.004 * sampleRate);
    std::uniform_real_distribution<float> velocity (0.6f, 1.0f);

    const juce::AudioBuffer<float> sounds[] { samplesAt (Drum::kick, sampleRate), samplesAt (Drum::snare, sampleRate),
                                              samplesAt (Drum::hat, sampleRate) };

    // Sixteenths of the bar. The beat: kick on 0, 6 and 8; snare on 4 and 12; hats on the
    // off-beat eighths. The funk beat: kick on 2, 7 and 10; snare on 4 and 12; hats on all.
    std::vector<std::pair<int, Drum>> stepsOfBar;

    if (kind == Kind::funk)
    {
        for (int step = 0; step < 16; ++step)
            stepsOfBar.push_back ({ step, Drum::hat });

        // The hats come first, so within a bar loop.hits follows this list and not the time.
        stepsOfBar.insert (stepsOfBar.end(), { { 2, Drum::kick }, { 7, Drum::kick }, { 10, Drum::kick },
                                               { 4, Drum::snare }, { 12, Drum::snare } });
    }
    else
    {
        stepsOfBar = { { 0, Drum::kick }, { 2, Drum::hat }, { 4, Drum::snare }, { 6, Drum::kick }, { 6, Drum::hat },
                       { 8, Drum::kick }, { 10, Drum::hat }, { 12, Drum::snare }, { 14, Drum::hat } };
    }

    for (int bar = 0; bar < bars; ++bar)
    {
        for (const auto& [step, drum] : stepsOfBar)
        {
            // Counted from the loop's start, so rounding does not add up: bar 1, step 4 at 120 BPM
            // and 44100 Hz is 20 * 22050 / 4 = 110250.
            double at = (bar * 16 + step) * beat / 4.0;
            float gain = 1.0f;

            if (kind == Kind::humanised || kind == Kind::funk)
            {
                at += juce::jlimit (-0.01 * sampleRate, 0.01 * sampleRate, jitter (random));
                gain = velocity (random);
            }

            // A first hit moved early would lie before the buffer, so it is held at 0. The rounded
            // value is both stored and used for mixing, which keeps the truth exact.
            const auto start = (juce::int64) std::lround (juce::jmax (0.0, at));
            loop.hits.push_back ({ drum, start });

            const auto& sound = sounds[(int) drum];
            // Cuts a sound that would run past the buffer; with nothing left, the loop below is
            // skipped.
            const int n = juce::jmin (sound.getNumSamples(), loop.audio.getNumSamples() - (int) start);

            for (int c = 0; c < 2 && n > 0; ++c)
                loop.audio.addFrom (c, (int) start, sound, c, 0, n, 0.7f * gain);
        }
    }

    if (kind == Kind::underBass)
    {
        // A bass line on the root and fifth, a note per beat, and white noise at -46 dBFS.
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double notes[] { 41.2, 41.2, 61.7, 55.0 };
        double phase = 0.0;

        for (int i = 0; i < loop.audio.getNumSamples(); ++i)
        {
            const int b = (int) (i / beat);
            const double inBeat = (i - b * beat) / sampleRate;
            // The phase runs on from note to note, so a change of pitch makes no jump in the wave.
            phase += juce::MathConstants<double>::twoPi * notes[b % 4] / sampleRate;
            // The level restarts at 0.25 on each beat and decays: after the 0.5 s of a beat at 120
            // BPM it is 0.25 / e, about 0.09.
            const float bass = (float) (0.25 * std::sin (phase) * std::exp (-inBeat * 2.0));
            const float hiss = 0.005f * noise (random);

            for (int c = 0; c < 2; ++c)
                loop.audio.addSample (c, i, bass + hiss);
        }
    }

    // true keeps the audio while the spare second is dropped.
    loop.audio.setSize (2, total, true);
    return loop;
}
