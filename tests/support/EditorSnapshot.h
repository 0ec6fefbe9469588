#pragma once

#include "Artefacts.h"
#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    //==============================================================================
    /** An editor shown in a window of its own on the desktop (Xvfb in the test runs), as a host
        shows a plug-in's editor. The editor is not owned; it must outlive the window. */
    class EditorOnDesktop
    {
    public:
        explicit EditorOnDesktop (juce::Component& editorToShow, juce::Point<int> topLeft = { 60, 60 })
            : editor (editorToShow)
        {
            window.setOpaque (true);
            window.setBounds (editor.getBounds().withPosition (topLeft));
            editor.setTopLeftPosition (0, 0);
           #if defined (__SANITIZE_THREAD__)
            editor.setCachedComponentImage (new Unpainted());
           #endif
            window.addAndMakeVisible (editor);
            window.addToDesktop (0);
            window.setVisible (true);
            pumpFor (20); // the X server maps the window in its own time: no event here shows it
        }

        ~EditorOnDesktop()
        {
            window.removeChildComponent (&editor);
            window.removeFromDesktop();
           #if defined (__SANITIZE_THREAD__)
            editor.setCachedComponentImage (nullptr);
           #endif
        }

        bool isShowing() const              { return window.isOnDesktop() && editor.isShowing(); }

        /** The editor as it paints now. */
        juce::Image snapshot()              { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    private:
        /** The window behind the editor, in the look-and-feel's window colour. */
        struct Frame : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }
        };

       #if defined (__SANITIZE_THREAD__)
        /** Under the thread sanitizer the window never paints the editor (snapshots still do):
            a whole editor's repaint there outlasts the 300 ms after which JUCE's timer thread
            posts its message again, and from then on the message queue never empties, so a
            pump of 20 ms never returns. */
        struct Unpainted : juce::CachedComponentImage
        {
            void paint (juce::Graphics&) override {}
            bool invalidateAll() override                               { return false; }
            bool invalidate (const juce::Rectangle<int>&) override      { return false; }
            void releaseResources() override {}
        };
       #endif

        juce::Component& editor;
        Frame window;

        JUCE_DECLARE_NON_COPYABLE (EditorOnDesktop)
    };
} // namespace gktest
