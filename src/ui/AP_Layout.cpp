/*
 * Arranges the header row, the optional quick-launch strip and the plug-in's panel in a shell
 * whose size follows its contents. resized() gathers the current state, layoutFor() turns it into
 * rectangles without touching a component, and resized() applies them and adjusts the shell's own
 * size. A panel or strip that changes size starts the same pass through childBoundsChanged().
 * Clicks arrive in buttonClicked(), but a menu choice comes back later in myMenuCallback(), so the
 * numeric item ids are the contract between building the menu and acting on it.
 */
#include "AP_Layout.h"
#include "browser/PresetBrowserLayout.h"

#include "CPU_Monitor.h"
#include "ColorShifter.h"
#include "CustomMenuItem.h"
#include "DisplayWindow.h"
#include "NotificationScreen.h"
#include "PresetQuickLaunch.h"
#include "PresetsComboBox.h"
#include "content/PresetSavePanel.h"
#include "core/Preset_Scanner.h"
#include "Screen.h"
#include "SettingsWindow.h"
#include "Style.h"
#include "ZS_Button.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"
#include "params/AutomationControl.h"
#include "web/AccountUI.h"
#include "web/AutoUpdater.h"
#include "web/AutoUpdaterUI.h"

namespace
{
    // All measures are in the shell's own units, before the window scales it. The row ends at 22,
    // four units above a panel that starts at 26.
    constexpr int rowY = 4;
    constexpr int rowHeight = 18;
    constexpr int squareButton = 18;
    constexpr int presetBoxWidth = 100;
    constexpr int cpuWidth = 50;
    constexpr int metronomeWidth = 130;
    constexpr int debugWidth = 35;
    constexpr int margin = 4;

    std::unique_ptr<juce::Drawable> makeStar()
    {
        juce::Path star;
        // Centred on 10, 10 with an outer radius of 10, the star stays inside a 20 by 20 box. The
        // transparent fill set below leaves only its outline.
        star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);

        auto image = std::make_unique<juce::DrawablePath>();
        image->setPath (star);
        image->setStrokeThickness (2.0f);
        image->setStrokeFill (juce::Colours::yellow);
        image->setFill (juce::Colours::transparentBlack);
        return image;
    }

    /** Shows content in a floating panel inside a dimmed overlay; both delete themselves. */
    void showInOverlay (const juce::String& title, juce::Component* content, juce::AudioProcessor* owner)
    {
        new Screen (new SettingsWindow (title, content, owner));
    }
} // namespace

