/*
 * Exercises the colour editor at two levels: its static arithmetic, which needs no window, and its
 * behaviour inside a real desktop window. The fixture gives that window its own style sheet, opens
 * the editor as a child and keeps a sibling component beside it, so a test can compare palettes
 * and count look changes. Keyboard focus decides the editor's life, so the window must be showing
 * before an editor is opened.
 */
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "ui/ColorShifter.h"
#include "ui/Style.h"

namespace
{
    /** A window on the desktop with its own style sheet, so the editor's palette changes stay
        out of the process's default look. */
    class ColourEditorFixture : public gktest::ParamTestFixture
    {
    protected:
        // A component can take the keyboard focus only while it is showing, so the window goes on
        // the desktop and is made visible here, before open() runs. The sibling lies at y 200,
        // below the editor's 150 pixels, and accepts focus so a test can move it there.
        ColourEditorFixture()
        {
            window.setLookAndFeel (&style);
            window.setBounds (50, 50, 400, 300);
            window.addAndMakeVisible (other);
            other.setWantsKeyboardFocus (true);
            other.setBounds (0, 200, 100, 50);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~ColourEditorFixture() override
        {
            // Taken out first because it is a member of the fixture: deleteAllChildren() would
            // call delete on it.
            window.removeChildComponent (&other);
            window.deleteAllChildren(); // an editor still open
            window.removeFromDesktop();
            window.setLookAndFeel (nullptr);
        }

        /** Opens an editor as the main menu does. */
        ColorShifter* open()
        {
            // The editor either deletes itself or is deleted by the fixture's destructor. A new
            // component starts hidden and addChildComponent() does not show it, hence the
            // setVisible() before the focus is grabbed.
            auto* editor = new ColorShifter();
            editor->setVisible (true);
            window.addChildComponent (editor);
            editor->setBounds (window.getWidth() / 2 - 75, 0, 150, 150);
            editor->grabKeyboardFocus();
            return editor;
        }

        juce::Array<juce::Colour> palette() const
        {
            juce::Array<juce::Colour> colours;

            // Ids without a colour are skipped, so an index in the result does not map to an id;
            // compare whole arrays.
            for (int id = 10000; id <= 10034; ++id)
                if (style.isColourSpecified (id))
                    colours.add (style.findColour (id));

            return colours;
        }

        /** Counts the look-and-feel changes the window's components are sent. */
        struct Watcher : public juce::Component
        {
            void lookAndFeelChanged() override { ++changes; }
            int changes = 0;
        };

        // Declared before the components that use it, so it is destroyed after them.
        StyleSheet style;
        juce::Component window;
        Watcher other;
    };
} // namespace

//==============================================================================
TEST (ColourEditorArithmetic, SlidersOpenFromTheSeedWithinTheirRanges)
{
    struct Case
    {
        juce::Colour seed, panel, base;
        float hue, contrast, saturation, brightness;
        const char* what;
    };

    const auto hsb = [] (float h, float s, float b) { return juce::Colour::fromHSV (h, s, b, 1.0f); };

    // The contrast is the panel's saturation less the base's, held within 0 to 0.25: 0.3 - 0.2
    // gives 0.1, 0.6 - 0.2 is cut to 0.25 and 0.1 - 0.2 is raised to 0.
    const Case cases[] = {
        { hsb (0.55f, 0.4f, 0.6f), hsb (0.5f, 0.3f, 0.3f), hsb (0.5f, 0.2f, 0.2f), 0.55f, 0.1f, 0.4f, 0.6f, "within range" },
        { hsb (0.1f, 0.9f, 0.99f), hsb (0.5f, 0.6f, 0.3f), hsb (0.5f, 0.2f, 0.2f), 0.1f, 0.25f, 0.66f, 0.95f, "upper limits" },
        { hsb (0.9f, 1.0f, 0.04f), hsb (0.5f, 0.1f, 0.3f), hsb (0.5f, 0.2f, 0.2f), 0.9f, 0.0f, 0.66f, 0.05f, "lower limits" },
    };

    for (const auto& c : cases)
    {
        const auto s = ColorShifter::settingsFor (c.seed, c.panel, c.base);
        EXPECT_NEAR (s.hue, c.hue, 0.01f) << c.what;
        EXPECT_NEAR (s.contrast, c.contrast, 0.01f) << c.what;
        EXPECT_NEAR (s.saturation, c.saturation, 0.01f) << c.what;
        EXPECT_NEAR (s.brightness, c.brightness, 0.01f) << c.what;
    }

    const auto seed = ColorShifter::seedFor (0.3f, 0.7f);
    EXPECT_NEAR (seed.getSaturation(), 1.0f, 1.0e-6f) << "the seed itself is always fully saturated";
    EXPECT_NEAR (seed.getBrightness(), 0.7f, 0.005f);
    EXPECT_NEAR (seed.getHue(), 0.3f, 0.005f);
    EXPECT_TRUE (seed.isOpaque());
}

TEST (ColourEditorArithmetic, RowsShareTheHeightBelowTheMargins)
{
    struct Case { int w, h, row; juce::Rectangle<int> bounds; };

    // A margin of 4 surrounds three equal rows: (150 - 8) / 3 truncates to 47, so they start at 4,
    // 51 and 98. A height of 68 gives rows of 20, the third at 44.
    for (const auto c : { Case { 150, 150, 0, { 4, 4, 142, 47 } }, Case { 150, 150, 1, { 4, 51, 142, 47 } },
                          Case { 150, 150, 2, { 4, 98, 142, 47 } }, Case { 200, 68, 2, { 4, 44, 192, 20 } } })
        EXPECT_EQ (ColorShifter::rowBounds (c.row, c.w, c.h), c.bounds) << c.w << " x " << c.h << " row " << c.row;
}

//==============================================================================
TEST_F (ColourEditorFixture, OpeningAndClosingUntouchedLeavesThePalette)
{
    const auto before = palette();
    // The safe pointer turns null when the editor deletes itself, which the wait below relies on.
    juce::Component::SafePointer<ColorShifter> editor (open());
    ASSERT_TRUE (editor->hasKeyboardFocus (true));

    // Checked at once: other test processes on the same display may take the window's focus.
    editor->timerCallback();
    ASSERT_NE (editor.getComponent(), nullptr) << "it stays while it has the focus";

    other.grabKeyboardFocus();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return editor == nullptr; })) << "it deletes itself once the focus leaves";
    EXPECT_EQ (palette(), before);
    EXPECT_EQ (other.changes, 0);
}

