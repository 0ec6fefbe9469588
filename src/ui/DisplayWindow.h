#pragma once

#include "ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The self-closing message toast: a small always-on-top window with one line of text that
    shrinks towards its centre while fading out over two seconds, then deletes itself.

    Notices reach it through displayMessageWindow from any thread: the text is copied into a
    fixed slot of a lock-free queue that the message thread empties, so the caller (the audio
    thread included) never waits, locks or allocates. Tests may divert notices to a sink.
*/
class DisplayWindow : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    /** A toast of 15 x characters + 80 by 60 pixels, centred in its parent or on the main
        display, visible; the first timer tick puts it on the desktop. Message thread. */
    explicit DisplayWindow (juce::String text);
    ~DisplayWindow() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    const juce::String& getText() const noexcept        { return text; }
    float getTicks() const noexcept                     { return ticks; }
    juce::ComponentAnimator& getAnimator() noexcept      { return animator; }

    /** The toast's size for a text. Pure. */
    static juce::Rectangle<int> sizeFor (const juce::String& text) noexcept;

    /** The number of toasts alive. Message thread. */
    static int getNumLiveToasts() noexcept;

    //==============================================================================
    using NoticeSink = std::function<void (const juce::String&)>;

    /** Installs a sink that receives every notice instead of a toast, and returns the previous
        one; an empty function restores the toasts. Not on the audio thread. */
    static NoticeSink setNoticeSink (NoticeSink sink);

    /** Shows text at once: through the sink, or as a toast. Message thread only. */
    static void deliver (const juce::String& text);

    /** Creates the message thread's end of the notice queue. Called on first use on the message
        thread and by the shared object; not on the audio thread. */
    static void prepareNoticeQueue();

    /** Shows what waits in the notice queue now (tests). Message thread. */
    static void deliverQueuedNotices();

    /** Notices dropped because the queue was full. Any thread. */
    static int getNumDroppedNotices() noexcept;

    /** Longest text a queued notice keeps, in UTF-8 bytes (longer ones are cut). */
    static constexpr int maxNoticeBytes = 255;

    /** Notices the queue holds before it drops new ones. */
    static constexpr int queueCapacity = 32;

private:
    float ticks = 0.0f;
    juce::String text;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows text in a toast. Any thread, the audio thread included: off the message thread the
    text is queued without locking, allocating or waiting, and shown within about 10 ms once the
    message thread is free. A string literal passes without building a String. */
void displayMessageWindow (const juce::String& text);
void displayMessageWindow (const char* text);

/** Shows text in a toast inside parent, centred there, shrinking and fading over 2.5 s before
    it moves to the desktop for its own animation. Message thread. */
void displayMessageBox (juce::Component* parent, const juce::String& text);

/** text with every character other than a-z, A-Z, 0-9 and _ removed, the rest kept in order: the
    product nodes' type names and the test of a new user name. Any thread. */
juce::String asIdentifier (const juce::String& text);
