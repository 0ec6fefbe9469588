#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
// Shared folders. They are functions rather than constants so that tests can move the roots
// (FolderRoots::setOverride); every caller sees the same paths. None is created here: each comes
// into being when the first file is written into it.

juce::File sysAppDir();         ///< all users: common data / "Zentrafold Software"
juce::File factoryPresetDir();  ///< sysAppDir / "Presets"
juce::File appDir();            ///< the per-user folder: user data / "Zentrafold Software"
juce::File downloadDirectory(); ///< appDir / "Downloads"
juce::File mediaDirectory();    ///< downloadDirectory / "API" / "Media"
juce::File settingsDir();       ///< appDir / "Settings"
juce::File layoutsDir();        ///< appDir / "Layouts"
juce::File mapsDir();           ///< appDir / "Midi Maps"
juce::File testsDir();          ///< appDir / "Tests"
juce::File updateDir();         ///< appDir / "Updates"
juce::File libraryDir();        ///< appDir / "Library"
juce::File presetDir();         ///< appDir / "Presets"
juce::File sampleBanksDir();    ///< appDir / "SampleBanks"

//==============================================================================
// Value ranges. The conversion functions ignore start and end: 20 Hz and 20 kHz are built in.

/** 1 when v >= 0.5, otherwise 0 (also for NaN). */
float buttonSnap (float start, float end, float v);

/** Hertz to 0..1 on the logarithmic spectrum scale (39.98 Hz and below give 0). */
float convertSpectrumNormalized (float start, float end, float hz);

/** 0..1 to hertz on the logarithmic spectrum scale (0 gives 39.98 Hz, 1 gives 20 kHz). */
float convertSpectrumFullRange (float start, float end, float x);

/** Hertz to 0..1 on the mel scale between 20 Hz and 20 kHz (not clamped). */
float convertSpectrumNormalized_Mel (float start, float end, float hz);

/** 0..1 to hertz on the mel scale between 20 Hz and 20 kHz (not clamped). */
float convertSpectrumFullRange_Mel (float start, float end, float x);

/** On/off parameters: 0..1 snapped by buttonSnap. */
extern const juce::NormalisableRange<float> buttonRange;

/** A logarithmic 20 Hz .. 20 kHz scale. */
extern const juce::NormalisableRange<float> AudioSpectrumRange;

/** The mel scale 20 Hz .. 20 kHz used by the filter and equaliser frequencies. */
extern const juce::NormalisableRange<float> AudioSpectrumMel;

//==============================================================================
/** ".wav", ".aif", ".aiff", ".flac", ".mp3" */
extern const juce::StringArray audio_exts;

/** ".jpg", ".jpeg", ".png" */
extern const juce::StringArray image_exts;

/** The maker's name, "Zentrafold". Built-in descriptions carry the format "custom". */
extern const juce::String PLUGIN_FORMAT_INTERNAL;

/** The process-wide handle on the user tree; the shared object's user tree once a processor exists.
    Message thread only. */
extern juce::ValueTree userData;
