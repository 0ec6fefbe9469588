/*
 * Keeps one effect slot's row in step with the instance the slot holds. The constructor builds the
 * controls; after that, change messages, unloading and the delete key go through refreshUI, which
 * ends in resized. Layout does more than place things: resized creates a built-in effect's editor
 * when there is none, and that in turn resizes the row. The automation panel's width serves as its
 * open or closed state, so code that opens or closes it sets the width before laying out. Rows
 * with an editor enter a shared static list and must leave it before they are destroyed.
 */
#include "EffectRowUI.h"
#include "browser/PresetBrowserLayout.h"

#include "EffectHost.h"
#include "EffectsMenu.h"
#include "PluginEffects.h"
#include "PluginWindow.h"
#include "content/PresetSavePanel.h"
#include "core/InternalPlugin.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    // The icons are chosen by pointer to member, so one helper serves each button. When no style
    // sheet is found the button gets no images but is still set up for edges and focus. setImages
    // takes copies, so the local drawables may go at the end of the block.
    void setUpIconButton (juce::Component& owner, juce::DrawableButton& b, juce::DrawablePath StyleSheet::*normal,
                          juce::DrawablePath StyleSheet::*disabled, int edges)
    {
        if (auto* style = StyleSheet::findFor (owner))
        {
            auto on = StyleSheet::copyIcon (style->*normal, juce::Colours::white);
            auto off = StyleSheet::copyIcon (style->*disabled, juce::Colours::lightblue);
            b.setImages (on.get(), nullptr, nullptr, off.get());
        }

        b.setConnectedEdges (edges);
        b.setWantsKeyboardFocus (false);
    }
} // namespace

//==============================================================================
juce::Array<EffectRowUI*>& EffectRowUI::activeEffectRows()
{
    // Built on first use and holding bare pointers without ownership: a row that stayed listed
    // after its destruction would leave a dangling entry for resetRowsShowing.
    static juce::Array<EffectRowUI*> rows;
    return rows;
}

