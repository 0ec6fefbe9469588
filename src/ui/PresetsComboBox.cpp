/*
 * Keeps a preset name and a ready-made menu in step with a processor, and turns a menu choice into
 * a load. A notice from the processor or the slot leads to refreshUI, which finds the processor,
 * remembers it in menuProcessor and fills the menu, through buildPresetMenu for an InternalPlugin
 * or from the program list otherwise. mouseDown only opens what was built. myPopupCallback then
 * decodes the id with the menuPacks filled in the same pass, so the ids, menuPacks and
 * menuProcessor belong together.
 */
#include "PresetsComboBox.h"

#include "PresetMenuItem.h"
#include "Style.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"
#include "fxhost/PluginContainer.h"

//==============================================================================
PresetsComboBox::PresetsComboBox (juce::AudioProcessor* p)
    : processor (p)
{
    if (processor != nullptr)
    {
        processor->addListener (this);

        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
            plugin->addChangeListener (this);
    }

    refreshUI();
}

PresetsComboBox::PresetsComboBox (PluginReferencer* s)
    : slot (s)
{
    if (slot != nullptr)
        slot->addChangeListener (this);

    refreshUI();
}

// Unhooks whichever source was registered; the processor or slot must still exist at this point.
PresetsComboBox::~PresetsComboBox()
{
    if (processor != nullptr)
    {
        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
            plugin->removeChangeListener (this);

        processor->removeListener (this);
    }

    if (slot != nullptr)
        slot->removeChangeListener (this);

    masterReference.clear();
}

// With a slot the answer can change between calls, so refreshUI and myPopupCallback hold the
// effect's lock around it.
juce::AudioProcessor* PresetsComboBox::findProcessor() const
{
    if (slot != nullptr)
        return slot->getEffect().getPlugin();

    return processor;
}

//==============================================================================
void PresetsComboBox::refreshUI()
{
    // A slot's processor cannot be swapped while its menu is built.
    std::unique_ptr<juce::ScopedLock> slotLock;

    // Held until the function returns, early return included; the header form has no slot and
    // takes no lock.
    if (slot != nullptr)
        slotLock = std::make_unique<juce::ScopedLock> (slot->getEffect().getLock());

    auto* p = findProcessor();
    menu.clear();
    menuPacks.clear();
    menuProcessor = p;

    if (p == nullptr)
    {
        text.clear();
        setEnabled (false);
        repaint();
        return;
    }

    setEnabled (true);

    if (auto* plugin = dynamic_cast<InternalPlugin*> (p))
    {
        buildPresetMenu (*plugin);
    }
    else
    {
        const int current = p->getCurrentProgram();
        text = p->getProgramName (current);

        for (int i = 0; i < p->getNumPrograms(); ++i)
        {
            auto label = p->getProgramName (i);

            if (label.isEmpty())
                label = "program";

            // Ids start at 1 because a menu result of 0 means it was dismissed; myPopupCallback
            // takes the 1 off again.
            menu.addColouredItem (i + 1, label, juce::Colours::lightblue.withRotatedHue ((float) i / 500.0f), true, i == current);
        }
    }

    repaint();
}

