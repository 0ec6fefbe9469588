#pragma once

#include "API_Adaptor.h"

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The update panel: one row per product of the service's versions answer, with the installed
    version (from the user tree's product nodes), the available one, a link to the product's
    page and a button that downloads the product's installer into the "Updates" folder and then
    opens it with the system.

    An installer is taken only from the web service itself, under a plain file name with this
    system's installer extension (".deb" on Linux: other rows say "Not for Linux"), directly in
    "Updates". It is opened only when its SHA-256 matches the versions answer's "sha256" and the
    user agrees; a package that does not match is removed. The running plug-in is never moved
    or deleted.

    The answer is asked for again while missing, 1 s after the last try and doubling to once a
    minute. The rows' widgets and the file checks are brought up to date once per answer of the
    client (a finished download is one), and by the timer only when a download the rows saw
    running has ended: a list of thousands of rows is not walked at every tick. Painting only
    paints.

    Message thread only.
*/
class AutoUpdaterUI : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    AutoUpdaterUI();
    ~AutoUpdaterUI() override;

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The version the user tree records for product (its node asIdentifier (product)), 0 when
        missing. */
    float getInstalledVersion (const juce::String& product);

    /** The installer file in updateDir for an address: its last path element, unescaped; an
        empty File for an empty, "." or ".." name, one that is not a legal plain file name, or one
        without an installer extension. */
    static juce::File getUpdateFileForURL (juce::URL url);

    /** Backslashes to slashes, then "//" to "/", then "C:/" to "/", each one pass. */
    static juce::String cleanFilePath (juce::String path);

    /** Whether an installer address may be downloaded: on the web service, over https (or on
        the loopback host, as the client allows). */
    static bool isAcceptableInstallerAddress (const juce::URL& url);

    /** Whether this system can run an installer of that file's kind. */
    static bool isInstallerForThisSystem (const juce::File& file);

    //==============================================================================
    enum class ButtonState { unchanged, download, install, getUpdate, installUpdate, upToDate, notForThisSystem };

    /** The row's button from what is installed and available and whether its package lies in
        "Updates". Pure. */
    static ButtonState getButtonState (bool installed, float installedVersion, float availableVersion,
                                       bool filePresent, bool runnableHere) noexcept;

    //==============================================================================
    /** Opens a downloaded installer with the system; true when it started. Tests record it. */
    using DocumentOpener = std::function<bool (const juce::File&)>;
    static void setDocumentOpener (DocumentOpener opener);

    /** Asks the user whether to run the installer of product; answers on the message thread. */
    using Confirmation = std::function<void (const juce::String& product, std::function<void (bool)> answer)>;
    static void setConfirmation (Confirmation confirmation);

    /** The maker's web site, under which "products/..." pages lie; only http(s) is kept. */
    static void setWebSiteBaseURL (const juce::String& address);
    static juce::String getWebSiteBaseURL();

    //==============================================================================
    juce::ValueTree versionsTree;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;

    API_Adaptor& getClient() noexcept               { return client; }

    /** The delay before the next versions request while none has been answered. */
    int getRetryDelayMs() const noexcept            { return retryDelayMs; }

    static constexpr int firstRetryMs = 1000, longestRetryMs = 60000;

    /** How many times a row's state has been worked out since construction. */
    int getNumRowChecks() const noexcept            { return numRowChecks; }

private:
    /** Creates missing rows, sets the buttons' states and grows the panel to fit. */
    void updateRows();
    void applyState (juce::TextButton& b, ButtonState state, const juce::File& file);

    /** The check, the confirmation and the opening of a downloaded installer of row i. */
    void openInstaller (int row, const juce::File& file);

    bool hasVersions() const                        { return versionsTree.isValid() && versionsTree.getNumChildren() > 0; }
    double columnWidth() const                      { return (getWidth() - 40) * 0.25; }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::ValueTree userTree;
    API_Adaptor client;

    int retryDelayMs = firstRetryMs;
    juce::uint32 lastRequestTime = 0;
    bool rowsSawDownload = false;
    int numRowChecks = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoUpdaterUI)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};
