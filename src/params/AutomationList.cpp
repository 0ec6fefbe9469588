/*
 * Keeps a list of parameter names beside a weak pointer to one selected automator, and turns
 * clicks, keys, menu picks and processor messages into changes of the two. Rows hold names, not
 * indices or pointers, so an action on a row looks its parameter up again through
 * findParameterFor. setAutomating is the central step: it flips the automator's switch, edits the
 * names and has updateRows bring the ListBox back in step; resynchronise runs it over the whole
 * processor. The names must be edited before updateContent, because the ListBox takes its row
 * count from them.
 */
#include "AutomationList.h"

#include "ParameterAutomator.h"
#include "ParameterReferencer.h"
#include "core/InternalPlugin.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"
#include "ui/StylePalette.h"

namespace
{
    /** The default look-and-feel's seed; black when it has none. */
    juce::Colour getSchemeSeed()
    {
        // Asking first matters: findColour asserts when the look-and-feel has no colour under the
        // id.
        auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
        return laf.isColourSpecified (seedColourId) ? laf.findColour (seedColourId) : juce::Colours::black;
    }

    constexpr int addButtonSize = 15;
} // namespace

//==============================================================================
AutomationList::AutomationList()
    : juce::ListBox ({}, nullptr)
{
    // The list is its own model. It is set here in the body, when automatedNames already exists
    // for getNumRows to read.
    setModel (this);
    setOutlineThickness (1);
    setColour (juce::ListBox::outlineColourId, findColour (oppositeColourId));
    setRowHeight (22);
    setMultipleSelectionEnabled (false);

    if (auto* style = StyleSheet::findFor (*this))
    {
        // setImages makes its own copies, so the local icon may go at the end of this block. The
        // over and down states are left null and fall back to the normal image.
        const auto plus = StyleSheet::copyIcon (style->plusIcon, findColour (textColourId));
        addButton.setImages (plus.get(), nullptr, nullptr, plus.get());
    }

    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    addButton.setColour (raisedColourId, juce::Colours::yellow);
    // The keyboard focus has to stay with the list for the delete key to work.
    addButton.setWantsKeyboardFocus (false);
    addButton.setToggleState (true, juce::dontSendNotification);
    addButton.addListener (this);
    addAndMakeVisible (addButton);
}

AutomationList::~AutomationList()
{
    addButton.removeListener (this);

    // The weak reference is null when the processor went first, and then there is nothing to
    // unregister from.
    if (auto* p = getProcessor())
        p->removeChangeListener (this);
}

//==============================================================================
InternalPlugin* AutomationList::getProcessor() const noexcept
{
    return processor.get();
}

ParameterAutomator* AutomationList::getSelectedAutomator() const noexcept
{
    return selectedAutomator.get();
}

MidiParam* AutomationList::getParameter (int index) const
{
    auto* p = getProcessor();
    return p != nullptr ? p->getControlParameter (index) : nullptr;
}

int AutomationList::findParameterFor (const juce::String& name) const
{
    // The scan stops at the first match. If parameters 2 and 5 share a name, a row of that name
    // stands for parameter 2, whichever of them added it.
    if (auto* p = getProcessor())
        for (int i = 0; i < p->getNumParams(); ++i)
            if (auto* param = p->getControlParameter (i); param != nullptr && param->getName() == name)
                return i;

    return -1;
}

void AutomationList::setProcessor (InternalPlugin* p)
{
    if (auto* previous = getProcessor())
        previous->removeChangeListener (this);

    processor = p;

    // Null leaves names and selection as they are. With a processor, resynchronise walks that
    // processor's parameters, so a row whose name none of them bears stays too.
    if (p != nullptr)
    {
        p->addChangeListener (this);
        resynchronise();
    }
}

bool AutomationList::forgetProcessor (const InternalPlugin* p)
{
    if (p == nullptr)
        return false;

    // p is going: its weak references are already cleared, but its parameters still exist, so
    // the selection can be matched against them.
    bool dropped = false;

    if (auto* a = getSelectedAutomator())
        for (int i = 0; i < p->getNumParams(); ++i)
            if (a->owner != nullptr && a->owner == p->getControlParameter (i))
            {
                // Names and selectedRow are kept; just the automator is dropped. The true returned
                // for it is what makes AutomationControl::releaseProcessor refresh its panel.
                selectedAutomator = nullptr;
                dropped = true;
                break;
            }

    return dropped;
}

