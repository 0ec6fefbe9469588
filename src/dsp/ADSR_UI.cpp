/*
 * Draws an envelope as four curved segments that can be dragged, and pairs that graph with a row
 * of sliders for its times and sustain level. Both components listen to the same generator: its
 * change messages trigger repaints, while a timer redraws the moving dot that no message
 * announces. Painting and mouse hit-testing derive their segment widths from one layout
 * calculation, so the pointer finds the segment the eye sees. A hover picks the segment, a press
 * records start values and opens a gesture, drags write to the matching parameter, and the release
 * closes the gesture. Swapping the generator moves the listener registrations and rebinds the
 * sliders.
 */
#include "ADSR_UI.h"

#include "ui/Style.h"
#include "ui/StylePainting.h"

namespace
{
    constexpr float sustainShare = 0.2f;        // of the width, while the decay stage is on
    // A vertical drag of 100 pixels covers the whole 0..1 range of a parameter.
    constexpr float dragPixelsPerRange = 100.0f;

    /** The parameter's real value mapped to 0..1 over its range (never mirrored: the graph draws
        what sounds); 0 without a value holder. */
    float normalisedOf (const MidiParam& p)
    {
        return p.param != nullptr ? p.convertTo0to1 (p.param->getValue()) : 0.0f;
    }

    float realValueOf (const MidiParam& p)
    {
        return p.param != nullptr ? p.param->getValue() : 0.0f;
    }

    /** Sets a normalised value as a user edit; the value path takes it mirrored when inverted. */
    void setNormalised (MidiParam& p, float v)
    {
        p.updateValue (p.isInverted() ? 1.0f - v : v, true);
    }

    /** Where the segments' curves run, in the graph's full area (W x H, y downward). */
    struct Outline
    {
        // With the decay stage off, x1, x2 and x3 coincide, since the two middle widths are 0.
        float x1, x2, x3, x4;   // right ends of attack, decay, sustain, release
        float sustainY;
        float attackSlope, decaySlope, releaseSlope;
        float w, h;

        // Continues from the path's current point, which the caller must have put at (0, h). A
        // slope of 0.5 puts the control point halfway up, which gives a straight line; 0 pulls the
        // curve to the top, 1 to the bottom.
        void attack (juce::Path& p) const
        {
            p.quadraticTo (x1 * 0.5f, h * attackSlope, x1, 0.0f);
        }

        // Expects the path to stand at (x1, 0). The control point moves between the peak (slope 0)
        // and the sustain line (slope 1), so 0.5 is again straight.
        void decay (juce::Path& p) const
        {
            p.quadraticTo ((x1 + x2) * 0.5f, decaySlope * sustainY, x2, sustainY);
        }

        // Expects the path to stand at (x3, sustainY). The control height runs from sustainY at
        // slope 0 to the bottom edge at slope 1.
        void release (juce::Path& p) const
        {
            p.quadraticTo ((x3 + x4) * 0.5f, h - (1.0f - releaseSlope) * (h - sustainY), x4, h);
        }
    };
} // namespace

//==============================================================================
float ADSR_GenGraph::Layout::endOf (int s) const noexcept
{
    // Sums the first s widths, so endOf (0) is the left edge and endOf (4) the right end of the
    // release, as shares of the width.
    float sum = 0.0f;

    for (int i = 0; i < juce::jlimit (0, 4, s); ++i)
        sum += widths[(size_t) i];

    return sum;
}

// Turns times into shares of the width. With a = 100, d = 200, r = 500 the total is 800, each unit
// gets 0.8 / 800 = 0.001, and the widths are 0.1, 0.2, 0.2 (fixed, for sustain) and 0.5. Without
// the decay stage, a = 100 and r = 300 give 0.25 and 0.75.
ADSR_GenGraph::Layout ADSR_GenGraph::computeLayout (float a, float d, float r, float sustainNormalised,
                                                    bool decayEnabled) noexcept
{
    Layout layout;
    layout.total = decayEnabled ? a + d + r : a + r;

    // Leaves before the divisions below; callers recognise this case by the zero total.
    if (layout.total == 0.0f)
        return layout;

    if (decayEnabled)
    {
        const float share = (1.0f - sustainShare) / layout.total;
        layout.widths = { a * share, d * share, sustainShare, r * share };
        // Depth counts downward from the top, so a full sustain level gives 0.
        layout.sustainDepth = 1.0f - sustainNormalised;
    }
    else
    {
        layout.widths = { a / layout.total, 0.0f, 0.0f, r / layout.total };
    }

    return layout;
}

