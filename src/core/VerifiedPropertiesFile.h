#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    A properties file saved through SafeFileWriter: JUCE's own save writes through a
    juce::TemporaryFile, whose stream does not report a short write, so on a full disk a truncated
    file replaced the old one and the save reported success. Here the old file stays until the
    new one is known to be whole, and a failed save says so and stays due.

    Written in JUCE's XML form, byte for byte as JUCE writes it, so files stay readable both
    ways; the options' storage format and process lock are not used (always XML, no lock).
    Saved by the options' delay after a change, by save() and saveIfNeeded(), and when destroyed.
*/
class VerifiedPropertiesFile : public juce::PropertiesFile
{
public:
    VerifiedPropertiesFile (const juce::File& location, const Options& choices);
    ~VerifiedPropertiesFile() override;

    /** Writes the file now; false when it could not be written whole (the old one stays). */
    bool save();

    /** save() when a change is not yet on disk; true when nothing is left to write. */
    bool saveIfNeeded();

private:
    void timerCallback() override;

    static Options withoutOwnSaves (Options options);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerifiedPropertiesFile)
};
