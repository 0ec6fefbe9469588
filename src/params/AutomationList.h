#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MidiParam;
class ParameterAutomator;

//==============================================================================
/**
    The list of a processor's automated parameters, one row per parameter, showing its name.

    The "+" button opens a menu of all the processor's parameters (grouped as the processor's
    parameter array groups them); choosing one switches its automation on and adds its row.
    Selecting a row makes that parameter's automator the selected one and sends a change message
    that carries nothing: listeners (the automation panel) read getSelectedAutomator(). The
    delete key stops the selected row's automation and removes the row.

    A row names its parameter: the first parameter of the processor whose name equals the row's
    text designates it. The list follows its processor's change messages, bringing every row in
    line with the automators' switches.

    Message thread only.
*/
class AutomationList : public juce::ListBoxModel,
                       public juce::ListBox,
                       public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    AutomationList();

    /** Leaves the bound processor's change listeners. */
    ~AutomationList() override;

    //==============================================================================
    /** Binds the list to p (null unbinds): leaves the previous processor's listeners, listens to
        p's change messages and brings the rows in line with p's automators. Rows and selection
        are kept. Message thread (the panel takes the message-manager lock for other threads). */
    void setProcessor (InternalPlugin* p);

    InternalPlugin* getProcessor() const noexcept;

    /** Switches the automation of parameter index on or off and keeps rows, selection and the
        "+" button in step. Without a (living) processor, or for index -1, the rows and the
        selection are cleared instead. The third argument is not used. */
    void setAutomating (int index, bool on, bool unused = false);

    /** Brings every row in line with the processor's automators (its change messages). */
    void resynchronise();

    /** The automator of the selected row; null when none is selected or it is gone. */
    ParameterAutomator* getSelectedAutomator() const noexcept;

    /** The stored selected row; -1 for none. */
    int getSelectedRowIndex() const noexcept            { return selectedRow; }

    /** Drops the selected automator when it belongs to a parameter of p, a processor that is
        about to go (its parameters still exist). Returns whether it was dropped. */
    bool forgetProcessor (const InternalPlugin* p);

    /** The rows' names, in order. */
    const juce::StringArray& getAutomatedNames() const noexcept { return automatedNames; }

    juce::Button& getAddButton() noexcept               { return addButton; }

    //==============================================================================
    /** The index of the parameter a row of this name designates (the first of that name), or -1. */
    int findParameterFor (const juce::String& name) const;

    /** The add menu as it opens now: one item per parameter (id = index + 1), a section header
        before each run of a new group, grouped items tinted per group. Empty without a processor. */
    juce::PopupMenu buildAddMenu() const;

    /** Receives the add menu's result: a parameter's id switches its automation on and selects
        the last row; 0 (dismissed) or a deleted list does nothing. */
    static void myMenuCallback (int result, AutomationList* list);

    //==============================================================================
    // The arithmetic of the drawing, pure.

    /** Where the 15 x 15 "+" button sits: under the last row at the right edge, or just above
        the centre while there are no rows. */
    static juce::Rectangle<int> getAddButtonArea (int width, int height, int numRows, int rowHeight) noexcept;

    /** How one row is drawn. */
    struct RowLook
    {
        bool fillsBackground = false;
        juce::Colour background;
        juce::Colour text;
    };

    /** The look of a row from the style's text, accent and seed colours (a seed of brightness 0.5
        or more is a light scheme, whose row text is drawn at brightness 0.66). */
    static RowLook getRowLook (bool selected, juce::Colour text, juce::Colour accent, juce::Colour seed) noexcept;

    /** The colour of the empty list's hint from the style's text, raised and seed colours. */
    static juce::Colour getHintColour (juce::Colour text, juce::Colour raised, juce::Colour seed) noexcept;

    /** The tint of the items of the h-th group of the add menu. */
    static juce::Colour getGroupTint (juce::Colour text, int h) noexcept;

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    MidiParam* getParameter (int index) const;
    void selectDesignated (const juce::String& name);
    void updateRows();

    juce::StringArray automatedNames;                       // the rows, in order of first appearance
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::WeakReference<ParameterAutomator> selectedAutomator;
    int selectedRow = -1;
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationList)
};
