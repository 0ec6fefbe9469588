/*
 * Connects the page's sliders, menus and switches to the deck's parameters. The sliders and
 * buttons are handed their parameters at construction and need no handler here, while the two
 * menus go through comboBoxChanged, which writes to the deck. A parameter attachment watches the
 * sync lock and enables or disables the tempo slider through followSyncLock.
 */
#include "DeckParamHolder.h"
#include "SyncControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/Style.h"

namespace
{
    /** Makes real p's default value (what a reset returns to); the value stays. */
    void setDefaultAt (MidiParam* p, float real)
    {
        // The holder is checked as well as the parameter inside it, so a missing one is skipped.
        if (p != nullptr && p->param != nullptr)
            p->setDefaultValue (real);
    }


    // Gives an empty text for a missing parameter, so the menu then shows no number.
    juce::String plainNumber (MidiParam* p)
    {
        return p != nullptr ? juce::String (AudioNode::realValueOf (*p)) : juce::String();
    }
} // namespace

// The three holders are declared before the buttons, and members initialise in declaration order.
// The buttons can therefore take heldParam here; moving the holders below them would hand over
// pointers not yet set.
SyncControl::SyncControl (SamplePlayer* deck)
    : player (deck),
      resyncParam (deck, SamplePlayer::resyncParam),
      syncPositionParam (deck, SamplePlayer::syncPositionParam),
      syncLockParam (deck, SamplePlayer::syncLockParam),
      tempoSlider (DeckParamHolder::find (deck, SamplePlayer::tempoParam)),
      pitchSlider (DeckParamHolder::find (deck, SamplePlayer::pitchParam)),
      speedSlider (DeckParamHolder::find (deck, SamplePlayer::speedParam)),
      resyncButton (resyncParam.heldParam),
      syncPositionButton (syncPositionParam.heldParam),
      syncLockButton (syncLockParam.heldParam)
{
    setName ("Tempo & Key");

    // A reset returns the tempo to ratio 1 and the pitch to 0 semitones.
    setDefaultAt (DeckParamHolder::find (deck, SamplePlayer::tempoParam), 1.0f);
    setDefaultAt (DeckParamHolder::find (deck, SamplePlayer::pitchParam), 0.0f);

    addAndMakeVisible (tempoSlider);
    pitchSlider.setName ("Pitch");
    addAndMakeVisible (pitchSlider);
    pitchSlider.showLabels();
    speedSlider.setName ("Freq");
    addAndMakeVisible (speedSlider);
    speedSlider.showLabels();

    applyButton.setConnectedEdges (3);
    addAndMakeVisible (applyButton);
    applyButton.addListener (this);

    // The item id is the number of measures itself, which comboBoxChanged passes on as the length.
    for (int n : { 1, 2, 3, 4, 6, 8, 12, 16 })
        lengthBox.addItem (juce::String (n), n);

    // The current length is shown as placeholder text rather than as a selection, so building the
    // page does not write to the deck.
    lengthBox.setTextWhenNothingSelected (plainNumber (DeckParamHolder::find (deck, SamplePlayer::syncedLengthParam)));
    addAndMakeVisible (lengthBox);
    lengthBox.addListener (this);

    // Ids must not be 0 in a combo box, so the semitones are shifted by 13: id 25 is +12, id 13 is
    // 0 and id 1 is -12. Counting down puts the highest key at the top.
    for (int id = 25; id >= 1; --id)
        keyBox.addItem (id > 13 ? " +" + juce::String (id - 13) : (id == 13 ? juce::String (" 0") : " " + juce::String (id - 13)), id);

    keyBox.setTextWhenNothingSelected (plainNumber (DeckParamHolder::find (deck, SamplePlayer::pitchParam)));
    addAndMakeVisible (keyBox);
    keyBox.addListener (this);

    resyncButton.setTooltip ("Resync to master");
    resyncButton.setConnectedEdges (2);
    addAndMakeVisible (resyncButton);
    syncPositionButton.setConnectedEdges (3);
    addAndMakeVisible (syncPositionButton);
    syncLockButton.setTooltip ("Always sync to master");
    syncLockButton.setConnectedEdges (1);
    addAndMakeVisible (syncLockButton);

    addChildComponent (tempoLabel);
    addChildComponent (keyLabel);

    // The tempo slider follows "Sync Lock" for as long as the page shows.
    syncLockFollower = std::make_unique<juce::ParameterAttachment> (*syncLockParam.heldParam, [this] (float) { followSyncLock(); });
    // The attachment reports only later changes, so the starting state is applied by hand.
    followSyncLock();
    setSize (180, 150);
}