TEST_F (ColourEditorFixture, MovingASliderRebuildsThePaletteAndTellsTheWindow)
{
    // Taken from the default look, not the window's style sheet: open() constructs the editor
    // before it has a parent, and a component without one resolves its colours there.
    const auto contrastAtOpening = ColorShifter::settingsFor (juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId),
                                                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (panelColourId),
                                                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (baseColourId))
                                       .contrast;
    auto* editor = open();
    const auto before = palette();

    // Synchronous notification runs the slider's listeners before setValue() returns, so the
    // checks need no message pump.
    editor->getHueSlider().setValue (0.8, juce::sendNotificationSync);
    editor->getSaturationSlider().setValue (0.9, juce::sendNotificationSync); // beyond the range: 0.66
    editor->getBrightnessSlider().setValue (0.3, juce::sendNotificationSync);

    EXPECT_NE (palette(), before);
    EXPECT_EQ (style.findColour (seedColourId), ColorShifter::seedFor (0.8f, 0.3f));
    EXPECT_FLOAT_EQ (style.currentSaturation, 0.66f);
    EXPECT_FLOAT_EQ (style.currentContrast, contrastAtOpening) << "the hidden contrast keeps its opening value";
    EXPECT_GE (other.changes, 3) << "each change reaches every component of the window";

    // The default look is left alone: the editor rebuilt its own style sheet.
    EXPECT_NE (juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId), style.findColour (seedColourId));
}
