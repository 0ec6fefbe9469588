/*
 * Draws two level bars with hold marks from a pair of atomics and can lay a volume slider over
 * them. The timer only asks for repaints; paint() reads the levels, maps them to bar positions
 * over dbRange and advances the hold marks, so painting changes state. addSliderParam() builds the
 * slider and can move dbRange to the parameter's range. resized() rebuilds the gradient from which
 * both the bars and the hold marks take their colours.
 */
#include "AudioLevelIndicator.h"

#include "SliderGeometry.h"
#include "ZS_Slider.h"
#include "core/AudioNode.h"
#include "params/ParameterReferencer.h"

namespace
{
    constexpr int repaintIntervalMs = 40;
    constexpr float silenceDb = -100.0f;
} // namespace

//==============================================================================
AudioLevelIndicator::AudioLevelIndicator (AudioNode* node, juce::String name, bool output)
    : levelLeft (node->getShownLevel (output, 0)),
      levelRight (node->getShownLevel (output, 1))
{
    // The name must be set before addSliderParam(), which copies getName() to the slider.
    setName (name);
    addSliderParam (&node->volume, true);
    setWantsKeyboardFocus (false);
    startTimer (repaintIntervalMs);
}

AudioLevelIndicator::AudioLevelIndicator (const std::atomic<float>* left, const std::atomic<float>* right)
    : levelLeft (left),
      levelRight (right)
{
    // With no slider built, dbRange keeps its default and volumeSlider stays null, which resized()
    // allows for.
    setName ("Volume");
    startTimer (repaintIntervalMs);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    stopTimer();
}

void AudioLevelIndicator::setNode (AudioNode* node, bool output)
{
    // A null node leaves the old levels, slider and hold marks in place.
    if (node == nullptr)
        return;

    levelLeft = node->getShownLevel (output, 0);
    levelRight = node->getShownLevel (output, 1);
    // Otherwise the old node's peaks would decay over the new node's bars.
    holdLeft = holdRight = 0.0f;
    addSliderParam (&node->volume, true);
    repaint();
}

//==============================================================================
void AudioLevelIndicator::addSliderParam (MidiParam* param, bool followRange)
{
    // Assigning destroys any earlier slider, and its Component destructor takes it out of this
    // parent, so it needs no explicit removal.
    volumeSlider = std::make_unique<ZS_Slider> (param);
    addAndMakeVisible (*volumeSlider);
    volumeSlider->setName (getName());
    volumeSlider->showLabels();
    volumeSlider->style = SliderGeometry::verticalDragStyle;

    if (auto* pvo = param->param.get())
    {
        auto& props = pvo->getActiveProps();
        const juce::Range<float> range (props.fullRange.start, props.fullRange.end);
        props.zeroMark = zeroMarkFor (range);

        if (followRange)
            dbRange = followedRange (dbRange, range);
    }

    showSlider = true;
    // The meter's own size has not changed, so no resize would follow to give the new slider its
    // bounds and visibility.
    resized();
}

//==============================================================================
float AudioLevelIndicator::barPosition (float level, juce::Range<float> range) noexcept
{
    // The test keeps 0 and negative levels away from log10. With -80..0 dB, a level of 0.1 is -20
    // dB and lands at (-20 + 80) / 80 = 0.75; the -100 dB floor gives -0.25, which the limit turns
    // into an empty bar.
    const float dB = level > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
    return juce::jlimit (0.0f, 1.0f, (dB - range.getStart()) / range.getLength());
}

float AudioLevelIndicator::nextHold (float hold, float n) noexcept
{
    // One step is taken per paint, so extra repaints make the mark fall faster. A hold of 0.8 over
    // a bar at 0.3 drops to 0.72 + 0.03 = 0.75.
    return n > hold ? n : (float) (hold * 0.9 + n * 0.1);
}

float AudioLevelIndicator::zeroMarkFor (juce::Range<float> range) noexcept
{
    // A range of -80..12 dB gives 80 / 92, about 0.87. The result lies within 0..1 only if the
    // range contains 0 dB.
    return (0.0f - range.getStart()) / range.getLength();
}

juce::Range<float> AudioLevelIndicator::followedRange (juce::Range<float> current, juce::Range<float> target) noexcept
{
    return current.withStart (target.getStart()).withEnd (target.getEnd());
}

bool AudioLevelIndicator::showsSliderAt (int w, int h) noexcept
{
    // Both limits must be met: an 11 x 31 meter is the smallest with a slider, while a 10 x 200
    // one shows bars only.
    return w >= 11 && h >= 31;
}

juce::ColourGradient AudioLevelIndicator::gradientFor (int height)
{
    const auto tone = [] (juce::Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); };

    // Position 0 is the bottom edge and 1 the top, the same scale as barPosition(), so paintBar()
    // can look up a hold mark's colour directly. Over -80..0 dB, yellow at 0.6 falls on -32 dB and
    // orange at 0.8 on -16 dB.
    juce::ColourGradient gradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f), 0.0f, (float) height,
                                   tone (juce::Colours::red), 0.0f, 0.0f, false);
    gradient.addColour (0.45, tone (juce::Colours::green));
    gradient.addColour (0.6, tone (juce::Colours::yellow));
    gradient.addColour (0.8, tone (juce::Colours::orange));
    return gradient;
}

//==============================================================================
void AudioLevelIndicator::resized()
{
    if (volumeSlider != nullptr)
    {
        volumeSlider->setBounds (getLocalBounds());
        volumeSlider->setVisible (showSlider && showsSliderAt (getWidth(), getHeight()));
    }

    // The gradient is laid out in pixels, so it has to follow each change of height.
    meterGradient = gradientFor (getHeight());
}

void AudioLevelIndicator::timerCallback()
{
    repaint();
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    float left = 0.0f, right = 0.0f;

    // A disabled meter (or one inside a disabled panel) shows empty bars and keeps its holds.
    if (isEnabled())
    {
        left = barPosition (levelLeft != nullptr ? levelLeft->load (std::memory_order_relaxed) : 0.0f, dbRange);
        right = barPosition (levelRight != nullptr ? levelRight->load (std::memory_order_relaxed) : 0.0f, dbRange);
        holdLeft = nextHold (holdLeft, left);
        holdRight = nextHold (holdRight, right);
    }

    // The bars are centred at a quarter and three quarters of the width. At 20 pixels wide they
    // sit at 5 and 15, each 9 thick, which leaves a 1-pixel gap.
    paintBar (g, 0.25f * (float) getWidth(), left, holdLeft);
    paintBar (g, 0.75f * (float) getWidth(), right, holdRight);
}

void AudioLevelIndicator::paintBar (juce::Graphics& g, float x, float n, float hold)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setGradientFill (meterGradient);
    g.drawLine (x, h, x, (1.0f - n) * h, 0.5f * w - 1.0f);

    // Brightness grows with the hold and is full from two thirds up. At a hold of 0 the colour is
    // the transparent bottom stop, so no mark shows.
    const auto mark = meterGradient.getColourAtPosition ((double) hold).withBrightness (juce::jlimit (0.0f, 1.0f, hold * 1.5f));
    const float y = (1.0f - hold) * h;
    g.setColour (mark);
    g.drawLine (x, y, x, y + 2.0f, 0.5f * w);
}
