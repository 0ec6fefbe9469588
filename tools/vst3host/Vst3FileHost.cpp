#include "Vst3FileHost.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    /** How long the host waits for the latency the plug-in reports once prepared. */
    constexpr int latencyWaitMs = 5000;
}

Vst3FileHost::Transport::Transport (const TempoMap& map, double rate, int ticks) : tempo (map), sampleRate (rate), ticksPerBeat (ticks)
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    advance (0);
}

void Vst3FileHost::Transport::advance (int numSamples)
{
    samples += numSamples;
    const double seconds = (double) samples / sampleRate;
    const double exact = tempo.beatAt (seconds);
    const double ppq = ticksPerBeat > 0 ? std::round (exact * ticksPerBeat) / ticksPerBeat : exact;
    position.setBpm (tempo.bpmAt (seconds));
    position.setTimeInSamples (samples);
    position.setTimeInSeconds (seconds);
    position.setPpqPosition (ppq);
    position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    position.setBarCount ((juce::int64) std::floor (ppq / 4.0));
}

bool Vst3FileHost::render (const juce::File& bundle, const WavFile& input, const Settings& settings,
                           RenderReport& report, Description& description, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in in " + bundle.getFullPathName();
        return false;
    }

    const auto& type = *types.getFirst();
    description = { type.name, type.category, type.isInstrument };

    const double sampleRate = input.sampleRate;
    auto instance = format.createInstanceFromDescription (type, sampleRate, settings.blockSize, error);

    if (instance == nullptr)
    {
        error = "the plug-in could not be made: " + error;
        return false;
    }

    const int numChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    const int numOutputs = instance->getTotalNumOutputChannels();
    const int numInputs = instance->getTotalNumInputChannels();

    Transport transport (settings.tempo, sampleRate, settings.ticksPerBeat);
    instance->setPlayHead (&transport);
    instance->setNonRealtime (! settings.live);
    instance->prepareToPlay (sampleRate, juce::jmax (settings.blockSize, settings.maxBlockSize));

    // The plug-in tells its latency (and its parameter changes) through the host's message loop,
    // which a host runs all along: here it runs until the latency has come, or for a while.
    const auto pumpUntil = [] (auto done, int timeoutMs)
    {
        for (const auto start = juce::Time::getMillisecondCounter();
             ! done() && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMs;)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    pumpUntil ([&] { return instance->getLatencySamples() > 0; }, latencyWaitMs);

    report = {};
    report.latency = juce::jmax (0, instance->getLatencySamples());
    report.midiPortsIn = instance->acceptsMidi() ? 1 : 0;
    report.midiPortsOut = instance->producesMidi() ? 1 : 0;

    const auto total = input.getNumFrames();
    const auto latency = (std::size_t) report.latency;

    // Ardour plays a track through a plug-in that reports a latency from the latency ahead of
    // the transport, so that the output is in time: the transport rolls from the latency before
    // the start as the file's first frame goes in.
    if (settings.preRoll)
        transport.moveTo (-(juce::int64) latency);
    report.output.sampleRate = input.sampleRate;
    report.output.channels.assign ((std::size_t) numOutputs, std::vector<float> (total, 0.0f));

    juce::AudioBuffer<float> buffer (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    bool allFinite = true;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // Runs until the output, shifted back by the latency, covers every input frame. Live, each
    // block waits for its period to come, as an audio interface's callback does.
    const auto playFile = [&]
    {
        for (std::size_t processed = 0; processed < total + latency;)
        {
            const int n = (int) juce::jmin<std::size_t> ((std::size_t) settings.blockSize, total + latency - processed);
            buffer.setSize (numChannels, n, false, false, true);
            buffer.clear();

            for (int c = 0; c < numInputs && input.getNumChannels() > 0 && processed < total; ++c)
            {
                const auto& source = input.channels[juce::jmin ((std::size_t) c, input.getNumChannels() - 1)];
                const auto count = juce::jmin<std::size_t> ((std::size_t) n, total - processed);
                buffer.copyFrom (c, 0, source.data() + processed, (int) count);
            }

            midi.clear();

            if (settings.live)
                for (double due = started + 1000.0 * (double) processed / sampleRate;
                     juce::Time::getMillisecondCounterHiRes() < due;)
                    juce::Thread::sleep (juce::jlimit (0, 5, (int) (due - juce::Time::getMillisecondCounterHiRes())));

            {
                const juce::ScopedLock sl (instance->getCallbackLock());
                instance->processBlock (buffer, midi);
            }

            for (const auto meta : midi)
                report.addMidi (processed + (std::size_t) meta.samplePosition, meta.data, (std::size_t) meta.numBytes);

            for (int c = 0; c < numOutputs; ++c)
            {
                const float* samples = buffer.getReadPointer (c);

                for (int i = 0; i < n; ++i)
                {
                    allFinite = allFinite && std::isfinite (samples[i]);
                    const auto at = processed + (std::size_t) i;

                    if (at >= latency && at - latency < total)
                        report.output.channels[(std::size_t) c][at - latency] = samples[i];
                }
            }

            processed += (std::size_t) n;
            transport.advance (n);

            if (! settings.live)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        }
    };

    if (settings.live)
    {
        // Live, the message thread goes on with its own work while the audio thread plays.
        std::atomic<bool> done { false };
        std::thread audioThread ([&] { playFile(); done = true; });

        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        audioThread.join();
    }
    else
    {
        playFile();
    }

    // The values the host reads now, each in the plug-in's own text for it.
    // Not the wrapper's own: its bypass and the parameters that stand for MIDI controllers.
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter() && ! parameter->getName (128).startsWith ("MIDI CC "))
            report.properties.emplace_back (parameter->getName (128).toStdString(),
                                        parameter->getText (parameter->getValue(), 32).toStdString());

    std::sort (report.properties.begin(), report.properties.end());

    instance->releaseResources();
    report.measureAudio (input);

    if (! allFinite)
    {
        error = "the plug-in wrote a sample that is not a finite number";
        return false;
    }

    return true;
}