// Returns the first segment whose right end reaches x. With ends at 0.1, 0.3, 0.5 and 1 of 100
// pixels, x = 30 is still decay and x = 31 is sustain. Segments of zero width are never returned,
// because the one before them ends at the same place and matches first. Beyond the last end the
// previous answer stands.
int ADSR_GenGraph::segmentAt (int x, int width, const Layout& layout, int previous) noexcept
{
    // A pixel on a boundary belongs to the segment on its left, whatever the rounding of the shares.
    constexpr float tolerance = 1.0e-3f;
    const float w = (float) width;

    for (int s = attackSegment; s <= releaseSegment; ++s)
        if ((float) x <= layout.endOf (s) * w + tolerance)
            return s;

    return previous;
}

// Works from the value at the press and the whole offset since then, with dy positive downward.
// From 0.5, a drag of 25 pixels down gives 0.75 for a slope, whose control point follows the
// pointer down, but 0.25 for sustain, whose line is higher for larger values.
float ADSR_GenGraph::dragValue (int segment, float start, int dy) noexcept
{
    const float step = (float) dy / dragPixelsPerRange;
    return juce::jlimit (0.0f, 1.0f, segment == sustainSegment ? start - step : start + step);
}

// Null without a generator or for a value that is no segment, so callers test the result before
// using it. The parameter belongs to the generator.
MidiParam* ADSR_GenGraph::getDragParameter (int segment) const noexcept
{
    if (generator == nullptr)
        return nullptr;

    switch (segment)
    {
        case attackSegment:   return &generator->attackSlope;
        case decaySegment:    return &generator->decaySlope;
        case sustainSegment:  return &generator->sustain;
        case releaseSegment:  return &generator->releaseSlope;
        default:              return nullptr;
    }
}

ADSR_GenGraph::Layout ADSR_GenGraph::getCurrentLayout() const
{
    if (generator == nullptr)
        return {};

    return computeLayout (realValueOf (generator->attack), realValueOf (generator->decay),
                          realValueOf (generator->release), normalisedOf (generator->sustain),
                          generator->decayEnabled);
}

//==============================================================================
ADSR_GenGraph::ADSR_GenGraph (ADSR_Generator* envelope)
    : generator (envelope)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);

    if (generator != nullptr)
        generator->addChangeListener (this);

    // Playback moves the dot without sending change messages, so the graph redraws itself every 50
    // ms.
    startTimer (50);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    // The generator must still exist here, or have been replaced through setGenerator beforehand.
    if (generator != nullptr)
        generator->removeChangeListener (this);

    stopTimer();
}

void ADSR_GenGraph::setGenerator (ADSR_Generator* envelope)
{
    if (envelope == generator)
        return;

    // Unregister while the pointer still refers to the old envelope, which must be alive at this
    // call.
    if (generator != nullptr)
        generator->removeChangeListener (this);

    generator = envelope;
    // The hover was found against the old envelope's layout; the next mouse move picks a new one.
    hoveredSegment = noSegment;

    if (generator != nullptr)
        generator->addChangeListener (this);

    repaint();
}

void ADSR_GenGraph::timerCallback()                               { repaint(); }
void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*) { repaint(); }

