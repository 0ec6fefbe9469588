#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryManager;

//==============================================================================
/**
    The "Scan for Audio" window around a ScanForAudioUI: always on top, centred, close button
    only. Closing it deletes it; a scan it started goes on. Message thread.
*/
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    explicit ScanForAudioWindow (LibraryManager& library);
    ~ScanForAudioWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
