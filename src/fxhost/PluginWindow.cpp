/*
 * Shows editors in windows, at most one per instance, by searching the open windows before
 * building another. A window joins the list in getWindowFor and leaves it in its own destructor,
 * so closeButtonPressed and closeWindowsOf only have to delete it. The list holds plain pointers,
 * and an entry is valid just as long as its window lives.
 */
#include "PluginWindow.h"

juce::Array<PluginWindow*> activePluginWindows;

namespace
{
    constexpr int pluginTitleBarHeight = 15;
} // namespace

//==============================================================================
void PluginWindow::getWindowFor (juce::AudioPluginInstance* instance, bool)
{
    jassert (instance != nullptr);

    if (instance == nullptr)
        return;

    for (int i = activePluginWindows.size(); --i >= 0;)
    {
        if (activePluginWindows.getUnchecked (i)->owner == instance)
        {
            activePluginWindows.getUnchecked (i)->toFront (true);
            return;
        }
    }

    juce::AudioProcessorEditor* editor = instance->hasEditor() ? instance->createEditorIfNeeded() : nullptr;

    // Also reached when hasEditor is true but creation gave null, so the window gets some content
    // either way.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);

    editor->setName (instance->getName());
    activePluginWindows.add (new PluginWindow (*instance, editor));
}

void PluginWindow::closeWindowsOf (const juce::AudioProcessor* instance)
{
    // Runs backwards because each delete shortens the list: removing index 2 leaves 1 and 0 in
    // place.
    for (int i = activePluginWindows.size(); --i >= 0;)
        if (auto* window = activePluginWindows[i]; window != nullptr && window->owner == instance)
            delete window; // takes itself out of the list
}

//==============================================================================
PluginWindow::PluginWindow (juce::AudioPluginInstance& instance, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (editor->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      owner (&instance)
{
    // Set before the content, because the window then sizes itself to the editor plus this bar.
    setTitleBarHeight (pluginTitleBarHeight);
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    activePluginWindows.removeFirstMatchingValue (this); // the list's storage shrinks as it empties

    // The editor's destructor tells the instance, which can then make a new one later.
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    delete this;
}
