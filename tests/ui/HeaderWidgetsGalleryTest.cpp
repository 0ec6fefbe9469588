/*
 * Draws the header widgets together on one panel, saves the picture as an artefact and checks a
 * few of its pixels. Gallery owns the widgets and the sources they read: an audio node, two atomic
 * levels, a processor, two queues and two parameters. The test sets the play head, fills those
 * sources, ticks the metronome and the scope by hand, and only then takes the snapshot. Timers are
 * stopped in the constructor, so what gets drawn depends on those manual ticks.
 */
#include "core/AudioNode.h"
#include "core/LockFreeQueue.h"
#include "params/ParameterReferencer.h"
#include "support/Artefacts.h"
#include "support/ParamTestFixture.h"
#include "support/TestProcessor.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShifter.h"
#include "ui/Goniometer.h"
#include "ui/MetronomeWidget.h"
#include "ui/MidiLevelIndicator.h"
#include "ui/Style.h"

namespace
{
    /** The metronome, the colour editor, the meters and the scope on one panel. */
    class Gallery : public juce::Component
    {
    public:
        Gallery()
        {
            setSize (620, 280);

            addAndMakeVisible (metronome);
            metronome.setBounds (10, 10, 220, 30);
            metronome.stopTimer();

            colours = new ColorShifter();
            colours->stopTimer(); // it would close itself: nothing here has the focus
            addAndMakeVisible (colours);
            colours->setBounds (10, 60, 150, 150);

            addAndMakeVisible (stripMeter);
            stripMeter.setBounds (180, 60, 40, 180);
            addAndMakeVisible (plainMeter);
            plainMeter.setBounds (230, 60, 24, 180);

            midiMeter.source = &processor;
            midiMeter.levelIndex = 1;
            addAndMakeVisible (midiMeter);
            midiMeter.setBounds (264, 60, 12, 180);

            scope.stopTimer();
            scope.xParam = &x;
            scope.yParam = &y;
            addAndMakeVisible (scope);
            scope.setBounds (300, 20, 300, 240);
        }

        ~Gallery() override
        {
            // Adding a child does not hand over ownership, so the colour editor, held by a raw
            // pointer, is deleted here after the children are detached.
            removeAllChildren();
            delete colours;
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (findColour (baseColourId));
        }

        // The order of these members matters: the meters and the scope keep addresses of the
        // sources above them, so the sources must be built first and destroyed last.
        juce::SharedResourcePointer<MySharedData> shared;
        gktest::TestProcessor processor;
        AudioNode node;
        std::atomic<float> left { 0.5f }, right { 0.08f };
        LockFreeQueue leftQueue, rightQueue;
        MidiParam x { "X", juce::NormalisableRange<float> (0.0f, 1.0f) };
        MidiParam y { "Y", juce::NormalisableRange<float> (0.0f, 1.0f) };

        MetronomeWidget metronome;
        ColorShifter* colours = nullptr;
        // The two meters cover both kinds of source: this one takes its levels from the node, the
        // next straight from the two atomics.
        AudioLevelIndicator stripMeter { &node, "Out", true };
        AudioLevelIndicator plainMeter { &left, &right };
        MidiLevelIndicator midiMeter;
        Goniometer scope { &leftQueue, &rightQueue };
    };

    class HeaderWidgets : public gktest::ParamTestFixture
    {
    protected:
        // Replaces the shared play head's whole position, so the 97 bpm and beat 6.5 set below do
        // not reach later tests.
        ~HeaderWidgets() override
        {
            juce::AudioPlayHead::PositionInfo p;
            p.setBpm (120.0);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            shared->playHead.setPosition (p);
        }
    };
} // namespace

TEST_F (HeaderWidgets, GalleryRendersTheMetronomeColourEditorMetersAndScope)
{
    // edit changes just the tempo and the position and relies on the time signature already being
    // 4/4: beat 6 of the song is 6 % 4 = 2, the third beat, hence three lit cells.
    shared->playHead.edit ([] (juce::AudioPlayHead::PositionInfo& p)
    {
        p.setBpm (97.0);
        p.setPpqPosition (6.5); // beat 2 of the bar: three cells
    });

    Gallery gallery;
    gallery.metronome.timerCallback();

    juce::AudioBuffer<float> block (2, 512);

    // The right side is a quarter as loud as the left, so the meter's two channels have different
    // levels to show.
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, 0.8f * std::sin ((float) i * 0.07f));
        block.setSample (1, i, 0.2f * std::sin ((float) i * 0.07f));
    }

    gallery.node.calculateOutputLevelsFrom (&block);
    gallery.processor.midiOutLevel = 0.7f;
    gallery.x.updateValue (0.7f, false);
    gallery.y.updateValue (0.3f, false);

    // A few ticks of a stereo signal whose sides differ in phase: an ellipse that trails.
    for (int tick = 0; tick < 6; ++tick)
    {
        for (int i = 0; i < 400; ++i)
        {
            // The time runs on across ticks (tick 1 starts at i = 400), so the curve continues
            // instead of jumping back.
            const float t = (float) (tick * 400 + i) * 0.03f;
            const float l = 0.9f * std::sin (t), r = 0.6f * std::sin (t + 1.2f);
            gallery.leftQueue.write (&l, 1);
            gallery.rightQueue.write (&r, 1);
        }

        gallery.scope.timerCallback();
    }

    // At a scale of 1, panel coordinates and image pixels are the same, which the pixel checks
    // below depend on.
    const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
    const auto file = gktest::saveArtefact (image, "header-widgets-gallery.png");
    EXPECT_GT (file.getSize(), 1000);

    EXPECT_EQ (gallery.metronome.getTempoLabel().getText(), "97");
    EXPECT_EQ (MetronomeWidget::MetronomeDisplay::cellsFor (gallery.shared->playHead.getPositionInfo()).lit, 3);

    const auto accent = gallery.findColour (accentColourId);
    // The display's bounds are relative to the metronome, so the metronome's own position is added
    // to reach panel coordinates.
    const auto cells = gallery.metronome.getDisplay().getBoundsInParent() + gallery.metronome.getPosition();
    // Just left of the middle lies the second of the four cells, lit; 3 pixels in from the right
    // edge lies the fourth, unlit.
    const auto lit = image.getPixelAt (cells.getX() + cells.getWidth() / 2 - 2, cells.getCentreY());
    EXPECT_LT (std::abs (lit.getHue() - accent.getHue()), 0.1f) << "the cells up to the beat are lit in the accent";
    EXPECT_EQ (image.getPixelAt (cells.getRight() - 3, cells.getCentreY()), gallery.findColour (baseColourId))
        << "the fourth is not";
}
