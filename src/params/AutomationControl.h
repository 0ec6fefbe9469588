#pragma once

#include "AutomationList.h"
#include "ParameterReferencer.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class InternalPlugin;
class SettingsWindow;

//==============================================================================
/**
    The panel in which the user automates the parameters of one processor with tempo-synced LFOs.

    On the right the automation list: the automated parameters and the "+" that adds one. On the
    left the selected automation: the LFO graph with its wave chooser, framed by a vertical depth
    strip and a horizontal rate strip, a slider for the automated parameter's own (base) value
    and sliders for skew and phase.

    The panel holds no automation of its own: its rate, skew, phase and depth sliders are bound
    to proxies that show the selected automator's value objects, and the value slider is bound to
    the automated parameter itself (whose value, while automating, is the centre the LFO swings
    around). With no selection the proxies hold no value object and the value slider edits the
    panel's own "Base".

    A processor's destructor calls releaseProcessor, so that no panel keeps a slider bound to a
    parameter that is about to go; rebinding to another processor keeps the rows and the
    selection until then.

    Message thread only, but for linkToAP.
*/
class AutomationControl : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::TooltipClient,
                          public juce::DeletedAtShutdown
{
public:
    /** Builds the panel unbound, 620 x 320. */
    AutomationControl();
    ~AutomationControl() override;

    /** Binds the list and the panel to p (null unbinds; rows and selection stay). Any thread but
        the audio thread: off the message thread it waits for the message-manager lock, and does
        nothing when its thread is asked to stop meanwhile. */
    void linkToAP (InternalPlugin* p);

    /** Binds the sliders and the graph to the list's selected automator, or detaches them. */
    void refreshUI();

    /** Called by a processor that is going, while its parameters still exist: every panel whose
        selection belongs to it returns its sliders to its own parameters. Message thread. */
    static void releaseProcessor (const InternalPlugin* goingProcessor);

    /** The main menu's way in: a panel bound to p, without its own frame, in a settings window
        titled "Automation" shown in a screen overlay. Both manage their own lifetime. */
    static SettingsWindow* showInWindow (InternalPlugin* p);

    //==============================================================================
    /** Where the children go in a w x h panel; empty when the panel is too small to lay out
        (or must first shrink to (int) (0.66 w), see getLimitedHeight). Pure. */
    struct Layout
    {
        juce::Rectangle<int> graph, rate, depth, value, skew, phase, list;
    };

    static juce::Optional<Layout> getLayout (int width, int height) noexcept;

    /** The height a w x h panel takes before it is laid out: never more than 0.66 w. */
    static int getLimitedHeight (int width, int height) noexcept;

    //==============================================================================
    InternalPlugin* getProcessor() const noexcept       { return processor.get(); }
    AutomationList& getList() noexcept                  { return automationList; }
    WaveGeneratorGraph& getGraph() noexcept             { return graph; }
    MidiParam* getValueParam() const noexcept           { return valueParam; }

    ZS_Slider& getValueSlider() noexcept                { return valueSlider; }
    ZS_Slider& getDepthSlider() noexcept                { return depthSlider; }
    ZS_Slider& getRateSlider() noexcept                 { return rateSlider; }
    ZS_Slider& getSkewSlider() noexcept                 { return skewSlider; }
    ZS_Slider& getPhaseSlider() noexcept                { return phaseSlider; }

    MidiParam& getBaseParam() noexcept                  { return baseParam; }
    MidiParam& getRateParam() noexcept                  { return rateParam; }
    MidiParam& getSkewParam() noexcept                  { return skewParam; }
    MidiParam& getPhaseParam() noexcept                 { return phaseParam; }
    MidiParam& getDepthParam() noexcept                 { return depthParam; }

    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** paint draws the rounded frame only while set; callers that put the panel in a window of
        their own clear it. */
    bool drawsFrame = true;

private:
    void showNoSelection();
    void showAutomator (ParameterAutomator& a);

    WaveGeneratorGraph graph { nullptr };
    juce::WeakReference<InternalPlugin> processor;

    MidiParam baseParam { "Base", { 0.0f, 1.0f } };
    MidiParam* valueParam = &baseParam;     // the automated parameter, or baseParam
    MidiParam rateParam { "Freq", { 0.0f, 1.0f } };
    MidiParam skewParam { "Skew", { 0.0f, 1.0f } };
    MidiParam phaseParam { "Phase", { 0.0f, 1.0f } };
    MidiParam depthParam { "Range", { 0.0f, 1.0f } };

    ZS_Slider valueSlider { valueParam };
    ZS_Slider depthSlider { &depthParam };
    ZS_Slider rateSlider { &rateParam };
    ZS_Slider skewSlider { &skewParam };
    ZS_Slider phaseSlider { &phaseParam };

    AutomationList automationList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationControl)
};
