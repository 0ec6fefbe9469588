/*
 * Shows the recorded bar as a level curve that grows with the recording, lets the mouse place the
 * grain on it, and lays out the buttons and knobs below. A 50 ms timer compares the processor's
 * published write position with the last one drawn and adds the new columns to an off-screen
 * picture. Painting stretches that picture over the view and puts the grain, play position and
 * grids on top from current values. Control goes the other way through parameter updates and the
 * two button setters, so the audio thread's buffers are not touched here.
 */
#include "effects/distortion/StutterUI.h"

#include "effects/distortion/Stutter.h"
#include "core/AudioNode.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

StutterUI::MeasureViewer::MeasureViewer (StutterProcessor* p)
    : processor (p),
      picture (juce::Image::ARGB, 300, 50, true),
      positionParam (p->params[StutterProcessor::grainPositionIndex]),
      lengthParam (p->params[StutterProcessor::grainLengthIndex]),
      enableParam (p->params[StutterProcessor::enabledIndex])
{
    startAgain();
    processor->addChangeListener (this);
    startTimer (50);
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    processor->removeChangeListener (this);
    stopTimer();
}

// Whole samples per picture column, rounded down: a 44100-sample bar over 1038 columns gives 42.
// It is 0 when the bar has fewer samples than the picture has columns, and the timer then draws
// nothing.
int StutterUI::MeasureViewer::getSamplesPerColumn() const noexcept
{
    const int width = picture.getWidth();
    return width > 0 ? processor->getBarLength() / width : 0;
}

void StutterUI::MeasureViewer::startAgain()
{
    picture.clear (picture.getBounds(), findColour (darkBaseColourId));
    lastDrawnPosition = 0;
    lastPoint = {};
}

void StutterUI::MeasureViewer::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Rescaling keeps the history already drawn. Paint shows the picture at full width and half
    // height, so these factors give 1.5 picture pixels per view pixel both ways; a 692 x 117 view
    // gets 1038 x 87.
    picture = picture.rescaled (juce::jmax (1, (int) (1.5 * getWidth())), juce::jmax (1, (int) (0.75 * getHeight())));
}

void StutterUI::MeasureViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Paint reads the grain and its grids afresh, so a repaint is enough here, even while the
    // write position stands still.
    repaint();
}

void StutterUI::MeasureViewer::timerCallback()
{
    const int bar = processor->getBarLength();

    // A new bar length or an emptied recording: the history starts again.
    if (const auto generation = processor->getSummaryGeneration(); bar != shownBarLength || generation != shownGeneration)
    {
        shownBarLength = bar;
        shownGeneration = generation;
        startAgain();
    }

    const int p = processor->getWritePosition();
    const int c = getSamplesPerColumn();

    if (p == lastDrawnPosition || c <= 0)
        return;

    // A write position behind the last drawn one means the recording has wrapped. With a bar of
    // 44100, 40000 drawn and the position at 1500, this tick finishes 40000 to 44100, and the next
    // one starts the new pass from 0.
    const int end = p < lastDrawnPosition ? bar : p;
    const int x0 = lastDrawnPosition / c, x1 = end / c;

    if (x0 < x1)
    {
        juce::Graphics g (picture);
        const float height = (float) picture.getHeight();

        g.setColour (juce::Colours::black);
        // The previous pass is still in these columns and would show wherever its curve was
        // higher.
        g.fillRect (x0, 0, x1 - x0, picture.getHeight());

        const auto base = findColour (textColourId);
        juce::ColourGradient fill (base, (float) x0, 0.0f, base, (float) x1, 0.0f, false);
        // The constructor demands two colours; they are dropped so that the loop's own stops
        // define the fill. The loop adds a stop at both ends and at even columns between, and x0 <
        // x1 keeps the division for their place valid.
        fill.clearColours();

        juce::Path path;
        path.startNewSubPath (lastPoint);

        for (int x = x0; x <= x1; ++x)
        {
            // A column the recording is still in keeps the level before it until the next pass
            // draws it whole (a few samples of a low note would dip the curve).
            const int from = x * c, to = juce::jmin ((x + 1) * c, bar);
            const float level = to <= end ? juce::jlimit (0.0f, 1.0f, processor->getLevelOver (from, to)) : lastPoint.y / height;
            // Silence lies on the top row and full level on the bottom one, since paint puts the
            // top row on the middle line and mirrors the rest outwards.
            lastPoint = { (float) x, level * height };
            path.lineTo (lastPoint);

            if (x == x0 || x == x1 || x % 2 == 0)
                fill.addColour ((double) (x - x0) / (double) (x1 - x0), base.withMultipliedBrightness (level));
        }

        // Copied before the outline is closed along the top row, so that the white stroke follows
        // the levels only.
        const juce::Path curve (path);
        path.lineTo ((float) x1, 0.0f);
        path.lineTo ((float) x0, 0.0f);
        path.closeSubPath();

        g.setGradientFill (fill);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Kept in samples, not columns, so an unfinished column is visited again. At 42 samples
        // per column, stopping at 1000 leaves column 23 (966 to 1008) incomplete, and the next
        // tick begins at 1000 / 42 = 23.
        lastDrawnPosition = end;
    }

    if (lastDrawnPosition == bar || x1 == x0)
    {
        lastDrawnPosition = 0;
        lastPoint.x = 0.0f;
    }

    repaint();
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    refreshColors();
    const float fw = (float) w, fh = (float) h, half = fh * 0.5f;
    const float pw = (float) picture.getWidth(), ph = (float) picture.getHeight();

    // The history mirrored about the middle line: flipped above it, upright below.
    g.drawImageTransformed (picture, juce::AffineTransform::scale (fw / pw, -half / ph).translated (0.0f, half));
    g.drawImageTransformed (picture, juce::AffineTransform::scale (fw / pw, half / ph).translated (0.0f, half));

    const double bar = (double) juce::jmax (1, processor->getBarLength());
    const auto toX = [fw, bar] (double samples) { return (float) (samples * fw / bar); };

    g.setColour (juce::Colours::gold);
    g.fillRect (toX (lastDrawnPosition), 0.0f, 1.0f, fh);

    const bool on = AudioNode::realValueOf (*enableParam) != 0.0f;
    const double start = processor->getGrainStart();
    g.setColour (juce::Colours::lightcyan.withAlpha (on ? 0.7f : 0.3f));
    // The width grows with the playback speed: at speed 2, a grain length of a quarter bar covers
    // half the view.
    g.fillRect (toX (start), 0.0f, toX ((double) processor->getRelGrainLength() * processor->getPitchRatioTarget()), fh);
    g.fillRect (toX (start + (int) processor->getGrainPlayPosition()), 0.0f, 1.0f, fh);

    // The window and grain grids, left out where their marks would crowd closer than 4 pixels.
    const auto marks = [&g, fw, &toX] (double samples, float y, float height, juce::Colour colour)
    {
        const float step = toX (samples);

        // Written as a negation so that a NaN step is turned away too. A step of 0 would keep the
        // loop below from ending.
        if (! (step > 4.0f))
            return;

        g.setColour (colour);

        for (float x = 0.0f; x < fw; x += step)
            g.fillRect (x + 1.0f, y, step - 2.0f, height);
    };

    marks (processor->getWinLength(), 2.0f, 10.0f, juce::Colours::grey);
    marks (processor->getRelGrainLength(), 14.0f, 5.0f, juce::Colours::skyblue);

    paintShine (g, this);
    paintEdgeShadows (g, this);
}