//==============================================================================
void ADSR_GenGraph::paint (juce::Graphics& g)
{
    refreshColors();

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto shadow = findColour (darkBaseColourId);
    g.fillAll (shadow);

    if (generator == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    const auto layout = getCurrentLayout();
    segmentWidths = layout.widths;

    // With all times at 0 there are no widths to draw, so only the background remains.
    if (layout.total == 0.0f)
        return;

    const bool decayOn = generator->decayEnabled;
    const auto accent = findColour (accentColourId);
    const auto raised = findColour (raisedColourId);

    // Longer envelopes turn the hue further.
    const float k = layout.total * 0.3f / 20000.0f;
    // Radial, from the middle of the top edge out to the bottom right corner. The stops at 0.66
    // and 0.8 hold the colour, so the fade to black takes only the outer fifth.
    juce::ColourGradient gradient (accent.withRotatedHue (0.5f * k), (float) (int) (w * 0.5f), 0.0f,
                                   raised.withRotatedHue (k).withBrightness (0.0f), w, h, true);
    gradient.addColour (0.66, raised.withRotatedHue (0.8f * k));
    gradient.addColour (0.8, raised.withRotatedHue (k));

    const Outline o { layout.endOf (1) * w, layout.endOf (2) * w, layout.endOf (3) * w, layout.endOf (4) * w,
                      h * layout.sustainDepth,
                      normalisedOf (generator->attackSlope), normalisedOf (generator->decaySlope),
                      normalisedOf (generator->releaseSlope), w, h };

    juce::Path outline;
    outline.startNewSubPath (0.0f, h);
    o.attack (outline);

    if (decayOn)
    {
        o.decay (outline);
        outline.lineTo (o.x3, o.sustainY);
    }

    o.release (outline);

    // The running segment and how far through it the envelope is.
    const auto state = generator->getDisplayState();
    juce::Path active;
    float progress = 0.0f;

    // Builds a separate path for the running segment alone. Phase and progress come from one
    // snapshot, so the dot cannot land on a segment with another phase's progress.
    switch (state.phase)
    {
        case ADSR_Generator::Attack:
            active.startNewSubPath (0.0f, h);
            o.attack (active);
            progress = state.progress;
            break;

        case ADSR_Generator::Decay:
            active.startNewSubPath (o.x1, 0.0f);
            o.decay (active);
            progress = state.progress;
            break;

        case ADSR_Generator::Sustain:
            // Progress stays 0 here, so a held note highlights its line without a dot.
            if (decayOn)
            {
                active.startNewSubPath (o.x2, o.sustainY);
                active.lineTo (o.x3, o.sustainY);
            }
            break;

        case ADSR_Generator::Release:
            active.startNewSubPath (o.x3, o.sustainY);
            o.release (active);
            progress = state.progress;
            break;

        default:
            break;
    }

    // Maps x from 0..w to 4..w-4 and y from 0..h to 8..h-4, which leaves a margin for the strokes.
    // The hover column below repeats the horizontal part.
    const auto inset = juce::AffineTransform::scale ((w - 8.0f) / w, (h - 12.0f) / h).translated (4.0f, 8.0f);
    outline.applyTransform (inset);
    active.applyTransform (inset);

    const juce::PathStrokeType thin (1.2f, juce::PathStrokeType::curved);
    g.setGradientFill (gradient);
    g.strokePath (outline, thin);
    g.fillPath (outline);
    // Background colour at 204/255, about 80 %, dims the gradient fill to a tint. The active
    // segment is stroked afterwards and so keeps its full colour.
    g.setColour (shadow.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (outline);

    // Read once, so colour, glow and radius agree within a frame even if the audio thread moves
    // the level meanwhile.
    const float level = generator->level.load();
    const auto activeColour = accent.withBrightness (0.5f + 0.5f * level).withRotatedHue (0.1f * level);
    g.setColour (activeColour);
    g.strokePath (active, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved));

    if (progress != 0.0f && ! active.isEmpty())
    {
        const float length = active.getLength();
        // The position is measured along the curve's length, not along x. Progress may pass 1 at
        // the end of a phase, and the limit keeps the dot at the curve's end.
        const auto dot = active.getPointAlongPath (juce::jmin (progress, 1.0f) * length);
        const auto glow = activeColour.withRotatedHue (0.1f * level).withMultipliedBrightness (1.0f + 0.3f * level);
        const float radius = 4.0f + 7.0f * level;
        g.setGradientFill (juce::ColourGradient (glow, dot, glow.withAlpha (0.0f), dot.translated (radius, 0.0f), true));
        // The gradient is transparent beyond its radius (4 to 11 pixels, 7.5 at level 0.5), so
        // filling everything paints just the dot.
        g.fillAll();
    }

    if (isMouseOverOrDragging() && hoveredSegment != noSegment)
    {
        const float innerW = w - 8.0f;
        const auto columnX = [&layout, innerW] (int s) { return 4.0f + layout.endOf (s) * innerW; };
        float left = 0.0f, right = 0.0f;
        bool shown = true;

        // The hover can still name decay or sustain after that stage was switched off, until the
        // mouse moves again; shown suppresses the column in that case.
        switch (hoveredSegment)
        {
            case attackSegment:   left = 4.0f; right = columnX (1); break;
            case decaySegment:    left = columnX (1); right = columnX (2); shown = decayOn; break;
            case sustainSegment:  left = columnX (2); right = columnX (3); shown = decayOn; break;
            case releaseSegment:  left = columnX (decayOn ? 3 : 1); right = columnX (4); break;
            default:              shown = false; break;
        }

        if (shown)
        {
            g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x21));
            g.fillRect (juce::Rectangle<float> (left, 4.0f, right - left, h - 8.0f));
        }
    }

    paintShine (g, this);
    paintEdgeShadows (g, this);
}

//==============================================================================
void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    // Updated on moves without a button, not during a drag, so a drag keeps its segment even when
    // the pointer crosses into another.
    hoveredSegment = segmentAt (e.getPosition().x, getWidth(), getCurrentLayout(), hoveredSegment);
    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    // Segments count from 1, the array from 0.
    for (int s = attackSegment; s <= releaseSegment; ++s)
        if (auto* p = getDragParameter (s))
            dragStartValues[(size_t) (s - 1)] = normalisedOf (*p);

    // One gesture per press, so a host records the drag as one touch.
    if (auto* p = getDragParameter (hoveredSegment))
    {
        p->startGesture();
        // Remembered so that mouseUp ends the gesture on the parameter where it began, without
        // consulting hoveredSegment.
        gestureParam = p;
    }
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* p = getDragParameter (hoveredSegment))
    {
        // Offset since the press, not since the last event, so rounding does not add up over a
        // long drag.
        const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
        setNormalised (*p, dragValue (hoveredSegment, dragStartValues[(size_t) (hoveredSegment - 1)], dy));
    }

    repaint();
}