// The slot must not be null, since the initialiser list already reads its effect and mix
// parameter.
EffectRowUI::EffectRowUI (PluginReferencer* s)
    : PluginRow (s, "Effect"),
      meter (&s->getEffect(), "name", true),
      mixSlider (&s->getEffect().getMixParam())
{
    setOpaque (false);
    setVisible (true);
    // The true argument also delivers mouse events from nested children, so a click on a control
    // reaches the row's mouseDown.
    addMouseListener (this, true);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setName ("Effect");
    setComponentID ("Effect" + juce::String (slotIndex()));

    loadButton.setButtonText ("load");
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    setUpIconButton (*this, loadButton, &StyleSheet::folderIcon, &StyleSheet::crossIcon, 15);
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    loadButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (loadButton);
    loadButton.addListener (this);

    viewButton.setButtonText ("viewUI");
    viewButton.setTooltip ("View Plugin\nView the UI");
    setUpIconButton (*this, viewButton, &StyleSheet::windowIcon, &StyleSheet::windowIcon, 15);
    viewButton.setAlwaysOnTop (true);
    addAndMakeVisible (viewButton);
    viewButton.addListener (this);

    automationButton.setTooltip ("Automation Control");
    setUpIconButton (*this, automationButton, &StyleSheet::sineIcon, &StyleSheet::sineIcon,
                     juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The button flips its own state before buttonClicked runs, so the handler reads the state
    // wanted, not the previous one.
    automationButton.setClickingTogglesState (true);
    addAndMakeVisible (automationButton);
    automationButton.addListener (this);

    meter.showSlider = false;
    meter.resized();
    addAndMakeVisible (meter);

    saveButton.setTooltip ("save preset");
    setUpIconButton (*this, saveButton, &StyleSheet::newFolderIcon, &StyleSheet::newFolderIcon,
                     juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    browseButton.setTooltip ("browse presets");
    setUpIconButton (*this, browseButton, &StyleSheet::searchIcon, &StyleSheet::searchIcon,
                     juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    addAndMakeVisible (browseButton);
    browseButton.addListener (this);

    mixSlider.setName ("%");
    addAndMakeVisible (mixSlider);
    mixSlider.showLabels();

    automation.setName ("automation");
    addAndMakeVisible (automation);
    // Zero width means closed; resized reads this width to place the panel and to size the editor.
    automation.setBounds (automation.getX(), automation.getY(), 0, 0);

    if (auto* native = shownNative())
        automation.linkToAP (native);

    // The button is configured through the local pointer before ownership moves to
    // cornerComponent. Its background is fully transparent when off and about 75% opaque when on
    // (0xBF is 191 of 255).
    auto enable = std::make_unique<ZS_Button> (&s->getEffect().getEnabledParam());
    enable->setMidiParam (&s->getEffect().getEnabledParam());
    enable->setColour (juce::TextButton::buttonColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 0));
    enable->setColour (juce::TextButton::buttonOnColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 0xBF));
    enable->setAlwaysOnTop (true);
    enable->setName ("enable");
    addAndMakeVisible (*enable);
    cornerComponent = std::move (enable);

    resized();
    refreshUI();
}

// The row leaves the list first, whether or not an editor exists, so a reset can no longer find
// it. The automation link, editor and presets box are then dropped while the other members are
// still alive.
EffectRowUI::~EffectRowUI()
{
    removeMouseListener (this);
    activeEffectRows().removeAllInstancesOf (this);
    automation.linkToAP (nullptr);
    removeEditor();
    presetsBox.reset();
}

//==============================================================================
juce::AudioPluginInstance* EffectRowUI::shownInstance() const
{
    // Gives null for an empty slot, for one being emptied, and for the instance marked as
    // departing even though the strip still holds it. Layout and clicks rely on this, so they
    // treat all three as an empty row.
    auto* instance = slot->getEffect().getPlugin();

    if (instance == nullptr || slot->isRemoving() || instance == departing)
        return nullptr;

    return instance;
}

InternalPlugin* EffectRowUI::shownNative() const
{
    return shownInstance() != nullptr ? slot->getEffect().getNativeEffect() : nullptr;
}

// Finds the position by comparing effect addresses along the owning chain. Without an owner or a
// match it gives -1, which then appears in the component ID as "Effect-1".
int EffectRowUI::slotIndex() const
{
    if (auto* chain = slot->getEffect().getOwner())
        for (int i = 0; i < chain->getNumSlots(); ++i)
            if (auto* other = chain->getExistingSlot (i); other != nullptr && &other->getEffect() == &slot->getEffect())
                return i;

    return -1;
}

void EffectRowUI::resetRowsShowing (const juce::AudioProcessor* instance)
{
    // refreshUI takes a row off this list through removeEditor, hence the backward walk: with
    // three rows, removing index 2 leaves 0 and 1 where they were. The bounds test covers a
    // refresh that shortens the list by more than one.
    auto& rows = activeEffectRows();

    for (int i = rows.size(); --i >= 0;)
    {
        if (i >= rows.size())
            continue;

        auto* row = rows.getUnchecked (i);

        if (row->slot->getEffect().getPlugin() == instance)
        {
            // Must be set before refreshUI. The strip still holds the instance at this point, so
            // without the mark resized would embed a new editor on it.
            row->departing = instance;
            row->loadButton.setToggleState (false, juce::dontSendNotification);
            row->refreshUI();
        }
    }
}

// Detaches the editor before deleting it and ends the row's listing. Without an editor it does
// nothing, so it may be called repeatedly.
void EffectRowUI::removeEditor()
{
    if (editor == nullptr)
        return;

    removeChildComponent (editor.get());
    editor.reset();
    activeEffectRows().removeAllInstancesOf (this);
}

void EffectRowUI::followPresets (InternalPlugin* native)
{
    // The box shows the loaded effect's presets; it is rebuilt for each new effect.
    if (native == presetsOf)
        return;

    presetsBox.reset();
    presetsOf = native;

    if (native != nullptr)
    {
        presetsBox = std::make_unique<PresetsComboBox> (slot.get());
        addAndMakeVisible (*presetsBox);
    }
}

// Handles the empty row first, dropping whatever refers to an effect. An external plug-in takes
// the second branch with a null native: it gets no presets box, though the save and browse buttons
// are shown. The closing resized call embeds an editor if one is due.
void EffectRowUI::refreshUI()
{
    meter.setNode (&slot->getEffect(), true);
    meter.showSlider = false;
    meter.resized();

    auto* native = shownNative();

    if (shownInstance() == nullptr)
    {
        removeEditor();
        automation.linkToAP (nullptr);
        automation.setBounds (automation.getX(), automation.getY(), 0, 0);
        automationButton.setToggleState (false, juce::dontSendNotification);
        followPresets (nullptr);
        saveButton.setVisible (false);
        browseButton.setVisible (false);
        setName ("Effect");
    }
    else
    {
        // An effect loaded after the row was built is linked too.
        if (native != nullptr && automation.getProcessor() != native)
            automation.linkToAP (native);

        followPresets (native);
        saveButton.setVisible (true);
        browseButton.setVisible (true);
    }

    loadButton.setToggleState (shownInstance() != nullptr, juce::dontSendNotification);
    resized();
}

void EffectRowUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The mark is a bare address. Left in place, it would hide a later instance that happened to
    // be allocated at the same address.
    departing = nullptr; // the strip has let it go by the time its message arrives
    refreshUI();
}

