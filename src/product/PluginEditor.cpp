/*
 * Builds the plug-in's window and keeps its pages in step with the processor. The constructor
 * makes the children and wires their callbacks; page clicks, routing changes and the processor's
 * change messages then end in refreshUI(), which reads the state back, decides what is visible and
 * lays the window out again. The tabs' toggle states are the page state, with no variable beside
 * them. The matching slider needs more care: its one parameter serves whichever print has the
 * focus, and shownMatching separates values merely displayed from the user's moves.
 */
#include "PluginEditor.h"

#include "PatternMidiWriter.h"
#include "PluginProcessor.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    /** The deck's effect slot i of the processor's effects host, made when missing. */
    PluginReferencer::Ptr effectSlotOf (GrooveKilnProc& processor, int i)
    {
        auto* host = processor.findEffectsHost();

        if (host == nullptr)
        {
            // The processor takes ownership, so the host is fetched again through it; a second
            // null means there is none to use.
            processor.setEffectsHost (std::make_unique<EffectsHost>());
            host = processor.findEffectsHost();
        }

        if (host == nullptr)
            return {};

        // Slot 1 needs two slots, so missing ones are added first. A refused addEffect() has to
        // end the loop, which could otherwise spin forever.
        while (host->getNumSlots() < i + 1)
            if (! host->addEffect())
                break;

        return host->getSlot (i);
    }

    /** A parameter's real value; 0 without a value object. */
    float realValueOf (const MidiParam& param)
    {
        return param.param != nullptr ? param.param->getValue() : 0.0f;
    }

    StyleSheet* defaultStyle()
    {
        // Null when the default look-and-feel is of another class; the constructor then leaves the
        // buttons' icons unset.
        return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    }

    void showOrHideLabels (ZS_Slider& slider, bool visible)
    {
        slider.setVisible (visible);

        if (visible)
            slider.showLabels();
        else if (auto* label = slider.getLabel())
            label->setVisible (false);
    }
} // namespace

