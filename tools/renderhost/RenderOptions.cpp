/*
 * Turns the command line into the fields of RenderOptions in one pass from left to right. Flags
 * and the input file take one argument; every other option also consumes the next one as its value
 * and checks it through the parsing helpers at the top. The first bad argument ends the pass with
 * a reason in error, and what was read before it stays stored. Where an option that holds a single
 * value is repeated, the later one wins, while --set and --print add to lists in the order given.
 * The key list from printKeys serves the check, its error message and the usage text alike.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
    /** A whole number or a decimal with nothing else around it, finite, within lo..hi. */
    bool parseNumber (const juce::String& text, double lo, double hi, double& value)
    {
        const auto raw = text.trim();

        // Without this check an empty text would pass as 0 wherever the range includes 0: strtod
        // would stop at once, on the terminating null that the test below takes for a full read.
        if (raw.isEmpty())
            return false;

        char* end = nullptr;
        // value is written even when the result is false, so callers must not use it after a
        // failure. The end test refuses trailing text such as "120bpm", and isfinite refuses the
        // "inf" and "nan" that strtod accepts.
        value = std::strtod (raw.toRawUTF8(), &end);
        return end != nullptr && *end == '\0' && std::isfinite (value) && value >= lo && value <= hi;
    }

    bool parseInteger (const juce::String& text, int lo, int hi, int& value)
    {
        double d = 0.0;

        // The number goes through a local double, so value keeps its old content on failure. "4.0"
        // and "1e2" count as whole numbers (4 and 100); "4.5" does not. The cast below cannot
        // overflow, as lo and hi are ints.
        if (! parseNumber (text, lo, hi, d) || d != std::floor (d))
            return false;

        value = (int) d;
        return true;
    }

    /** "NAME=VALUE" with a non-empty name and a finite number. */
    bool splitSetting (const juce::String& text, juce::String& name, float& value)
    {
        // The last '=' divides, so a name may itself contain one: "a=b=3" gives the name "a=b" and
        // the value 3.
        const int eq = text.lastIndexOfChar ('=');
        double d = 0.0;

        // eq is -1 without an '=' and 0 with nothing before it; both are refused. A name of spaces
        // only gets past this and is caught by the final isNotEmpty.
        if (eq <= 0 || ! parseNumber (text.substring (eq + 1), -1.0e9, 1.0e9, d))
            return false;

        name = text.substring (0, eq).trim();
        value = (float) d;
        return name.isNotEmpty();
    }
}

juce::StringArray RenderOptions::printKeys()
{
    return { "magnitudeThreshold", "varianceThreshold", "matchSensitivity", "scan_lo", "scan_hi" };
}

