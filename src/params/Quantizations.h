#pragma once

//==============================================================================
/** The beat grids a value in measures can snap to (stored in ParameterValueObject::QIndex). */
namespace BeatQuantizations
{
    enum Beat
    {
        None      = 0, ///< "none": no beat snapping
        Dotted    = 2, ///< "dotted"
        Straight  = 3, ///< "straight": powers of two
        Triplets  = 4, ///< "triplets"
        Common    = 5, ///< "common": the nearest straight, dotted or triplet length
        AllInts   = 6, ///< "all ints": whole numbers only (sets integerOnly)
        Integers  = 9  ///< whole numbers only (sets integerOnly)
    };
} // namespace BeatQuantizations

//==============================================================================
/** Musical scales as 12-bit masks: bit k is set when the degree k semitones above the root
    belongs to the scale (stored in ParameterValueObject::pitch_QIndex). */
namespace MusicalScales
{
    enum Scale
    {
        NoScale          = 1,    ///< "none": no pitch snapping
        Semitones        = 4095, ///< "semis"
        Major            = 2741, ///< "major"
        Minor            = 1453, ///< "minor"
        MajorPentatonic  = 661,  ///< "maj pent"
        MinorPentatonic  = 1193, ///< "min pent"
        MajorBlues       = 669,  ///< "maj blue"
        MinorBlues       = 1257, ///< "min blue"
        Spanish          = 1459, ///< "spanish"
        Gypsy            = 2483, ///< "gypsy"
        Mixolydian       = 1717, ///< "mixolydian"
        Dorian           = 1709, ///< "dorian"
        Phrygian         = 1451, ///< "phrygian"
        Locrian          = 2773, ///< "locrian"
        WholeTone        = 1365, ///< "whole tone"
        Diminished       = 2925, ///< "diminished"
        HalfDiminished   = 1755, ///< "half Dim"
        MelodicMinorAsc  = 2733  ///< "Mel Minor Asc"
    };
} // namespace MusicalScales
