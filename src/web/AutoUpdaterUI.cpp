/*
 * Shows a table of products with their installed and available versions, and fetches and starts
 * installers. The client's answer fills versionsTree, updateRows turns each entry into a link and
 * a button, and buttonClicked either downloads the package or passes it to openInstaller, which
 * compares its checksum and asks before opening it. A timer repeats the request until versions
 * have come and notices when downloads end. The opener, the confirmation and the web site's
 * address are shared by all panels in the process and guarded by one lock.
 */
#include "AutoUpdaterUI.h"

#include "BackgroundCall.h"

#include "core/Sha256.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    // The replaceable parts, shared by all panels. Functions are copied out under the lock and
    // called after its release.
    struct Seams
    {
        juce::CriticalSection lock;
        AutoUpdaterUI::DocumentOpener opener;
        AutoUpdaterUI::Confirmation confirmation;
        juce::String webSite { "https://zentrafold.example/" };
    };

    Seams& seams()
    {
        static Seams s;
        return s;
    }

    const char* const installerExtensions[] = { ".pkg", ".exe", ".deb" };

    // The length test asks for something before the extension: "a.deb" passes, ".deb" alone
    // doesn't.
    bool hasInstallerExtension (const juce::String& name)
    {
        for (const auto* ext : installerExtensions)
            if (name.endsWithIgnoreCase (ext) && name.length() > (int) std::strlen (ext))
                return true;

        return false;
    }

    bool openWithSystem (const juce::File& file)
    {
        return juce::Process::openDocument (file.getFullPathName(), {});
    }

    void askWithDialog (const juce::String& product, std::function<void (bool)> answer)
    {
        // Shown without blocking, so answer is called after this function has returned. "Cancel"
        // gives 0.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Install " + product,
                                            "Run the installer of " + product + " now?", "Install", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    }

    constexpr double maxPackageAgeDays = 3.0;
} // namespace

//==============================================================================
AutoUpdaterUI::AutoUpdaterUI()
    : userTree (shared->userTree)
{
    // Packages left from earlier runs go after three days.
    for (const auto& f : updateDir().findChildFiles (juce::File::findFiles, true, "*.pkg;*.exe;*.deb"))
        if ((juce::Time::getCurrentTime() - f.getLastModificationTime()).inMilliseconds() * 0.001 / 86400.0 > maxPackageAgeDays)
            f.deleteFile();

    // Listening starts before the request is made, so its answer can't be missed.
    client.addChangeListener (this);
    client.getAllCurrentVersions();
    // The starting point from which timerCallback measures the wait before a retry.
    lastRequestTime = juce::Time::getMillisecondCounter();

    setBounds (getX(), getY(), 500, 550);
    // About 15 ticks a second, enough to animate the waiting dots.
    startTimer (66);
}

AutoUpdaterUI::~AutoUpdaterUI()
{
    // Both sources of callbacks are cut off before the members they use are destroyed.
    stopTimer();
    client.removeChangeListener (this);
}

//==============================================================================
void AutoUpdaterUI::setDocumentOpener (DocumentOpener opener)
{
    const juce::ScopedLock sl (seams().lock);
    seams().opener = std::move (opener);
}

void AutoUpdaterUI::setConfirmation (Confirmation confirmation)
{
    const juce::ScopedLock sl (seams().lock);
    seams().confirmation = std::move (confirmation);
}

void AutoUpdaterUI::setWebSiteBaseURL (const juce::String& address)
{
    const juce::URL url (address);

    // An address with another scheme is ignored and the earlier one stays in force.
    if (url.getScheme() != "https" && url.getScheme() != "http")
        return;

    const juce::ScopedLock sl (seams().lock);
    // The closing slash is guaranteed here because updateRows appends "products/" directly.
    seams().webSite = address.endsWithChar ('/') ? address : address + "/";
}

juce::String AutoUpdaterUI::getWebSiteBaseURL()
{
    const juce::ScopedLock sl (seams().lock);
    return seams().webSite;
}

//==============================================================================
juce::String AutoUpdaterUI::cleanFilePath (juce::String path)
{
    // Backslashes have to go first so that the later steps see only slashes: "C:\dir\\a.deb"
    // becomes "C:/dir//a.deb", then "C:/dir/a.deb", then "/dir/a.deb". Meant for paths, not whole
    // addresses, whose "://" would be shortened too.
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}

