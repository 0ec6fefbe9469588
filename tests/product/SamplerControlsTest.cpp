#include "ProductFixture.h"

#include "fxhost/EffectHost.h"
#include "product/SamplerControls.h"
#include "sampler/SamplePlayer.h"
#include "support/EditorSnapshot.h"

using gktest::ProductRun;

namespace
{
    /** What each control of the strip is bound to, for one deck. */
    void expectBoundTo (SamplerControls& strip, SamplePlayer& deck)
    {
        EXPECT_EQ (strip.getSamplePlayer(), &deck);
        EXPECT_EQ (strip.waveform.getSamplePlayer(), &deck);
        EXPECT_EQ (strip.launchButton.getSamplePlayer(), &deck);
        EXPECT_EQ (strip.modeToggle.getSamplePlayer(), &deck);
        EXPECT_EQ (strip.envelope.generator, &deck.getStretcher().envelope);
        EXPECT_EQ (strip.envelope.sliders[0]->getMidiParam(), &deck.getStretcher().envelope.attack);

        EXPECT_EQ (strip.playButton.getMidiParam(), deck.getMidiParam (SamplePlayer::playParam));
        EXPECT_EQ (strip.stopButton.getMidiParam(), deck.getMidiParam (SamplePlayer::stopParam));
        EXPECT_EQ (strip.recordButton.getMidiParam(), deck.getMidiParam (SamplePlayer::recordParam));
        EXPECT_EQ (strip.stackButton.getMidiParam(), deck.getMidiParam (SamplePlayer::stackParam));

        ASSERT_EQ (strip.sliders.size(), deck.getNumParams());

        for (int i = 0; i < strip.sliders.size(); ++i)
            EXPECT_EQ (strip.sliders[i]->getMidiParam(), deck.getMidiParam (i)) << i;

        ASSERT_NE (strip.effectPanel, nullptr);
        EXPECT_EQ (strip.effectPanel->getSlot(), deck.getEffectsHost()->getSlot (0)) << "the strip edits the effect of the deck it shows";
    }
} // namespace

//==============================================================================
// The strip is built on deck 0 and follows the focused print's deck: every control, the effect
// panel included, moves to the new deck; only the "Speed" slider of the deck's sliders shows.
TEST (SamplerControls, FollowsTheDeckItIsPointedAt)
{
    ProductRun run ({ 120.0, 4, 44100.0 });
    auto& p = run.product();

    SamplerControls strip (p.getPlayer (0));
    strip.setBounds (13, 0, 644, 300);
    expectBoundTo (strip, *p.getPlayer (0));

    strip.showSamplePlayer (p.getPlayer (3));
    expectBoundTo (strip, *p.getPlayer (3));

    for (int i = 0; i < strip.sliders.size(); ++i)
        EXPECT_EQ (strip.sliders[i]->isVisible(), i == SamplePlayer::speedParam) << i;

    // The layout of a 644 x 300 strip.
    EXPECT_EQ (strip.meter.getBounds(), juce::Rectangle<int> (0, 0, 40, 300));
    EXPECT_EQ (strip.waveform.getBounds(), juce::Rectangle<int> (44, 0, 385, 120));
    EXPECT_EQ (strip.launchButton.getBounds(), juce::Rectangle<int> (44, 125, 35, 35));
    EXPECT_EQ (strip.playButton.getBounds(), juce::Rectangle<int> (83, 128, 30, 30));
    EXPECT_EQ (strip.stackButton.getBounds(), juce::Rectangle<int> (173, 128, 30, 30));
    EXPECT_EQ (strip.sliders[SamplePlayer::speedParam]->getBounds(), juce::Rectangle<int> (143, 176, 50, 50));
    EXPECT_EQ (strip.envelope.getBounds(), juce::Rectangle<int> (275, 128, 154, 164));
    EXPECT_EQ (strip.modeToggle.getBounds(), juce::Rectangle<int> (61, 176, 69, 120));
    EXPECT_EQ (strip.effectPanel->getBounds(), juce::Rectangle<int> (433, 0, 207, 300));

    gktest::EditorOnDesktop shown (strip);
    gktest::saveArtefact (shown.snapshot(), "sampler-controls.png");
}

// Without a deck the strip is bound to nothing, and can be pointed at one later.
TEST (SamplerControls, StartsWithoutADeck)
{
    ProductRun run ({ 120.0, 4, 44100.0 });
    SamplerControls strip (nullptr);
    strip.setSize (644, 300);
    EXPECT_EQ (strip.getSamplePlayer(), nullptr);
    EXPECT_EQ (strip.effectPanel, nullptr);
    EXPECT_TRUE (strip.sliders.isEmpty());

    strip.showSamplePlayer (run.product().getPlayer (5));
    expectBoundTo (strip, *run.product().getPlayer (5));
}
