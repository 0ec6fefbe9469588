#include "MySharedData.h"

#include "content/PreviewPlayer.h"
#include "content/libraryManager.h"
#include "web/AutoUpdater.h"

// The start-up and shut-down sequences for per-user data are completed with the shared-object work;
// for now the object holds the shared transport, sample rate, block size and MIDI history.

MySharedData::MySharedData()
{
    lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;

    const juce::MidiMessage placeholder (0x90, 0x01, 0x7f, 0.0);

    for (int i = 0; i < midiHistorySize; ++i)
        midiHistory.add (placeholder);
}

MySharedData::~MySharedData() = default;

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster*) {}

juce::ApplicationCommandTarget* MySharedData::getNextCommandTarget() { return nullptr; }

void MySharedData::getAllCommands (juce::Array<juce::CommandID>&) {}

void MySharedData::getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) {}

bool MySharedData::perform (const InvocationInfo&) { return false; }
