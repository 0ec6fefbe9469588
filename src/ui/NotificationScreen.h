#pragma once

#include "ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

//==============================================================================
/**
    The translucent cover over the whole editor while its processor is busy: an animated
    " Loading " notice while a preset or state loads, and " Downloading " with a progress bar
    while the processor's web client downloads (which wins when both hold).

    Its 100 ms timer shows it (and steps the dots) while the processor is busy and hides it
    otherwise; it keeps the size of its parent. It lets mouse clicks through. The busy flags and
    the percentage are plain snapshots, read once per tick and paint without a lock. If the
    processor goes before the editor, the screen stays as it is and draws nothing.

    Message thread only.
*/
class NotificationScreen : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    /** The framed box of the notice in a screen of size w by h: at most 210 by 90 and at most half
        the screen per axis, centred. Pure. */
    static juce::Rectangle<int> noticeBox (int w, int h) noexcept;

    /** The filled width of the progress bar at progress p (0..1): 18 at 0 % up to 116 at 100 %. Pure. */
    static float progressFillWidth (float p) noexcept;

    /** 1 + dotCount full stops. Pure. */
    static juce::String dots (int dotCount);

    /** What the screen shows. */
    enum class Notice
    {
        none,
        loading,
        downloading
    };

    /** The notice for the busy flags (a download wins). Pure. */
    static Notice noticeFor (bool loading, bool downloading) noexcept;

    int getDotCount() const noexcept        { return dotCount; }

private:
    void fitToParent();

    juce::WeakReference<InternalPlugin> processor;
    int dotCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