//==============================================================================
AP_Layout::AP_Layout (juce::Component* p, juce::AudioPluginInstance* owner)
    : panel (p != nullptr ? p : new juce::Component()),
      processor (dynamic_cast<InternalPlugin*> (owner))
{
    jassert (processor != nullptr);

    notificationScreen = std::make_unique<NotificationScreen> (processor);
    notificationScreen->toFront (false);
    // It is added before the other children but has to stay above them, so it is kept on top.
    // Clicks pass through it to the controls underneath.
    notificationScreen->setAlwaysOnTop (true);
    notificationScreen->setInterceptsMouseClicks (false, false);
    notificationScreen->setSize (10, 10);
    addChildComponent (*notificationScreen);

    enabledButton = std::make_unique<ZS_Button> (&processor->enabledParam);
    liveButton = std::make_unique<ZS_Button> (&processor->liveParam);
    addAndMakeVisible (*enabledButton);
    addAndMakeVisible (*liveButton);

    cpuMonitor = std::make_unique<CPU_Monitor> (processor);
    addAndMakeVisible (*cpuMonitor);

    // Starts hidden. resized() reads its visibility and reserves header space only while it is
    // shown.
    addChildComponent (metronome);

    // A null parent makes the tooltip a desktop window, so the shell's edges do not clip it. It
    // appears after 700 milliseconds.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setOpaque (false);
    tooltipWindow->setWantsKeyboardFocus (false);

    // The button keeps its own copies of the images it is given, so this drawable may go when the
    // constructor ends. The temporary icons passed to setImages() below rely on the same rule.
    const auto star = makeStar();
    addAndMakeVisible (favouriteButton);
    favouriteButton.setClickingTogglesState (true);
    favouriteButton.setImages (star.get());
    // The toggle state has already changed when this runs. resized() reads it as the switch for
    // the quick-launch strip, so no separate flag is kept.
    favouriteButton.onClick = [this] { resized(); };

    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (*quickLaunch);
    setRepaintsOnMouseActivity (true);
    // An opaque component promises to cover its whole area, which paint() does by filling it
    // first.
    setOpaque (true);

    addAndMakeVisible (*panel);

    presetBox = std::make_unique<PresetsComboBox> (processor);
    addAndMakeVisible (*presetBox);

    auto& style = AudioNode::ensureStyleSheet();

    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    prevButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    prevButton.setTooltip ("Previous Preset");

    const auto both = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    saveButton.setImages (StyleSheet::copyIcon (style.downloadTrayIcon, style.text).get());
    saveButton.setConnectedEdges (both);
    saveButton.setTooltip ("Save preset");

    menuButton.setImages (StyleSheet::copyIcon (style.menuIcon, style.text).get());
    menuButton.setConnectedEdges (both);
    menuButton.setColour (juce::TextButton::buttonColourId, juce::Colours::gold.withAlpha (0.0f));
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha (0.0f));

    browseButton.setImages (StyleSheet::copyIcon (style.listIcon, style.text).get());
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");

    for (auto* b : std::initializer_list<juce::Button*> { &nextButton, &prevButton, &saveButton, &browseButton })
        b->setColour (raisedColourId, juce::Colours::transparentBlack);

    for (auto* b : std::initializer_list<juce::Button*> { &nextButton, &prevButton, &saveButton, &menuButton, &browseButton })
    {
        addAndMakeVisible (b);
        b->setToggleState (true, juce::dontSendNotification);
        b->addListener (this);
    }

    // Not added as a child here; resized() does that once debug mode is on.
    debugButton.addListener (this);
    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);

    processor->addListener (this);

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    // setSize() lays out only when the size really changes, and a panel without a size leaves it
    // at 0 by 0. The explicit resized() covers that case and gives the shell its minimum size.
    // Both must come after every control has been created, because the layout dereferences them.
    setSize (panel->getWidth(), panel->getHeight());
    resized();
}

AP_Layout::~AP_Layout()
{
    // The processor does not belong to the shell, so it must not keep a listener pointer to it.
    processor->removeListener (this);

    for (auto* b : std::initializer_list<juce::Button*> { &nextButton, &prevButton, &saveButton, &menuButton,
                                                          &browseButton, &debugButton })
        b->removeListener (this);
}

