/*
 * Builds the compressor's panel, lays it out and keeps it in step with the processor. Clicks write
 * processor fields or parameters; the mode, routing and stereo handlers then call refreshUI(),
 * which reads the state back and sets the toggles without notifying, so no handler fires in turn.
 * A change message from the processor takes the same path. The read-outs and the light poll
 * atomics on their own timers instead. resized() picks one of two layouts, and paint() takes the
 * header positions from the child bounds that the full layout has set.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/dynamics/Compressor.h"
#include "core/AudioNode.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
    using P = CompressorProcessor;

    /** A section header: a radial wash, the title in upper case and a line underneath. */
    void paintHeader2 (juce::Graphics& g, juce::Component* c, const juce::String& text, juce::Rectangle<float> r)
    {
        // The gradient is radial: its centre is the middle of the top edge and its radius reaches
        // the top left corner, so the raised colour fades to the panel colour over half the width.
        g.setGradientFill ({ c->findColour (raisedColourId), r.getCentreX(), r.getY(), c->findColour (panelColourId), r.getX(), r.getY(), true });
        g.fillRect (r);
        g.setColour (c->findColour (titleTextColourId));
        g.setFont (juce::Font (10.0f, juce::Font::italic));
        g.drawText (text.toUpperCase(), r.toNearestInt(), juce::Justification::centred, true);
        // 0x80 is about half opacity. The cast picks the 0..255 overload of withAlpha(); a bare
        // int would be ambiguous between that one and the float overload.
        g.setColour (c->findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom());
    }

    // Both colours are stored on this one component, where findColour() looks before it asks the
    // look and feel, so other buttons keep theirs.
    void colourButton (juce::Component& b, juce::Colour body, juce::Colour raised)
    {
        b.setColour (juce::TextButton::buttonColourId, body);
        b.setColour (raisedColourId, raised);
    }
} // namespace

//==============================================================================
CompressorUI::RMSLabel::RMSLabel (const std::atomic<float>* l, const std::atomic<float>* r) : left (l), right (r)
{
    startTimer (50);
}

// Takes a linear gain and converts it with 20 * log10: 1.0 gives "0.0", 0.5 gives "-6.0", and
// 0.000001 would be -120 but is held at "-100.0". The test for > 0 keeps zero and negative values
// away from the logarithm. There is no upper limit, so 2.0 shows as "6.0".
juce::String CompressorUI::RMSLabel::format (float level)
{
    return juce::String (level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f, 1);
}

void CompressorUI::RMSLabel::paint (juce::Graphics& g)
{
    // The label is split into quarters: name, left value, right value, unit. The dark box covers
    // the middle two plus 4 pixels on each side; at a width of 100, q is 25 and the box runs from
    // 21 to 79.
    const int q = getWidth() / 4, h = getHeight();
    g.fillAll (findColour (panelColourId));
    g.setColour (findColour (baseColourId));
    g.fillRect (q - 4, 0, 2 * q + 8, h);

    g.setFont (8.0f);
    g.setColour (findColour (raisedColourId));
    g.drawText (getName(), 4, 0, q, h, juce::Justification::centredLeft, false);

    // The divider is inset by 4 pixels at top and bottom, so it is drawn only when the height
    // exceeds 8 and something is left of it.
    if (h - 4 > 4)
        g.fillRect (getWidth() / 2, 4, 1, h - 8);

    g.drawText ("dB", 3 * q, 0, q - 4, h, juce::Justification::centredRight, false);
    g.setColour (findColour (textColourId));
    // A null pointer counts as level 0 and therefore reads "-100.0".
    g.drawText (format (left != nullptr ? left->load() : 0.0f), q, 0, q, h, juce::Justification::centredLeft, false);
    g.drawText (format (right != nullptr ? right->load() : 0.0f), 2 * q, 0, q, h, juce::Justification::centredRight, false);
}

CompressorUI::ShaperLED::ShaperLED (const std::atomic<float>* a) : activity (a)
{
    startTimer (50);
}

