/*
 * Draws the combined response of the bands and lets their handles be dragged. A 50 ms timer calls
 * update, which turns the bands' designs into responsePath, and then asks for a repaint; paint
 * strokes that stored path and places the handles from the knobs' current values. mouseDown
 * chooses selectedBand and mouseDrag writes to that band's knobs, so a drag reaches the curve
 * through the parameters at a later tick.
 */
#include "effects/filters/ParaFreqGraph.h"

#include "effects/filters/ParaEQ.h"
#include "product/FFTGraphView.h"
#include "ui/Style.h"

#include <cmath>

ParaFreqGraph::ParaFreqGraph (ParametricEQProcessor* p)
    : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The view is built on the processor's own analyser, so the processor must not be null and has
    // to outlive this component.
    spectrumView = std::make_unique<FFTGraphView> (&processor->getAnalyser());
    addAndMakeVisible (*spectrumView);
    startTimer (50);
}

ParaFreqGraph::~ParaFreqGraph()
{
    stopTimer();
}

double ParaFreqGraph::frequencyAt (double x) noexcept
{
    return Dsp::ParamInfo::forId (Dsp::idFrequency).toNativeValue (x);
}

float ParaFreqGraph::yForDecibels (float db, float height) noexcept
{
    // 0 dB lies at half height: with a height of 96, +24 dB gives 0, 0 dB gives 48 and -24 dB
    // gives 96. Levels beyond the scale are not clamped and fall outside the panel.
    return height * (maxDecibels - db) / (2.0f * maxDecibels);
}

void ParaFreqGraph::resized()
{
    spectrumView->setBounds (getLocalBounds());
}

void ParaFreqGraph::timerCallback()
{
    update();
    repaint();
}

void ParaFreqGraph::update()
{
    // Cleared before the width check, so a panel 8 pixels wide or less has an empty path and not a
    // stale one.
    responsePath.clear();
    const int n = getWidth() - 8;
    const float h = (float) getHeight();

    if (n <= 0)
        return;

    const double rate = processor->getBand (0).getPreparedSampleRate() > 0.0 ? processor->getBand (0).getPreparedSampleRate() : 44100.0;

    for (int x = 0; x < n; ++x)
    {
        const double f = frequencyAt ((double) x / n);
        double m = 1.0;

        for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
        {
            auto& band = processor->getBand (b);

            // A skipped band leaves m as it is, which equals a flat 0 dB response.
            if (band.enabledParam.param == nullptr || band.enabledParam.param->getValue() == 0.0f)
                continue;

            // The lock spans both fetching the design and evaluating it. It is taken anew for each
            // band and pixel, so it is never held for the whole curve.
            const juce::ScopedLock sl (band.getFilterLock());

            if (auto* design = band.getDisplayDesign())
                m *= (double) (float) std::abs (design->response (f / rate));
        }

        // The floor keeps a zero magnitude finite. At a height of 200, -100 dB lands at about y =
        // 517, well below the visible area.
        const float level = juce::Decibels::gainToDecibels ((float) m, -100.0f);
        const float y = yForDecibels (level, h);

        if (x == 0)
            responsePath.startNewSubPath ((float) x, y);
        else
            responsePath.lineTo ((float) x, y);
    }
}

void ParaFreqGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (textColourId);
    // The processor counts as enabled when it has no enable parameter, while a band without one is
    // drawn as off and left out of the curve.
    const bool enabled = processor->enabledParam.param == nullptr || processor->enabledParam.param->getValue() != 0.0f;
    const auto& law = Dsp::ParamInfo::forId (Dsp::idFrequency);

    g.fillAll (findColour (baseColourId));

    for (double step = 10.0, f = 10.0; f <= 20000.0; f += step)
    {
        // The step grows at each decade before the next addition: lines fall at 10, 20 .. 100,
        // then 200 .. 1000, then 2000 .. 10000, and last at 20000.
        if (f >= step * 10.0 - 0.5)
            step *= 10.0;

        const int x = (int) (w * law.toControlValue (f));
        g.setColour (text.withMultipliedBrightness (0.3f));
        g.fillRect (x, 0, 1, (int) h);

        if (std::abs (f - 100.0) < 0.5 || std::abs (f - 1000.0) < 0.5 || std::abs (f - 10000.0) < 0.5)
        {
            g.setColour (text);
            g.setFont (10.0f);
            g.drawText (f < 999.0 ? "100" : (f < 9999.0 ? "1k" : "10k"), x + 2, (int) h - 12, 20, 10, juce::Justification::centredLeft, true);
        }
    }

    g.setColour (enabled ? juce::Colours::goldenrod : text.darker (0.4f));
    g.strokePath (responsePath, juce::PathStrokeType (1.0f));

    g.setColour (enabled ? text : text.darker (0.4f));
    g.drawRect (getLocalBounds(), 1);

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        auto* freq = band.getKnob (DynFilterProcessor::freqIndex);
        auto* gain = band.getKnob (DynFilterProcessor::gainIndex);
        const float x = w * freq->getValue();
        // The knob's 0..1 value is flipped because y grows downwards; 0.5 sits on the curve's 0 dB
        // line.
        const float y = (1.0f - gain->getValue()) * h;
        const bool bandOn = band.enabledParam.param != nullptr && band.enabledParam.param->getValue() != 0.0f;

        g.setColour (&band == selectedBand ? juce::Colours::orangered
                                           : (bandOn ? juce::Colours::darkorange : findColour (raisedColourId)));

        // With even-odd filling the inner circle cuts a hole in the outer one, leaving a ring one
        // pixel thick.
        juce::Path ring;
        ring.addEllipse (x - 6.5f, y - 6.5f, 13.0f, 13.0f);
        ring.addEllipse (x - 5.5f, y - 5.5f, 11.0f, 11.0f);
        ring.setUsingNonZeroWinding (false);
        g.fillPath (ring);
        g.setFont (10.0f);
        g.drawText (juce::String (b + 1), (int) (x - 3.0f), (int) (y - 5.0f), 10, 10, juce::Justification::centredLeft, false);
    }
}

juce::Point<float> ParaFreqGraph::normalisedMouse (const juce::MouseEvent& e) const
{
    // Both axes run 0..1 with y upwards, as the knobs do. Positions outside the panel clamp to its
    // edges, and the divisor of at least 1 covers an empty size.
    return { juce::jlimit (0.0f, 1.0f, e.position.x / (float) juce::jmax (1, getWidth())),
             juce::jlimit (0.0f, 1.0f, ((float) getHeight() - e.position.y) / (float) juce::jmax (1, getHeight())) };
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    const auto p = normalisedMouse (e);
    selectedBand = nullptr;

    // The loop goes on after a hit, so where handles overlap the highest band wins. Change
    // messages are delivered later and coalesced, so listeners find the final selection. A click
    // that hits nothing clears the selection without a message.
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = processor->getBand (b);

        if (std::abs (band.getKnob (DynFilterProcessor::freqIndex)->getValue() - p.x) < 0.05f
            && std::abs (band.getKnob (DynFilterProcessor::gainIndex)->getValue() - p.y) < 0.1f)
        {
            selectedBand = &band;
            sendChangeMessage();
        }
    }

    repaint();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (selectedBand == nullptr)
        return;

    const auto p = normalisedMouse (e);
    selectedBand->getKnob (DynFilterProcessor::freqIndex)->updateValue (p.x, true, 0);
    selectedBand->getKnob (DynFilterProcessor::gainIndex)->updateValue (p.y, true, 0);
    // Moves the handle at once; the curve is rebuilt by the timer.
    repaint();
}
