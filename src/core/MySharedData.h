#pragma once

#include "CustomPlayHead.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioPlayer;
class LibraryManager;
class AutoUpdater;

//==============================================================================
/**
    The one object every plug-in instance of the process shares: the user tree, the known
    plug-ins, the shared transport with the current sample rate and block size, the MIDI history,
    the settings file, the content library and the preview player.

    Reached through juce::SharedResourcePointer<MySharedData>: the first handle creates it, the
    last one destroys it, and a later handle creates a fresh object that reads the files again.
    The members are public: the rest of the system reads and writes several of them directly.
*/
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    MySharedData();
    ~MySharedData() override;

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    //==============================================================================
    /** The number of messages the MIDI history ring keeps. */
    static constexpr int midiHistorySize = 20;

    juce::ValueTree userTree { "userData" };
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::MidiKeyboardState keyboardState;

    /** Ring of the last MIDI messages any processor received; written on the audio thread. */
    juce::Array<juce::MidiMessage> midiHistory;

    /** The next entry of midiHistory to overwrite; the newest message is the one before it. */
    int midiHistoryIndex = 0;

    std::unique_ptr<juce::PropertiesFile> settingsFile;

    /** The shared transport; processors get its address as their play head. */
    CustomPlayHead playHead;

    /** Only sampleRate and bufferSize are used: what the top-level processor last prepared with. */
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;

    juce::File lastDirectory;
    std::unique_ptr<AudioPlayer> previewPlayer;
    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<AutoUpdater> updater;
    std::unique_ptr<LibraryManager> library;
    juce::CriticalSection libraryLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