void PresetsComboBox::buildPresetMenu (InternalPlugin& plugin)
{
    text = plugin.getCurrentPresetName();

    if (plugin.isDirty())
        text = "*" + text + "*";

    if (InternalPlugin::debugMode)
        text << " - " << plugin.getPresetMetaData().getProperty ("product_version").toString();

    if (! plugin.isPresetTreeRefreshed())
    {
        // Marked first, so a refreshUI reached during the scans would not start them again.
        plugin.markPresetTreeRefreshed();
        plugin.refreshPresetsTree (true);
        plugin.refreshPresetsTree (false);
    }

    auto packs = plugin.getPresetPacks();
    // The empty name stands for the loose presets and comes last, so a size of 1 means there are
    // no packs.
    packs.add ({});

    // Only with a pack of its own does a menu list anything (the loose presets then as "No Pack").
    if (packs.size() < 2)
        return;

    auto& style = AudioNode::ensureStyleSheet();

    for (int j = 0; j < packs.size(); ++j)
    {
        const auto& pack = packs[j];
        const auto presets = plugin.getPresetsInPack (pack);

        if (presets.isEmpty())
            continue;

        juce::PopupMenu sub;

        for (const auto& name : presets)
        {
            const int k = plugin.presetNames.indexOf (name, true);

            if (k < 0)
                continue;

            juce::PopupMenu::Item item (name);
            // menuPacks.size() is this pack's place, since the pack is appended only after its
            // rows are made. With k = 5 in the third pack the id is 2 * 65536 + 6 = 131078. An
            // index of 65536 or more would run into the next pack's ids.
            item.itemID = (int) menuPacks.size() * packStride + k + 1;
            item.customComponent = new PresetMenuItem (plugin.getMetaForPreset (name, pack));
            sub.addItem (std::move (item));
        }

        menuPacks.add (pack);
        menu.addSubMenu (pack.isEmpty() ? juce::String ("No Pack") : pack, sub, true,
                         StyleSheet::copyIcon (style.folderIcon, style.text));
    }
}

void PresetsComboBox::myPopupCallback (int result, PresetsComboBox* selector)
{
    // A null selector means the box was deleted while its menu was open.
    if (result <= 0 || selector == nullptr)
        return;

    juce::AudioProcessor* p = nullptr;

    {
        // Acts only while the slot still holds the processor the menu was built for (a slot is
        // changed on the message thread, so it stays so until this returns).
        std::unique_ptr<juce::ScopedLock> slotLock;

        if (selector->slot != nullptr)
            slotLock = std::make_unique<juce::ScopedLock> (selector->slot->getEffect().getLock());

        p = selector->findProcessor();

        if (p == nullptr || p != selector->menuProcessor)
            return;
    }

    if (auto* plugin = dynamic_cast<InternalPlugin*> (p))
    {
        // Undoes the id from buildPresetMenu: 131078 gives index 131077 % 65536 = 5 and pack place
        // 2.
        const int index = (result - 1) % packStride;
        const auto pack = selector->menuPacks[(result - 1) / packStride];

        if (pack.isEmpty())
            plugin->setPreset (index);
        else
            plugin->loadPreset (plugin->presetNames[index], false, pack);
    }
    else
    {
        p->setCurrentProgram (result - 1);
    }

    selector->repaint();
}

//==============================================================================
void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // Rows follow the box's height within 12 to 24 pixels, so a box 40 high gets rows of 24.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        juce::ModalCallbackFunction::forComponent (myPopupCallback, this));
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (findColour (baseColourId));
    g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    auto colour = findColour (textColourId);
    auto shown = text;

    if (findProcessor() == nullptr || shown.isEmpty())
    {
        shown = " presets ";
        g.setFont (juce::Font (12.0f, juce::Font::italic));
    }
    else if (shown.startsWith ("*"))
    {
        // The star comes from buildPresetMenu, which puts it round the name of a changed preset.
        colour = colour.withRotatedHue (0.1f);
    }

    g.setColour (colour);
    g.drawText (shown, juce::Rectangle<float> (4.0f, 3.0f, w - 8.0f, h - 6.0f), juce::Justification::centredLeft, true);

    // the up and down arrows in the square at the right end
    const float x0 = w - h;
    juce::Path arrows;
    arrows.addTriangle (x0 + 0.5f * h, 0.25f * h, x0 + 0.7f * h, 0.45f * h, x0 + 0.3f * h, 0.45f * h);
    arrows.addTriangle (x0 + 0.5f * h, 0.75f * h, x0 + 0.7f * h, 0.55f * h, x0 + 0.3f * h, 0.55f * h);
    g.fillPath (arrows);
}

void PresetsComboBox::resized()
{
    // setSize calls resized again, but the height then meets the limit: 100 x 80 becomes 100 x 50
    // and stays.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    refresher.triggerAsyncUpdate();
}