// The activity is used directly as the HSB brightness, limited to 0..1: 0 gives black, 1 the full
// tint. Unlike in RMSLabel, the pointer is not tested here and must not be null.
void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    const auto colour = findColour (accentColourId).interpolatedWith (juce::Colours::lightgreen, 0.33f)
                            .withBrightness (juce::jlimit (0.0f, 1.0f, activity->load()));
    g.setColour (colour);
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
    g.drawEllipse (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 1.2f);
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* p)
    : processor (p),
      historyGraph (p),
      inMeter (&p->audioNode, "In", false),
      outMeter (&p->audioNode, "Out", true),
      autoReleaseButton (p->getParam (P::autoReleaseIndex)),
      feedbackButton (p->getParam (P::feedbackModeIndex)),
      peakButton (p->getParam (P::usePeakIndex)),
      detectorEqButton (p->getParam (P::filterEnabledIndex)),
      autoMakeupButton (p->getParam (P::autoMakeupIndex)),
      shaperLed (&p->shaperActivity),
      inLabel (p->audioNode.getShownLevel (false, 0), p->audioNode.getShownLevel (false, 1)),
      outLabel (p->audioNode.getShownLevel (true, 0), p->audioNode.getShownLevel (true, 1)),
      grLabel (&p->envelopes[0], &p->envelopes[1]),
      ratioSlider (p->getParam (P::ratioIndex)),
      thresholdSlider (p->getParam (P::thresholdIndex)),
      detectorChart (std::make_unique<BrickWallChart> (&p->detectorFilter))
{
    // Sliders are created in parameter order, so sliders[P::someIndex] finds the matching one
    // here, in refreshUI() and in the layouts. Parameters that are shown as buttons get a slider
    // too; it keeps an empty size, and so stays unseen, until a layout gives it bounds.
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* s = sliders.add (new ZS_Slider (processor->getControlParameter (i)));
        s->style = SliderGeometry::automaticStyle;
        addAndMakeVisible (s);
    }

    // These two are second controls for parameters that already have a knob in the array;
    // layoutFull() puts them along the edges of the curve graph.
    addAndMakeVisible (thresholdSlider);
    addAndMakeVisible (ratioSlider);
    addAndMakeVisible (shaperLed);

    // The mode pairs: each reads the other pair's state and writes the mode; refreshUI lights them.
    makeModeButton (compressButton, juce::Colours::green, [this] { return downButton.getToggleState() ? 0 : 1; });
    // Each function combines the clicked half of the mode with the lit half of the other pair. In
    // mode 1 (compress, up), a click on Expand finds downButton off and returns 3 (expand, up).
    makeModeButton (expandButton, juce::Colours::teal, [this] { return downButton.getToggleState() ? 2 : 3; });
    makeModeButton (upButton, juce::Colours::orange, [this] { return compressButton.getToggleState() ? 1 : 3; });
    makeModeButton (downButton, juce::Colours::brown, [this] { return compressButton.getToggleState() ? 0 : 2; });

    for (auto* l : { &inLabel, &outLabel, &grLabel })
        addAndMakeVisible (l);

    // RMSLabel::paint() draws the component name as its caption, so these names are visible text.
    inLabel.setName ("in");
    outLabel.setName ("out");
    grLabel.setName ("GR");

    // The edge flags join the grid into a block: 8 connects the upper row at its bottom, 4 the
    // lower row at its top. The last argument is the value a button stands for in its row's field.
    makeRoutingButton (midToMidButton, 8, "Use Mid to compress Mid", processor->midCompBy, 0);
    makeRoutingButton (midToSideButton, 8, "Use Mid to compress Side", processor->midCompBy, 1);
    makeRoutingButton (sideToMidButton, 4, "Use Side to compress Mid", processor->sideCompBy, 0);
    makeRoutingButton (sideToSideButton, 4, "Use Side to compress Side", processor->sideCompBy, 1);

    stereoModeButton.setClickingTogglesState (true);
    stereoModeButton.getProperties().set ("square", true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    // The field must be written before the refresh: refreshUI() sets this button from the field,
    // and would otherwise flip it back to its old state.
    stereoModeButton.onClick = [this] { processor->useMidSideMode = stereoModeButton.getToggleState(); refreshUI(); };
    addAndMakeVisible (stereoModeButton);

    addAndMakeVisible (inMeter);
    inMeter.addSliderParam (processor->getParam (P::preGainIndex), false);

    inputSelector.addItem ("Main (1 & 2)", 1);
    inputSelector.addItem ("Sidechain (3 & 4)", 2);
    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The handler works with
    // the zero-based index instead, so the first item writes 0 and the second writes 1.
    inputSelector.setSelectedId (processor->getParam (P::sidechainIndex)->getValue() == 0.0f ? 1 : 2, juce::dontSendNotification);
    inputSelector.onChange = [this] { processor->getParam (P::sidechainIndex)->setValue (inputSelector.getSelectedItemIndex() != 0 ? 1.0f : 0.0f); };
    addAndMakeVisible (inputSelector);

    addAndMakeVisible (outMeter);
    outMeter.addSliderParam (processor->getParam (P::postGainIndex), false);
    addAndMakeVisible (*detectorChart);

    for (const int i : { (int) P::attackIndex, (int) P::releaseIndex, (int) P::mixIndex })
        sliders[i]->keepKnob = true;

    detectorEqButton.setTooltip ("Enable EQ in the detector");
    colourButton (detectorEqButton, juce::Colours::transparentBlack, juce::Colours::yellowgreen);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    colourButton (autoReleaseButton, juce::Colours::blue, juce::Colours::blue);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    colourButton (autoMakeupButton, juce::Colours::purple, juce::Colours::purple);
    feedbackButton.setTooltip ("Enable Feedback Mode\nUse detection feedback");
    colourButton (feedbackButton, juce::Colours::green, juce::Colours::green);
    peakButton.setTooltip ("Peak Mode\nChoose to use Peak or RMS as the trigger");
    colourButton (peakButton, juce::Colours::darkred.withSaturation (0.1f), juce::Colours::grey);

    // Edge flags 3 join a button on its left and right. The detector EQ button is left out because
    // it stands alone in the corner of the chart.
    for (auto* b : { &autoReleaseButton, &autoMakeupButton, &feedbackButton, &peakButton })
        b->setConnectedEdges (3);

    for (auto* b : { &detectorEqButton, &autoReleaseButton, &autoMakeupButton, &feedbackButton, &peakButton })
        addAndMakeVisible (b);

    makeShaperButton (softButton, P::softClipIndex, "Soft Clip\nClip the output to avoid distortion");
    makeShaperButton (tradButton, P::saturationIndex, "Saturate\nEnable Traditional saturation");
    makeShaperButton (tapeButton, P::tanhSaturationIndex, "Saturate\nEnable tape saturation");

    curveGraph = std::make_unique<DynamicsCurveGraph> (processor);
    addAndMakeVisible (*curveGraph);

    processor->getParam (P::ratioIndex)->displayStyle = ":1";

    processor->addChangeListener (this);
    addAndMakeVisible (historyGraph);

    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this] { processor->audition = auditionButton.getToggleState(); };
    addAndMakeVisible (auditionButton);

    // Sets the initial lights, the enabled states and the visibility of the routing buttons, which
    // were added hidden.
    refreshUI();
    // This has to come last: it calls resized() at once, and at this size layoutFull()
    // dereferences curveGraph and detectorChart and indexes the sliders.
    setSize (600, 500);
}

