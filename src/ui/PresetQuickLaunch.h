#pragma once

#include "ColorShiftingComponent.h"
#include "core/MessageThreadNotifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

//==============================================================================
/**
    The row of ten favourite-preset slots under the editor header, shown while the header's star
    is on. An empty slot takes the current preset's name when clicked; a filled one loads its
    preset, or empties itself when clicked on its "x" (the rightmost 25 pixels).

    The names are the processor's favourites (kept in its settings file): read when the row is
    built, written back when it goes.

    Message thread only; the processor may report changes from any thread, which only asks for
    a repaint.
*/
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    //==============================================================================
    /** One slot. */
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        explicit PresetButton (InternalPlugin* processor);
        ~PresetButton() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        /** What a press at x does in a slot of the given width. Pure. */
        enum class Press
        {
            capture,
            clear,
            load
        };
        static Press pressFor (bool filled, int x, int width) noexcept;

        InternalPlugin* processor;
        juce::String presetName;     ///< empty: the slot is free

    private:
        // Processor changes may come from any thread: they only ask for a repaint here.
        MessageThreadNotifier repainter { [this] { repaint(); } };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    //==============================================================================
    explicit PresetQuickLaunch (InternalPlugin* processor);

    /** Writes the ten names back into the processor's favourites. */
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The number of slots a row of width w shows: 4 below 400, else w / 100, at most 10. Pure. */
    static int visibleSlotsFor (int w) noexcept;

    /** The bounds of visible slot i in a row of size w by h. Pure. */
    static juce::Rectangle<int> slotBounds (int i, int w, int h) noexcept;

    static constexpr int numSlots = 10;

    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
