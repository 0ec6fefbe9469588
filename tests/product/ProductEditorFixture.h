#pragma once

#include "ProductFixture.h"
#include "support/EditorSnapshot.h"
#include "support/PeerMouse.h"

#include "product/PluginEditor.h"
#include "ui/EditorRenderBackend.h"

namespace gktest
{
    /** The product at 120 BPM 4/4 with its editor window (createEditor) open on the desktop, drawn
        without a GL backend (or, onDesktop false, built but not shown); editor is the product panel
        inside it. */
    struct ProductEditorRun
    {
        explicit ProductEditorRun (HostMode mode = HostMode::waiting, bool onDesktop = true)
            : run (ProductSetup { 120.0, 4, 44100.0 }, 512, mode),
              previousFactory (EditorRenderBackend::setFactory ([] { return EditorRenderBackend::makeInert(); })),
              window (run.product().createEditor()),
              editor (findPanel (*window))
        {
            jassert (editor != nullptr);

            if (onDesktop)
            {
                desktop = std::make_unique<EditorOnDesktop> (*window);
                mouse = std::make_unique<PeerMouse> (*window->getTopLevelComponent());
            }
        }

        ~ProductEditorRun()
        {
            close();
            EditorRenderBackend::setFactory (std::move (previousFactory));
        }

        GrooveKilnProc& product() const          { return run.product(); }

        /** Closes the editor window, as a host does. */
        void close()
        {
            mouse.reset();
            desktop.reset();
            window.reset();
            editor = nullptr;
        }

        /** Clicks a button or tab of the editor through the window, as a user would. */
        void click (juce::Component& c)
        {
            mouse->click (c);
            EXPECT_TRUE (pumpQueuedMessages());
        }

        /** The product panel as it paints now. */
        juce::Image snapshot() const             { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

        static GrooveKiln_Editor* findPanel (juce::Component& c)
        {
            if (auto* panel = dynamic_cast<GrooveKiln_Editor*> (&c))
                return panel;

            for (auto* child : c.getChildren())
                if (auto* panel = findPanel (*child))
                    return panel;

            return nullptr;
        }

        ProductRun run;
        EditorRenderBackend::Factory previousFactory;
        std::unique_ptr<juce::AudioProcessorEditor> window;
        GrooveKiln_Editor* editor = nullptr;
        std::unique_ptr<EditorOnDesktop> desktop;
        std::unique_ptr<PeerMouse> mouse;
    };
} // namespace gktest
