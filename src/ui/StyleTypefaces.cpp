/*
 * Builds both faces from font data compiled into the program, so no installed font is needed.
 */
#include "StyleTypefaces.h"

#include "GrooveKilnFonts.h"

StyleSheet::Typefaces::Typefaces()
    : regular (juce::Typeface::createSystemTypefaceFor (GrooveKilnFonts::Poppins_600SemiBold_ttf,
                                                         (size_t) GrooveKilnFonts::Poppins_600SemiBold_ttfSize)),
      italic (juce::Typeface::createSystemTypefaceFor (GrooveKilnFonts::Poppins_600SemiBold_Italic_ttf,
                                                        (size_t) GrooveKilnFonts::Poppins_600SemiBold_Italic_ttfSize))
{
}

StyleSheet::Typefaces::~Typefaces()
{
    // Typeface::Ptr is reference-counted: this gives up only the references held here.
    italic = nullptr;
    regular = nullptr;
}
