/*
 * Pins down shared ranges, constants and folder locations that other code relies on. The range
 * tests compare conversions with worked figures and check that the inverse leads back. The folder
 * tests resolve paths under temporary roots, so they also show that asking for a folder leaves the
 * disk unchanged.
 */
#include "core/FolderRoots.h"
#include "core/globals.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

//==============================================================================
TEST (ButtonRange, SnapsAtOneHalf)
{
    EXPECT_EQ (buttonRange.snapToLegalValue (0.4999f), 0.0f);
    EXPECT_EQ (buttonRange.snapToLegalValue (0.5f), 1.0f);
    // NaN has to come out as off, so that it cannot travel on as a button's value.
    EXPECT_EQ (buttonSnap (0, 1, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FLOAT_EQ (buttonRange.convertFrom0to1 (0.25f), 0.25f);
}

struct SpectrumCase
{
    float normalised, hertz, tolerance;
};

TEST (AudioSpectrumRange, MapsThreeDecadesAboveTwentyHertz)
{
    // The figures follow 20 + 19.98 * 10^(3x): position 0 gives 39.98 Hz, 0.5 gives 20 + 631.8 and
    // 1 gives 20000.
    const SpectrumCase cases[] = { { 0.0f, 39.98f, 0.01f }, { 0.5f, 651.8f, 0.2f }, { 1.0f, 20000.0f, 0.01f } };

    for (const auto& c : cases)
        EXPECT_NEAR (AudioSpectrumRange.convertFrom0to1 (c.normalised), c.hertz, c.tolerance) << c.normalised;

    // Both frequencies lie below the 39.98 Hz of position 0, so they are held at 0 and cannot
    // convert back to themselves. The round trip below therefore uses 0.7.
    EXPECT_EQ (AudioSpectrumRange.convertTo0to1 (20.0f), 0.0f);
    EXPECT_EQ (AudioSpectrumRange.convertTo0to1 (30.0f), 0.0f);
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (132.36f), 0.25f, 1.0e-4f);
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (AudioSpectrumRange.convertFrom0to1 (0.7f)), 0.7f, 1.0e-5f);
}

TEST (AudioSpectrumMel, EqualStepsInMelAndInverse)
{
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.0f), 20.0f, 0.01f);
    // The ends are about 31.7 and 3816.9 mel; their middle, 1924.3 mel, is 3160.6 Hz, far below
    // the linear midpoint of 10010 Hz.
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.5f), 3160.6f, 0.5f);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (1.0f), 20000.0f, 0.5f);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (AudioSpectrumMel.convertTo0to1 (1000.0f)), 1000.0f, 0.01f);

    // not clamped by the functions themselves
    EXPECT_LT (convertSpectrumNormalized_Mel (0, 0, 10.0f), 0.0f);
}

TEST (ExtensionLists, HoldTheFormatsInOrder)
{
    // Equality of string arrays covers order, length and case, so a change to either list has to
    // be made here too.
    EXPECT_EQ (audio_exts, juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (image_exts, juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
    EXPECT_EQ (PLUGIN_FORMAT_INTERNAL, "Zentrafold");
    EXPECT_EQ (userData.getType().toString(), "userData");
}

//==============================================================================
TEST (SharedFolders, FollowTheLayoutUnderTheOverriddenRoot)
{
    // Must exist before the first folder call, since the paths below are expected under its roots.
    TempUserRoot root;
    const auto app = FolderRoots::getMakerFolder (root.getUserRoot());

    EXPECT_EQ (app.getFileName(), "Zentrafold Software");
    EXPECT_TRUE (app.isAChildOf (root.getUserRoot()));
    EXPECT_EQ (appDir(), app);

    const std::pair<juce::File, juce::String> children[] = {
        { downloadDirectory(), "Downloads" }, { settingsDir(), "Settings" }, { layoutsDir(), "Layouts" },
        { mapsDir(), "Midi Maps" },           { testsDir(), "Tests" },       { updateDir(), "Updates" },
        { libraryDir(), "Library" },          { presetDir(), "Presets" },    { sampleBanksDir(), "SampleBanks" }
    };

    for (const auto& [folder, name] : children)
        EXPECT_EQ (folder, app.getChildFile (name)) << name;

    EXPECT_EQ (mediaDirectory(), app.getChildFile ("Downloads/API/Media"));
    // The system folder has the same maker folder layout but hangs below the common root, apart
    // from the user's.
    EXPECT_EQ (sysAppDir(), FolderRoots::getMakerFolder (root.getCommonRoot()));
    EXPECT_EQ (factoryPresetDir(), sysAppDir().getChildFile ("Presets"));

    // nothing is created by asking
    EXPECT_FALSE (appDir().exists());
    EXPECT_FALSE (sysAppDir().exists());
}

TEST (SharedFolders, NeverResolveToTheRealHomeDuringTests)
{
    // No temporary root is made here, so the redirection must already be in force for the whole
    // test run.
    EXPECT_TRUE (FolderRoots::hasOverride());
    EXPECT_TRUE (appDir().getFullPathName().contains ("gk-test-"));
    // JUCE's own home lookup must be redirected as well, for code that does not go through
    // FolderRoots.
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("gk-test-"));
}
