/*
 * Shows a processor's load as a bar with a percentage. The timer only triggers repaints; paint()
 * reads the load, smooths it into displayedLoad and draws from that. Each monitor with a processor
 * counts itself in loadMeters from construction to destruction.
 */
#include "CPU_Monitor.h"

#include "Style.h"
#include "core/InternalPlugin.h"

#include <cmath>

//==============================================================================
CPU_Monitor::CPU_Monitor (InternalPlugin* p)
    : processor (p)
{
    setInterceptsMouseClicks (false, false);
    startTimer (100);

    if (processor != nullptr)
        ++processor->loadMeters;
}

CPU_Monitor::~CPU_Monitor()
{
    stopTimer();

    if (processor != nullptr)
        --processor->loadMeters;
}

void CPU_Monitor::timerCallback()
{
    repaint();
}

float CPU_Monitor::smoothedLoad (float displayed, float load) noexcept
{
    // A shown value of 0.8 with a load of 0.4 falls to 0.76 + 0.02 = 0.78.
    const double v = load > displayed ? (double) load
                                      : 0.95 * (double) displayed + 0.05 * (double) load;
    return (float) juce::jlimit (0.0, 1.0, v);
}

juce::Colour CPU_Monitor::barColour (float v, float load) noexcept
{
    const auto green = juce::Colours::green;

    // The raw load decides the tint: a high shown value falling with a low load stays green.
    if (v > 0.5f)
        return green.interpolatedWith (juce::Colours::red, juce::jlimit (0.0f, 1.0f, (load - 0.5f) * 2.0f));

    return green;
}

juce::String CPU_Monitor::loadText (float v)
{
    // The cast truncates, so 0.999 reads "99%" and "100%" needs a full 1.0.
    return juce::String ((int) (v * 100.0f)) + "%";
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (darkBaseColourId));

    if (processor == nullptr)
        return;

    const float load = processor->cpuLoad.load (std::memory_order_relaxed);

    // A NaN would enter displayedLoad and stay there, since each later value is computed from the
    // previous one.
    if (std::isnan (load))
        return;

    const float v = smoothedLoad (displayedLoad, load);
    displayedLoad = v;

    const auto bar = barColour (v, load);
    g.setColour (bar.withAlpha (v));
    g.fillRect (0.0f, 0.0f, (float) getWidth() * v, (float) getHeight());

    g.setColour (bar.withBrightness (1.0f - v).withBrightness (0.95f));
    g.drawText (loadText (v), getLocalBounds(), juce::Justification::centred, true);
}
