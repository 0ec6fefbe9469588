#pragma once

#include "AP_Layout.h"
#include "EditorRenderBackend.h"
#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/**
    The editor window every processor shares, built by InternalPlugin::createEditor around the
    processor's own panel (createNativeUI). It owns the shell (AP_Layout), which owns the panel.

    The window scales the shell to its own width and keeps the shell's aspect ratio, between two
    thirds and twice the shell's size; the desktop's scale follows the narrowest display. It keeps
    its width per plug-in and the colour scheme per product in the user tree, and the top-level
    processor's window applies the saved scheme when it opens and renders through OpenGL (behind
    EditorRenderBackend, so it builds without a GL driver). In "Live" mode the processor is
    enabled only while a mouse button is held down anywhere in the window.

    It repaints when it moves on the screen (the shell's colours follow the position) and when the
    processor's "Enabled" or "Live" change (the shell's dimming follows them).

    Message thread only.
*/
class AP_Editor : public juce::AudioProcessorEditor,
                  public juce::Timer,
                  private juce::ChangeListener
{
public:
    /** Takes ownership of panel (null gives an empty panel). processor must be an InternalPlugin. */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);

    /** Saves the window size and the colour scheme, then stops rendering through OpenGL. */
    ~AP_Editor() override;

    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    /** The child of the user tree that keeps this plug-in's window size. */
    juce::ValueTree getPluginNode();

    AP_Layout& getLayout() noexcept                         { return layout; }
    EditorRenderBackend& getRenderBackend() noexcept        { return *renderBackend; }
    juce::TextButton& getOpenGLButton() noexcept            { return openGLButton; }

    //==============================================================================
    /** The desktop scale for these display widths (in unscaled units): the narrowest, at most
        1280, over 1280; 1.0 without displays. Pure. */
    static float globalScaleFor (const juce::Array<int>& displayWidths) noexcept;

    /** The size limits for a shell of the given size: two thirds of it to twice it. */
    struct SizeLimits
    {
        juce::Point<int> minimum, maximum;
    };
    static SizeLimits sizeLimitsFor (juce::Point<int> shell) noexcept;

    /** The size a window opens at for a shell, the stored "width" (below 1: none) and the
        largest usable display height: the shell's size, or the stored width at the shell's
        aspect, reduced to 95 % of the display height when taller; 100 by 100 for an empty shell. Pure. */
    static juce::Point<int> openingSizeFor (juce::Point<int> shell, int storedWidth, int tallestDisplay) noexcept;

    /** The window height that keeps the shell's aspect at a window width. Pure. */
    static int heightForWidth (juce::Point<int> shell, int width) noexcept;

    /** The seed colour as stored: lower-case hex of its ARGB value, no leading zeros. Pure. */
    static juce::String seedText (juce::Colour seed);

    /** The stored text read back: every hex digit shifts in, anything else is skipped, the
        value wraps at 32 bits. Pure. */
    static juce::Colour parseSeed (const juce::String& text);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void applySavedScheme();
    void setUpOpenGLButton();
    void pressEnabled (bool down);
    juce::Point<int> shellSize() const;

    AP_Layout layout;
    std::unique_ptr<EditorRenderBackend> renderBackend;
    InternalPlugin* processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton openGLButton { "openGL" };
    int lastScreenX = 0, lastScreenY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