//==============================================================================
void AutomationList::setAutomating (int index, bool on, bool)
{
    auto* param = index != -1 ? getParameter (index) : nullptr;

    if (param == nullptr)
    {
        selectedAutomator = nullptr;
        automatedNames.clear();
        selectedRow = -1;
        updateContent(); // no stale rows stay on screen
        repaint();
        return;
    }

    const auto name = param->getName();

    if (on)
    {
        param->getOrCreateAutomator().setAutomating (true);
        automatedNames.addIfNotAlreadyThere (name);

        // The first automation switched on becomes the selection; later ones leave it alone. If B
        // and C of A, B, C are automating when an empty list is bound, B becomes row 0 and is
        // selected, then C is added as row 1 and B stays selected.
        if (getSelectedAutomator() == nullptr)
        {
            selectedRow = automatedNames.size() - 1;

            // Looked up by name instead of using param, so that with duplicate names the selection
            // is the same automator a click on the row would give.
            if (auto* designated = getParameter (findParameterFor (name)))
                selectedAutomator = &designated->getOrCreateAutomator();

            sendChangeMessage();
        }

        // ChangeBroadcaster delivers later and merges pending messages, so both sends for a first
        // selection reach a listener as one callback.
        sendChangeMessage();
    }
    else
    {
        // For a name without a row, indexOf gives -1 and remove ignores it. resynchronise depends
        // on this, as it comes here for each parameter that is not automating.
        automatedNames.remove (automatedNames.indexOf (name));

        // Switching off needs no automator where none was ever built.
        if (auto* a = param->getAutomator())
            a->setAutomating (false);
    }

    updateRows();
}

void AutomationList::updateRows()
{
    // The order counts: until updateContent has read the new row count, selectRow would treat a
    // just added row as out of range. resized is called by hand because the "+" button moves with
    // the number of rows, not just with the list's size.
    updateContent();
    selectRow (selectedRow, true, true);
    resized();
    repaint();
}

void AutomationList::resynchronise()
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    for (int i = 0; i < p->getNumParams(); ++i)
        if (auto* param = p->getControlParameter (i))
            setAutomating (i, param->isAutomating());
}

void AutomationList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resynchronise();
}

//==============================================================================
void AutomationList::selectDesignated (const juce::String& name)
{
    if (auto* param = getParameter (findParameterFor (name)))
    {
        // Selecting builds an automator if the parameter has none. The message goes out even when
        // the same automator is chosen again, so listeners must cope with repeats. If no parameter
        // is found, the previous selection stays and nothing is sent.
        selectedAutomator = &param->getOrCreateAutomator();
        sendChangeMessage();
    }
}

void AutomationList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click on the row that is already selected does not reach selectedRowsChanged, so the
    // automator is chosen here as well.
    selectedRow = row;
    selectDesignated (automatedNames[row]);
    grabKeyboardFocus(); // so that the delete key reaches the list
}

void AutomationList::selectedRowsChanged (int)
{
    // This is -1 once nothing is selected. The automator is then kept, and the panel goes on
    // showing it.
    selectedRow = getSelectedRow (0);

    if (selectedRow >= 0)
        selectDesignated (automatedNames[selectedRow]);
}

void AutomationList::deleteKeyPressed (int row)
{
    if (row < 0)
        return;

    selectedRow = -1;
    // The name is copied before the row is removed, since the parameter is found through it.
    const auto name = automatedNames[row];

    if (auto* param = getParameter (findParameterFor (name)))
    {
        param->getOrCreateAutomator().setAutomating (false);
        param->sendChangeMessage();
    }

    automatedNames.remove (row);

    // The panel keeps showing the stopped automator until another row is chosen.
    updateContent();
    repaint();
}

//==============================================================================
juce::PopupMenu AutomationList::buildAddMenu() const
{
    juce::PopupMenu menu;
    auto* p = getProcessor();

    if (p == nullptr)
        return menu;

    const auto text = findColour (textColourId);
    int headers = 0;
    juce::String previousGroup;

    for (int i = 0; i < p->getNumParams(); ++i)
    {
        auto* param = p->getControlParameter (i);

        if (param == nullptr)
            continue;

        const ObjectWithParamArray::ParamGroup* group = nullptr;

        // Both ends of a group's range are inclusive. The loop has no break, so where ranges
        // overlap the last matching group wins.
        for (const auto& g : p->groups)
            if (g.first <= i && i <= g.last)
                group = &g;

        if (group == nullptr)
        {
            // Ids are index + 1 because a menu result of 0 means dismissed. An ungrouped item
            // leaves previousGroup as it was, so the same group resuming after it gets no second
            // header.
            menu.addItem (i + 1, param->getName(), true, false);
            continue;
        }

        if (group->name != previousGroup)
        {
            menu.addSectionHeader (group->name);
            ++headers;
        }

        previousGroup = group->name;
        menu.addColouredItem (i + 1, param->getName(), getGroupTint (text, headers), true, false);
    }

    return menu;
}