//==============================================================================
AP_Layout::HeaderGeometry AP_Layout::layoutFor (const HeaderState& s)
{
    HeaderGeometry g;
    const int ws = s.shellWidth;

    if (s.showHeader)
    {
        g.menu = { ws - 22, rowY, squareButton, rowHeight };

        // From here x is the left edge of the controls packed from the right, and each optional
        // one moves it. For a shell 600 wide the menu starts at 578 and the CPU display covers 524
        // to 574. A visible metronome then covers 390 to 520.
        int x = ws - 76;
        g.cpu = { x, rowY, cpuWidth, rowHeight };

        if (s.metronomeVisible)
        {
            x -= metronomeWidth + margin;
            g.metronome = { x, rowY, metronomeWidth, rowHeight };
        }

        // The left group starts at the margin, or at 44 when the two switches occupy 4 to 40.
        int left = margin;

        if (s.showSwitches)
        {
            g.enabled = { 4, rowY, squareButton, rowHeight };
            g.live = { 22, rowY, squareButton, rowHeight };
            left = 44;
        }

        if (s.presetBoxVisible)
        {
            // Each rectangle starts from the right edge of the one before, so moving the first
            // moves the whole group. With left at 44, the preset box covers 62 to 162, the save
            // button starts at 184 and the star ends at 238.
            g.prev = { left, rowY, squareButton, rowHeight };
            g.presetBox = { g.prev.getRight(), rowY, presetBoxWidth, rowHeight };
            g.next = { g.presetBox.getRight(), rowY, squareButton, rowHeight };
            g.save = { g.next.getRight() + margin, rowY, squareButton, rowHeight };
            g.browse = { g.save.getRight(), rowY, squareButton, rowHeight };
            g.favourite = { g.browse.getRight(), rowY, squareButton, rowHeight };
        }

        // Sits directly left of the last control packed from the right: in a shell 600 wide it
        // starts at 489, or at 355 when the metronome is shown.
        if (s.debug)
            g.debug = { x - debugWidth, rowY, debugWidth, rowHeight };
    }
    else
    {
        g.presetControlsShown = false;
        g.menu = { ws - 20, 2, squareButton, rowHeight };
    }

    // The strip has the same place with or without the header, and ends at 60.
    if (s.favouritesOn)
        g.quickLaunch = { margin, 25, ws - 2 * margin, 35 };

    // A panel 300 high starts at 26 under the header and gives a shell height of 334. With the
    // strip open it starts at 64 and the shell grows to 372.
    const int panelY = s.favouritesOn ? g.quickLaunch.getBottom() + margin : (s.showHeader ? 26 : margin);
    g.panel = { margin, panelY, s.panelSize.x, s.panelSize.y };
    // A narrow panel would leave the header's controls on top of each other.
    g.shellSize = { juce::jmax (minimumShellWidth, g.panel.getWidth() + 2 * margin), g.panel.getBottom() + 2 * margin };
    return g;
}

juce::uint8 AP_Layout::dimmingAlphaFor (float enabled, float live) noexcept
{
    // Live matters only while Enabled is zero. The result is then an alpha of 128 of 255, about
    // half, with Live off, and 89, about 35 %, with Live on.
    if (enabled != 0.0f)
        return 0;

    return live == 0.0f ? (juce::uint8) 0x80 : (juce::uint8) 0x59;
}

void AP_Layout::resized()
{
    juce::PluginDescription description;
    processor->fillInPluginDescription (description);

    HeaderState state;
    state.shellWidth = getWidth();
    state.showHeader = showHeader;
    state.metronomeVisible = metronome.isVisible();
    // Instruments and the standalone wrapper get no switches. Nothing hides the two buttons; they
    // are simply never given bounds and so stay empty.
    state.showSwitches = ! description.isInstrument
                         && processor->wrapperType != juce::AudioProcessor::wrapperType_Standalone;
    state.presetBoxVisible = presetBox->isVisible();
    state.debug = InternalPlugin::debugMode.load();
    state.favouritesOn = favouriteButton.getToggleState();
    state.panelSize = { panel->getWidth(), panel->getHeight() };

    const auto g = layoutFor (state);

    menuButton.setBounds (g.menu);
    // Without the header the menu button covers 2 to 20 vertically while the panel can start at 4.
    // The button has to be in front to stay visible and clickable there.
    menuButton.toFront (false);

    if (showHeader)
    {
        cpuMonitor->setBounds (g.cpu);

        if (state.metronomeVisible)
            metronome.setBounds (g.metronome);

        if (state.showSwitches)
        {
            enabledButton->setBounds (g.enabled);
            liveButton->setBounds (g.live);
        }

        if (state.presetBoxVisible)
        {
            prevButton.setBounds (g.prev);
            presetBox->setBounds (g.presetBox);
            nextButton.setBounds (g.next);
            saveButton.setVisible (true);
            saveButton.setBounds (g.save);
            browseButton.setBounds (g.browse);
            favouriteButton.setBounds (g.favourite);
        }

        if (state.debug)
        {
            addAndMakeVisible (debugButton);
            debugButton.setBounds (g.debug);
            // The panel's size may be unchanged, so its layout is run directly.
            panel->resized();
        }
    }
    else
    {
        for (auto* c : std::initializer_list<juce::Component*> { presetBox.get(), &nextButton, &prevButton,
                                                                 &browseButton, &saveButton, &favouriteButton })
            c->setVisible (false);
    }

    quickLaunch->setVisible (state.favouritesOn);

    if (state.favouritesOn)
        quickLaunch->setBounds (g.quickLaunch);

    // Only the position is set. The panel chooses its own size and the shell adapts to it.
    panel->setTopLeftPosition (g.panel.getPosition());

    // The wanted size does not depend on the current width, so the pass started by setSize()
    // computes the same size and ends. That pass is also needed to move the right-aligned controls
    // to the new edge.
    if (getWidth() != g.shellSize.x || getHeight() != g.shellSize.y)
        setSize (g.shellSize.x, g.shellSize.y);
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // Moves made by resized() itself come back here too. The nested pass sets the same bounds,
    // which JUCE does not report, so this does not loop. Other children are ignored because their
    // size has no effect on the shell's.
    if (child == panel.get() || child == quickLaunch.get())
        resized();
}