CompressorUI::~CompressorUI()
{
    // Without this the processor would go on calling a deleted panel. The processor must outlive
    // the panel, as it is dereferenced here and the read-outs point into it.
    processor->removeChangeListener (this);
}

// The button does not toggle itself on a click. The handler stores the new mode and refreshUI()
// lights the buttons from it, so exactly one of each pair is lit, and a click on a lit button
// leaves the mode as it was.
void CompressorUI::makeModeButton (juce::TextButton& b, juce::Colour colour, std::function<int()> modeOnClick)
{
    b.setColour (juce::TextButton::buttonColourId, colour);
    b.getProperties().set ("square", true);
    b.onClick = [this, modeOnClick]
    {
        processor->compressorMode = modeOnClick();
        // Raised after the mode is stored, since a rebuild set off by an earlier flag could still
        // read the old mode.
        processor->curveNeedsRebuild = true;
        refreshUI();
    };
    addAndMakeVisible (b);
}

// The two buttons of a row share one target, so turning one on overwrites the other's value and
// the refresh puts the other out. With the field at 0, a click on the button for 1 stores 1; a
// second click turns that button off and stores 2, which lights neither. The lambda keeps a
// reference to the target, which must therefore outlive the button.
void CompressorUI::makeRoutingButton (juce::TextButton& b, int edges, const char* tip, std::atomic<int>& target, int value)
{
    b.setClickingTogglesState (true);
    b.setConnectedEdges (edges);
    b.setTooltip (tip);
    b.onClick = [this, &b, &target, value]
    {
        target = b.getToggleState() ? value : 2;
        refreshUI();
    };
    // Added without being shown, because visibility is decided by refreshUI().
    addChildComponent (b);
}