void ADSR_GenGraph::mouseUp (const juce::MouseEvent&)
{
    // Null when the press hit no segment.
    if (gestureParam != nullptr)
        gestureParam->endGesture();

    gestureParam = nullptr;
}

//==============================================================================
ADSR_ControlUI::ADSR_ControlUI (ADSR_Generator* envelope)
    : graph (envelope),
      generator (envelope)
{
    addAndMakeVisible (graph);
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);

    if (generator != nullptr)
    {
        generator->addChangeListener (this);

        // The order matters: refreshEnablement finds decay and sustain at positions 1 and 2, and
        // setGenerator rebinds in the same order.
        for (auto* p : { &generator->attack, &generator->decay, &generator->sustain, &generator->release })
        {
            auto* slider = sliders.add (new ZS_Slider (p));
            slider->keepKnob = true;
            addAndMakeVisible (slider);
        }
    }

    refreshEnablement();
    // Setting the size calls resized(), so the sliders have to be in place before it.
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void ADSR_ControlUI::setGenerator (ADSR_Generator* envelope)
{
    if (envelope == generator)
        return;

    if (generator != nullptr)
        generator->removeChangeListener (this);

    generator = envelope;
    // The graph keeps its own listener registration and moves it itself.
    graph.setGenerator (envelope);

    if (generator != nullptr)
    {
        generator->addChangeListener (this);

        const std::array<MidiParam*, 4> params { &generator->attack, &generator->decay,
                                                 &generator->sustain, &generator->release };

        for (size_t i = 0; i < params.size(); ++i)
        {
            // Existing sliders are rebound; new ones are made only if this panel had none, as when
            // it was built without an envelope.
            if (auto* slider = sliders[(int) i])
            {
                slider->setMidiParam (params[i]);
            }
            else
            {
                slider = sliders.add (new ZS_Slider (params[i]));
                slider->keepKnob = true;
                addAndMakeVisible (slider);
            }
        }
    }
    else
    {
        sliders.clear();   // no envelope to bind: no slider left on the old one's parameters
    }

    refreshEnablement();
    // Called directly because the panel's own size has not changed, and new sliders would
    // otherwise have no bounds.
    resized();
}

// At 150 x 200 the graph takes 120 pixels, and the sliders start at y = 124, each 34 wide and 72
// high, at x = 0, 38, 76 and 114. Below a height of 111 the knobs go and the graph takes 0.8 of
// the height: at 100, 80 pixels, leaving sliders 12 high.
ADSR_ControlUI::PanelLayout ADSR_ControlUI::computeLayout (int width, int height) noexcept
{
    PanelLayout layout;
    layout.knobs = height >= 111;
    layout.graph = { 0, 0, width, (int) ((float) height * (layout.knobs ? 0.6f : 0.8f)) };

    const int top = layout.graph.getBottom() + 4;
    // The 12 is three gaps of 4; what the integer division drops stays free at the right.
    const int sliderWidth = (width - 12) / 4;

    for (int i = 0; i < 4; ++i)
        layout.sliders[(size_t) i] = { i * (sliderWidth + 4), top, sliderWidth, height - top - 4 };

    return layout;
}

void ADSR_ControlUI::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    graph.setBounds (layout.graph);

    for (int i = 0; i < sliders.size(); ++i)
    {
        // Set before the bounds, so that a layout they trigger already sees the new shape.
        sliders[i]->keepKnob = layout.knobs;
        sliders[i]->setBounds (layout.sliders[(size_t) i]);
        sliders[i]->resized(); // the label follows a changed shape even when the bounds did not move
    }
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Switching the decay stage announces itself only through this message, so the sliders are
    // updated here as well as repainted.
    refreshEnablement();
    repaint();
}

void ADSR_ControlUI::refreshEnablement()
{
    if (generator == nullptr)
        return;

    const bool decayOn = generator->decayEnabled;

    // The kit's sliders take their enabled state from their parameters at every change, so the
    // state is set there ("Decay" and "Sustain", sliders 1 and 2).
    for (int i : { 1, 2 })
    {
        if (auto* slider = sliders[i])
        {
            // Written only when it differs, so repeated change messages leave the parameter alone.
            if (auto* p = slider->getMidiParam(); p != nullptr && p->param != nullptr && (bool) p->param->enabled.getValue() != decayOn)
                p->setEnabled (decayOn);

            slider->setEnabled (decayOn);
        }
    }
}
