/*
 * Draws a moving waveform by ageing one off-screen image and stroking the newest trace onto it. A
 * paint takes queued values into the ring history, builds a path, fits it to the image, fades and
 * shifts what was there, strokes the path and copies the image to the screen. The timer only
 * alters drift and persistence and asks for that paint.
 */
#include "effects/distortion/AmpOscScope.h"

#include "effects/distortion/Overdrive.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

AmpOscScope::AmpOscScope (OverdriveProcessor* p)
    : processor (p)
{
    imageGraphics = std::make_unique<juce::Graphics> (traceImage);

    const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
    drift = { (r1 - 0.5f) * 3.0f, (r2 - 0.5f) * 10.0f };
    wander = r3 * 10.0f;

    history.insertMultiple (0, 0.0f, historySize);

    setOpaque (true);
    startTimer (50);
}

AmpOscScope::~AmpOscScope()
{
    stopTimer();
}

void AmpOscScope::resized()
{
    if (getWidth() < 50 || getHeight() < 50)
        return;

    // The graphics context draws into the pixels of the image it was made from, so it is dropped
    // before the image is replaced and made again afterwards.
    imageGraphics.reset();
    traceImage = traceImage.rescaled (getWidth(), getHeight());
    imageGraphics = std::make_unique<juce::Graphics> (traceImage);
}

float AmpOscScope::fadeFactor (float persistenceNow, float peak) noexcept
{
    // Persistence 0.8 with a peak of 0.5 gives 0.7 + 0.16 - 0.1 = 0.76; a higher peak wipes old
    // traces sooner.
    return 0.7f + 0.2f * persistenceNow - 0.2f * juce::jlimit (0.0f, 2.0f, peak);
}

juce::Path AmpOscScope::buildTracePath() const
{
    juce::Path path;
    path.startNewSubPath (0.0f, 1.1f);
    path.startNewSubPath (0.0f, -1.1f);
    path.startNewSubPath (0.0f, history[0]);

    for (int i = 1; i < historySize; ++i)
        path.lineTo ((float) i, history[i]);

    return path;
}

void AmpOscScope::walk()
{
    const float s1 = random.nextFloat(), s2 = random.nextFloat(), s3 = random.nextFloat();
    drift += { wander * (s1 - 0.5f) / 30.0f, wander * (s2 - 0.5f) / 20.0f };
    persistence = juce::jlimit (0.0f, 1.0f, persistence + (s3 - 0.5f) * wander / 20.0f);
}

void AmpOscScope::timerCallback()
{
    walk();
    repaint();
}

void AmpOscScope::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (darkBaseColourId));

    if (processor == nullptr)
        return;

    // The ring wraps at 300: if 20 values are written from position 290, the next write starts at
    // 10.
    if (processor->scopeQueue.getNumReady() > 0)
        writePosition = (writePosition + processor->scopeQueue.writeToArray (&history, writePosition)) % historySize;

    auto path = buildTracePath();
    float peak = 0.0f;

    for (const float v : history)
        peak = juce::jmax (peak, v);

    peak = juce::jlimit (0.0f, 2.0f, peak);

    const float w = (float) traceImage.getWidth(), h = (float) traceImage.getHeight();
    const auto bounds = path.getBounds();

    // The fitted trace fills the width and the middle 90 % of the height, 5 to 95 on a 100 px
    // image. The guard avoids dividing by a width near zero.
    if (bounds.getWidth() >= 0.01f)
        path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                 .scaled (w / bounds.getWidth(), 0.9f * h / juce::jmax (0.01f, bounds.getHeight()))
                                 .translated (0.0f, 0.05f * h));

    // The old trace fades and drifts; the new one is stroked over it.
    traceImage.multiplyAllAlphas (fadeFactor (persistence, peak));
    // The casts drop fractions, so a drift between -1 and 1 leaves the old trace where it is.
    traceImage.moveImageSection ((int) drift.x, (int) drift.y, 0, 0, traceImage.getWidth(), traceImage.getHeight());

    const auto text = findColour (textColourId);
    const auto inner = text.withRotatedHue (0.35f * peak).withBrightness (0.5f + 0.5f * peak).withSaturation (0.1f + 0.9f * peak);
    const auto outer = findColour (baseColourId).withMultipliedBrightness (0.5f + 0.5f * peak).withSaturation (0.1f + 0.9f * peak);

    imageGraphics->setGradientFill (juce::ColourGradient (inner, w / 2.0f, h / 2.0f, outer, 0.0f, h / 2.0f, true));
    imageGraphics->strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.drawImageAt (traceImage, 0, 0);

    paintShine (g, this);
    paintEdgeShadows (g, this);
}
