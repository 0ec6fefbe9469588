/*
 * Builds one panel holding a sample of each kit control, renders it off screen, saves the picture
 * and counts pixels to see that the style sheet's colours reach the controls. The Gallery
 * constructor creates parameters first and hands each one to the slider or button that shows it.
 * Since the snapshot is taken at scale 1, the rectangles that place the controls are reused as the
 * regions searched for colour. Moving a control therefore means moving its check too. The PNG is
 * written before the colour checks, so a failed colour check still leaves a picture to look at.
 */
#include "params/ParameterReferencer.h"
#include "support/Artefacts.h"
#include "support/ParamTestFixture.h"
#include "ui/DisplayWindow.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_ComboBox.h"
#include "ui/ZS_IconComboBox.h"
#include "ui/ZS_Slider.h"

namespace
{
    /** Every control of the kit on one panel, in the process's style sheet. */
    class Gallery : public juce::Component
    {
    public:
        Gallery()
        {
            setSize (720, 420);

            // Callers pass v between 0 and 1 whatever the range is: Cutoff spans 20 to 20000 and
            // gets 0.6.
            const auto param = [this] (const juce::String& name, float lo, float hi, float v)
            {
                auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (lo, hi)));
                p->updateValue (v, false);
                return p;
            };

            const auto slider = [this] (MidiParam* p, juce::Rectangle<int> r, int style)
            {
                auto* s = sliders.add (new ZS_Slider (p));
                s->style = style;
                addAndMakeVisible (s);
                s->setBounds (r);
                s->setVisible (true);
                return s;
            };

            slider (param ("Small", 0, 1, 0.3f), { 20, 20, 40, 50 }, 7);
            slider (param ("Cutoff", 20, 20000, 0.6f), { 80, 20, 90, 100 }, 7);
            // The armed flag is set after the slider exists, so refreshUI() follows; the green
            // check at the end of the test relies on it.
            auto* armed = slider (param ("Learn", 0, 1, 0.5f), { 190, 20, 90, 100 }, 7);
            armed->getMidiParam()->armed = true;
            armed->refreshUI();
            slider (param ("Mix", 0, 100, 0.7f), { 300, 20, 200, 40 }, 7);
            slider (param ("Level", -60, 6, 0.4f), { 520, 20, 40, 160 }, 7);
            slider (param ("Crossfade", 0, 1, 0.25f), { 300, 80, 200, 30 }, 0);
            slider (param ("Volume", 0, 1, 0.8f), { 580, 20, 30, 160 }, 1);

            const auto button = [this] (MidiParam* p, juce::Rectangle<int> r)
            {
                auto* b = buttons.add (new ZS_Button (p));
                addAndMakeVisible (b);
                b->setBounds (r);
                return b;
            };

            // The panel has no parent yet, so this yields the default look-and-feel. The reference
            // cast throws if that is not a StyleSheet, which is why the test asserts the type
            // before building a Gallery.
            auto& style = dynamic_cast<StyleSheet&> (getLookAndFeel());
            auto* power = param ("Power", 0, 1, 1.0f);
            power->param->icon = style.powerIcon.getPath();
            power->param->colour = juce::Colours::gold;
            button (power, { 20, 150, 50, 50 });
            button (param ("Off", 0, 1, 0.0f), { 80, 150, 60, 30 });
            button (param ("On", 0, 1, 1.0f), { 150, 150, 60, 30 });
            auto* momentary = param ("Clear", 0, 1, 0.0f);
            momentary->setTriggerMode (2);
            button (momentary, { 220, 150, 60, 30 })->getProperties().set ("alwaysOn", true);
            button (param ("Edge", 0, 1, 1.0f), { 290, 150, 60, 30 })->setConnectedEdges (juce::Button::ConnectedOnLeft);

            combo.addItem ("Sixteenth", 1);
            combo.addItem ("Eighth", 2);
            combo.setSelectedId (1);
            addAndMakeVisible (combo);
            combo.setBounds (20, 220, 140, 26);