//==============================================================================
GrooveKiln_Editor::GrooveKiln_Editor (GrooveKilnProc* p)
    : processor (p),
      binsGraph (p),
      smokeGraph (p),
      frameRow (&p->getCorrelator()),
      stepGrid (p->keyboardState, p->getMidiClip()),
      thruMeter (&p->getThruNode(), {}, true),
      beatsMeter (&p->getBeatsNode(), {}, true),
      matchingParam ("Matching", juce::NormalisableRange<float> (0.0f, 1.0f)),
      varianceParam ("Variance", juce::NormalisableRange<float> (0.0f, 1.0f)),
      thresholdParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    // Opening the editor is enough to create the effects host and its slots, as effectSlotOf()
    // makes what is missing.
    effectPanel1 = std::make_unique<EffectPanel> (effectSlotOf (*processor, 0));
    effectPanel2 = std::make_unique<EffectPanel> (effectSlotOf (*processor, 1));

    matchingSlider = std::make_unique<ZS_Slider> (&matchingParam);
    varianceSlider = std::make_unique<ZS_Slider> (&varianceParam);
    thresholdSlider = std::make_unique<ZS_Slider> (&thresholdParam);

    samplerControls = std::make_unique<SamplerControls> (processor->getPlayer (0));
    crossfadeSlider = std::make_unique<ZS_Slider> (processor->getControlParameter (GrooveKilnProc::crossfadeIndex));

    midiMeter.source = processor;
    midiMeter.startTimer (66);
    setName ("Groove Kiln");

    // Pages.
    for (auto* page : { &learnTab, &buildTab, &mixTab })
    {
        addAndMakeVisible (page);
        // The pointer is captured by value: the loop variable is gone when the click comes, while
        // the tab it points to is a member.
        page->onClick = [this, page] { selectPage (*page); };
    }

    learnTab.setToggleState (true, juce::dontSendNotification);

    // Effect slot routing: each pair reads as one segmented control.
    const std::pair<juce::TextButton*, std::pair<int, bool>> switches[] { { &slot1Thru, { 0, true } }, { &slot1Beats, { 0, false } },
                                                                           { &slot2Thru, { 1, true } }, { &slot2Beats, { 1, false } } };

    for (const auto& [button, route] : switches)
    {
        addAndMakeVisible (button);
        button->setConnectedEdges (route.second ? juce::Button::ConnectedOnRight : juce::Button::ConnectedOnLeft);
        // Slot and side are copied into the handler because the table is local to the constructor.
        // refreshUI() then sets both buttons of the pair from the processor, so they show opposite
        // states.
        button->onClick = [this, slot = route.first, thru = route.second]
        {
            processor->setSlotOnThru (slot, thru);
            refreshUI();
        };
    }

    // Snap: shows and writes the pattern's grid, as the step grid's own button does.
    addAndMakeVisible (snapButton);

    if (auto* style = defaultStyle())
    {
        auto over = StyleSheet::copyIcon (style->gridIcon, juce::Colours::lightblue);
        snapButton.setImages (&style->gridIcon, nullptr, nullptr, nullptr, nullptr, over.get());
    }

    snapButton.setClickingTogglesState (true);
    snapButton.setTooltip ("Snap to grid");
    snapButton.onClick = [this]
    {
        processor->getMidiClip().setQuantize (snapButton.getToggleState() ? 0.0625f : 0.0f);
        // The grid's own button follows without a notification, so the two buttons cannot set each
        // other off in turn.
        stepGrid.getSnapButton().setToggleState (snapButton.getToggleState(), juce::dontSendNotification);
    };
    stepGrid.onSnapChanged = [this] { refreshSnapButton(); };
    refreshSnapButton();

    addAndMakeVisible (effectPanel1.get());
    addAndMakeVisible (effectPanel2.get());

    // "get midi" starts its drag on the press itself.
    addAndMakeVisible (getMidiButton);

    if (auto* style = defaultStyle())
    {
        auto icon = StyleSheet::copyIcon (style->fileIcon, juce::Colours::lightgrey);
        getMidiButton.setImages (icon.get());
    }

    // Firing on the press leaves the mouse button down when the drag starts, which a drag to
    // another application needs.
    getMidiButton.setTriggeredOnMouseDown (true);
    getMidiButton.onClick = [this] { dragOutPattern(); };

    // The crossfade draws as a bar; its default and value stay the processor's.
    addAndMakeVisible (crossfadeSlider.get());
    crossfadeSlider->style = 0;

    if (auto* label = crossfadeSlider->getLabel())
        label->setVisible (false);

    addAndMakeVisible (midiMeter);

    addAndMakeVisible (recordButton);
    recordButton.setClickingTogglesState (true);
    recordButton.onClick = [this]
    {
        processor->getMidiClip().setRecMidi (recordButton.getToggleState());
        refreshUI();
    };
    recordButton.setToggleState (processor->getMidiClip().getRecMidi(), juce::dontSendNotification);
    recordButton.setColour (juce::TextButton::textColourOnId, juce::Colours::red.withSaturation (0.5f));
    recordButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkred.withAlpha ((juce::uint8) 0x26));
    recordButton.setColour (juce::TextButton::textColourOffId, juce::Colours::red.withSaturation (0.05f));
    recordButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    recordButton.getProperties().set ("alwaysOn", true);

    addAndMakeVisible (smokeGraph);
    addAndMakeVisible (spectrumTab);
    spectrumTab.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (thresholdsTab);
    addAndMakeVisible (infoTab);

    addAndMakeVisible (refreshAllButton);

    if (auto* style = defaultStyle())
        refreshAllButton.setImages (&style->refreshIcon);

    refreshAllButton.onClick = [this] { refreshAllPrints(); };
    refreshAllButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                        | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    refreshAllButton.setColour (raisedColourId, juce::Colours::red);
    refreshAllButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::blue);

    for (auto* tab : { &spectrumTab, &thresholdsTab, &infoTab })
        tab->onClick = [this, tab] { selectSubTab (*tab); };

    addAndMakeVisible (binsGraph);
    addAndMakeVisible (stepGrid);
    stepGrid.showKeyboard = false;
    // Setting the flag does not by itself lay the grid out again, hence the direct call.
    stepGrid.resized();
    addAndMakeVisible (frameRow);

    // Slot, print, deck and strip share the index i. A missing deck still gets a strip, on a null
    // node, so the strips stay aligned with the prints.
    for (int i = 0; i < BeatCorrelator::numPrints; ++i)
    {
        addAndMakeVisible (fingerprintSlots.add (new FingerprintBox (processor, i)));

        auto* deck = processor->getPlayer (i);
        addAndMakeVisible (deckStrips.add (new AudioNodeUI (deck != nullptr ? &deck->audioNode : nullptr, "Sample " + juce::String (i + 1))));
    }

    // Added in parameter order, so paramSliders[j] belongs to parameter j; refreshUI() picks the
    // sliders to show by that index.
    for (int j = 0; j < processor->getNumParams(); ++j)
        addAndMakeVisible (paramSliders.add (new ZS_Slider (processor->getControlParameter (j))));

    addAndMakeVisible (thruMeter);
    beatsMeter.setName ("Beat");
    addAndMakeVisible (beatsMeter);

    addAndMakeVisible (samplerControls.get());
    addAndMakeVisible (matchingSlider.get());
    addAndMakeVisible (varianceSlider.get());
    addAndMakeVisible (thresholdSlider.get());

    // Percent. The range has to be in place before the refreshUI() below, which clips the focused
    // print's sensitivity to it.
    matchingParam.setRange (50.0f, 100.0f);
    matchingParam.addChangeListener (this);

    // Listens to the nested children as well, so mouseDown() also receives presses on the slots
    // and the bins graph.
    addMouseListener (this, true);
    processor->addChangeListener (this);

    // These two are bound straight to the processor's values and need no listener here; matching
    // has one because its target changes with the focus.
    thresholdParam.setParam (processor->getParamAsValue (GrooveKilnProc::magThresholdIndex));
    varianceParam.setParam (processor->getParamAsValue (GrooveKilnProc::varThresholdIndex));

    // The prints and pattern rows take their colours from the scheme from the start.
    lookAndFeelChanged();

    // The first size triggers resized(), so it comes after all the children have been made.
    setBounds (getX(), getY(), 700, 550);
    refreshUI();
}

