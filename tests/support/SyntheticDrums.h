#pragma once

#include "product/FFTEngine.h"
#include "product/FFT_Frame.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace gktest
{
    //==============================================================================
    /** Drum-like test sounds, one analysis window long, over a quiet noise floor such as any
        recording has. Like the samples of a drum machine, each sound is the same at every hit (its
        noise has a fixed seed); the seed of a call varies the background and gain scales the hit. */
    struct SyntheticDrums
    {
        double sampleRate = 44100.0;
        int length = 2048;
        float floorLevel = 0.002f;

        enum class Sound
        {
            silence,
            kick,   ///< a low sine burst falling from 110 to 50 Hz
            snare,  ///< a noise burst with a 190 Hz body, softened above a few kHz
            hat,    ///< a short burst of high-passed noise
            tom     ///< a 900 Hz sine burst
        };

        std::vector<float> make (Sound sound, int seed, float gain = 1.0f) const
        {
            juce::Random random (1234 + (int) sound), background (seed);
            std::vector<float> out ((size_t) length);
            double phase = 0.0;
            float lowpassed = 0.0f, previous = 0.0f, previous2 = 0.0f;

            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                const float noise = random.nextFloat() * 2.0f - 1.0f;
                float v = 0.0f;

                switch (sound)
                {
                    case Sound::silence:
                        break;

                    case Sound::kick:
                    {
                        const double f = 50.0 + 60.0 * std::exp (-t / 0.02);
                        phase += juce::MathConstants<double>::twoPi * f / sampleRate;
                        v = 0.9f * (float) (std::sin (phase) * std::exp (-t / 0.12));
                        break;
                    }

                    case Sound::snare:
                    {
                        lowpassed += 0.35f * (noise - lowpassed);
                        const float body = (float) std::sin (juce::MathConstants<double>::twoPi * 190.0 * t);
                        v = (float) std::exp (-t / 0.05) * (0.6f * lowpassed + 0.25f * body);
                        break;
                    }

                    case Sound::hat:
                    {
                        // A second difference keeps only the top of the noise spectrum.
                        const float high = noise - 2.0f * previous + previous2;
                        previous2 = previous;
                        previous = noise;
                        v = (float) std::exp (-t / 0.012) * 0.3f * high;
                        break;
                    }

                    case Sound::tom:
                        v = 0.7f * (float) (std::sin (juce::MathConstants<double>::twoPi * 900.0 * t) * std::exp (-t / 0.08));
                        break;
                }

                // A drum sample decays to silence at its end; one cut off mid-decay would end in a
                // click, a broadband sound of its own.
                const int fadeLength = juce::jmax (1, length / 4);
                const int fromEnd = length - i;

                if (fromEnd < fadeLength)
                    v *= (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fromEnd / fadeLength));

                out[(size_t) i] = gain * v + floorLevel * (background.nextFloat() * 2.0f - 1.0f);
            }

            return out;
        }
    };

    //==============================================================================
    /** The analysis of one frame as the analysis worker does it: spectrum, its statistics, mel bands
        and their change against the previous frame, both cepstral rows and their statistics. */
    class FrameAnalyser
    {
    public:
        explicit FrameAnalyser (int fftSize = 2048, double rate = 44100.0)
            : spectrumFFT (fftSize), sampleRate (rate), frames { FFT_Frame (fftSize), FFT_Frame (fftSize) }
        {
        }

        /** Analyses audio (up to one window) as the frame after the last one analysed, placed at
            position (a fraction of the loop), and returns it. */
        FFT_Frame& analyse (const std::vector<float>& audio, float position = 0.0f)
        {
            auto& f = frames[current];
            const auto& g = frames[1 - current];
            const int n = spectrumFFT.getFFTSize();

            f.clear();
            f.position = position;

            for (int j = 0; j < 2 * n; ++j)
                f.samples.set (j, j < n && j < (int) audio.size() ? audio[(size_t) j] : 0.0f);

            spectrumFFT.calculateFrameSpectrum (&f);
            f.refreshSpectrumStats (f.bins, f.binStats);
            f.calculateMelSpectrum (FFT_Frame::numMelBands, (float) sampleRate);
            f.calculateMFCC (&mfccFFT, f.mel, false);

            for (int j = 0; j < n / 2; ++j)
                f.binFlux.set (j, f.magnitudePhase[j].magnitude - g.magnitudePhase[j].magnitude);

            FFT_Frame::refreshStats (f.binFlux, f.fluxStats);

            for (int b = 0; b < f.mel.size(); ++b)
                f.melChange.set (b, f.mel[b] - g.mel[b]);

            FFT_Frame::refreshStats (f.melChange, f.melChangeStats);
            f.calculateMFCC (&mfccFFT, f.melChange, true);

            current = 1 - current;
            return f;
        }

        FFTEngine spectrumFFT;
        FFTEngine mfccFFT { 256 };
        double sampleRate;

    private:
        FFT_Frame frames[2];
        int current = 0;
    };
} // namespace gktest
