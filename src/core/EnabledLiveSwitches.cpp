/*
 * Sets the trigger mode, icon and colour of the on/off and Live switches, and switches the on/off
 * one between its two looks as Live mode changes.
 */
#include "EnabledLiveSwitches.h"

#include "AudioNode.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"

namespace
{
    const juce::Colour gold { 0xffffd700 };
    // The cast selects the 0 to 255 overload of withAlpha; 0x80 is 128, about half.
    const juce::Colour enabledColour = gold.withAlpha ((juce::uint8) 0x80);
    const juce::Colour liveColour { 0xffadd8e6 };                                                // light blue

    constexpr int toggleMode = 1;
    constexpr int momentaryMode = 2;
} // namespace

void EnabledLiveSwitches::styleEnabled (MidiParam& enabled)
{
    enabled.setTriggerMode (toggleMode);

    if (enabled.param != nullptr)
    {
        enabled.param->icon = AudioNode::ensureStyleSheet().powerIcon.getPath();
        enabled.param->colour = enabledColour;
    }
}

void EnabledLiveSwitches::styleLive (MidiParam& live)
{
    live.setTriggerMode (toggleMode);

    if (live.param != nullptr)
    {
        live.param->icon = AudioNode::ensureStyleSheet().liveIcon.getPath();
        live.param->colour = liveColour;
    }
}

void EnabledLiveSwitches::showLiveMode (MidiParam& enabled, bool isLive, Owner owner)
{
    enabled.setTriggerMode (isLive ? momentaryMode : toggleMode);

    // The owner matters only outside Live mode.
    if (enabled.param != nullptr)
        enabled.param->colour = isLive ? liveColour : (owner == Owner::processor ? gold : enabledColour);

    // Sent after mode and colour are in place, so that listeners read the new state.
    enabled.sendChangeMessage();
}
