#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

//==============================================================================
/**
    What gk_render is asked to do, read from its command line.

    Only the form is checked here (known options, numbers in range, NAME=VALUE pairs); whether the
    files exist, are audio or states, and whether a parameter name is known is found out when the
    command runs.
*/
struct RenderOptions
{
    /** One "--set NAME=VALUE": a parameter of the product by its name, in its own units. */
    struct ParameterSetting
    {
        juce::String name;
        float value = 0.0f;
    };

    /** One "--print [K:]KEY=VALUE": a fingerprint setting, for fingerprint K (1..6) or for all. */
    struct PrintSetting
    {
        int print = -1;                 ///< 0..5, or -1 for every fingerprint
        juce::String key;               ///< one of printKeys()
        float value = 0.0f;
    };

    /** How the blocks are run, as the kinds of host run them. */
    enum class Pace
    {
        waiting,    ///< after every block, until the analysis worker has seen it (the same on every run)
        live,       ///< blocks paced to the wall clock, as live playback runs them; no waiting
        exporting   ///< as fast as it can, the host saying it renders offline; no waiting
    };

    juce::File input;                   ///< the loop to render
    juce::File outputFolder;            ///< where the rebuilt audio, pattern and summary go
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    int blockSize = 512;
    double sampleRate = 0.0;            ///< 0: the input's own rate
    int repeat = 1;                     ///< times the input is played, back to back
    std::map<int, juce::File> decks;    ///< deck index 0..5 -> the audio file loaded into it
    std::vector<ParameterSetting> parameters;
    std::vector<PrintSetting> prints;
    juce::File stateToRestore, stateToSave;
    juce::File editorPngFolder;         ///< where the editor's pages go as pictures (none: no pictures)
    Pace pace = Pace::waiting;
    bool useUserFolders = false;        ///< run on the user's own settings and presets instead of fresh ones
    bool showProgress = true;
    bool helpRequested = false;

    /** Reads the arguments (without the program name). False, with the reason in error, when they
        are not a valid command line. */
    bool parse (const juce::StringArray& args, juce::String& error);

    /** The fingerprint keys "--print" takes: the names the saved session uses for them. */
    static juce::StringArray printKeys();

    /** The command's usage text. */
    static juce::String usage();
};
