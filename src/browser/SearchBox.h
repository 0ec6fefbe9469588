#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The one-line search field of the search panel. Empty it shows a magnifier and the word
    "Search"; with a query it shows the query and a clear mark "X" at its right end. A click
    opens the editor; a click on the "X" square clears the query (the placeholder comes back,
    which the panel reads as an empty query).

    Message thread only.
*/
class SearchBox : public juce::Label
{
public:
    SearchBox (const juce::String& boxName, const juce::String& placeholderText);
    ~SearchBox() override;

    /** True when text is drawn as the empty box: the placeholder itself, or spaces only. A
        query that merely contains the word is drawn as typed. Pure. */
    static bool looksEmpty (const juce::String& text, const juce::String& placeholder);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;

    juce::String placeholder;
};
