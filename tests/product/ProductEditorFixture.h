#pragma once

#include "ProductFixture.h"
#include "support/EditorSnapshot.h"
#include "support/PeerMouse.h"

#include "product/PluginEditor.h"
#include "ui/AP_Editor.h"

namespace gktest
{
    /** The product at 120 BPM 4/4 with its panel (as createNativeUI gives it) open on the desktop. */
    struct ProductEditorRun
    {
        ProductEditorRun()
            : run (ProductSetup { 120.0, 4, 44100.0 }),
              editor (dynamic_cast<GrooveKiln_Editor*> (run.product().createNativeUI())),
              desktop (*editor),
              mouse (*editor->getTopLevelComponent())
        {
        }

        GrooveKilnProc& product() const          { return run.product(); }

        /** Clicks a button or tab of the editor through the window, as a user would. */
        void click (juce::Component& c)
        {
            mouse.click (c);
            pumpFor (20);
        }

        ProductRun run;
        std::unique_ptr<GrooveKiln_Editor> editor;
        EditorOnDesktop desktop;
        PeerMouse mouse;
    };
} // namespace gktest
