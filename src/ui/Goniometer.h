#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"

#include <memory>

class LockFreeQueue;
class MidiParam;

//==============================================================================
/**
    The stereo phase scope of several effect editors: the left channel plotted against the right
    as a glowing trail that fades, slowly turns and zooms on itself, coloured by loudness. It is
    an X-Y pad too: a press or drag sets the two bound parameters from the pointer, and a small
    ring marks their values.

    The effect's audio thread fills the two queues; the 50 ms timer drains them and draws into
    the trail picture, so paint only copies it. The motion wanders on the first beat of each bar
    of the shared transport (all the time without a time signature).

    Message thread only (the queues and parameters must outlive the scope).
*/
class Goniometer : public ColorShiftingComponent,
                   public juce::Timer
{
public:
    /** Opaque, 400 x 400 picture; starts the 50 ms timer. */
    Goniometer (LockFreeQueue* left, LockFreeQueue* right);
    ~Goniometer() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** At 100 x 100 or more the picture is rescaled to the new size; smaller sizes keep it. */
    void resized() override;

    /** Repaints; with at least 20 values ready, drains the queues and draws them into the picture. */
    void timerCallback() override;

    //==============================================================================
    /** How the feedback moves the picture each tick. */
    struct Motion
    {
        float zoom = 1.05f;     ///< scale about the centre, 0.95..1.5
        float rotation = 0.0f;  ///< quarter turns, -0.05..0.05
        float fade = 0.75f;     ///< alpha kept per tick, 0.5..0.99
    };

    /** m after one random step, each draw r being 0..1: rotation and zoom move by 0.01 - 0.02 r,
        fade by 0.05 - 0.1 r, each kept in its range. Pure. */
    static Motion drift (Motion m, float rRotation, float rZoom, float rFade) noexcept;

    /** Whether the motion wanders at position: without a time signature (or with numerator 0)
        always, else while the beat (the PPQ's integer part, 0 without one) starts a bar. Pure. */
    static bool driftsAt (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** The pixel of a sample pair in a w x h picture: left across, right down, full scale a
        quarter of the size from the centre. Pure. */
    static juce::Point<int> plotPoint (float left, float right, int w, int h) noexcept;

    /** The loudness of a sample pair, 0..1: the mean magnitude from -100 dB (0) to 0 dB (1). Pure. */
    static float loudnessOf (float left, float right) noexcept;

    /** The pad values of the pointer at pos in a w x h scope: x to the right, y upward; limited
        to 0..1 when clamped. Pure. */
    static juce::Point<float> padValuesAt (juce::Point<float> pos, int w, int h, bool clamped) noexcept;

    /** The centre of the values' ring for normalised values x and y in a w x h scope. Pure. */
    static juce::Point<float> ringCentreFor (float x, float y, int w, int h) noexcept;

    //==============================================================================
    const juce::Image& getTrailImage() const noexcept  { return trailImage; }
    Motion getMotion() const noexcept                  { return motion; }
    float getAverageLevel() const noexcept             { return averageLevel; }

    /** The pad's parameters; the owner binds both or neither right after construction. */
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

private:
    void drawTrail (int count);
    void paintInnerShade (juce::Graphics&);

    juce::SharedResourcePointer<MySharedData> sharedData;
    LockFreeQueue* leftQueue;       // the effect's audio thread writes, the timer reads
    LockFreeQueue* rightQueue;
    juce::Array<float> leftSamples, rightSamples;
    float averageLevel = 0.0f;
    juce::Image trailImage { juce::Image::ARGB, 400, 400, true };
    std::unique_ptr<juce::Graphics> imageGraphics;
    Motion motion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
