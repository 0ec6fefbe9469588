/*
 * Assembles the cue page and keeps its buttons in step with the deck. Each change message re-reads
 * every slot and passes the result to both buttons of the pair, which draw themselves lit or
 * plain.
 */
#include "CueControl.h"

#include "sampler/SamplePlayer.h"

CueControl::CueControl (SamplePlayer* deck)
    : player (deck)
{
    setName ("Sampler Cues");
    cueWaveform = std::make_unique<CueWaveform> (deck);
    addAndMakeVisible (*cueWaveform);

    for (int k = 0; k < SamplePlayer::numCues; ++k)
    {
        addAndMakeVisible (cueButtons.add (new CueButton (deck, SamplePlayer::firstCueParam + k)));
        addAndMakeVisible (clearButtons.add (new CueButton (deck, SamplePlayer::firstClearCueParam + k)));
    }

    if (player != nullptr)
        player->addChangeListener (this);

    // The argument is ignored, so this direct call sets the lights before the deck has sent any
    // message.
    changeListenerCallback (nullptr);
    setSize (350, 150);
}

CueControl::~CueControl()
{
    if (player != nullptr)
        player->removeChangeListener (this);

    cueWaveform.reset();
    cueButtons.clear();
    clearButtons.clear();
}

void CueControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    for (int k = 0; k < cueButtons.size(); ++k)
    {
        // A slot is empty when its cue is exactly -1. Without a deck every pair counts as filled
        // and shows lit.
        const bool has = player == nullptr || k >= SamplePlayer::numCues || player->getCue (k) != -1.0f;
        cueButtons[k]->hasCue = has;
        clearButtons[k]->hasCue = has;
        cueButtons[k]->repaint();
        clearButtons[k]->repaint();
    }
}

juce::String CueControl::getTooltip()
{
    return "Sampler Cues \nHot cues for this sampler, for beat juggling";
}

void CueControl::paint (juce::Graphics&)
{
    refreshColors();
}

void CueControl::resized()
{
    const int w = getWidth(), h = getHeight();
    cueWaveform->setBounds (0, 0, w, 2 * h / 3);

    // Pairs sit f apart and each button takes half of f less a 4 pixel gap. At width 350, f is 43
    // and half 19.5, so the second pair starts at 43 and 62, each button 19 wide.
    const double f = (double) (w / 8 - 4) + 4.0;
    const double half = (double) (w / 8 - 4) * 0.5;
    const int y = (int) (2 * h / 3 + 4.0);
    const int height = (int) (h / 3.0 - 4.0);

    for (int k = 0; k < cueButtons.size(); ++k)
    {
        cueButtons[k]->setBounds ((int) (k * f), y, (int) half, height);
        clearButtons[k]->setBounds ((int) (k * f + half), y, (int) half, height);
    }
}
