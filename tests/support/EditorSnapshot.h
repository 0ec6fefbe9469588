#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    /** Writes image as a PNG into the build tree's artefact folder (to be looked at) and returns
        the file; an invalid file when it could not be written. */
    inline juce::File saveArtefact (const juce::Image& image, const juce::String& fileName)
    {
        auto dir = juce::File (GK_TEST_ARTEFACT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (fileName);
        file.deleteFile();

        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return {};

        return file;
    }

    /** True when both images have the same size and every pixel alike. */
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return true;
    }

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
            window.addAndMakeVisible (editor);
            window.addToDesktop (0);
            window.setVisible (true);
            pumpFor (20);
        }

        ~EditorOnDesktop()
        {
            window.removeChildComponent (&editor);
            window.removeFromDesktop();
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

        juce::Component& editor;
        Frame window;

        JUCE_DECLARE_NON_COPYABLE (EditorOnDesktop)
    };
} // namespace gktest
