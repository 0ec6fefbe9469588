/*
 * Binds a fixed set of sliders and an LFO graph to whichever automator the embedded list has
 * selected. A selection change arrives as a change message; refreshUI then reads the selected
 * automator, and showAutomator or showNoSelection repoints the proxies, the value slider and the
 * graph. Wave type runs the other way, from the graph's chooser to the automator's LFO. A static
 * registry of live panels lets a departing processor detach its parameters at once, so
 * construction and destruction must keep that registry exact. Positions are worked out by
 * getLayout and applied by resized.
 */
#include "AutomationControl.h"

#include "ParameterAutomator.h"
#include "core/InternalPlugin.h"
#include "core/ScopedMessageManagerLock.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

namespace
{
    /** Every panel that exists. Message thread only. */
    juce::Array<AutomationControl*>& livePanels()
    {
        // The array holds bare pointers, added by the constructor and removed by the destructor.
        // Without the removal, releaseProcessor would call into a deleted panel.
        static juce::Array<AutomationControl*> panels;
        return panels;
    }

    /** Proxies show another value object only when it is a new one: the list re-announces its
        selection on every change of its processor. */
    void showValueObject (MidiParam& proxy, ParameterValueObject* v)
    {
        if (proxy.param.get() != v)
            proxy.setParam (v);
    }
} // namespace

//==============================================================================
AutomationControl::AutomationControl()
{
    setName ("Automation");
    copyAllExplicitColoursTo (graph);
    graph.refreshUI();
    graph.waveChooser.setVisible (true);
    graph.hideChooserWhileDragging = true;

    addAndMakeVisible (depthSlider);
    depthSlider.setName ("%");
    depthSlider.showLabels();
    // The set-up calls below reach through the proxies' own value objects (param->). They belong
    // here, before the first refresh without a selection, which replaces those objects with null.
    depthParam.setName ("Spectrum");
    depthParam.setRange (0.0f, 100.0f);
    depthParam.param->colour = juce::Colours::blue;

    // The same rate set-up as the automator's own.
    addAndMakeVisible (rateSlider);
    rateSlider.setName ("Freq");
    rateSlider.showLabels();
    rateParam.setName ("Freq");
    rateParam.setUnits ("Hz");
    rateParam.setRange (0.1f, 10.0f);
    rateParam.setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 4.0f, 0.0f, 0.3289303f }, 1, true);
    rateParam.param->setBeatQuant (BeatQuantizations::Common);

    addAndMakeVisible (valueSlider);
    valueSlider.setName ("Value");
    valueSlider.showLabels();
    baseParam.setName ("Base");

    addAndMakeVisible (skewSlider);
    skewParam.setRange (-100.0f, 100.0f);
    skewParam.setUnits ("%");
    skewParam.setName ("Skew");

    addAndMakeVisible (phaseSlider);
    phaseParam.setName ("Phase");
    phaseParam.setRange (-180.0f, 180.0f);
    // The CharPointer_UTF8 wrapper tells juce::String how to read the bytes; its plain const char*
    // constructor expects ASCII.
    phaseParam.setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));

    addAndMakeVisible (automationList);
    addAndMakeVisible (graph);
    graph.rateParam = &rateParam;
    graph.depthParam = &depthParam;
    automationList.addChangeListener (this);
    graph.waveChooser.addChangeListener (this);

    saturationFactor = 1.05f;
    hueOffset = -0.1f;
    setSize (620, 320);

    livePanels().add (this);
}

AutomationControl::~AutomationControl()
{
    livePanels().removeFirstMatchingValue (this);

    graph.waveChooser.removeChangeListener (this);
    automationList.removeChangeListener (this);

    // The graph outlives the proxies it points at.
    graph.generator = nullptr;
    graph.rateParam = nullptr;
    graph.depthParam = nullptr;
}

//==============================================================================
void AutomationControl::linkToAP (InternalPlugin* p)
{
    // Everything happens under the message-manager lock, the panel's refresh included: a caller
    // on another thread must not touch the interface once the lock is gone.
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    // The list is bound first because setProcessor may pick a selected automator, which refreshUI
    // then reads. The list's own change message is delivered later, so the refresh is made
    // directly.
    automationList.setProcessor (p);
    processor = p;
    refreshUI();
}

void AutomationControl::releaseProcessor (const InternalPlugin* goingProcessor)
{
    // The refresh is a direct call, not a change message, which would be delivered only after the
    // processor's parameters are destroyed. A panel whose selection belongs to another processor
    // is left alone.
    for (auto* panel : livePanels())
        if (panel->automationList.forgetProcessor (goingProcessor))
            panel->refreshUI();
}

SettingsWindow* AutomationControl::showInWindow (InternalPlugin* p)
{
    auto* panel = new AutomationControl();
    panel->linkToAP (p);
    panel->drawsFrame = false;

    auto* window = new SettingsWindow ("Automation", panel, p);
    new Screen (window);
    return window;
}

//==============================================================================
void AutomationControl::refreshUI()
{
    auto* a = automationList.getSelectedAutomator();

    // An automator without an owner counts as no selection, since showAutomator takes the value
    // slider's parameter and name from the owner.
    if (a == nullptr || a->owner == nullptr)
        showNoSelection();
    else
        showAutomator (*a);
}