//==============================================================================
void EffectRowUI::embedEditor (InternalPlugin& native)
{
    editor.reset (native.createNativeUI());

    if (editor == nullptr)
        return;

    activeEffectRows().add (this);
    editor->setWantsKeyboardFocus (true);
    editor->setFocusContainerType (FocusContainerType::focusContainer);

    // Only colours set explicitly on the row are passed on; otherwise the editor keeps its own.
    for (int id : ColorShiftingComponent::getShiftedColourIds())
        if (isColourSpecified (id))
            editor->setColour (id, findColour (id));

    addAndMakeVisible (*editor);
    // The size is read before setSize, because that call re-enters resized, which stretches the
    // editor. The nested call finds the editor already set and so does not embed twice. A 400 by
    // 200 editor with the panel closed gives a row of 420 by 220.
    const int ew = editor->getWidth(), eh = editor->getHeight();
    getConstrainer().setSizeLimits ((int) (0.7 * ew), (int) (0.7 * eh), 2 * ew, 2 * ew);
    setSize (ew + automation.getWidth() + 20, eh + 20);
}

// Lays out generic sliders in two lines of square-pitched columns. For a 400 by 200 row with 10
// parameters, half is 100 and c is 75, so cols is min(370 / 75, 6) = 4 and 8 sliders are shown.
// Slider 5 falls in column 1 of the second line, at x 100, y 120, sized 70 by 60. Each group of
// four columns is followed by a 5 pixel gap.
void EffectRowUI::layOutExternal (juce::AudioPluginInstance& instance)
{
    const int w = getWidth(), h = getHeight();
    automation.setBounds (automation.getX(), automation.getY(), 0, 0);
    const int half = h / 2;
    const int c = half - 25;
    const int np = instance.getParameters().size();

    // A row too low for a cell has no columns (and divides by nothing).
    const int cols = c > 0 ? juce::jmin ((w - 30) / c, np / 2 + 1) : 0;

    if (np == 0 || cols <= 0)
        return;

    auto& strip = slot->getEffect();
    const int n = juce::jmin (2 * cols, np);

    for (int i = 0; i < n; ++i)
    {
        // Sliders are made on demand and reused by later layouts; each is bound to the strip's
        // parameter of its own index when made.
        if (i >= paramSliders.size())
            addAndMakeVisible (paramSliders.add (new ZS_Slider (strip.getMidiParam (i))));

        auto* s = paramSliders.getUnchecked (i);
        s->setVisible (true);
        s->setName (strip.getMidiParam (i)->getName (10));
        s->showLabels();
        s->setBounds ((i % cols) * c + ((i % cols) / 4) * 5 + 25, (i / cols) * (half - 15) + 35, half - 30, half - 40);
    }

    // Sliders beyond the new capacity are hidden, not deleted: going from 4 columns to 3 hides
    // numbers 6 and 7.
    for (int i = 2 * cols; i < paramSliders.size(); ++i)
        paramSliders.getUnchecked (i)->setVisible (false);
}