void AutomationList::buttonClicked (juce::Button* button)
{
    if (getProcessor() == nullptr)
        return;

    // forComponent watches the list while the menu is open and passes null to the callback if the
    // list has been deleted.
    buildAddMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button),
                                  juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void AutomationList::myMenuCallback (int result, AutomationList* list)
{
    if (list == nullptr || result <= 0)
        return;

    // A result of 3 means parameter 2. setAutomating leaves an existing selection in place, so the
    // selectRow below is what moves it to the last row, where a new name is appended.
    list->setAutomating (result - 1, true);
    list->selectRow (list->getNumRows() - 1, true, true);
}

//==============================================================================
juce::Rectangle<int> AutomationList::getAddButtonArea (int width, int height, int numRows, int rowHeight) noexcept
{
    // For a list 303 wide with two rows of 22, the button is at (284, 48), 4 pixels from the right
    // edge. Empty and 312 high, it is at (144, 133) and ends 8 pixels above the centre, leaving
    // room for the hint.
    if (numRows > 0)
        return { width - 19, numRows * rowHeight + 4, addButtonSize, addButtonSize };

    return { width / 2 - 7, height / 2 - 23, addButtonSize, addButtonSize };
}

AutomationList::RowLook AutomationList::getRowLook (bool selected, juce::Colour text, juce::Colour accent,
                                                    juce::Colour seed) noexcept
{
    RowLook look;
    const auto mix = text.interpolatedWith (accent, 0.5f);

    if (selected)
    {
        look.fillsBackground = true;
        look.background = mix.withBrightness (0.2f);
        look.text = mix.withBrightness (0.8f);
    }
    else
    {
        look.text = text;
    }

    // Applies to selected rows too: their text drops from brightness 0.8 to 0.66, while the
    // background stays at 0.2.
    if (StylePalette::isLightSeed (seed))
        look.text = look.text.withBrightness (0.66f);

    return look;
}

juce::Colour AutomationList::getHintColour (juce::Colour text, juce::Colour raised, juce::Colour seed) noexcept
{
    return StylePalette::isLightSeed (seed) ? raised : text.withAlpha ((juce::uint8) 0xb2);
}

juce::Colour AutomationList::getGroupTint (juce::Colour text, int h) noexcept
{
    // A hue rotation of 1 is a full turn, so tints repeat after ten groups. buildAddMenu counts a
    // header before asking, which gives the first group a rotation of 0.1.
    return text.withSaturation (0.5f).withRotatedHue ((float) h / 10.0f);
}

//==============================================================================
int AutomationList::getNumRows()
{
    return automatedNames.size();
}

void AutomationList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (row > getNumRows())
        return;

    const auto look = getRowLook (rowIsSelected, findColour (textColourId), findColour (accentColourId), getSchemeSeed());

    if (look.fillsBackground)
        g.fillAll (look.background);

    g.setColour (look.text);
    g.drawText (automatedNames[row], 10, 0, width - 20, height, juce::Justification::left, false);
}

void AutomationList::paint (juce::Graphics& g)
{
    // Set again at each paint so that it follows a change of style. Setting an unchanged colour
    // notifies nobody, so this does not keep the list repainting.
    setColour (juce::ListBox::outlineColourId, findColour (oppositeColourId));

    if (getWidth() < 50)
        return;

    juce::ListBox::paint (g);
}

void AutomationList::paintOverChildren (juce::Graphics& g)
{
    paintShine (g, this);
    paintEdgeShadows (g, this);

    // The hint is drawn over the children because the ListBox's viewport covers what paint draws.
    if (getNumRows() == 0)
    {
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.setColour (getHintColour (findColour (textColourId), findColour (raisedColourId), getSchemeSeed()));
        g.drawText ("Add Automation", juce::Rectangle<int> (5, 4, getWidth() - 10, getHeight() - 4),
                    juce::Justification::centred, false);
    }
}

void AutomationList::resized()
{
    juce::ListBox::resized();
    addButton.setBounds (getAddButtonArea (getWidth(), getHeight(), getNumRows(), getRowHeight()));
}