//==============================================================================
void AP_Layout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children so that the veil lies over the panel. It is only drawn and does
    // not block the mouse.
    const auto alpha = dimmingAlphaFor (AudioNode::realValueOf (*enabledButton->getMidiParam()),
                                        AudioNode::realValueOf (processor->liveParam));

    if (alpha == 0)
        return;

    g.setColour (findColour (baseColourId).withAlpha (alpha));
    // The header stays undimmed, so the switches that lift the dimming remain clear.
    g.fillRect (0, headerHeight, getWidth(), getHeight() - headerHeight);
}

//==============================================================================
void AP_Layout::buttonClicked (juce::Button* b)
{
    // Buttons are told apart by address. The favourite star is not handled here because it has its
    // own onClick.
    if (b == &menuButton)
    {
        showMainMenu();
    }
    else if (b == &saveButton)
    {
        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
            PresetSavePanel::show (plugin);
        else
            displayMessageWindow (savePresetNotice);

        resized();
    }
    else if (b == &browseButton)
    {
        PresetBrowserLayout::open (processor);
    }
    else if (b == &nextButton)
    {
        processor->nextPreset();
    }
    else if (b == &prevButton)
    {
        processor->prevPreset();
    }
}

void AP_Layout::showMainMenu()
{
    // Built anew for each click, so the administrator entries and the icon colours match the
    // current state.
    auto menu = buildMainMenu (processor->wrapperType, sharedData->isUserAdmin(), AudioNode::ensureStyleSheet());

    // The shell may be gone (its window closed) by the time the menu returns.
    juce::Component::SafePointer<AP_Layout> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [safeThis] (int result)
                        {
                            if (auto* layout = safeThis.getComponent())
                                myMenuCallback (result, layout);
                        });
}