GrooveKiln_Editor::~GrooveKiln_Editor()
{
    // The processor outlives its editor: left registered, it would send its next change message to
    // a destroyed object.
    processor->removeChangeListener (this);
    matchingParam.removeChangeListener (this);
    removeMouseListener (this);
}

//==============================================================================
void GrooveKiln_Editor::selectPage (TabButton& page)
{
    for (auto* tab : { &learnTab, &buildTab, &mixTab })
        tab->setToggleState (tab == &page, juce::dontSendNotification);

    refreshUI();
}

void GrooveKiln_Editor::selectSubTab (TabButton& tab)
{
    for (auto* t : { &spectrumTab, &thresholdsTab, &infoTab })
        t->setToggleState (t == &tab, juce::dontSendNotification);

    // The spectrum tab returns to mode 0 or 1 as chartFlag says. The info tab leaves the mode
    // alone, since refreshUI() hides the graph there.
    if (&tab == &spectrumTab)
        smokeGraph.displayMode = smokeGraph.chartFlag ? 0 : 1;
    else if (&tab == &thresholdsTab)
        smokeGraph.displayMode = 2;

    refreshUI();
}

void GrooveKiln_Editor::refreshSnapButton()
{
    const bool on = processor->getMidiClip().getQuantize() != 0.0f;
    snapButton.setToggleState (on, juce::dontSendNotification);
    stepGrid.getSnapButton().setToggleState (on, juce::dontSendNotification);
}

void GrooveKiln_Editor::refreshAllPrints()
{
    // The worker matches against the prints' frames under the fingerprint lock.
    const juce::ScopedLock sl (processor->fingerprintLock);
    auto& correlator = processor->getCorrelator();

    // One lock spans the whole loop, so the worker never matches against a half-cleared set.
    // Whether a print is enabled, and its sensitivity, stay as they were.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        if (auto* print = correlator.getPrint (k))
        {
            print->learned = false;
            print->onsetFrame.clear();
        }
    }
}

int GrooveKiln_Editor::focusedIndex() const
{
    auto& correlator = processor->getCorrelator();
    auto* focused = correlator.focusedPrint.load();

    if (focused == nullptr)
        return -1;

    // The pointer is searched for, not followed, so a print that has left the array yields -1 just
    // like no focus at all.
    const juce::ScopedLock sl (correlator.prints.getLock());
    return correlator.prints.indexOf (focused);
}