void StutterUI::MeasureViewer::pickGrain (const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    // Across sets the position and up sets the length, both normalised: a quarter of the way along
    // gives 0.25, and the top edge gives length 1. The limits matter because a drag can leave the
    // view.
    positionParam->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) w), true);
    lengthParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) h), true);
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    enableParam->updateValue (1.0f, true);

    if (AudioNode::realValueOf (processor->liveParam) != 0.0f)
        processor->enabledParam.updateValue (1.0f, true);

    // Opened before the first value is written and closed in mouseUp, so press, drag and release
    // count as one gesture per parameter.
    positionParam->startGesture();
    lengthParam->startGesture();
    pickGrain (e);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    pickGrain (e);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // In Live mode the view is a hold-to-stutter pad.
    if (AudioNode::realValueOf (processor->liveParam) != 0.0f)
        enableParam->updateValue (0.0f, true);

    positionParam->endGesture();
    lengthParam->endGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor* p) : processor (p), barView (p)
{
    addAndMakeVisible (barView);

    for (auto* button : { &gateButton, &dynamicsButton })
    {
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonOnColourId, findColour (accentColourId));
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    gateButton.onClick = [this] { processor->setGate (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this] { processor->setDynamics (dynamicsButton.getToggleState()); };

    // Added in parameter order, so a slider's index equals its ParameterIndex; the hiding below
    // and resized() rely on that.
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    // "Enabled" and "Mix" have no place of their own (the editor window carries both); a knob
    // never shrinks below 10 pixels, so they are hidden rather than left small in the corner.
    for (int i = 0; i < juce::jmin ((int) StutterProcessor::grainLengthIndex, sliders.size()); ++i)
        sliders[i]->setVisible (false);

    // Comes last because it calls resized(), which lays out the sliders made above.
    setSize (700, 250);
}

StutterUI::~StutterUI()
{
    gateButton.removeListener (this);
    dynamicsButton.removeListener (this);
}

// The buttons act through their onClick functions, so the listener callback has nothing to do.
void StutterUI::buttonClicked (juce::Button*)    {}
void StutterUI::valueChanged (juce::Value&)      {}

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight(), y = h / 2 + 4;

    barView.setBounds (4, 4, w - 8, h / 2 - 8);
    gateButton.setBounds (4, y, 100, 25);
    dynamicsButton.setBounds (4, y + 30, 100, 25);

    // Knobs stand 80 pixels apart from x = 150, so the sixth, "Fade Length", ends at 630 within
    // the initial width of 700.
    for (int i = StutterProcessor::grainLengthIndex; i < juce::jmin ((int) StutterProcessor::numParameters, sliders.size()); ++i)
        sliders[i]->setBounds (150 + 80 * (i - StutterProcessor::grainLengthIndex), y, 80, 80);
}