juce::File AutoUpdaterUI::getUpdateFileForURL (juce::URL url)
{
    // Escapes are decoded before the name is cut off, so an encoded slash counts as a separator:
    // "/files/a%2Fb.deb" gives "b.deb". An encoded backslash is still in the name after the cut;
    // the second cleaning makes it a slash and the test below refuses the name.
    const auto path = juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath()));
    const auto name = cleanFilePath (path.fromLastOccurrenceOf ("/", false, false));

    // A remote name never leaves "Updates" and never names a folder or something to run.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\")
        || juce::File::createLegalFileName (name) != name || ! hasInstallerExtension (name))
        return {};

    const auto file = updateDir().getChildFile (name);
    // The file must lie directly in the update folder; otherwise the empty File tells callers
    // there is nothing to download or open.
    return file.getParentDirectory() == updateDir() ? file : juce::File();
}

bool AutoUpdaterUI::isAcceptableInstallerAddress (const juce::URL& url)
{
    // Both tests must pass: the text has to look like a web address and the address has to belong
    // to the service.
    return juce::URL::isProbablyAWebsiteURL (url.toString (false)) && API_Adaptor::isServiceAddress (url);
}

bool AutoUpdaterUI::isInstallerForThisSystem (const juce::File& file)
{
   #if JUCE_LINUX
    return file.hasFileExtension (".deb");
   #elif JUCE_MAC
    return file.hasFileExtension (".pkg");
   #else
    return file.hasFileExtension (".exe");
   #endif
}

// An unknown product gives 0, the same as one without a version, so updateRows finds out
// separately whether the product is installed.
float AutoUpdaterUI::getInstalledVersion (const juce::String& product)
{
    return (float) (double) userTree.getChildWithName (asIdentifier (product)).getProperty ("version", 0.0);
}

// Decides from its arguments alone, the platform first. With 1.2 installed and 1.3 available the
// result is getUpdate, or installUpdate once the file is there. Equal versions give upToDate, and
// an installed version newer than the offered one gives unchanged. Both versions arrive as float,
// so the same number compares equal.
AutoUpdaterUI::ButtonState AutoUpdaterUI::getButtonState (bool installed, float installedVersion, float availableVersion,
                                                          bool filePresent, bool runnableHere) noexcept
{
    if (! runnableHere)
        return ButtonState::notForThisSystem;

    if (! installed)
        return filePresent ? ButtonState::install : ButtonState::download;

    if (availableVersion > installedVersion)
        return filePresent ? ButtonState::installUpdate : ButtonState::getUpdate;

    return availableVersion < installedVersion ? ButtonState::unchanged : ButtonState::upToDate;
}

//==============================================================================
void AutoUpdaterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    // An answer without entries doesn't replace a list already shown. A good one also sets the
    // retry delay back to its first value.
    if (auto tree = client.getLastTree(); tree.isValid() && tree.getNumChildren() > 0)
    {
        versionsTree = tree;
        retryDelayMs = firstRetryMs;
    }

    updateRows();
    repaint();
}

void AutoUpdaterUI::timerCallback()
{
    // A new request goes out only when no list is there, the client is idle and the delay has
    // passed. The unsigned subtraction stays right when the millisecond counter wraps around.
    if (! hasVersions() && ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0
        && juce::Time::getMillisecondCounter() - lastRequestTime >= (juce::uint32) retryDelayMs)
    {
        client.getAllCurrentVersions();
        lastRequestTime = juce::Time::getMillisecondCounter();
        // The wait doubles after each retry up to longestRetryMs, so a service that doesn't answer
        // is asked less and less often.
        retryDelayMs = juce::jmin (retryDelayMs * 2, longestRetryMs);
    }

    // The rows are checked when an answer comes (a long list takes a while), not at every tick;
    // only the end of a download the rows saw running is looked for here.
    if (rowsSawDownload && ! client.isDownloading ({}))
        updateRows();

    repaint();
}

