/*
 * Builds the application's folder paths and defines its shared parameter ranges, file extension
 * lists and user tree. The paths are worked out from a FolderRoots root on every call, so a moved
 * root shows up at once. The spectrum conversions come in pairs, one for each direction, and the
 * ranges further down wrap them in lambdas.
 */
#include "globals.h"
#include "FolderRoots.h"

#include <cmath>

//==============================================================================
juce::File sysAppDir()         { return FolderRoots::getMakerFolder (FolderRoots::getCommonDataRoot()); }
juce::File factoryPresetDir()  { return sysAppDir().getChildFile ("Presets"); }
juce::File appDir()            { return FolderRoots::getMakerFolder (FolderRoots::getUserDataRoot()); }
juce::File downloadDirectory() { return appDir().getChildFile ("Downloads"); }
juce::File mediaDirectory()    { return downloadDirectory().getChildFile ("API").getChildFile ("Media"); }
juce::File settingsDir()       { return appDir().getChildFile ("Settings"); }
juce::File layoutsDir()        { return appDir().getChildFile ("Layouts"); }
juce::File mapsDir()           { return appDir().getChildFile ("Midi Maps"); }
juce::File testsDir()          { return appDir().getChildFile ("Tests"); }
juce::File updateDir()         { return appDir().getChildFile ("Updates"); }
juce::File libraryDir()        { return appDir().getChildFile ("Library"); }
juce::File presetDir()         { return appDir().getChildFile ("Presets"); }
juce::File sampleBanksDir()    { return appDir().getChildFile ("SampleBanks"); }

//==============================================================================
float buttonSnap (float, float, float v)
{
    return v >= 0.5f ? 1.0f : 0.0f;
}

float convertSpectrumNormalized (float, float, float hz)
{
    // The place between 20 Hz and 20 kHz is taken linearly first, then on three decades from 10 to
    // 10000: 1000 Hz gives t = 0.049, t * 10000 = 490, log10 = 2.69 and a result of 0.564. A NaN
    // would pass through jlimit, hence the separate test for it below.
    const float t = juce::jlimit (0.0f, 1.0f, (hz - 20.0f) / 19980.0f);
    const double y = (std::log10 ((double) t * 20000.0 * 0.5) - 1.0) / 3.0;

    // log10 (0) is -inf, which the clamp turns into 0
    return (float) juce::jlimit (0.0, 1.0, std::isnan (y) ? 0.0 : y);
}

float convertSpectrumFullRange (float, float, float x)
{
    x = juce::jlimit (0.0f, 1.0f, x);
    // Reverses the steps of convertSpectrumNormalized: x = 0.5 gives e = 2.5, z = 316.2, r =
    // 0.0316 and 651.8 Hz. At x = 0, r is 0.001, which is why the scale starts at 39.98 Hz and not
    // at 20.
    const float e = (float) (3.0 * (double) x + 1.0);
    const float z = std::pow (10.0f, e);
    const float r = (float) juce::jlimit (0.0, 1.0, ((double) z + (double) z) / 20000.0);
    return 20.0f + 19980.0f * r;
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    // The subtracted constant is the mel value of 20 Hz and the divisor the distance from there to
    // 20 kHz, so these ends give 0 and 1; 1000 Hz gives (1000 - 31.7) / 3785.2 = 0.256. The
    // reverse function uses the same two constants, so change them together.
    return (2595.0f * std::log10 (1.0f + hz / 700.0f) - 31.748415f) / 3785.165f;
}

float convertSpectrumFullRange_Mel (float, float, float x)
{
    return 700.0f * (std::pow (10.0f, (x * 3785.165f + 31.748415f) / 2595.0f) - 1.0f);
}

// GCC 12 wrongly warns inside std::function that a lambda's address is never null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress"

// No remap functions: JUCE's linear default does the mapping, the snap does the rest.
// (Spelled out: bare {} would pick the interval/skew constructor.)
using RemapFunction = juce::NormalisableRange<float>::ValueRemapFunction;
const juce::NormalisableRange<float> buttonRange (0.0f, 1.0f, RemapFunction(), RemapFunction(),
                                                  [] (float s, float e, float v) { return buttonSnap (s, e, v); });

// JUCE takes the 0..1 to hertz function first and its inverse second; swapped, they would still
// compile.
const juce::NormalisableRange<float> AudioSpectrumRange (20.0f, 20000.0f,
                                                         [] (float s, float e, float x) { return convertSpectrumFullRange (s, e, x); },
                                                         [] (float s, float e, float f) { return convertSpectrumNormalized (s, e, f); });

const juce::NormalisableRange<float> AudioSpectrumMel (20.0f, 20000.0f,
                                                       [] (float s, float e, float x) { return convertSpectrumFullRange_Mel (s, e, x); },
                                                       [] (float s, float e, float f) { return convertSpectrumNormalized_Mel (s, e, f); });

#pragma GCC diagnostic pop

//==============================================================================
const juce::StringArray audio_exts { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray image_exts { ".jpg", ".jpeg", ".png" };

const juce::String PLUGIN_FORMAT_INTERNAL ("Zentrafold");

// A ValueTree is a handle on shared data: assigning another tree here redirects the handle and
// leaves the old tree's contents alone.
juce::ValueTree userData ("userData");
