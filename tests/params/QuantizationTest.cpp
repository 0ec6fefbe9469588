/*
 * Checks the rounding done by quantizeValue and the rules for switching between beat, pitch and
 * unquantised modes. The rounding tests set the indexes directly on a fresh object, while the
 * switching tests go through setBeatQuant and setPitchQuant, which also change units and active
 * type, reset the other mode's index and clamp the value. Beat and pitch exclude each other:
 * choosing one puts the other back to its resting index.
 */
#include "params/ParameterValueObject.h"

#include <gtest/gtest.h>

namespace
{
    struct QCase
    {
        int kindOrScale;
        int rootKey;
        float input, expected;
    };

    // Bypasses the setters, so no clamping or notification gets in the way; a scale of 1 or a beat
    // kind of 0 leaves that side out.
    float quantise (int beatKind, int scale, int rootKey, float x)
    {
        ParameterValueObject v;
        v.QIndex = beatKind;
        v.pitch_QIndex = scale;
        v.pitchProps.rootKey = rootKey;
        return v.quantizeValue (x);
    }

    struct CountingListener : ParameterValueObject::Listener
    {
        void PVO_Changed (ParameterValueObject&) override { ++calls; }
        int calls = 0;
    };
} // namespace

TEST (BeatQuantisation, GridsMatchTheWorkedExamples)
{
    using namespace BeatQuantizations;
    // Straight values are powers of two, split by ratio and not by distance: 0.36 is nearer to
    // 0.25, but lies past their geometric middle of about 0.354 and goes to 0.5. The sign is kept.
    // Common mixes triplet and dotted values and does not simply pick the nearest: 0.55 gives 2/3,
    // not 0.5.
    const QCase cases[] = {
        { Straight, 0, 0.3f, 0.25f },   { Straight, 0, 0.36f, 0.5f },  { Straight, 0, 0.75f, 1.0f },
        { Straight, 0, 1.5f, 2.0f },    { Straight, 0, -0.3f, -0.25f },
        { Dotted, 0, 0.3f, 0.375f },    { Dotted, 0, 0.5f, 0.375f },   { Dotted, 0, 0.6f, 0.75f },
        { Dotted, 0, 1.2f, 1.5f },      { Dotted, 0, 2.7f, 3.0f },
        { Triplets, 0, 0.3f, 1.0f / 3 }, { Triplets, 0, 0.6f, 2.0f / 3 }, { Triplets, 0, 1.2f, 4.0f / 3 },
        { Triplets, 0, 2.7f, 8.0f / 3 },
        { Common, 0, 0.3f, 1.0f / 3 },  { Common, 0, 0.36f, 0.375f },  { Common, 0, 0.55f, 2.0f / 3 },
        { Common, 0, 0.7f, 0.75f },     { Common, 0, 1.2f, 4.0f / 3 },  { Common, 0, 1.5f, 1.5f },
        { Common, 0, 3.1f, 3.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (quantise (c.kindOrScale, 1, 0, c.input), c.expected)
            << "kind " << c.kindOrScale << " input " << c.input;

    for (int kind : { Dotted, Straight, Triplets, Common })
        EXPECT_EQ (quantise (kind, 1, 0, 0.003f), 0.0f) << kind;
}

TEST (PitchQuantisation, SnapsUpToTheNextScaleDegree)
{
    using namespace MusicalScales;
    // The fraction is dropped towards zero first, then the note moves up to a scale degree. So
    // 11.9 becomes 11, which is in the scale, and -2.5 becomes -2, which moves up to -1. With root
    // 2 the scale is shifted by two semitones, so 0 goes to 1.
    const QCase cases[] = {
        { Major, 0, 1.5f, 2.0f },  { Major, 0, 6.0f, 7.0f },   { Major, 0, 11.9f, 11.0f },
        { Major, 0, 12.5f, 12.0f }, { Major, 0, -1.5f, -1.0f }, { Major, 0, -2.5f, -1.0f },
        { MinorPentatonic, 0, 1.0f, 3.0f }, { MinorPentatonic, 0, 4.0f, 5.0f },
        { MinorPentatonic, 0, 11.0f, 12.0f },
        { Major, 2, 0.0f, 1.0f },  { Major, 2, 3.0f, 4.0f },   { Major, 2, 14.0f, 14.0f },
        { NoScale, 0, 1.37f, 1.37f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quantise (0, c.kindOrScale, c.rootKey, c.input), c.expected)
            << "scale " << c.kindOrScale << " root " << c.rootKey << " input " << c.input;
}

TEST (Quantisation, IntegerKindsOnlySetIntegerOnly)
{
    ParameterValueObject v;
    v.setBeatQuant (BeatQuantizations::Straight);
    // AllInts sets a flag beside the grid, so the Straight index of 3 stays selected.
    v.setBeatQuant (BeatQuantizations::AllInts);
    EXPECT_EQ (v.QIndex, 3);
    EXPECT_TRUE (v.integerOnly);
}

TEST (Quantisation, SwitchingModesSwapsUnitsAndTypes)
{
    ParameterValueObject v;
    v.setUnits ("Hz");
    v.setQProps (ParameterValueObject::beat, { 0.0f, 1.0f }, 0);

    v.setBeatQuant (BeatQuantizations::Common);
    EXPECT_EQ (v.units, "meas");
    EXPECT_EQ (v.quantType, ParameterValueObject::beat);

    // "Hz" was kept with the unquantised properties, so it returns when the beat grid is switched
    // off.
    v.setBeatQuant (BeatQuantizations::None);
    EXPECT_EQ (v.units, "Hz");
    EXPECT_EQ (v.quantType, ParameterValueObject::unquantized);

    v.setBeatQuant (BeatQuantizations::Straight);
    v.setPitchQuant (MusicalScales::Major);
    EXPECT_EQ (v.QIndex, 0);
    EXPECT_EQ (v.quantType, ParameterValueObject::pitch);
    EXPECT_EQ (v.units, "semis");

    v.setBeatQuant (BeatQuantizations::Dotted);
    EXPECT_EQ (v.pitch_QIndex, 1);
    EXPECT_EQ (v.getEffectiveProps().units, "meas");

    v.setPitchQuant (MusicalScales::NoScale); // switches off even with a beat kind selected
    EXPECT_EQ (v.quantType, ParameterValueObject::unquantized);
}

TEST (Quantisation, SwitchingClampsToTheNewRangeAndTellsOnce)
{
    ParameterValueObject v;
    v.setQProps (ParameterValueObject::unquantized, { 0.0f, 100.0f }, 0);
    v.setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 4.0f }, 0);
    v.setStoredValue (50.0f);

    CountingListener counter;
    v.add_PVO_Listener (&counter);

    // The stored 50 is above the beat range's end of 4, so the switch clamps it and tells
    // listeners once.
    v.setBeatQuant (BeatQuantizations::Straight);
    EXPECT_EQ (v.getValue(), 4.0f);
    EXPECT_EQ (counter.calls, 1);

    // 4 is not a dotted value, yet no change is told: switching clamps to the range but does not
    // snap to the grid.
    v.setBeatQuant (BeatQuantizations::Dotted); // inside the range: nobody is told
    EXPECT_EQ (counter.calls, 1);

    v.setStoredValue (0.0f);
    // The store above notified too, so the count restarts to isolate the switch.
    counter.calls = 0;
    v.setBeatQuant (BeatQuantizations::Triplets); // below the start: the start
    EXPECT_FLOAT_EQ (v.getValue(), 1.0f / 64.0f);
    EXPECT_EQ (counter.calls, 1);

    v.remove_PVO_Listener (&counter);
}