// Toggle states are set without notifications throughout, so the click handlers and change
// callbacks can call this without starting a loop.
void GrooveKiln_Editor::refreshUI()
{
    auto* focused = processor->getCorrelator().focusedPrint.load();

    if (focused != nullptr)
    {
        // Shown only: a change from here must not write the clamped value back to the print.
        const float shown = focused->matchSensitivity.load() * 100.0f;

        // A sensitivity of 0.8 is shown as 80. One of 0.3 gives 30, which is clipped to 50 for
        // display while the print keeps 0.3.
        if (shown != realValueOf (matchingParam))
        {
            const auto& range = matchingParam.getNormalisableRange();
            matchingParam.updateValue (range.convertTo0to1 (range.getRange().clipValue (shown)), false, 0.0);
            matchingSlider->repaint();
        }

        // Read back from the parameter instead of taken from the unclipped value:
        // changeListenerCallback() compares the two exactly, and any difference would count as a
        // user's move.
        shownMatching = realValueOf (matchingParam);

        const int i = focusedIndex();

        // Switches only when the deck really differs, as this runs on each refresh and not just
        // when the focus moves.
        if (i >= 0 && processor->getPlayer (i) != samplerControls->getSamplePlayer())
            samplerControls->showSamplePlayer (processor->getPlayer (i));
    }

    const bool learn = learnTab.getToggleState();
    const bool build = buildTab.getToggleState();
    const bool mix = mixTab.getToggleState();
    const bool info = infoTab.getToggleState();

    binsGraph.setVisible (learn);
    showOrHideLabels (*matchingSlider, learn || build);
    showOrHideLabels (*varianceSlider, learn && thresholdsTab.getToggleState());
    showOrHideLabels (*thresholdSlider, learn && thresholdsTab.getToggleState());

    for (auto* tab : { &spectrumTab, &thresholdsTab, &infoTab })
        tab->setVisible (learn);

    for (juce::Component* c : { (juce::Component*) &stepGrid, (juce::Component*) &recordButton, (juce::Component*) samplerControls.get(),
                                (juce::Component*) &snapButton, (juce::Component*) &getMidiButton })
        c->setVisible (build);

    thruMeter.setVisible (true);
    beatsMeter.setVisible (true);
    showOrHideLabels (*crossfadeSlider, mix);

    for (juce::Component* c : { (juce::Component*) &midiMeter, (juce::Component*) &slot1Thru, (juce::Component*) &slot1Beats,
                                (juce::Component*) &slot2Thru, (juce::Component*) &slot2Beats,
                                (juce::Component*) effectPanel1.get(), (juce::Component*) effectPanel2.get() })
        c->setVisible (mix);

    for (auto* strip : deckStrips)
        strip->setVisible (mix);

    // Sliders below thruLoIndex are not touched by this loop. The second bound covers a processor
    // with fewer parameters than the enumeration names.
    for (int j = GrooveKilnProc::thruLoIndex; j < GrooveKilnProc::numProductParams && j < paramSliders.size(); ++j)
        paramSliders.getUnchecked (j)->setVisible (mix);

    frameRow.setVisible (learn && info);
    smokeGraph.setVisible (learn && ! info);

    slot1Thru.setToggleState (processor->isSlotOnThru (0), juce::dontSendNotification);
    slot1Beats.setToggleState (! processor->isSlotOnThru (0), juce::dontSendNotification);
    slot2Thru.setToggleState (processor->isSlotOnThru (1), juce::dontSendNotification);
    slot2Beats.setToggleState (! processor->isSlotOnThru (1), juce::dontSendNotification);

    recordButton.setToggleState (processor->getMidiClip().getRecMidi(), juce::dontSendNotification);
    refreshSnapButton();

    // Showing or hiding a child does not lay out its parent, so this is done explicitly once all
    // the visibilities are settled.
    resized();
    repaint();
}