void AutoUpdaterUI::updateRows()
{
    if (! hasVersions())
        return;

    // Remembered so that timerCallback can tell when the downloads have ended and call this method
    // once more.
    rowsSawDownload = client.isDownloading ({});
    const double c = columnWidth(), cw = c - 2.0;
    double y = 34.0;

    for (int i = 0; i < versionsTree.getNumChildren(); ++i, y += 22.0)
    {
        const auto row = versionsTree.getChild (i);
        const auto product = row.getProperty ("product").toString();

        // Links and buttons are created in pairs, in row order, and reused for later answers.
        // Their index is therefore the row's index, which buttonClicked relies on.
        if (i == actionButtons.size())
        {
            auto* link = productLinks.add (new juce::HyperlinkButton (product, juce::URL (getWebSiteBaseURL() + "products/" + asIdentifier (product))));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible (link);

            auto* b = actionButtons.add (new juce::TextButton ("Download", "Download"));
            b->setButtonText ("Download");
            b->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            b->setToggleState (true, juce::dontSendNotification);
            b->setConnectedEdges (juce::Button::ConnectedOnLeft);
            b->addListener (this);
            addAndMakeVisible (b);
        }

        ++numRowChecks;
        productLinks[i]->setBounds (20, (int) y, (int) cw, 20);
        actionButtons[i]->setBounds ((int) (3 * c + 20), (int) y, (int) cw, 20);

        const juce::URL address (row.getProperty ("download").toString());
        const auto file = getUpdateFileForURL (address);
        // A refused name, an address outside the service or a package for another system all make
        // the row unusable, and getButtonState then gives notForThisSystem whatever the versions
        // are.
        const bool usable = file != juce::File() && isAcceptableInstallerAddress (address) && isInstallerForThisSystem (file);
        const bool installed = userTree.getChildWithName (asIdentifier (product)).isValid();
        // A file still being downloaded may already exist on disk, so it counts as present only
        // once the client has finished with it.
        const bool present = usable && file.existsAsFile() && ! client.isDownloading (file);

        applyState (*actionButtons[i],
                    getButtonState (installed, getInstalledVersion (product),
                                    (float) row.getProperty ("version").toString().getDoubleValue(), present, usable),
                    file);
    }

    // The panel only grows. With 24 rows y ends at 34 + 24 * 22 = 562, which needs a height of
    // 607; ten rows end at 254 and fit the initial 550.
    if (getHeight() < (int) (y + 45.0))
        setBounds (getX(), getY(), getWidth(), (int) (y + 45.0));
}

void AutoUpdaterUI::applyState (juce::TextButton& b, ButtonState state, const juce::File& file)
{
    auto caption = [&b] (const juce::String& text)
    {
        if (b.getButtonText() != text)
            b.setButtonText (text);
    };

    switch (state)
    {
        // Caption and colours stay as they were last set.
        case ButtonState::unchanged:
            break;

        case ButtonState::download:
            caption ("Download");
            break;

        case ButtonState::install:
            caption ("Install");
            b.setColour (juce::TextButton::textColourOffId, findColour (accentColourId));
            break;

        case ButtonState::getUpdate:
            caption ("Get Update");
            b.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
            b.setColour (raisedColourId, juce::Colours::yellowgreen);
            b.setToggleState (true, juce::dontSendNotification);
            break;

        case ButtonState::installUpdate:
            caption ("Install");
            b.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
            b.setColour (juce::TextButton::textColourOffId, findColour (accentColourId));
            b.setColour (raisedColourId, juce::Colours::green);
            b.setToggleState (true, juce::dontSendNotification);
            break;

        case ButtonState::upToDate:
            caption ("Up To Date");
            b.setEnabled (false);
            b.setColour (raisedColourId, juce::Colours::lightgrey);

            // The package is no longer needed once its version is installed, but a file the client
            // is still writing must be left alone.
            if (file.existsAsFile() && ! client.isDownloading (file))
                file.deleteFile();
            break;

        case ButtonState::notForThisSystem:
            caption ("Not for Linux");
            b.setEnabled (false);
            break;
    }
}

