#pragma once

//==============================================================================
/**
    Keeps a plug-in in a host without a display off the X server of the default display.

    JUCE's message thread for plug-ins on Linux connects to the X display as it starts, for every
    plug-in, and takes ":0.0" when DISPLAY is not set: in a headless host (an export tool, a host
    on a dummy audio driver) the plug-in then opens whatever X server runs there, and the host
    dies with that server. When DISPLAY is unset or empty, prepare() names a display that no X
    library can connect to, so that JUCE finds none and nothing opens one; a host that has a
    display keeps it. The product calls it as its library loads, before a wrapper starts JUCE.
*/
class HeadlessDisplay
{
public:
    /** The display name given to a process without one: it has no ':', so the X library refuses
        it without connecting anywhere. */
    static constexpr const char* unusableName = "headless";

    /** Sets DISPLAY to unusableName when it is unset or empty. Returns whether it did. Before
        other threads read the environment (as a library loads). */
    static bool prepare() noexcept;
};
