/*
 * Draws a blurred, tinted copy of the image beneath the image itself, then lays a faint wash of
 * the same colour over the whole clip area.
 */
#include "MidiGlowEffect.h"

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    juce::Image glowImage (image.getFormat(), image.getWidth(), image.getHeight(), true);

    // With radius 2 and a scale factor of 1.5 this gives 6; jmax keeps the kernel at least one
    // cell wide.
    const int kernelSize = juce::jmax (1, juce::roundToInt (radius * scaleFactor * 2.0f));
    juce::ImageConvolutionKernel blurKernel (kernelSize);
    blurKernel.createGaussianBlur (radius);
    blurKernel.rescaleAllValues (radius);
    blurKernel.applyToImage (glowImage, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.drawImageAt (glowImage, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0);

    if (colour.getFloatAlpha() > 0.0f)
    {
        g.setColour (colour.withAlpha (juce::jmin (0.2f, colour.getFloatAlpha())));
        g.fillAll();
    }
}