bool RenderOptions::parse (const juce::StringArray& args, juce::String& error)
{
    // Set before the loop so that --out can replace it.
    outputFolder = juce::File::getCurrentWorkingDirectory();

    const auto fail = [&error] (const juce::String& reason)
    {
        error = reason;
        return false;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];

        if (option == "-h" || option == "--help")
        {
            helpRequested = true;
            // Help ends the parse at once, before the check for an input file, so a true result
            // does not mean that input is set: callers must look at helpRequested first. A bad
            // argument ahead of it still fails.
            return true;
        }

        if (option == "--quiet")
        {
            showProgress = false;
            continue;
        }

        if (option == "--live" || option == "--export")
        {
            pace = option == "--live" ? Pace::live : Pace::exporting;
            continue;
        }

        if (option == "--user-folders")
        {
            useUserFolders = true;
            continue;
        }

        // Whatever has no leading dash is the input, so a file named "-a.wav" has to be given as
        // "./-a.wav".
        if (! option.startsWith ("-"))
        {
            if (input != juce::File())
                return fail ("more than one input file: " + input.getFileName() + " and " + option);

            // getChildFile returns an absolute path as it is and resolves a relative one against
            // the current folder.
            input = juce::File::getCurrentWorkingDirectory().getChildFile (option);
            continue;
        }

        if (i + 1 >= args.size())
            return fail (option + " needs a value");

        // The increment keeps the value from being read as an argument of its own on the next
        // turn. It is taken even if it starts with a dash, so "--bpm -5" is reported as a bad
        // value.
        const auto& value = args[++i];
        const auto bad = [&fail, &option, &value] (const juce::String& expected)
        {
            return fail ("bad value for " + option + ": '" + value + "' (expected " + expected + ")");
        };

        const auto fileOf = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

        if (option == "--out")
        {
            outputFolder = fileOf (value);
        }
        else if (option == "--bpm")
        {
            if (! parseNumber (value, 20.0, 400.0, bpm))
                return bad ("a tempo of 20 to 400 BPM");
        }
        else if (option == "--sig")
        {
            const auto parts = juce::StringArray::fromTokens (value, "/", "");

            // "7/8" splits into two parts, while "4" and "4/4/4" are refused by the count. A
            // denominator of 12 is in range but fails the power-of-two test.
            if (parts.size() != 2 || ! parseInteger (parts[0], 1, 20, numerator) || ! parseInteger (parts[1], 1, 32, denominator)
                || ! juce::isPowerOfTwo (denominator))
                return bad ("a time signature such as 4/4: 1 to 20 beats of 1, 2, 4, 8, 16 or 32");
        }
        else if (option == "--block")
        {
            if (! parseInteger (value, 1, 8192, blockSize))
                return bad ("a block size of 1 to 8192 samples");
        }
        else if (option == "--rate")
        {
            // The lower limit keeps 0 out, which in sampleRate means the input's own rate.
            if (! parseNumber (value, 8000.0, 192000.0, sampleRate))
                return bad ("a sample rate of 8000 to 192000 Hz");
        }
        else if (option == "--repeat")
        {
            if (! parseInteger (value, 1, 1000, repeat))
                return bad ("a count of 1 to 1000");
        }
        else if (option == "--deck")
        {
            // Unlike splitSetting this divides at the first '=', so the file name may contain
            // more: "2=a=b.wav" loads "a=b.wav" into deck 2, stored under index 1.
            const int eq = value.indexOfChar ('=');
            int deck = 0;

            if (eq <= 0 || ! parseInteger (value.substring (0, eq), 1, 6, deck) || value.substring (eq + 1).isEmpty())
                return bad ("DECK=FILE with a deck of 1 to 6");

            decks[deck - 1] = fileOf (value.substring (eq + 1));
        }
        else if (option == "--set")
        {
            ParameterSetting s;

            if (! splitSetting (value, s.name, s.value))
                return bad ("NAME=VALUE with a number");

            parameters.push_back (s);
        }
        else if (option == "--print")
        {
            PrintSetting s;

            if (! splitSetting (value, s.key, s.value))
                return bad ("[PRINT:]KEY=VALUE with a number");

            // Without a colon print stays -1, for all fingerprints. "3:scan_lo=0.2" gives print 2
            // and the key "scan_lo"; a colon with nothing before it fails as an empty number.
            if (const int colon = s.key.indexOfChar (':'); colon >= 0)
            {
                int print = 0;

                if (! parseInteger (s.key.substring (0, colon), 1, 6, print))
                    return bad ("a fingerprint of 1 to 6 before the ':'");

                s.print = print - 1;
                s.key = s.key.substring (colon + 1);
            }

            // Checked only now, since the prefix has to be off the key before it can match. The
            // match is exact, including case.
            if (! printKeys().contains (s.key))
                return bad ("one of the fingerprint keys " + printKeys().joinIntoString (", "));

            // The thresholds are levels in dB; the sensitivity and the band edges are fractions.
            const bool isLevel = s.key.endsWith ("Threshold");

            // The range follows from the key's ending, so a new key ending in "Threshold" would
            // get the dB range. -24 is accepted for magnitudeThreshold but refused for scan_lo.
            if (isLevel ? (s.value < -100.0f || s.value > 0.0f) : (s.value < 0.0f || s.value > 1.0f))
                return bad (s.key + (isLevel ? " from -100 to 0 dB" : " from 0 to 1"));

            prints.push_back (s);
        }
        else if (option == "--load-state")
        {
            stateToRestore = fileOf (value);
        }
        else if (option == "--save-state")
        {
            stateToSave = fileOf (value);
        }
        else if (option == "--editor-png")
        {
            editorPngFolder = fileOf (value);
        }
        else
        {
            return fail ("unknown option " + option);
        }
    }

    // Only known after the loop, as the input may stand anywhere among the options.
    if (input == juce::File())
        return fail ("no input file");

    return true;
}

juce::String RenderOptions::usage()
{
    // The ranges and defaults in this text are written by hand and must change together with parse
    // and the field defaults.
    return "usage: gk_render [options] LOOP\n"
           "Plays an audio file through Groove Kiln with a running transport and writes the rebuilt\n"
           "audio, the beat pattern and every note sent as MIDI files and a summary into the output\n"
           "folder.\n"
           "\n"
           "  --out DIR                 output folder (default: the current folder)\n"
           "  --bpm BPM                 host tempo, 20..400 (default 120)\n"
           "  --sig N/D                 time signature (default 4/4)\n"
           "  --block N                 block size in samples, 1..8192 (default 512)\n"
           "  --rate HZ                 sample rate, 8000..192000 (default: the file's own)\n"
           "  --repeat N                play the file N times back to back (default 1)\n"
           "  --deck K=FILE             load an audio file into deck K (1..6); repeatable\n"
           "  --set NAME=VALUE          set a parameter by name, in its own units; repeatable\n"
           "  --print [K:]KEY=VALUE     set a fingerprint value for fingerprint K (1..6) or all;\n"
           "                            KEY: " + printKeys().joinIntoString (", ") + "\n"
           "  --load-state FILE         restore a saved plug-in state before rendering\n"
           "  --save-state FILE         save the plug-in state after rendering\n"
           "  --editor-png DIR          after rendering, open the editor and write its pages as\n"
           "                            product-editor-{learn,thresholds,info,build,mix}.png (needs a\n"
           "                            display: run under xvfb-run without one)\n"
           "  --live                    blocks paced to the wall clock as in live playback, without\n"
           "                            waiting for the analysis (by default each block waits for it)\n"
           "  --export                  blocks as fast as they go, the host rendering offline (as a\n"
           "                            host's export does), without waiting for the analysis\n"
           "  --user-folders            use the user's own plug-in settings and presets (by default a\n"
           "                            render starts from the plug-in's defaults and changes nothing)\n"
           "  --quiet                   no progress\n";
}