            juce::DrawablePath wave;
            juce::Path sine;
            // One sine period, 40 wide around y = 10. The minus makes it rise first, since y grows
            // downwards: i = 10 gives y = 2, i = 30 gives y = 18.
            sine.startNewSubPath (0, 10);
            for (int i = 1; i <= 40; ++i)
                sine.lineTo ((float) i, 10.0f - 8.0f * std::sin ((float) i / 40.0f * juce::MathConstants<float>::twoPi));
            wave.setPath (sine);
            icons.addIconItem (wave);
            addAndMakeVisible (icons);
            icons.setBounds (180, 220, 100, 50);

            toast = std::make_unique<DisplayWindow> ("Mapped CC 7");
            toast->stopTimer(); // shown here, not on the desktop
            addAndMakeVisible (*toast);
            // Only the position is set; the toast keeps the size it chose, and the test reads its
            // bounds back.
            toast->setTopLeftPosition (300, 220);

            addAndMakeVisible (overlay);
            overlay.setBounds (20, 290, 260, 110);
            overlayContent.setSize (120, 60);

            auto* content = new juce::Label ({}, "Settings");
            content->setSize (200, 60);
            window = std::make_unique<SettingsWindow> ("Account", content);
            addAndMakeVisible (*window);
            window->setTopLeftPosition (300, 300);
        }

        ~Gallery() override
        {
            // Detaches the children without deleting them, so none is still in the panel when the
            // members are destroyed.
            removeAllChildren();
            toast.reset();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (findColour (baseColourId));
        }

        void paintOverChildren (juce::Graphics& g) override
        {
            // The overlay's dim over a stand-in panel.
            g.setColour (findColour (panelColourId));
            // Runs after the children have painted. The overlay at (20, 290, 260, 110) gives (90,
            // 315, 120, 60), clear of the region where the settings window's panel colour is
            // counted.
            g.fillRect (overlay.getBounds().withSizeKeepingCentre (120, 60));
        }

        // Declared before the controls and so destroyed after them, because sliders and buttons
        // are built on raw pointers into this array.
        juce::OwnedArray<MidiParam> params;
        juce::OwnedArray<ZS_Slider> sliders;
        juce::OwnedArray<ZS_Button> buttons;
        ZS_ComboBox combo { "grid" };
        ZS_IconComboBox icons { "wave" };
        Screen overlay { nullptr };
        juce::Component overlayContent;
        std::unique_ptr<DisplayWindow> toast;
        std::unique_ptr<SettingsWindow> window;
    };

    using WidgetGallery = gktest::ParamTestFixture;
    using gktest::countNear;
} // namespace

TEST_F (WidgetGallery, RendersEveryControlInTheStyleSheet)
{
    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (style, nullptr);

    Gallery gallery;
    const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);

    auto dir = juce::File::getCurrentWorkingDirectory().getChildFile ("artefacts");
    dir.createDirectory();
    const auto file = dir.getChildFile ("widget-gallery.png");
    // FileOutputStream appends to an existing file, so an earlier picture has to go first.
    file.deleteFile();
    {
        // The inner scope closes the stream, so the size read below covers everything written.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 1000);

    // 720 x 420 is 302400 pixels, so more than 30240 must be close to the base colour.
    const auto whole = image.getBounds();
    EXPECT_GT (countNear (image, whole, style->findColour (baseColourId), 6), whole.getWidth() * whole.getHeight() / 10)
        << "the base colour fills the background";
    EXPECT_GT (countNear (image, { 300, 20, 200, 40 }, style->findColour (darkBaseColourId), 12), 200)
        << "the bar's dark well shows";
    EXPECT_GT (countNear (image, { 300, 20, 200, 40 }, style->findColour (raisedColourId), 40), 200)
        << "the bar's value shows in the raised colour";
    EXPECT_GT (countNear (image, { 300, 300, 220, 100 }, style->findColour (panelColourId), 12), 2000)
        << "the settings window's panel";
    EXPECT_GT (countNear (image, gallery.toast->getBounds(), style->findColour (textColourId), 60), 30)
        << "the toast's text is drawn";
    // The tolerance is wide because a tint mixes green with the colours beneath it.
    EXPECT_GT (countNear (image, { 190, 20, 90, 100 }, juce::Colours::green, 110), 50)
        << "an armed slider is tinted green";
}
