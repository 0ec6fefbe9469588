/*
 * Binds a strip of child controls to one sampler deck and rebinds them when the deck changes. The
 * constructor and showSamplePlayer follow the same path: waveform, envelope, meter, buttons and
 * sliders receive the deck's objects, then showEffectSlotOf fetches effect slot 0 and creates,
 * reuses or drops the panel for it. Both accept a null deck. resized also makes the speed slider
 * visible, so it has to run after sliders or the panel are created.
 */
#include "SamplerControls.h"

#include "dsp/ADSR_Generator.h"
#include "fxhost/EffectHost.h"
#include "sampler/SamplePlayer.h"

namespace
{
    // What the meter shows while there is no deck.
    const std::atomic<float> silence { 0.0f };

    ADSR_Generator* envelopeOf (SamplePlayer* d)
    {
        return d != nullptr ? &d->getStretcher().envelope : nullptr;
    }
}

SamplerControls::SamplerControls (SamplePlayer* d)
    : playHolder (d, SamplePlayer::playParam),
      stopHolder (d, SamplePlayer::stopParam),
      recordHolder (d, SamplePlayer::recordParam),
      stackHolder (d, SamplePlayer::stackParam),
      deck (d),
      waveform (d),
      launchButton (d),
      playButton (playHolder.paramOrSpare (d, SamplePlayer::playParam)),
      stopButton (stopHolder.paramOrSpare (d, SamplePlayer::stopParam)),
      recordButton (recordHolder.paramOrSpare (d, SamplePlayer::recordParam)),
      stackButton (stackHolder.paramOrSpare (d, SamplePlayer::stackParam)),
      modeToggle (d),
      envelope (envelopeOf (d)),
      meter (&silence, &silence)
{
    meter.setName ({});

    if (deck != nullptr)
    {
        // Sliders are added hidden; resized shows the one at speedParam. The array owns them, and
        // its index is the deck's parameter index.
        for (int i = 0; i < deck->getNumParams(); ++i)
            addChildComponent (sliders.add (new ZS_Slider (deck->getMidiParam (i))));

        meter.setNode (&deck->audioNode, true);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &waveform, &envelope, &modeToggle, &meter })
        addAndMakeVisible (c);

    showEffectSlotOf (deck);

    for (auto* c : std::initializer_list<juce::Component*> { &launchButton, &playButton, &stopButton, &recordButton, &stackButton })
        addAndMakeVisible (c);
}

SamplerControls::~SamplerControls() = default;

void SamplerControls::showEffectSlotOf (SamplePlayer* d)
{
    PluginReferencer::Ptr slot;

    if (d != nullptr)
    {
        if (auto* host = d->getEffectsHost())
        {
            // An empty host is given an effect first, so merely showing a deck can change its
            // effect chain.
            if (host->getNumSlots() == 0)
                host->addEffect();

            slot = host->getSlot (0);
        }
    }

    if (slot == nullptr)
    {
        // Without a slot the panel is destroyed, which also takes it off the strip. The other
        // controls are not placed by it, so no new layout is needed.
        effectPanel.reset();
        return;
    }

    if (effectPanel != nullptr)
    {
        effectPanel->setSlot (slot);
    }
    else
    {
        effectPanel = std::make_unique<EffectPanel> (slot);
        addAndMakeVisible (*effectPanel);
    }

    resized();
}

void SamplerControls::showSamplePlayer (SamplePlayer* newDeck)
{
    if (newDeck == deck)
        return;

    deck = newDeck;
    waveform.setSamplePlayer (deck);
    envelope.setGenerator (envelopeOf (deck));
    launchButton.setSamplePlayer (deck);
    modeToggle.setSamplePlayer (deck);
    modeToggle.repaint();

    if (deck != nullptr)
        meter.setNode (&deck->audioNode, true);

    playButton.setMidiParam (playHolder.paramOrSpare (deck, SamplePlayer::playParam));
    stopButton.setMidiParam (stopHolder.paramOrSpare (deck, SamplePlayer::stopParam));
    recordButton.setMidiParam (recordHolder.paramOrSpare (deck, SamplePlayer::recordParam));
    stackButton.setMidiParam (stackHolder.paramOrSpare (deck, SamplePlayer::stackParam));

    if (deck == nullptr)
    {
        sliders.clear();
    }
    else
    {
        for (int i = 0; i < deck->getNumParams(); ++i)
        {
            // OwnedArray gives null past its end, so existing sliders are rebound and only missing
            // ones created. Going from 6 parameters to 8 rebinds 0 to 5 and adds 6 and 7; going to
            // 4 leaves two for the loop below to delete.
            if (auto* slider = sliders[i])
                slider->setMidiParam (deck->getMidiParam (i));
            else
                addChildComponent (sliders.add (new ZS_Slider (deck->getMidiParam (i))));
        }

        while (sliders.size() > deck->getNumParams())
            sliders.removeLast();
    }

    // The strip edits the deck it shows, its effect slot included.
    showEffectSlotOf (deck);
    resized();
}

void SamplerControls::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    meter.setBounds (0, 0, 40, h);
    // The waveform ends at two thirds of the width: at 600 by 200 it runs from x 44 to 400 and is
    // 80 high, so the row below starts at y 88.
    waveform.setBounds (44, 0, (2 * w / 3) - 40 - 4, (int) (h * 0.4));

    const int y0 = waveform.getBottom() + 8;
    const int ex = waveform.getX() + (waveform.getWidth() * 3 / 5);
    envelope.setBounds (ex, y0, waveform.getRight() - ex, h - y0 - 8);

    launchButton.setBounds (waveform.getX(), (int) (y0 - 2.5f), 35, 35);

    int x = waveform.getX() + 9;

    // x grows before use: with the waveform at 44, the launch button ends at 79 and the first of
    // these starts at 83.
    for (auto* b : { &playButton, &stopButton, &recordButton, &stackButton })
        b->setBounds (x += 30, y0, 30, 30);

    const int modeY = launchButton.getBottom() + 16;
    modeToggle.setBounds ((int) (launchButton.getX() + 15 + 2.5f), modeY, 69, h - modeY - 4);

    if (auto* speed = sliders[SamplePlayer::speedParam])
    {
        speed->setVisible (true);
        speed->setBounds (recordButton.getX(), launchButton.getBottom() + 16, 50, 50);
    }

    if (effectPanel != nullptr)
    {
        const int px = waveform.getRight() + 4;
        effectPanel->setBounds (px, 0, w - px - 4, h);
    }
}