juce::PopupMenu AP_Layout::buildMainMenu (juce::AudioProcessor::WrapperType wrapper, bool isAdministrator,
                                          StyleSheet& style)
{
    juce::PopupMenu menu;

    const auto addCustom = [&menu] (int id, juce::DrawablePath& icon, const juce::String& text, const juce::String& title)
    {
        menu.addCustomItem (id, std::make_unique<CustomMenuItem> (&icon, text, 0), nullptr, title);
    };

    addCustom (accountItem, style.userIcon, "My Account", "Account");

    // In a plug-in wrapper the host owns the audio and MIDI devices, so the entry is left out.
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone || wrapper == juce::AudioProcessor::wrapperType_Undefined)
        addCustom (audioMidiItem, style.mixerIcon, "Audio & Midi", "Audio & Midi");

    addCustom (colorsItem, style.colourIcon, "Change Colors", "Change Colors");
    addCustom (automationItem, style.sineIcon, "Automation", "Automation");
    addCustom (updatesItem, style.refreshIcon, "Get Updates", "Get Updates");

    if (isAdministrator)
    {
        juce::PopupMenu admin;
        auto colour = style.findColour (textColourId);
        const char* const names[] = { "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                      "Download All Pack Presets", "Export Current", "Export All Packs" };

        // Ids count up from showDebugItem, so the order of the names must match the order of the
        // ids: the third name, at index 2, gets showDebugItem + 2. The callback acts on the id and
        // not on the text, so a swapped name would start the wrong action.
        for (int i = 0; i < (int) std::size (names); ++i)
        {
            admin.addColouredItem (showDebugItem + i, names[i], colour, true, false);
            colour = colour.withRotatedHue (0.02f);
        }

        menu.addSubMenu ("Admin", admin, true, StyleSheet::copyIcon (style.settingsIcon, style.text));
    }

    return menu;
}

AP_Layout::ContentToolJob AP_Layout::contentToolJobFor (int menuResult)
{
    ContentToolJob job;

    // This works as a range test because the content tool ids are consecutive. Any other result,
    // including a dismissed menu, gets the default job.
    if (menuResult < refreshCurrentPresetItem || menuResult > exportAllPacksItem)
        return job;

    // The callback uses the same mapping when it starts the tool, so the job described here and
    // the one that runs agree.
    job.job = Preset_Scanner::modeFor (menuResult);
    job.reportFile = Preset_Scanner::getLogFile();
    job.outputFolder = Preset_Scanner::getPackInstallerFolder();
    return job;
}

//==============================================================================
void myMenuCallback (int result, AP_Layout* layout)
{
    // A menu closed without a choice reports 0.
    if (result < 1 || layout == nullptr)
        return;

    auto* processor = layout->getProcessor();

    switch (result)
    {
        case AP_Layout::accountItem:
            showInOverlay ("My Account", new AccountUI (processor), processor);
            break;

        case AP_Layout::colorsItem:
        {
            auto* shifter = new ColorShifter();
            shifter->setVisible (true);
            layout->addChildComponent (shifter);
            // Half of the 150 units is subtracted from the centre, so the shifter is centred at
            // the shell's top edge.
            shifter->setBounds (layout->getWidth() / 2 - 75, 0, 150, 150);
            // Comes last because a component can take the focus only once it has a parent and is
            // showing.
            shifter->grabKeyboardFocus();
            break;
        }

        case AP_Layout::automationItem:
            AutomationControl::showInWindow (processor);
            break;

        case AP_Layout::updatesItem:
        {
            // The process's one update checker, made here when the shared object has none.
            juce::SharedResourcePointer<MySharedData> shared;

            // The shared object lives while anyone holds a pointer to it, so with another holder,
            // such as an open editor, the updater outlasts this block. Later choices then find it
            // and reuse it.
            if (shared->updater == nullptr)
                shared->updater = std::make_unique<AutoUpdater>();

            showInOverlay ("Zentrafold Software Plugins", new AutoUpdaterUI(), processor);
            break;
        }

        case AP_Layout::showDebugItem:
            if (auto* view = processor->getDebugView())
                showInOverlay ("DEBUG", view, processor);

            // Runs even when there is no debug view, because the layout reads the debug flag again
            // and places the debug button by it.
            layout->resized();
            break;

        case AP_Layout::refreshCurrentPresetItem:
        case AP_Layout::refreshAllPresetsItem:
        case AP_Layout::downloadAllPackPresetsItem:
        case AP_Layout::exportCurrentItem:
        case AP_Layout::exportAllPacksItem:
            processor->startContentTool (Preset_Scanner::modeFor (result));
            break;

        default:
            break;
    }
}