// The toggle stands for the parameter's enabled flag, not its value: a click copies the toggle
// state to the flag and passes 1 as the value in both directions. refreshUI() does not touch these
// buttons, so their state is read from the parameter once, here.
void CompressorUI::makeShaperButton (juce::TextButton& b, int parameterIndex, const char* tip)
{
    auto* p = processor->getControlParameter (parameterIndex);
    b.setConnectedEdges (3);
    b.setTooltip (tip);
    colourButton (b, juce::Colours::gold, juce::Colours::gold);
    b.setClickingTogglesState (true);
    b.setToggleState (p->isEnabled(), juce::dontSendNotification);
    b.onClick = [&b, p]
    {
        p->setEnabled (b.getToggleState());
        p->updateValue (1.0f, true, 0);
    };
    addAndMakeVisible (b);
}

void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void CompressorUI::refreshUI()
{
    const auto value = [this] (int i) { return AudioNode::realValueOf (*processor->getControlParameter (i)); };

    sliders[P::releaseIndex]->setEnabled (value (P::autoReleaseIndex) == 0.0f);
    sliders[P::filterFreqIndex]->setEnabled (value (P::filterEnabledIndex) != 0.0f);
    sliders[P::filterResIndex]->setEnabled (value (P::filterEnabledIndex) != 0.0f);

    // Read once, so that all four buttons agree even if the mode changes meanwhile. 0 is compress
    // down, 1 compress up, 2 expand down and 3 expand up.
    const int mode = processor->compressorMode.load();
    compressButton.setToggleState (mode < 2, juce::dontSendNotification);
    expandButton.setToggleState (mode >= 2, juce::dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, juce::dontSendNotification);
    downButton.setToggleState (mode == 0 || mode == 2, juce::dontSendNotification);

    const bool midSide = processor->useMidSideMode.load();
    stereoModeButton.setToggleState (midSide, juce::dontSendNotification);

    // The routing grid and the stereo link slider occupy the same strip in layoutFull(), so they
    // are shown in turn, never together.
    for (auto* b : { &midToMidButton, &midToSideButton, &sideToMidButton, &sideToSideButton })
        b->setVisible (midSide);

    midToMidButton.setToggleState (processor->midCompBy == 0, juce::dontSendNotification);
    midToSideButton.setToggleState (processor->midCompBy == 1, juce::dontSendNotification);
    sideToMidButton.setToggleState (processor->sideCompBy == 0, juce::dontSendNotification);
    sideToSideButton.setToggleState (processor->sideCompBy == 1, juce::dontSendNotification);

    sliders[P::stereoLinkIndex]->setVisible (! midSide);
    // fromUTF8() is needed because the plain String constructor expects ASCII and these literals
    // hold multi-byte characters.
    stereoModeButton.setButtonText (midSide ? juce::String::fromUTF8 ("Mid \xe2\x80\xa2 Side") : juce::String::fromUTF8 ("Left \xe2\x80\xa2 Right"));
    // paint() draws the row labels of the routing grid only while it is visible, so a switch of
    // the stereo mode needs the panel itself redrawn.
    repaint();
}

//==============================================================================
void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();

    // Below the minimum the children keep their last bounds. At a width of 150 the compact layout
    // leaves the history graph just 8 pixels, and at 142 none.
    if (w < 150 || h < 100)
        return;

    if (w < 300 || h < 300)
        layoutCompact (w, h);
    else
        layoutFull (w, h);
}

