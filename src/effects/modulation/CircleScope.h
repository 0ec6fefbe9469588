#pragma once

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MidiParam;
class RingModProcessor;

//==============================================================================
/**
    The ring modulator's animated display and XY pad. The values of the processor's scope queue
    are drawn as a polar trace into a 600 x 600 image that, on every frame, is faded, turned and
    zoomed a little before the new trace goes on, leaving spiralling trails; the image is then
    drawn scaled over the whole scope. The trace's colour drifts with "Freq" (horizontal) and
    "Mix" (vertical), and its slow random movements pause between bar starts while the host
    plays. Pressing or dragging sets the two parameters; a marker shows where they stand.

    Message thread only; the scope queue (lock-free, this scope its one reader) is the only link
    to the audio thread, and the transport is read from the shared data.
*/
class CircleScope : public ColorShiftingComponent,
                    public juce::Timer
{
public:
    /** The slow and fast random walks, with their starting values. */
    struct Walks
    {
        float hueDrift = 0.0f;      ///< -0.025..0.025, times "Freq" the hue turn per frame
        float saturation = 0.3f;    ///< 0..1
        float spin = 0.03f;         ///< -0.04..0.04, quarter turns of the image per frame
        float fade = 0.75f;         ///< 0.6..0.9, what the image's alpha keeps per frame
        float zoom = 0.03f;         ///< -0.02..0.1, growth of the image per frame
        float angleStep = 0.2f;     ///< the trace's turn per point, -0.005..0.005 after a frame
    };

    /** The image the trails live in. */
    static constexpr int imageSize = 600;

    /** Fewer queued values than this draw no new trace. */
    static constexpr int minValuesToDraw = 10;

    /** At most about this many points go into a frame's trace. */
    static constexpr int maxPointsPerFrame = 150;

    /** horizontal ("Freq") and vertical ("Mix") may be null (no pad, no marker); the queue is
        the processor's (null: no trace). Starts its 40 ms timer. */
    CircleScope (MidiParam* horizontal, MidiParam* vertical, RingModProcessor* processor);
    ~CircleScope() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    //==============================================================================
    /** False while the host plays a bar (with a known meter) outside its first beat: the slow
        walks rest then. Pure. */
    static bool slowWalksMoveAt (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** One frame of the slow walks (fade, hue drift, saturation, zoom, spin), each clamped;
        mix is "Mix" normalised, which pulls the saturation. */
    static void stepSlowWalks (Walks& walks, float mix, juce::Random& random) noexcept;

    /** One frame of the angle step, clamped; a step that comes too near to 0 turns round. */
    static void stepAngle (Walks& walks, juce::Random& random) noexcept;

    /** The random source of the walks; tests seed it. */
    juce::Random& getRandom() noexcept                  { return random; }

    const Walks& getWalks() const noexcept              { return walks; }
    juce::Colour getTraceColour() const noexcept        { return traceColour; }
    const juce::Image& getImage() const noexcept        { return image; }

    /** Points in the last frame's trace (0 when it drew none). */
    int getLastTracePoints() const noexcept             { return lastTracePoints; }

private:
    void setPad (const juce::MouseEvent& e);
    juce::Path buildTrace (int numValues);
    void feedBack();
    void strokeTrace (const juce::Path& trace, juce::Point<float> previousLast);
    void paintMarker (juce::Graphics& g);

    juce::Image image { juce::Image::ARGB, imageSize, imageSize, true };
    juce::Image copy { juce::Image::ARGB, imageSize, imageSize, true };   // the faded image, before it goes back on
    MidiParam* horizontal = nullptr;
    MidiParam* vertical = nullptr;
    float angle = 0.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;
    RingModProcessor* processor = nullptr;
    juce::Point<float> lastPoint;
    juce::Colour traceColour { juce::Colours::darkblue };
    float samples[512] {};
    juce::AffineTransform feedbackTransform;
    Walks walks;
    juce::Random random;
    int lastTracePoints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
