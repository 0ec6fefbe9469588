#pragma once

#include "ColorShiftingComponent.h"
#include "MetronomeWidget.h"
#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CPU_Monitor;
class InternalPlugin;
class NotificationScreen;
class PresetQuickLaunch;
class PresetsComboBox;
class StyleSheet;
class ZS_Button;

//==============================================================================
/**
    The shell inside every editor window: a header bar of fixed controls above the processor's
    own panel, which it owns. The header holds the processor's "Enabled" and "Live" switches, the
    preset selector with previous and next, save, browse and the favourites star (which shows
    the quick-launch row under the header), a hidden metronome, the CPU meter, the main-menu
    button and, once the process is in debug mode, a "DEBUG" button.

    The shell is always the panel's size plus fixed margins; the editor window scales it to its
    own width. While the processor is disabled, everything below the header is dimmed by a
    translucent layer of the base colour; the window repaints when "Enabled" or "Live" change.

    Panels that header buttons and the main menu open live in a SettingsWindow inside a Screen
    overlay, which delete themselves; the shell keeps no reference to them.

    Message thread only. It listens to its processor, whose notices it ignores.
*/
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener
{
public:
    /** Takes ownership of panel (null gives an empty one). processor must be an InternalPlugin
        that outlives the shell. */
    AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    //==============================================================================
    /** What the header's layout depends on. */
    struct HeaderState
    {
        int shellWidth = 0;
        bool showHeader = true;
        bool metronomeVisible = false;
        bool showSwitches = true;       ///< not an instrument and not stand-alone
        bool presetBoxVisible = true;
        bool debug = false;             ///< the process is in debug mode
        bool favouritesOn = false;      ///< the star is toggled on
        juce::Point<int> panelSize;
    };

    /** Where everything goes; an empty rectangle is left as it is. */
    struct HeaderGeometry
    {
        juce::Rectangle<int> menu, cpu, metronome, enabled, live;
        juce::Rectangle<int> prev, presetBox, next, save, browse, favourite;
        juce::Rectangle<int> debug, quickLaunch, panel;
        bool presetControlsShown = true;    ///< false: they are hidden (no header)
        juce::Point<int> shellSize;
    };

    /** The header layout: menu at the right end, the CPU meter (and the metronome when it shows)
        to its left, the switches and the preset controls from the left, the quick-launch row
        under the header while the star is on, and the panel below with 4-pixel margins; the
        shell is the panel plus the margins, at least minimumShellWidth wide. Pure. */
    static HeaderGeometry layoutFor (const HeaderState& state);

    /** The dimming over everything below the header: its alpha for the processor's "Enabled"
        and "Live" values, 0 while enabled. Pure. */
    static juce::uint8 dimmingAlphaFor (float enabled, float live) noexcept;

    /** The header's height above the dimmed area. */
    static constexpr int headerHeight = 24;

    /** The narrowest shell whose header holds every control side by side: the switches and
        preset controls (238 pixels from the left) and, 4 pixels on, the CPU meter and the menu
        button. A narrower panel sits at the left of a shell this wide. */
    static constexpr int minimumShellWidth = 318;

    //==============================================================================
    /** The main menu's item ids. */
    enum MenuItemIds
    {
        accountItem = 1,
        audioMidiItem = 2,
        colorsItem = 3,
        automationItem = 4,
        updatesItem = 5,
        showDebugItem = 6,
        refreshCurrentPresetItem = 7,
        refreshAllPresetsItem = 8,
        downloadAllPackPresetsItem = 9,
        exportCurrentItem = 10,
        exportAllPacksItem = 11
    };

    /** The main menu: account, "Audio & Midi" (only where the wrapper is stand-alone or
        undefined), colours, automation and updates, and the "Admin" submenu for administrators. */
    static juce::PopupMenu buildMainMenu (juce::AudioProcessor::WrapperType wrapper, bool isAdministrator,
                                          StyleSheet& style);

    /** A content tool's job as the menu starts it: the job number (the item id - 7), the report
        file that each job starts empty and the folder the tools write into. */
    struct ContentToolJob
    {
        int job = -1;
        juce::File reportFile;
        juce::File outputFolder;
    };

    /** The job for a menu result (-1 for anything but the five tools). */
    static ContentToolJob contentToolJobFor (int menuResult);

    /** Shown by Save in a shell whose processor is none of ours (it has no presets to save). */
    static constexpr const char* savePresetNotice = "Saving presets is not available yet";

    //==============================================================================
    InternalPlugin* getProcessor() const noexcept          { return processor; }
    juce::Component* getPanel() const noexcept             { return panel.get(); }
    NotificationScreen& getNotificationScreen() noexcept   { return *notificationScreen; }
    MetronomeWidget& getMetronome() noexcept               { return metronome; }
    CPU_Monitor& getCPUMonitor() noexcept                  { return *cpuMonitor; }
    ZS_Button& getEnabledButton() noexcept                 { return *enabledButton; }
    ZS_Button& getLiveButton() noexcept                    { return *liveButton; }
    PresetQuickLaunch& getQuickLaunch() noexcept           { return *quickLaunch; }
    PresetsComboBox& getPresetBox() noexcept               { return *presetBox; }
    juce::DrawableButton& getFavouriteButton() noexcept    { return favouriteButton; }
    juce::DrawableButton& getMenuButton() noexcept         { return menuButton; }
    juce::DrawableButton& getSaveButton() noexcept         { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept       { return browseButton; }
    juce::TextButton& getNextButton() noexcept             { return nextButton; }
    juce::TextButton& getPrevButton() noexcept             { return prevButton; }
    juce::TextButton& getDebugButton() noexcept            { return debugButton; }

    /** False: the header shows only the menu button. */
    bool showHeader = true;

private:
    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<NotificationScreen> notificationScreen;
    MetronomeWidget metronome;
    std::unique_ptr<CPU_Monitor> cpuMonitor;
    std::unique_ptr<ZS_Button> enabledButton;
    std::unique_ptr<ZS_Button> liveButton;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favouriteButton { "favorite", juce::DrawableButton::ImageFitted };
    InternalPlugin* processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<PresetsComboBox> presetBox;
    juce::TextButton nextButton { ">" };
    juce::TextButton prevButton { "<" };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton { "DEBUG" };
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    void showMainMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};

/** Acts on the main menu's chosen item for the shell (0, a dismissed menu, does nothing). */
void myMenuCallback (int result, AP_Layout* layout);
