/*
 * Builds the deck's transport panel, wires its children to the deck and lays them out. The
 * constructor creates all the buttons before it sets the size, because setting the size runs
 * resized, which dereferences each transport button. From then on a change message from the deck
 * runs the same layout again. The save button starts hidden, and a click on it opens the preset
 * panel for this deck.
 */
#include "SamplePlayerUI.h"

#include "PlayButton.h"
#include "RecButton.h"
#include "StackButton.h"
#include "StopButton.h"
#include "content/PresetSavePanel.h"
#include "sampler/SamplePlayer.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    constexpr int momentaryMode = 2;

    // The caller keeps the returned pointer and so owns the button; the parent only shows it. The
    // pointer must therefore outlive no longer than the panel that stores it.
    template <typename ButtonType>
    std::unique_ptr<ButtonType> makeTransportButton (SamplePlayer* deck, juce::Component& parent, const juce::String& tooltip)
    {
        auto b = std::make_unique<ButtonType> (deck);
        parent.addAndMakeVisible (*b);
        b->setTooltip (tooltip);
        return b;
    }
} // namespace

SamplePlayerUI::SamplePlayerUI (SamplePlayer* d)
    : deck (d), waveform (d), modeToggle (d), launchButton (d)
{
    setName ("Transport");
    setRepaintsOnMouseActivity (true);

    addAndMakeVisible (waveform);
    addAndMakeVisible (launchButton);
    launchButton.setTooltip ("Launch the current default action on the player");
    launchButton.getMidiParam()->setTriggerMode (momentaryMode);

    stopButton = makeTransportButton<StopButton> (deck, *this, "Stop");
    stopButton->getMidiParam()->setTriggerMode (momentaryMode);
    playButton = makeTransportButton<PlayButton> (deck, *this, "Play");
    recButton = makeTransportButton<RecButton> (deck, *this, "Record");
    stackButton = makeTransportButton<StackButton> (deck, *this, "Stack - record new audio layer");

    addAndMakeVisible (modeToggle);

    addChildComponent (saveButton);
    saveButton.addListener (this);

    if (auto* style = StyleSheet::findFor (*this))
    {
        // One white copy serves as both the normal and the down image. The button makes its own
        // copies, so this one may go at the end of the block.
        auto icon = StyleSheet::copyIcon (style->newFolderIcon, juce::Colours::white);
        saveButton.setImages (icon.get(), nullptr, nullptr, icon.get());
    }

    saveButton.setTooltip ("save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setVisible (false);

    if (deck != nullptr)
        deck->addChangeListener (this);

    // Kept after the creation of the transport buttons: the first resized call comes from here.
    setBounds (getX(), getY(), 300, 180);
}

SamplePlayerUI::~SamplePlayerUI()
{
    // Unregistered before the members go, so the deck holds no pointer to a dead panel.
    if (deck != nullptr)
        deck->removeChangeListener (this);

    stackButton.reset();
    recButton.reset();
    stopButton.reset();
    playButton.reset();
}

void SamplePlayerUI::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        PresetSavePanel::show (deck);
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (findColour (textColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    // The caption hangs 12 pixels above the badge and takes its width, so it moves with the
    // layout.
    g.drawText ("mode", modeToggle.getX(), modeToggle.getY() - 12, modeToggle.getWidth(), 12, juce::Justification::centred, true);
}

void SamplePlayerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The shared centre line of the button rows. At 300 x 180 c is 144: the upper row sits at y
    // 134 and the lower one at 154.
    const int c = 4 * h / 5;

    if (w >= 100)
    {
        waveform.setBounds (0, 0, w, h / 2 + 10);
        waveform.setVisible (true);
        modeToggle.setBounds (3 * w / 4, c - 10, w / 4, h / 5);
    }
    else
    {
        // Under 100 pixels wide the waveform is hidden, while the buttons below are still placed.
        waveform.setVisible (false);
    }

    launchButton.setBounds (0, 2 * h / 3, h / 3, h / 3);
    launchButton.setVisible (true);
    // Each button starts at the right edge of the one before it, so this order matters. At 300 x
    // 180 the launch button is 60 wide, Play starts at x 60 and Stop at 80.
    playButton->setBounds (launchButton.getRight(), c - 10, 20, 20);
    stopButton->setBounds (playButton->getRight(), c - 10, 20, 20);
    recButton->setBounds (launchButton.getRight(), c + 10, 20, 20);
    stackButton->setBounds (recButton->getRight(), c + 10, 20, 20);
}