// A width of 50 or less is the collapsed form, in which the load and view buttons and the
// automation panel are hidden.
void EffectRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int aw = automation.getWidth();
    auto* instance = shownInstance();

    if (instance == nullptr)
    {
        for (auto* s : paramSliders)
            s->setVisible (false);

        if (w >= 51)
        {
            viewButton.setVisible (false);
            automationButton.setVisible (false);
            repaint();
        }
    }
    else
    {
        setComponentID ("Effect" + juce::String (slotIndex()));
        setName (instance->getName());

        if (w <= 50)
            automation.setVisible (false);

        if (w >= 51)
        {
            if (w > 140 && presetsBox != nullptr)
            {
                presetsBox->setBounds (w / 2 - 50, 3, 100, 17);
                saveButton.setBounds (presetsBox->getRight(), 3, 17, 17);
                browseButton.setBounds (saveButton.getRight(), 3, 17, 17);
            }

            automation.setBounds (w - aw - 17, 20, aw, h - 30);
            automation.setVisible (true);
        }

        if (auto* native = shownNative(); native != nullptr && slot->getEffect().isNativeEffect())
        {
            if (editor == nullptr)
                embedEditor (*native);

            if (editor != nullptr)
            {
                editor->setTopLeftPosition (20, 22);

                // Opening the panel widens the row by the same 250 subtracted here, so the editor
                // keeps its size. A row of 420 gives the editor 380; opened to 670 it still gives
                // 380, ending at x 400, with the panel starting at 403.
                if (getWidth() > 20)
                    editor->setBounds (20, 22, getWidth() - automation.getWidth() - 40, getHeight() - 30);
            }

            for (auto* s : paramSliders)
                s->setVisible (false);
        }
        else if (w >= 51)
        {
            layOutExternal (*instance);
        }
    }

    // Read again because embedding an editor may have resized the row since w and h were taken.
    const int W = getWidth(), H = getHeight();

    if (W <= 50)
    {
        viewButton.setVisible (false);
        loadButton.setVisible (false);
    }
    else if (instance == nullptr)
    {
        loadButton.setVisible (true);
        loadButton.setBounds (W / 2 - 15, H / 2 - 17, 30, 30);
        viewButton.setVisible (false);
        automationButton.setVisible (false);
    }
    else
    {
        loadButton.setVisible (true);
        loadButton.setToggleState (true, juce::dontSendNotification);
        // The three 15 pixel icons sit edge to edge from the right, at offsets 17, 32 and 47.
        loadButton.setBounds (W - 17, 2, 15, 15);
        viewButton.setVisible (true);
        viewButton.setBounds (W - 32, 2, 15, 15);
        automationButton.setVisible (slot->getEffect().isNativeEffect());
        automationButton.setBounds (W - 47, 2, 15, 15);
    }

    PluginRow::resized();
    mixSlider.setBounds (2, H - 40, 16, 36);
    meter.setBounds (W - 15, H - 50, 10, 40);
}

//==============================================================================
void EffectRowUI::buttonClicked (juce::Button* b)
{
    auto* instance = shownInstance();

    if (b == &loadButton)
    {
        if (instance == nullptr)
        {
            EffectsMenu::showFor (loadButton, *slot);
        }
        else
        {
            // From here on the instance may be gone, so the local pointer is not used again.
            slot->removePlugin();
            loadButton.setToggleState (false, juce::dontSendNotification);
            refreshUI();
        }
    }
    else if (b == &viewButton && instance != nullptr)
    {
        PluginWindow::getWindowFor (instance);
    }
    else if (b == &automationButton)
    {
        const bool open = automationButton.getToggleState();
        // The panel's width changes before the row's, because setBounds triggers resized, which
        // reads it.
        automation.setBounds (automation.getX(), automation.getY(), open ? automationWidth : 0, automation.getHeight());
        setBounds (getX(), getY(), getWidth() + (open ? automationWidth : -automationWidth), getHeight());
        resized();
    }
    else if (b == &saveButton && shownNative() != nullptr)
    {
        PresetSavePanel::show (shownNative());
    }
    else if (b == &browseButton && instance != nullptr)
    {
        if (auto* native = shownNative())
            PresetBrowserLayout::open (native);
        else
            DisplayWindow::deliver ("Presets can be browsed for built-in effects only");
    }
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    // The row itself must hold the focus, so a delete typed in a child control, such as a text
    // field, does not unload the effect. On an empty slot the key is still consumed.
    if (originator != this || ! hasKeyboardFocus (false) || ! isDeleteKey (key))
        return false;

    if (shownInstance() != nullptr)
        slot->removePlugin();

    loadButton.setToggleState (false, juce::dontSendNotification);
    refreshUI();
    return true;
}

void EffectRowUI::mouseDown (const juce::MouseEvent& e)
{
    PluginRow::mouseDown (e);
}

juce::String EffectRowUI::getTooltip()
{
    // The cast yields null both without an editor and for an editor that offers no tooltips, so
    // either case falls back to the general text.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (editor.get()))
        return client->getTooltip();

    return "Effect Control\nAdd an effect here";
}
