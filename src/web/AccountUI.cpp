/*
 * Switches one panel between the login form and the account sections, going by the shared user id.
 * The tab strip, the login form and the profile section all report through changeListenerCallback,
 * which runs resized again; there the user id and the selected tab decide what is visible. The
 * sections are owned by the array and only lent to the viewport, so the viewport must let go of
 * them before they are deleted.
 */
#include "AccountUI.h"

#include "AutoUpdater.h"
#include "NewsList.h"
#include "UserProfileLayout.h"

#include "browser/SearchLayout.h"
#include "ui/Style.h"

namespace
{
    /** The latest presets' place in a panel that has no processor to search for. */
    struct LatestPresetsPlaceholder : public ColorShiftingComponent
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (findColour (baseColourId));
        }
    };

    const char* const sectionNames[] = { "NEWS", "MY ACCOUNT", "LATEST PRESETS" };
} // namespace

//==============================================================================
int AccountUI::SectionSelector::indexForPress (float y, int height) noexcept
{
    // With a height of 300 a row is 100, so a press at 250 gives 2. At height 301 a press at 300
    // would give 3, which the limit brings back to 2. The jmax avoids a division by zero in a
    // strip lower than three pixels.
    const int row = juce::jmax (1, height / 3);
    return juce::jlimit (0, 2, juce::roundToInt (y) / row);
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (17.0f));
    const int r = getHeight() / 3;

    for (int k = 0; k < 3; ++k)
    {
        auto colour = findColour (textColourId);

        if (k == selectedIndex)
        {
            g.setColour (findColour (raisedColourId).withAlpha ((juce::uint8) 0x80));
            g.fillRect (4, k * r, getWidth(), r);
            g.setColour (findColour (accentColourId));
            g.drawLine (4.0f, (float) (k * r), 4.0f, (float) ((k + 1) * r), 10.0f);
            colour = findColour (accentColourId);
        }

        g.setColour (colour);
        g.drawText (sectionNames[k], juce::Rectangle<int> (24, k * r, getWidth(), r), juce::Justification::centredLeft, true);
    }
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    selectedIndex = indexForPress (e.position.y, getHeight());
    repaint();

    sendChangeMessage();
}

//==============================================================================
AccountUI::AccountUI (InternalPlugin* p)
    : plugin (p)
{
    // The process's one update checker (on Linux it has nothing to remove).
    if (shared->updater == nullptr)
        shared->updater = std::make_unique<AutoUpdater>();

    addAndMakeVisible (tabs);
    addAndMakeVisible (loginForm);

    // The order must match sectionNames, since the tab index is used directly on this array, and
    // getProfileSection expects the profile at index 1.
    sections.add (new NewsList());
    auto* profile = new UserProfileLayout();
    sections.add (profile);
    profile->addChangeListener (this);
    // The latest presets are the search panel of the processor the panel was opened for.
    if (plugin != nullptr)
        sections.add (new SearchLayout (plugin));
    else
        sections.add (new LatestPresetsPlaceholder());

    addAndMakeVisible (view);
    view.setScrollBarsShown (true, false, true, false);

    tabs.addChangeListener (this);
    loginForm.addChangeListener (this);
    setRepaintsOnMouseActivity (true);

    // The size differs from the panel's fixed one on purpose or not, it only serves to trigger
    // resized, which sets 640 x 422 and lays out.
    setBounds (getX(), getY(), 400, 300);
}

AccountUI::~AccountUI()
{
    tabs.removeChangeListener (this);
    loginForm.removeChangeListener (this);

    if (auto* profile = getProfileSection())
        profile->removeChangeListener (this);

    // The viewport lets go of the section first, so it never points to one deleted below.
    view.setViewedComponent (nullptr, false);

    for (int i = sections.size(); --i >= 0;)
        sections.remove (i);
}

UserProfileLayout* AccountUI::getProfileSection() const noexcept
{
    // An index outside the array gives null, and the cast passes null on, so callers have to test
    // the result.
    return dynamic_cast<UserProfileLayout*> (sections[1]);
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void AccountUI::resized()
{
    // Any other size is corrected by a nested call, which passes this test and does the layout.
    if (getWidth() != panelWidth || getHeight() != panelHeight)
    {
        setBounds (getX(), getY(), panelWidth, panelHeight);
        return; // the new size lays out again
    }

    const int w = getWidth(), h = getHeight();
    const bool loggedOut = shared->getUserId() == -1;

    loginForm.setVisible (loggedOut);
    tabs.setVisible (! loggedOut);
    loginForm.setBounds (20, 140, 200, h - 100);
    tabs.setBounds (20, 50, 200, h - 70);

    if (! loggedOut && ! sections.isEmpty())
    {
        const int s = tabs.selectedIndex;

        if (s >= 0 && s < sections.size())
        {
            auto* section = sections[s];

            if (view.getViewedComponent() != section)
                view.setViewedComponent (section, false);

            // At 640 x 422 the section is 380 x 382 and the view 380 x 372, so ten pixels are left
            // to scroll.
            section->setBounds (0, 0, w - 260, h - 40);
            section->setVisible (true);
            view.setBounds (250, 40, w - 260, h - 50);
        }
    }

    view.setVisible (! loggedOut);
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called directly because a login or a new tab leaves the panel's size unchanged, so no resize
    // would follow by itself.
    resized();
    repaint();
    tabs.repaint();
}
