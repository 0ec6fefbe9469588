#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FFTProcessor;

//==============================================================================
/**
    The spectrum view: a scrolling, fading "smoke" picture of the mel spectrum of a processor's
    input. It is the editor of the built-in "FFT Processor" and the backdrop of effects that embed
    one.

    Every paint fades the picture it keeps, draws the newest spectrum curve over it with an
    opacity that follows the processor's activity, and moves it a little to the right and up. While
    no block has arrived for 100 ms the activity falls and the picture turns grey.

    Threads: message thread only. The audio thread's data arrives lock-free: the samples through the
    processor's inputQueue (this view is its single consumer), the signal flag and the time of the
    last block as atomics. The view never takes the processor's callback lock.
*/
class FFTGraphView : public juce::Component,
                     private juce::Timer
{
public:
    /** Starts the 50 ms timer; lets every click through; 300 x 300. processor must outlive the view. */
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    void resized() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;

    //==============================================================================
    /** The activity level at which the curve is drawn fully opaque. */
    static constexpr float maxLevel = 100.0f;

    /** Mel bands drawn at a component width: 128 up to 300 pixels, 256 up to 640, 512 above. */
    static int getBandCount (int width) noexcept;

    /** The activity level one tick later: +10 while receiving, otherwise -5 while above 0; kept
        within 0 .. maxLevel. */
    static float nextLevel (float level, bool receiving) noexcept;

    /** A block arrived within the last 100 ms (millisecond counters; wrap-around safe). */
    static bool isReceiving (juce::uint32 lastBlockTime, juce::uint32 now) noexcept;

    /** Only a component of at least 50 x 50 with an image of at least 20 x 20 draws anything. */
    static bool canDraw (juce::Rectangle<int> component, juce::Rectangle<int> image) noexcept;

    /** The image follows the component's size only while the component is over 20 x 20. */
    static bool followsSize (juce::Rectangle<int> component) noexcept;

    /** How far each paint moves the picture for a component size: right by max (2, w / 200),
        up by 1.5 + max (2, h / 100), truncated to whole pixels. */
    static juce::Point<int> getScrollOffset (int width, int height) noexcept;

    /** Purple, saturation 0.7, with a brightness derived from the brightest channel of shadow
        (style colour 10034). */
    static juce::Colour getBaseColour (juce::Colour shadow) noexcept;

    //==============================================================================
    /** The picture the view keeps between paints. */
    const juce::Image& getImage() const noexcept        { return image; }

    float getLevel() const noexcept                     { return level; }
    bool isReceiving() const noexcept                   { return receiving; }

    /** Alpha factor applied to the whole picture before every drawing. */
    float fade = 0.85f;

    /** One timer tick: activity from the processor's last block time, then a repaint. */
    void tick();

private:
    void timerCallback() override;
    void refreshSpectrum (int numBands);
    void buildCurve (int numBands);
    void drawCurve();

    FFTProcessor* processor;
    juce::Image image { juce::Image::ARGB, 500, 300, true };
    bool receiving = false;
    float level = 0.0f;
    juce::ColourGradient gradient;
    juce::Path path;
    bool pathHasSegments = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