SyncControl::~SyncControl()
{
    // Dropped first, so no callback can reach the slider while the page is being taken apart.
    syncLockFollower.reset();
}

void SyncControl::followSyncLock()
{
    tempoSlider.setEnabled (AudioNode::realValueOf (*syncLockParam.heldParam) == 0.0f);
}

void SyncControl::valueChanged (juce::Value&)
{
    followSyncLock();
}

int SyncControl::semitonesOf (const juce::String& text)
{
    return text.trim().getIntValue();
}

void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    if (player == nullptr)
        return;

    if (box == &lengthBox)
    {
        // Index -1 means that no item is chosen, and then the id is no measure count.
        if (lengthBox.getSelectedItemIndex() != -1)
            player->setSyncedLength ((float) lengthBox.getSelectedId());
    }
    else if (box == &keyBox)
    {
        // The menu's text, not its id, gives the semitones. They go to the stretcher's key first,
        // and the value key then holds is copied to the pitch parameter, so both agree. Picking "
        // -5" writes -5 to key and then what key reads back to pitch.
        auto* key = player->getStretcher().key.get();
        DeckParamHolder::setWhenDifferent (key, (float) semitonesOf (keyBox.getText()));

        if (key != nullptr)
            DeckParamHolder::setWhenDifferent (DeckParamHolder::find (player, SamplePlayer::pitchParam), AudioNode::realValueOf (*key));
    }
}

juce::String SyncControl::getTooltip()
{
    return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to master tempo and key";
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const int a = w / 2;
    resyncButton.setBounds (0, 0, (int) (a * 0.7), 20);
    syncLockButton.setBounds (resyncButton.getRight(), 0, (int) (a * 0.3), 20);
    applyButton.setBounds (a, 0, a, 20);
    applyButton.setVisible (false);

    const int c = w / 3;
    // The 62 pixels are the 22 above the sliders, a 20-pixel gap for the captions and the 20-pixel
    // menus. At a height of 150 the sliders are 88 high and end at 110, and the menus run from 130
    // to 150.
    const int s = (int) (h - 62.0);
    tempoSlider.setBounds (0, 22, c, s);
    lengthBox.setBounds (0, tempoSlider.getBottom() + 20, c, 20);
    pitchSlider.setBounds (c, 22, c, s);
    keyBox.setBounds (c, pitchSlider.getBottom() + 20, c, 20);
    speedSlider.setBounds (2 * c, 22, c, s);
    syncPositionButton.setBounds (0, 0, w / 2, 20);
    // Given bounds but kept hidden, as is the Apply button, so the resync and lock buttons have
    // the row to themselves.
    syncPositionButton.setVisible (false);
    repaint();
}

void SyncControl::paint (juce::Graphics& g)
{
    refreshColors();
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.setColour (findColour (raisedColourId));
    // Both captions fit in the gap that resized leaves above the menus.
    g.drawText ("measures", lengthBox.getX(), lengthBox.getY() - 15, lengthBox.getWidth(), 15, juce::Justification::centred, true);
    g.drawText ("key", keyBox.getX(), keyBox.getY() - 15, keyBox.getWidth(), 15, juce::Justification::centred, true);
}
