// The deck's load menu and its file chooser. The library's samples and tracks, the folder scan
// and the online browser join the menu with the content library and the web client.

#include "SamplePlayer.h"

namespace
{
    constexpr int openFileItem = 217;
} // namespace

juce::PopupMenu SamplePlayer::getLoadMenu()
{
    juce::PopupMenu menu;
    menu.addItem (openFileItem, "Open File");
    return menu;
}

void SamplePlayer::loadMenuCallback (int result)
{
    if (result == openFileItem)
        triggerLoadDialog();
}

void SamplePlayer::triggerLoadDialog()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), "*.wav;*.aif;*.aiff;*.mp3");

    juce::WeakReference<SamplePlayer> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (auto* deck = self.get())
                                      deck->loadAudio (chooser.getResult());
                              });
}