void CompressorUI::layoutCompact (int w, int h)
{
    // Limits the compact panel to 2.5 times its height. setSize() calls resized() again and that
    // inner call does the layout, hence the return. 290 x 100 becomes 250 x 100, which passes this
    // test the second time, so the recursion ends.
    if ((float) w > 2.5f * (float) h)
    {
        setSize ((int) (2.5f * (float) h), h);
        return;
    }

    inMeter.setBounds (0, 0, 20, h);
    const int x0 = inMeter.getRight() + 4, h2 = h / 2;
    sliders[P::thresholdIndex]->setBounds (x0, 0, 45, h2);
    sliders[P::ratioIndex]->setBounds (x0 + 45, 0, 45, h2);
    sliders[P::attackIndex]->setBounds (x0, h2, 45, h2);
    sliders[P::releaseIndex]->setBounds (x0 + 45, h2, 45, h2);
    const int x1 = sliders[P::releaseIndex]->getRight() + 4;
    // The 24 pixels are the output meter's width plus its gap, which makes the meter end exactly
    // at the right edge.
    historyGraph.setBounds (x1, 4, w - x1 - 24, h);
    outMeter.setBounds (historyGraph.getRight() + 4, 0, 20, h);
}

void CompressorUI::layoutFull (int w, int h)
{
    // T ends the upper part, Y starts the lower row with room for a header between them, and C is
    // the width of the left column. At 600 x 500 they are 335, 350 and 100.
    const int T = (int) (0.67f * (float) h), Y = T + 15, C = w / 6;

    inMeter.setBounds (10, 4, 40, h / 3);
    const int e = inMeter.getBottom() + 54;
    compressButton.setBounds (0, e, 56, 15);
    expandButton.setBounds (0, e + 15, 56, 15);
    downButton.setBounds (0, e + 34, 28, 15);
    upButton.setBounds (28, e + 34, 28, 15);

    outMeter.setBounds (w - 46, 4, 40, h / 3);
    autoMakeupButton.setBounds (w - 56, outMeter.getBottom() + 4, 56, 25);
    sliders[P::mixIndex]->setBounds (autoMakeupButton.getX(), autoMakeupButton.getBottom() + 4, 60, 50);

    historyGraph.setBounds (60, 0, w - 120, T - 4);
    // The knobs below are placed over the graph, so it goes behind its siblings and is drawn half
    // transparent to keep them readable.
    historyGraph.toBack();
    historyGraph.setAlpha (0.5f);
    // D is the centre of the graph. Two pairs of 85 pixel knobs stand on either side of it, 17
    // pixels apart. At 600 x 500, D is 300, A 121, G 308 and B 221; the small sliders under the
    // knobs end at 326, 5 pixels above the graph's bottom.
    const float D = (float) historyGraph.getX() + (float) historyGraph.getWidth() / 2.0f;
    const int A = (int) (D - 178.5f), B = historyGraph.getBottom() - 110, G = (int) (D + 8.5f);
    sliders[P::thresholdIndex]->setBounds (A, B, 85, 90);
    sliders[P::kneeIndex]->setBounds (A + 4, B + 90, 77, 15);
    sliders[P::ratioIndex]->setBounds (A + 85, B, 85, 90);
    sliders[P::windowIndex]->setBounds (A + 89, B + 90, 77, 15);
    sliders[P::attackIndex]->setBounds (G, B, 85, 90);
    sliders[P::lookaheadIndex]->setBounds (G + 4, B + 90, 77, 15);
    sliders[P::releaseIndex]->setBounds (G + 85, B, 85, 90);
    autoReleaseButton.setBounds (G + 93, B + 90, 69, 17);

    inputSelector.setBounds (0, Y, C, 15);
    auditionButton.setBounds (0, inputSelector.getBottom(), C, 15);
    stereoModeButton.setBounds (0, auditionButton.getBottom() + 23, C, 15);
    const int O = stereoModeButton.getBottom() + 4;
    // This slider shares its strip with the first row of the grid below. The grid leaves the first
    // third of the column free for the labels that paint() draws.
    sliders[P::stereoLinkIndex]->setBounds (0, O, C, 15);
    midToMidButton.setBounds (C / 3, O, C / 3, 15);
    midToSideButton.setBounds (2 * C / 3, O, C / 3, 15);
    sideToMidButton.setBounds (C / 3, O + 15, C / 3, 15);
    sideToSideButton.setBounds (2 * C / 3, O + 15, C / 3, 15);
    const int S = sideToMidButton.getBottom() + 16;
    peakButton.setBounds (0, S, C / 2, 15);
    feedbackButton.setBounds (C / 2, S, C / 2, 15);

    // The gaps around the chart hold its two sliders: resonance on the left, frequency underneath.
    // At 600 x 500 the chart spans 119 to 296 across and ends at 485, so the lower slider fills
    // 486 to 500.
    detectorChart->setBounds (w / 6 + 19, Y, w / 3 - 23, h - Y - 15);
    const auto chart = detectorChart->getBounds();
    detectorEqButton.setBounds (chart.getX() + 5, chart.getY() + 5, 15, 15);
    // The button lies inside the chart's bounds and has to be above it to be seen and clicked. The
    // false keeps it from taking keyboard focus.
    detectorEqButton.toFront (false);
    sliders[P::filterResIndex]->setBounds (chart.getX() - 15, chart.getY(), 14, chart.getHeight());
    sliders[P::filterFreqIndex]->setBounds (chart.getX(), chart.getBottom() + 1, chart.getWidth(), 14);

    curveGraph->setBounds (w / 2 + 17, Y, chart.getWidth(), chart.getHeight());
    const auto graph = curveGraph->getBounds();
    thresholdSlider.setBounds (graph.getX() - 15, graph.getY(), 14, graph.getHeight());
    ratioSlider.setBounds (graph.getX(), graph.getBottom() + 1, graph.getWidth(), 14);

    // The three shapers share what is left beside the curve graph; at a width of 600, a is 498 and
    // each gets 34 pixels.
    const int a = graph.getRight() + 4, t = (w - a) / 3;
    softButton.setBounds (a, Y, t, 20);
    tradButton.setBounds (softButton.getRight(), Y, t, 20);
    tapeButton.setBounds (tradButton.getRight(), Y, t, 20);
    // Sits within the band of the "Limiter" header. The panel paints that header itself, so the
    // light, being a child, appears on top.
    shaperLed.setBounds (w - 12, softButton.getY() - 13, 9, 9);
    inLabel.setBounds (a, h - 80, w - a, 15);
    outLabel.setBounds (a, h - 60, w - a, 15);
    grLabel.setBounds (a, h - 40, w - a, 15);
}

