/*
 * Shows the equaliser's spectrum, its response curve and four gain sliders, laid out as fractions
 * of the panel. At each paint the processor's display curve is copied, turned into a path fitted
 * to the panel's upper half and stroked in grey. The processor is used from construction on,
 * through its gain parameters, its analyser and its curve.
 */
#include "effects/filters/MultiBandEQ_UI.h"

#include "effects/filters/MultiBandEQ.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

// The initialisers read p because processor is declared last and is not yet set while the sliders
// are built.
MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* p)
    : hiSlider (p->getBandGainParameter (3)),
      midSlider (p->getBandGainParameter (1)),
      midHiSlider (p->getBandGainParameter (2)),
      lowSlider (p->getBandGainParameter (0)),
      processor (p)
{
    setName ("Three Band EQ");
    addMouseListener (this, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    spectrumView = std::make_unique<FFTGraphView> (&processor->getAnalyser());
    addAndMakeVisible (*spectrumView, 0);

    for (auto* s : { &lowSlider, &midSlider, &midHiSlider, &hiSlider })
        addAndMakeVisible (s);

    // Comes last: it triggers resized, which uses the spectrum view.
    setSize (450, 150);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    removeMouseListener (this);
    spectrumView.reset();
}

void MultiBandEQ_UI::resized()
{
    const auto area = getLocalBounds().toFloat();
    auto part = [&area] (float x, float y, float w, float h)
    {
        return juce::Rectangle<float> (area.getWidth() * x, area.getHeight() * y, area.getWidth() * w, area.getHeight() * h).toNearestInt();
    };

    spectrumView->setBounds (part (0.0f, 0.0f, 1.0f, 0.6f));
    lowSlider.setBounds (part (0.0f, 0.6f, 0.25f, 0.4f));
    midSlider.setBounds (part (0.25f, 0.6f, 0.25f, 0.4f));
    midHiSlider.setBounds (part (0.5f, 0.6f, 0.25f, 0.4f));
    hiSlider.setBounds (part (0.75f, 0.6f, 0.25f, 0.4f));
}

juce::Path MultiBandEQ_UI::buildCurvePath (const std::vector<float>& curve, int w, int h)
{
    juce::Path path;

    if (curve.empty())
        return path;

    // Screen y grows downwards, so 1 - value puts larger gains higher.
    path.startNewSubPath (0.0f, 1.0f - curve[0]);

    for (size_t i = 1; i < curve.size(); ++i)
        path.lineTo ((float) i, 1.0f - curve[i]);

    // The box always spans the values 0..1.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const auto b = path.getBounds();

    // The two points added above make the height at least 1, so the width decides: a curve of one
    // or two points gives an empty path.
    if (! (b.getHeight() > 0.01f && b.getWidth() > 1.0f))
        return {};

    // For 64 points at 450 x 150, sx is 430/63. If the curve peaks at 2, the box is 2 high, sy is
    // 65/2 = 32.5, and a gain of 1 lands at y = 42.5.
    const float sx = (float) (w - 20) / b.getWidth();
    const float sy = (float) (h / 2 - 10) / b.getHeight();
    path.applyTransform (juce::AffineTransform::scale (sx, sy).translated (10.0f - b.getX() * sx, 10.0f - b.getY() * sy));
    return path;
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    // JUCE paints child components after this method, so the fill and the curve lie beneath the
    // spectrum view.
    g.setColour (findColour (darkBaseColourId));
    g.fillRect (spectrumView->getBounds());

    const auto curve = buildCurvePath (processor->getDisplayCurve(), getWidth(), getHeight());

    if (! curve.isEmpty())
    {
        g.setColour (juce::Colours::grey);
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The spectrum view sits at the panel's origin: its coordinates are the panel's.
    paintShine (g, spectrumView.get());
    paintBevel (g, spectrumView.get());
}
