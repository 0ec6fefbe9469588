/*
 * Opens the editor the product itself makes, clicks through its tabs and saves a snapshot of each
 * page as a PNG. names() fixes the page order and write() walks a table of tabs by the same index,
 * so the two have to change together. The message loop must run between a click and its snapshot,
 * or the picture would still show the page before.
 */
#include "EditorPages.h"

#include "product/PluginEditor.h"
#include "product/PluginProcessor.h"

#include "support/MessagePump.h"

const juce::StringArray& EditorPages::names()
{
    static const juce::StringArray pages { "learn", "thresholds", "info", "build", "mix" };
    return pages;
}

bool EditorPages::write (GrooveKilnProc& processor, const juce::File& folder, juce::StringArray& written, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create the folder " + folder.getFullPathName().quoted();
        return false;
    }

    std::unique_ptr<GrooveKiln_Editor> editor (dynamic_cast<GrooveKiln_Editor*> (processor.createNativeUI()));

    if (editor == nullptr)
    {
        error = "the product made no editor";
        return false;
    }

    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);

    // The focused fingerprint's page, as after a click on the first slot.
    processor.focusFingerprint (0);

    struct Page { juce::Button* tab; juce::Button* subTab; };
    const Page pages[] { { &editor->learnTab, &editor->spectrumTab }, { &editor->learnTab, &editor->thresholdsTab },
                         { &editor->learnTab, &editor->infoTab }, { &editor->buildTab, nullptr }, { &editor->mixTab, nullptr } };

    for (int i = 0; i < names().size(); ++i)
    {
        // triggerClick() only posts the click, so nothing changes until the pump below delivers
        // it; tab and sub-tab clicks arrive in the order they were posted.
        pages[i].tab->triggerClick();

        if (pages[i].subTab != nullptr)
            pages[i].subTab->triggerClick();

        // The views poll every 25 to 100 ms: a few of their ticks draw the page.
        gktest::pumpFor (400);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile ("product-editor-" + names()[i] + ".png");
        // A FileOutputStream on an existing file appends to it, so an older picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        {
            error = "cannot write " + file.getFullPathName().quoted();
            return false;
        }

        written.add (file.getFullPathName());
    }

    return true;
}
