/*
 * Builds the ticked choice menus for beat and pitch quantisation from fixed tables. Each item's id
 * is a base plus the table value, so subtracting the base gives the value back.
 */
#include "Q_Functions.h"

#include "params/Quantizations.h"

namespace Q_Functions
{
    // The extern declaration in the header gives this const array external linkage; without that
    // include it would be local to this file.
    const char* const keyNames[12] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

    juce::PopupMenu getMenu (int current, bool pitch)
    {
        juce::PopupMenu menu;

        if (! pitch)
        {
            using namespace BeatQuantizations;
            menu.addItem (beatItemBase, "none", true, current <= 0);

            const std::pair<int, const char*> kinds[] = { { Dotted, "dotted" }, { Straight, "straight" },
                                                          { Triplets, "triplets" }, { Common, "common" },
                                                          { AllInts, "all ints" } };
            for (auto& [kind, text] : kinds)
                menu.addItem (beatItemBase + kind, text, true, current == kind);

            return menu;
        }

        using namespace MusicalScales;
        const std::pair<int, const char*> scales[] = {
            { NoScale, "none" }, { Semitones, "semis" }, { Major, "major" }, { Minor, "minor" },
            { MajorPentatonic, "maj pent" }, { MinorPentatonic, "min pent" }, { MajorBlues, "maj blue" },
            { MinorBlues, "min blue" }, { Spanish, "spanish" }, { Gypsy, "gypsy" }, { Mixolydian, "mixolydian" },
            { Dorian, "dorian" }, { Phrygian, "phrygian" }, { Locrian, "locrian" }, { WholeTone, "whole tone" },
            { Diminished, "diminished" }, { HalfDiminished, "half Dim" }, { MelodicMinorAsc, "Mel Minor Asc" } };

        // A value of current that is not in the table leaves nothing ticked. Masks have to stay
        // below 10000 or their ids would reach beatItemBase.
        for (auto& [mask, text] : scales)
            menu.addItem (pitchItemBase + mask, text, true, current == mask);

        return menu;
    }
} // namespace Q_Functions