void CompressorUI::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();

    // Shown on its own (a test host, a window without the shell) it still has a panel behind it.
    g.fillAll (findColour (baseColourId));

    // The same limits as in resized(): the compact layout has no sections, so there are no headers
    // to draw.
    if (w < 300 || h < 300)
        return;

    const auto chart = detectorChart->getBounds().toFloat();
    const auto graph = curveGraph->getBounds().toFloat();
    const auto header = [&] (const char* text, float x, float y, float width) { paintHeader2 (g, this, text, { x, y, width, 12.0f }); };

    // Headers are 12 pixels high and stand directly on the control below them, or 2 pixels above
    // the lower row where the offset is 14.
    header ("Mode", (float) compressButton.getX(), (float) compressButton.getY() - 12.0f, (float) compressButton.getWidth());
    header ("Input", 0.0f, chart.getY() - 14.0f, (float) stereoModeButton.getWidth());
    header ("Filter", chart.getX() - 15.0f, chart.getY() - 14.0f, chart.getWidth() + 15.0f);
    header ("Response", graph.getX() - 15.0f, chart.getY() - 14.0f, graph.getWidth() + 15.0f);
    header ("Limiter", graph.getRight() + 4.0f, chart.getY() - 14.0f, (float) w - graph.getRight() - 4.0f);
    header ("Stereo", (float) stereoModeButton.getX(), (float) stereoModeButton.getY() - 12.0f, (float) stereoModeButton.getWidth());
    // The peak and feedback buttons halve the left column, so the header borrows the full column
    // width from stereoModeButton.
    header ("Options", (float) peakButton.getX(), (float) peakButton.getY() - 12.0f, (float) stereoModeButton.getWidth());

    if (midToMidButton.isVisible())
    {
        g.setColour (findColour (textColourId));
        g.setFont (11.0f);
        // Moving a button's bounds left by its own width gives the empty first third of the
        // column, where the row label belongs.
        g.drawText ("M -> ", midToMidButton.getBounds().translated (-midToMidButton.getWidth(), 0), juce::Justification::centred, false);
        g.drawText ("S  -> ", sideToMidButton.getBounds().translated (-sideToMidButton.getWidth(), 0), juce::Justification::centred, false);
    }
}
