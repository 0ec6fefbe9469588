#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The style sheet's own colour identifiers. Read them with findColour on a component or on
    the default look-and-feel; ids of the range that are not listed are never set.
*/
enum StyleColourIds : int
{
    baseColourId = 10000,       ///< window background
    panelColourId = 10001,      ///< panels: base 20 % toward the opposite pole
    oppositeColourId = 10002,   ///< the opposite pole: white on a dark scheme, black on a light one
    accentColourId = 10005,     ///< highlights
    textColourId = 10006,
    titleTextColourId = 10008,  ///< title text of panels
    raisedColourId = 10020,     ///< raised surfaces: base 40 % toward the opposite pole
    seedColourId = 10021,       ///< the scheme's seed; a brightness of 0.5 or more marks a light scheme
    linkColourId = 10023,
    yellowColourId = 10028,     ///< the "Mute" parameter's colour
    lightBlueColourId = 10029,  ///< the "Solo" parameter's colour
    headerColourId = 10031,
    headerTextColourId = 10032,
    darkBaseColourId = 10034    ///< shadows and list backgrounds
};

//==============================================================================
/**
    The system's look-and-feel: the colour palette (StyleColourIds) derived from a seed colour,
    its mapping onto JUCE's own colour ids, the two embedded Poppins faces that every font
    resolves to, the drawing of the stock widgets, and the vector icons that parameters,
    buttons and menus copy.

    One is installed as the process's default look-and-feel by the shared object; it is deleted
    at JUCE's shut-down. A palette change (buildColors) reaches components at their next repaint
    or look-and-feel change; callers that want them to follow at once send that change.

    The icon members are built in StyleIcons.cpp; the button, shine and bevel painting lives in
    StylePainting.h. Message thread only (construction may happen wherever the shared object is
    created).
*/
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    struct Typefaces;

    /** Builds the default sky-blue palette and the icons, and makes the upright face the
        default sans-serif typeface. */
    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    /** Derives the whole palette from a seed, a saturation (0..1) and a contrast (-1..1),
        rebuilds the icons and re-maps JUCE's colour ids. Sends no change message. */
    void buildColors (juce::Colour seed, float saturation, float contrast);

    /** Writes JUCE's colour ids of the stock widgets from the current palette. */
    void refreshComponentColors();

    /** Rebuilds the icon paths from the palette (the noise icon gets new random heights). */
    void buildIcons();

    /** A fresh copy of one of the icons, recoloured: its fill (when it has one) and its stroke in
        colour. Menus and buttons own the copies they show. */
    static std::unique_ptr<juce::DrawablePath> copyIcon (const juce::DrawablePath& icon, juce::Colour colour);

    /** The style sheet a component draws with, or null when its look-and-feel is another. */
    static StyleSheet* findFor (juce::Component& component) noexcept;

    /** The icon members in declaration order (numIcons of them). */
    juce::Array<juce::DrawablePath*> getIcons();
    static constexpr int numIcons = 55;

    //==============================================================================
    /** The italic face for a style with the whole word "Italic" or "Oblique" (any case),
        the upright one for anything else; the family is not consulted. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    /** Alert windows are silent. */
    void playAlertSound() override {}

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    /** Paints the body and recolours a path icon to the palette's brightness (see getIconTones). */
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    /** Draws the two-value styles as a range over a track; the others as LookAndFeel_V4 does. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    /** Stock rotary sliders show only their text boxes: the kit's own slider paints knobs. */
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}

    void drawCornerResizer (juce::Graphics&, int width, int height, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    //==============================================================================
    /** Brightnesses a drawable button gives its path icon: stroke and fill, 0..1. */
    struct IconTones
    {
        float stroke = 0.0f;
        float fill = 0.0f;
    };

    /** The tones for a palette base of the given brightness; a light scheme inverts the stroke. */
    static IconTones getIconTones (float baseBrightness, bool lightScheme, bool toggledOn) noexcept;

    /** The text a label shows: a label named like a password field shows one "*" per character,
        unless it shows its placeholder word (isPlaceholder), which is drawn as it stands. */
    static juce::String getLabelDisplayText (const juce::String& componentName, const juce::String& labelText,
                                             bool isPlaceholder = false);

    /** Marks a label as showing its placeholder word rather than typed text; drawLabel reads it.
        Only the form that owns the label knows which it is, so the flag is never guessed from
        the text. Message thread. */
    static void setShowsPlaceholder (juce::Label& label, bool isPlaceholder);
    static bool showsPlaceholder (const juce::Label& label);

    /** A table column's title: the name with its first letter upper-cased, "User" for "User_Name". */
    static juce::String getTableHeaderTitle (const juce::String& columnName);

    //==============================================================================
    /** The values last given to buildColors, as given (0 before the first call). */
    float currentContrast = 0.0f;
    float currentSaturation = 0.0f;

    juce::SharedResourcePointer<Typefaces> typefaces;

    // Icons: owners copy the paths (parameters' value objects) or the drawables (buttons, menus);
    // the deck launch button recolours loopYellowGreenIcon in place until the next rebuild.
    juce::DrawablePath powerIcon;           ///< power symbol in grey: the geometry of every "Enabled" parameter
    juce::DrawablePath powerOnIcon;         ///< the same in gold
    juce::DrawablePath liveIcon;            ///< lightning bolt: the geometry of every "Live" parameter
    juce::DrawablePath recordIcon;
    juce::DrawablePath recordOnIcon;
    juce::DrawablePath stackIcon;
    juce::DrawablePath playIcon;
    juce::DrawablePath playOnIcon;
    juce::DrawablePath playOutlineIcon;
    juce::DrawablePath stopIcon;
    juce::DrawablePath stopOnIcon;
    juce::DrawablePath uploadTrayIcon;
    juce::DrawablePath downloadTrayIcon;
    juce::DrawablePath newFolderIcon;
    juce::DrawablePath closeIcon;
    juce::DrawablePath loopGreenIcon;
    juce::DrawablePath loopIcon;            ///< uncoloured
    juce::DrawablePath loopYellowGreenIcon;
    juce::DrawablePath muteIcon;            ///< crossed circle, uncoloured
    juce::DrawablePath muteRedIcon;         ///< the same in red: the geometry of every "Mute" parameter
    juce::DrawablePath swapIcon;
    juce::DrawablePath windowIcon;          ///< uncoloured
    juce::DrawablePath listIcon;
    juce::DrawablePath listOnIcon;
    juce::DrawablePath menuIcon;
    juce::DrawablePath copiesIcon;
    juce::DrawablePath homeIcon;
    juce::DrawablePath keyboardIcon;
    juce::DrawablePath gridIcon;
    juce::DrawablePath plusIcon;            ///< plus sign in a 20 x 20 box, uncoloured
    juce::DrawablePath crossIcon;
    juce::DrawablePath folderIcon;
    juce::DrawablePath fileIcon;
    juce::DrawablePath lockIcon;
    juce::DrawablePath dollarIcon;          ///< the "$" glyph of the face current when built
    juce::DrawablePath checkIcon;
    juce::DrawablePath searchIcon;
    juce::DrawablePath zoomInIcon;
    juce::DrawablePath cameraIcon;
    juce::DrawablePath cloudIcon;
    juce::DrawablePath userIcon;
    juce::DrawablePath mixerIcon;
    juce::DrawablePath noiseIcon;           ///< random line through 40 heights, 200 x 100 ("random" icon)
    juce::DrawablePath sineIcon;
    juce::DrawablePath colourIcon;
    juce::DrawablePath settingsIcon;
    juce::DrawablePath refreshIcon;
    juce::DrawablePath barsIcon;
    juce::DrawablePath lowPassShapeIcon;    ///< the seven filter shapes, uncoloured: choosers stroke them
    juce::DrawablePath highPassShapeIcon;
    juce::DrawablePath bandPassShapeIcon;
    juce::DrawablePath bandStopShapeIcon;
    juce::DrawablePath stepDownShapeIcon;
    juce::DrawablePath stepUpShapeIcon;
    juce::DrawablePath narrowPeakShapeIcon;

    // The palette as colours (the same values as the ids above).
    juce::Colour base, darkBase, panel, raised, opposite, accent, text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
