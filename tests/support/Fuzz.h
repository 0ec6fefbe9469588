#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <iostream>

namespace gktest
{
    /** The number of inputs a fuzz test runs: defaultCount in the suite, the value of the
        environment variable GK_FUZZ_COUNT when it is set (scripts/fuzz.sh runs long rounds so). */
    inline int fuzzCount (int defaultCount)
    {
        if (const char* text = std::getenv ("GK_FUZZ_COUNT"))
            if (const auto count = std::atoi (text); count > 0)
                return count;

        return defaultCount;
    }

    /** Changes data the way a damaged file or a hostile peer would: a few overwritten bytes,
        boundary values at random places (sign bits, counts, zeros), inserted and removed runs,
        a duplicated run, or a cut end. Fixed seeds give fixed inputs. */
    inline juce::MemoryBlock mutate (const juce::MemoryBlock& source, juce::Random& random)
    {
        static constexpr juce::uint8 boundaries[] = { 0x00, 0x01, 0x04, 0x7f, 0x80, 0x81, 0x84, 0xc0, 0xed, 0xf4, 0xff };

        juce::MemoryBlock data (source);
        const int numSteps = 1 + random.nextInt (4);

        for (int step = 0; step < numSteps; ++step)
        {
            const auto size = (int) data.getSize();
            const auto at = size > 0 ? random.nextInt (size) : 0;

            switch (random.nextInt (6))
            {
                case 0:
                    if (size > 0)
                        data[(size_t) at] = (char) random.nextInt (256);
                    break;

                case 1:
                    if (size > 0)
                        data[(size_t) at] = (char) boundaries[random.nextInt ((int) sizeof (boundaries))];
                    break;

                case 2:
                {
                    const auto length = 1 + random.nextInt (8);
                    juce::MemoryBlock run ((size_t) length);

                    for (int i = 0; i < length; ++i)
                        run[(size_t) i] = (char) boundaries[random.nextInt ((int) sizeof (boundaries))];

                    data.insert (run.getData(), run.getSize(), (size_t) at);
                    break;
                }

                case 3:
                    if (size > 0)
                        data.removeSection ((size_t) at, (size_t) juce::jmin (size - at, 1 + random.nextInt (16)));
                    break;

                case 4:
                    if (size > 0)
                    {
                        const auto length = juce::jmin (size - at, 1 + random.nextInt (64));
                        const juce::MemoryBlock run (data.begin() + at, (size_t) length);
                        data.insert (run.getData(), run.getSize(), (size_t) random.nextInt (size));
                    }
                    break;

                default:
                    if (size > 1)
                        data.setSize ((size_t) random.nextInt (size));
                    break;
            }
        }

        return data;
    }

    /** Notes the slowest input of a fuzz run and prints it at the end: a figure for the long
        runs to report, never an assertion. */
    class SlowestInput
    {
    public:
        explicit SlowestInput (juce::String runName) : name (std::move (runName)) {}

        ~SlowestInput()
        {
            std::cout << "[fuzz] " << name << ": " << numInputs << " inputs, slowest "
                      << juce::String (slowestMs, 1) << " ms (input " << slowestIndex << ")" << std::endl;
        }

        template <typename Function>
        void time (int index, Function&& function)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            function();
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
            ++numInputs;

            if (elapsed > slowestMs)
            {
                slowestMs = elapsed;
                slowestIndex = index;
            }
        }

    private:
        juce::String name;
        double slowestMs = 0.0;
        int slowestIndex = -1, numInputs = 0;
    };
} // namespace gktest
