#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryManager;

//==============================================================================
/**
    The "Scan for Audio" panel: the folders the library should index ("Folders to Scan") and a
    "Scan" button; a "scanning" overlay covers it while the library scans.

    Scan stores the list as the library's scanFolders and rescans them with the download
    folders: entries of files gone from the scanned folders leave the index, the rest keep their
    clip numbers, and store placeholders stay.

    Message thread.
*/
class ScanForAudioUI : public juce::Component,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    explicit ScanForAudioUI (LibraryManager& library);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    /** The folder list editor and the button (tests). */
    juce::FileSearchPathListComponent& getPathList() noexcept   { return pathList; }
    juce::TextButton& getScanButton() noexcept                  { return scanButton; }

private:
    LibraryManager& library;
    juce::FileSearchPathListComponent pathList;
    juce::TextButton scanButton { "Scan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};