//==============================================================================
void AutoUpdaterUI::paint (juce::Graphics& g)
{
    const int h = getHeight();
    const auto text = findColour (textColourId);
    g.fillAll (findColour (baseColourId)); // the table's headers are drawn on the panel's own ground

    if (! hasVersions())
    {
        // The cast applies before the division, so it is done in whole numbers: at 620 ms, 620 /
        // 250 + 1 gives three dots. The count runs from one to four each second.
        const auto dots = juce::String::repeatedString (".", (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1);
        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    const double c = columnWidth();
    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, (int) c, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (20 + c), 10, (int) c, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2 * c + 20), 10, (int) c, 20, juce::Justification::centred, true);

    if (! hasVersions())
        return;

    const double cw = c - 2.0;
    double y = 34.0;
    g.setFont (juce::Font (15.0f));

    // Uses the same start of 34 and step of 22 as updateRows, so the cells line up with the links
    // and buttons. Rows below the panel's edge aren't drawn.
    for (int i = 0; i < versionsTree.getNumChildren() && y < h; ++i, y += 22.0)
    {
        const auto row = versionsTree.getChild (i);
        // Each row turns the hue a little further: row 5 is shifted by 0.1 of the colour circle.
        const auto colour = findColour (darkBaseColourId).withAlpha ((juce::uint8) 0xE6).withRotatedHue ((float) i * 0.02f);

        g.setColour (colour);
        g.fillRect (juce::Rectangle<double> (20, y, cw, 20).toFloat());
        g.fillRect (juce::Rectangle<double> (20 + c, y, cw, 20).toFloat());
        g.fillRect (juce::Rectangle<double> (2 * c + 20, y, cw, 20).toFloat());

        g.setColour (text);
        g.drawText (juce::String (getInstalledVersion (row.getProperty ("product").toString()), 2),
                    juce::Rectangle<double> (20 + c, y, cw, 20).toFloat(), juce::Justification::centred, true);
        g.drawText (juce::String ((float) row.getProperty ("version").toString().getDoubleValue(), 2),
                    juce::Rectangle<double> (2 * c + 20, y, cw, 20).toFloat(), juce::Justification::centred, true);
    }
}

//==============================================================================
void AutoUpdaterUI::buttonClicked (juce::Button* b)
{
    // A button that isn't one of the row buttons gives -1 and is ignored.
    const int i = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (b));

    if (i < 0 || ! hasVersions() || i >= versionsTree.getNumChildren())
        return;

    // Address and file are worked out and tested again from the current list, which may have been
    // replaced since the button was last updated.
    const juce::URL address (versionsTree.getChild (i).getProperty ("download").toString());
    const auto file = getUpdateFileForURL (address);

    if (file == juce::File() || ! isAcceptableInstallerAddress (address) || ! isInstallerForThisSystem (file))
        return;

    if (client.isDownloading (file))
        return;

    // The first press only downloads. Setting the flag lets the timer notice the end and refresh
    // the row; a later press finds the file and opens it.
    if (! file.existsAsFile())
    {
        client.addDownload (address, file);
        rowsSawDownload = true;
        return;
    }

    openInstaller (i, file);
}

// Runs in stages: the checksum is compared at once, the question is answered later, and only then
// is the file handed to the system.
void AutoUpdaterUI::openInstaller (int row, const juce::File& file)
{
    const auto entry = versionsTree.getChild (row);
    const auto product = entry.getProperty ("product").toString();
    // Trimmed and compared without regard to case, since hex digits may come in either. An entry
    // without a checksum is refused like one that doesn't match.
    const auto expected = entry.getProperty ("sha256").toString().trim();

    // Only the package the service described is run; anything else is removed.
    if (expected.isEmpty() || ! Sha256::ofFile (file).equalsIgnoreCase (expected))
    {
        file.deleteFile();
        displayMessageWindow ("The installer of " + product + " did not match and was removed");
        return;
    }

    Confirmation confirm;

    {
        const juce::ScopedLock sl (seams().lock);
        confirm = seams().confirmation;
    }

    if (! confirm)
        confirm = askWithDialog;

    // The panel may be closed while the question is open; the callback then does nothing, even if
    // the user agreed.
    juce::WeakReference<AutoUpdaterUI> self (this);

    confirm (product, [self, file, product] (bool agreed)
    {
        if (self == nullptr || ! agreed)
            return;

        DocumentOpener opener;

        {
            const juce::ScopedLock sl (seams().lock);
            opener = seams().opener;
        }

        if (! opener)
            opener = openWithSystem;

        if (! opener (file))
        {
            // With the file gone, the next press on the button downloads a fresh copy instead of
            // trying this one again.
            file.deleteFile();
            BackgroundCall::run ([] { API_Adaptor::sendEmail ("ERROR", "Could not run installer"); });
            return;
        }

        // Only the product whose node type is this program's own gets the hint about quitting the
        // host.
        if (asIdentifier (product) == MySharedData::getProductNodeType())
            displayMessageWindow ("You may need to quit the DAW to Install");

        // The panel is hidden only after the installer was opened; after a refusal or a failure it
        // stays visible.
        self->setVisible (false);
    });
}
