#pragma once

#include "ColorShiftingComponent.h"

#include <atomic>
#include <memory>

class AudioNode;
class MidiParam;
class ZS_Slider;

//==============================================================================
/**
    A stereo bar meter with peak-hold marks over two live levels, usually a channel strip's
    smoothed RMS, optionally with the strip's volume slider laid over the bars.

    The levels are written by the audio thread; the meter only reads them, as atomics, on its
    40 ms repaint. The hold marks decay only while the meter is painted.

    Message thread only (the levels' owner must outlive the meter).
*/
class AudioLevelIndicator : public ColorShiftingComponent,
                            public juce::Timer
{
public:
    /** Meters node's output (output true) or input levels, with a slider for its "Volume"
        parameter whose range the meter follows. */
    AudioLevelIndicator (AudioNode* node, juce::String name, bool output);

    /** Meters two given levels over -80..0 dB, without a slider. */
    AudioLevelIndicator (const std::atomic<float>* left, const std::atomic<float>* right);

    ~AudioLevelIndicator() override;

    /** Meters another node's output (output true) or input levels and puts a slider for its
        "Volume" in place of the old one; the hold marks start again from 0. The node must
        outlive the meter or the next rebind. */
    void setNode (AudioNode* node, bool output);

    /** Lays a vertical slider for param over the meter (replacing any earlier one), stores the
        position of 0 dB as the parameter's zero mark and, with followRange, spans the meter over
        the parameter's full range. */
    void addSliderParam (MidiParam* param, bool followRange);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    /** Where a linear level lies on a bar spanning dbRange: 0 (empty) .. 1 (full); a level of 0
        or below counts as -100 dB. Pure. */
    static float barPosition (float level, juce::Range<float> dbRange) noexcept;

    /** The hold mark after a paint showing position n: n when it rises above hold, else
        0.9 hold + 0.1 n. Pure. */
    static float nextHold (float hold, float n) noexcept;

    /** The normalised position of 0 dB in a range of decibels. Pure. */
    static float zeroMarkFor (juce::Range<float> range) noexcept;

    /** range's start and then its end set as JUCE's Range does it (a start above the end moves
        the end, an end below the start moves the start). Pure. */
    static juce::Range<float> followedRange (juce::Range<float> current, juce::Range<float> target) noexcept;

    /** Whether a w x h meter shows its slider. Pure. */
    static bool showsSliderAt (int w, int h) noexcept;

    /** The bars' colours from bottom (h) to top (0). */
    static juce::ColourGradient gradientFor (int height);

    juce::Range<float> getDbRange() const noexcept     { return dbRange; }
    float getHoldLeft() const noexcept                 { return holdLeft; }
    float getHoldRight() const noexcept                { return holdRight; }
    ZS_Slider* getVolumeSlider() const noexcept        { return volumeSlider.get(); }

    /** Whether the slider may be shown at all (true by default). */
    bool showSlider = true;

private:
    void paintBar (juce::Graphics&, float x, float n, float hold);

    const std::atomic<float>* levelLeft = nullptr;   // written by the audio thread
    const std::atomic<float>* levelRight = nullptr;
    juce::Range<float> dbRange { -80.0f, 0.0f };
    juce::ColourGradient meterGradient;
    std::unique_ptr<ZS_Slider> volumeSlider;
    float holdLeft = 0.0f, holdRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