void AutomationControl::showNoSelection()
{
    valueParam = &baseParam;

    if (valueSlider.getMidiParam() != &baseParam)
    {
        valueSlider.setMidiParam (&baseParam);
        valueSlider.setName ("Value");
        valueSlider.showLabels();
    }

    for (auto* proxy : { &depthParam, &rateParam, &skewParam, &phaseParam })
        showValueObject (*proxy, nullptr);

    // The generator is a member of an automator that may be about to go, so the graph must drop it
    // before it next paints.
    graph.generator = nullptr;
    graph.rateParam = nullptr;
    graph.depthParam = nullptr;
    graph.repaint();
}

void AutomationControl::showAutomator (ParameterAutomator& a)
{
    valueParam = a.owner;
    valueSlider.setMidiParam (valueParam);
    valueSlider.setName (valueParam->getName());
    valueSlider.showLabels();

    // The sliders stay bound to the proxies and only the value object inside each proxy changes.
    // The graph's pointers to rateParam and depthParam therefore hold from one selection to the
    // next.
    showValueObject (depthParam, a.depth.get());
    showValueObject (rateParam, a.rate.get());
    showValueObject (skewParam, a.skew.get());
    showValueObject (phaseParam, a.phase.get());

    graph.generator = &a.lfo;
    graph.refreshUI();
    graph.rateParam = &rateParam;
    graph.depthParam = &depthParam;
    resized();
}

void AutomationControl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &graph.waveChooser)
    {
        // The graph hears the chooser too and sets the same wave type on the same generator;
        // without a selection there is no generator to change. The chooser's echo of a type
        // taken from the generator changes nothing, and the audio side is never waited for.
        if (auto* a = automationList.getSelectedAutomator())
            if (a->lfo.getWaveType() != graph.waveChooser.selected)
                a->lfo.requestWaveType (graph.waveChooser.selected);
    }
    else if (source == &automationList)
    {
        refreshUI();
    }
}

juce::String AutomationControl::getTooltip()
{
    return "Automation Control\nAutomate this parameter";
}

//==============================================================================
int AutomationControl::getLimitedHeight (int width, int height) noexcept
{
    // The test uses the untruncated product and the result is truncated, so a limited height
    // passes a second call unchanged: at width 620 the product is 409.2, 500 becomes 409, and 409
    // stays 409.
    const int limit = (int) (0.66 * width);
    return height > 0.66 * width ? limit : height;
}

juce::Optional<AutomationControl::Layout> AutomationControl::getLayout (int W, int H) noexcept
{
    if (getLimitedHeight (W, H) != H)
        return {};

    const int m = juce::jmin (W - 8, H - 8);
    const int half = W / 2 - 4;

    // Keeps the sizes below from going negative. The smallest panel that passes is 68 x 38, where
    // the graph is still 12 x 4.
    if (m < 30 || half < 30)
        return {};

    Layout l;
    // At 620 x 320, half is 306 and m is 312: the graph is 288 x 192 at (17, 4), the rate strip
    // starts at y 196, the value slider at 213, and skew and phase, each 151 x 52, at 265. The
    // list takes x 309 to 612.
    l.graph = { 17, 4, half - 18, (2 * H / 3) - 21 };
    l.rate = { l.graph.getX(), l.graph.getBottom(), l.graph.getWidth(), 13 };
    l.depth = { l.graph.getX() - 13, l.graph.getY(), 13, l.graph.getHeight() };
    l.value = { 4, l.rate.getBottom() + 4, half - 4, m / 6 };
    l.skew = { 4, l.value.getBottom(), (int) ((half - 4) * 0.5), m / 6 };
    l.phase = l.skew.withX (l.skew.getRight());

    const int listX = l.graph.getRight() + 4;
    l.list = { listX, 4, W - listX - 8, H - 8 };
    return l;
}

void AutomationControl::resized()
{
    const int limited = getLimitedHeight (getWidth(), getHeight());

    if (limited != getHeight())
    {
        // setSize calls resized again before it returns, with a height that needs no further
        // limiting. The nested call does the layout, so this one must stop.
        setSize (getWidth(), limited); // lays the panel out again
        return;
    }

    const auto layout = getLayout (getWidth(), getHeight());

    // When the panel is too small, the children keep their previous bounds.
    if (! layout.hasValue())
        return;

    graph.setBounds (layout->graph);
    rateSlider.setBounds (layout->rate);
    depthSlider.setBounds (layout->depth);
    valueSlider.setBounds (layout->value);
    skewSlider.setBounds (layout->skew);
    phaseSlider.setBounds (layout->phase);
    automationList.setBounds (layout->list);
}

//==============================================================================
void AutomationControl::paint (juce::Graphics& g)
{
    // Done ahead of the frame test, so that a panel without a frame still hands its current
    // colours to the list.
    refreshColors();
    copyAllExplicitColoursTo (automationList);

    if (! drawsFrame)
        return;

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto c = findColour (panelColourId);

    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f), 4.0f);

    g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.35f), 0.2f * W, 0.2f * H,
                                             c.withMultipliedBrightness (0.75f).withRotatedHue (W / 15000.0f),
                                             0.9f * W, 0.9f * H, true));
    // A stroke is centred on its path, so these two 1.5-wide outlines cover 0.75 to 2.25 and 0 to
    // 1.5 from the edge. They overlap, and neither is clipped by the component's bounds.
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (W - 3.0f, 0.0f), juce::jmax (H - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (W - 1.5f, 0.0f), juce::jmax (H - 1.5f, 0.0f), 4.0f, 1.5f);
}