void GrooveKiln_Editor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
    {
        refreshUI();
        resized();
    }
    else if (source == &matchingParam)
    {
        // Only the user's own moves reach the print: a value refreshUI merely showed (clamped to
        // 50..100) never writes back.
        const float value = realValueOf (matchingParam);

        // With 50 on show for a print at 0.3, a message still carrying 50 is ignored; a move to 72
        // stores 0.72 and makes 72 the new reference, so a repeated message writes nothing.
        if (auto* focused = processor->getCorrelator().focusedPrint.load(); focused != nullptr && value != shownMatching)
        {
            focused->matchSensitivity = value / 100.0f;
            shownMatching = value;
        }
    }
}

void GrooveKiln_Editor::mouseDown (const juce::MouseEvent& e)
{
    auto* clicked = e.originalComponent;
    // Gives -1 for a press on anything but a slot itself. That includes a slot's enable button,
    // which is then the original component, so switching a print on or off does not focus it from
    // here.
    const int slot = fingerprintSlots.indexOf (dynamic_cast<FingerprintBox*> (clicked));

    // JUCE calls the box's own mouseDown() before its listeners. The box has therefore already
    // compared the old focus with its index, and a first press cannot pass for the second one that
    // clears the print.
    if (slot >= 0)
        processor->focusFingerprint (slot);

    if (clicked == &binsGraph)
    {
        // The worker may swap the array between this count and the copy. showAnalysisFrame()
        // checks the index again under the lock and returns false if it no longer fits.
        const int numFrames = AnalysisFrameCopy::numFramesOf (*processor);
        const int index = FFT_BinsGraph::frameIndexAt (juce::roundToInt (e.getEventRelativeTo (&binsGraph).position.x),
                                                       binsGraph.getWidth(), numFrames);

        // The copy comes first in the condition on purpose: during playback the row still shows
        // the clicked frame, but nothing is pinned and the focused print stays.
        if (index >= 0 && frameRow.showAnalysisFrame (*processor, index)
            && ! sharedData->playHead.getPositionInfo().getIsPlaying())
        {
            binsGraph.setPinnedFrame (index);
            smokeGraph.setPinnedFrame (index);
            processor->focusFingerprint (-1);
        }
    }

    if (slot >= 0)
    {
        // The row now holds a print's frame, so the graphs must not go on marking an analysis
        // frame as the one shown in detail.
        frameRow.showPrintFrame (*processor, slot);
        binsGraph.clearPinnedFrame();
        smokeGraph.clearPinnedFrame();
    }
}

void GrooveKiln_Editor::lookAndFeelChanged()
{
    const auto accent = findColour (accentColourId);
    auto& correlator = processor->getCorrelator();
    auto& clip = processor->getMidiClip();

    for (int i = 0; i < BeatCorrelator::numPrints; ++i)
    {
        // Each print sits 0.07 of the hue circle after the one before (0.30, 0.37, 0.44 from the
        // accent). The pattern row at the lowest note plus i gets the same colour, which ties row
        // and print together visually.
        const auto colour = accent.withRotatedHue (0.3f + 0.07f * (float) i).withLightness (0.75f).withSaturation (0.66f);

        if (auto* print = correlator.getPrint (i))
            print->colour = colour;

        if (auto* row = clip.getBeatSequence (clip.getLoNote() + i))
            row->setColour (colour);
    }
}

//==============================================================================
void GrooveKiln_Editor::dragOutPattern()
{
    // Without a folder the file goes to the system's temporary one. With a folder, TemporaryFile
    // picks an unused name beside temp.mid, so a file of that very name is not overwritten.
    auto file = dragFolder == juce::File() ? std::make_unique<juce::TemporaryFile> (".mid")
                                           : std::make_unique<juce::TemporaryFile> (dragFolder.getChildFile ("temp.mid"));
    // Held in a member because a TemporaryFile deletes its file when destroyed, and the receiver
    // may read it only after this method has returned.
    dragFile = std::move (file);   // the last drag's file goes

    if (! writePatternMidiFile (processor->getMidiClip(), dragFile->getFile()))
    {
        displayMessageWindow ("The pattern could not be written to " + dragFile->getFile().getFullPathName());
        return;
    }

    // Made on the first drag and kept in a member, so it is still there while a drag is under way.
    if (dragLauncher == nullptr)
        dragLauncher = std::make_unique<ExternalDragLauncher>();

    dragLauncher->launch ({ dragFile->getFile().getFullPathName() }, true);
}
