/*
 * Fits a shell that has its own natural size into a window of any width. The shell keeps its own
 * units and is only transformed, so its untransformed size is the source of the limits, the aspect
 * ratio and the opening size. The constructor reads the stored width and colours from the shared
 * user tree, and the destructor writes them back. Size changes travel both ways: a new window
 * width rescales the shell in resized(), while a change in the shell enters through
 * childBoundsChanged(), which resets the aspect and runs resized() again.
 */
#include "AP_Editor.h"

#include "Style.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"
#include "params/MidiLearners.h"

namespace
{
    // The display width at which the desktop scale is exactly 1.
    constexpr int fullWidth = 1280;
} // namespace

//==============================================================================
AP_Editor::AP_Editor (juce::Component* panel, juce::AudioPluginInstance* owner)
    : juce::AudioProcessorEditor (owner),
      layout (panel, owner),
      renderBackend (EditorRenderBackend::create()),
      processor (dynamic_cast<InternalPlugin*> (owner))
{
    jassert (processor != nullptr);
    addAndMakeVisible (layout);

    if (processor->isTopLevel)
    {
        applySavedScheme();
        setUpOpenGLButton();
    }

    // The desktop's scale follows the narrowest display. Displays report sizes already divided by
    // the current scale, which is undone first: otherwise every other window would flip it back.
    {
        // With a scale of 0.75, a display 960 units wide reports 1280. Multiplying gives 960
        // again, and 960 / 1280 keeps the scale at 0.75.
        auto& desktop = juce::Desktop::getInstance();
        const float current = desktop.getGlobalScaleFactor();
        juce::Array<int> widths;

        for (const auto& d : desktop.getDisplays().displays)
            widths.add (juce::roundToInt ((float) d.userArea.getWidth() * current));

        desktop.setGlobalScaleFactor (globalScaleFor (widths));
    }

    const auto shell = shellSize();
    const auto limits = sizeLimitsFor (shell);
    setResizeLimits (limits.minimum.x, limits.minimum.y, limits.maximum.x, limits.maximum.y);
    setResizable (true, true);

    if (shell.y > 0)
        getConstrainer()->setFixedAspectRatio ((double) shell.x / (double) shell.y);

    // Measured after the desktop scale is set, so the heights are in the units the window will
    // use. Without displays it stays 0, which turns the height reduction off.
    int tallest = 0;

    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, d.userArea.getHeight());

    const auto size = openingSizeFor (shell, (int) getPluginNode().getProperty ("width", 0), tallest);
    setSize (size.x, size.y);

    processor->enabledParam.addChangeListener (this);
    processor->liveParam.addChangeListener (this);

    // The second argument extends listening to all nested children, so a press on a control deep
    // in the panel also reaches mouseDown() and mouseUp().
    addMouseListener (this, true);
    startTimer (100);
}

AP_Editor::~AP_Editor()
{
    // Callbacks are cut off before anything is torn down. The two parameters belong to the
    // processor and would otherwise keep pointers to a deleted window.
    stopTimer();
    removeMouseListener (this);
    processor->enabledParam.removeChangeListener (this);
    processor->liveParam.removeChangeListener (this);

    // Only the width is read back when a window opens; the height then comes from the shell's
    // aspect.
    auto node = getPluginNode();
    node.setProperty ("width", getWidth(), nullptr);
    node.setProperty ("height", getHeight(), nullptr);

    auto product = sharedData->getProductNode();
    auto& style = AudioNode::ensureStyleSheet();
    product.setProperty ("UISeedColor", seedText (style.findColour (seedColourId)), nullptr);
    product.setProperty ("contrast", (double) style.currentContrast, nullptr);
    product.setProperty ("sat", (double) style.currentSaturation, nullptr);
    // Has to be read before the detach() below, which changes the answer.
    product.setProperty ("useGL", renderBackend->isAttached(), nullptr);

    // Done in the body, while the window and its children still exist; the members are destroyed
    // afterwards.
    renderBackend->detach();
}

juce::ValueTree AP_Editor::getPluginNode()
{
    // Creates the child when it is missing, so even the constructor's read adds a node. Plug-ins
    // whose filtered names are equal share one stored size.
    return sharedData->userTree.getOrCreateChildWithName (MidiLearner::filterIdentifier (processor->getName()), nullptr);
}

juce::Point<int> AP_Editor::shellSize() const
{
    return { layout.getWidth(), layout.getHeight() };
}

//==============================================================================
void AP_Editor::applySavedScheme()
{
    auto product = sharedData->getProductNode();

    // Without a product node the current colours stay and the render backend is not attached here.
    if (! product.isValid())
        return;

    const auto seed = product.getProperty ("UISeedColor", seedText (findColour (seedColourId))).toString();
    const auto contrast = (float) (double) product.getProperty ("contrast", 0.0);
    const auto saturation = (float) (double) product.getProperty ("sat", 0.0);

    if (seed.isNotEmpty())
    {
        auto& style = AudioNode::ensureStyleSheet();
        style.buildColors (parseSeed (seed), saturation, contrast);
        style.refreshComponentColors();
    }

    renderBackend->attachTo (*this);

    // During construction the editor normally has no parent, so the top component is the editor
    // itself. The layout is already its child and receives the change too.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void AP_Editor::setUpOpenGLButton()
{
    // Added hidden; resized() shows it in debug mode. In windows that are not top-level it never
    // gets a parent, which is what resized() tests for.
    addChildComponent (openGLButton);
    openGLButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgreen);
    openGLButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    openGLButton.setColour (raisedColourId, juce::Colours::green);
    openGLButton.setClickingTogglesState (true);
    openGLButton.setToggleState (true, juce::dontSendNotification);
    openGLButton.onClick = [this]
    {
        if (openGLButton.getToggleState())
            renderBackend->attachTo (*this);
        else
            renderBackend->detach();
    };
}

//==============================================================================
float AP_Editor::globalScaleFor (const juce::Array<int>& displayWidths) noexcept
{
    // Starting at the full width caps the result at 1: widths of 1920 and 1024 give 1024 / 1280 =
    // 0.8.
    int narrowest = fullWidth;

    for (auto w : displayWidths)
        narrowest = juce::jmin (narrowest, w);

    return (float) narrowest / (float) fullWidth;
}

AP_Editor::SizeLimits AP_Editor::sizeLimitsFor (juce::Point<int> shell) noexcept
{
    // Multiplying before the integer division keeps the fraction: a 600 by 400 shell gives a
    // minimum of 400 by 266 and a maximum of 1200 by 800.
    return { { 2 * shell.x / 3, 2 * shell.y / 3 }, { 2 * shell.x, 2 * shell.y } };
}

juce::Point<int> AP_Editor::openingSizeFor (juce::Point<int> shell, int storedWidth, int tallestDisplay) noexcept
{
    if (shell.x < 1 || shell.y < 1)
        return { 100, 100 };

    if (storedWidth < 1)
        return shell;

    const float r = (float) shell.x / (float) shell.y;
    juce::Point<int> size { storedWidth, heightForWidth (shell, storedWidth) };

    // A shell of 800 by 600 with a stored width of 1600 wants a height of 1200. On a display 1000
    // high it becomes 950 high and 1266 wide, which keeps the aspect.
    if (tallestDisplay > 0 && size.y > tallestDisplay)
        size = { (int) (r * 0.95f * (float) tallestDisplay), (int) (0.95f * (float) tallestDisplay) };

    return size;
}

int AP_Editor::heightForWidth (juce::Point<int> shell, int width) noexcept
{
    if (shell.x < 1)
        return 0;

    // Rounded: a truncated product would lose a pixel at widths the aspect does not divide.
    return juce::roundToInt ((float) shell.y * ((float) width / (float) shell.x));
}

juce::String AP_Editor::seedText (juce::Colour seed)
{
    // Fully transparent colours lose their leading zeros, but parseSeed() restores the same value:
    // 0x00112233 becomes "112233" and reads back as 0x00112233.
    return juce::String::toHexString ((int) seed.getARGB());
}

juce::Colour AP_Editor::parseSeed (const juce::String& text)
{
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

//==============================================================================
void AP_Editor::resized()
{
    const auto shell = shellSize();

    if (shell.x < 1 || shell.y < 1)
        return;

    // A window 1200 wide around a shell 800 wide gives a scale of 1.5, while the shell's own
    // bounds stay 800 wide.
    const float s = (float) getWidth() / (float) shell.x;
    layout.setTransform (juce::AffineTransform::scale (s));
    layout.setBounds (0, 0, shell.x, shell.y);

    const int h = heightForWidth (shell, getWidth());

    // setSize() runs this method again. The width is unchanged, so the second pass computes the
    // same height and the recursion ends.
    if (h != getHeight())
        setSize (getWidth(), h);

    if (InternalPlugin::debugMode.load())
    {
        if (openGLButton.getParentComponent() == this)
        {
            openGLButton.setVisible (true);
            openGLButton.setBounds (getWidth() / 2 - 50, 30, 60, 20);
        }

        // Called directly because unchanged bounds trigger no layout, and the shell must still
        // pick up the debug state.
        layout.resized();
    }
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    // The shell grows and shrinks (the quick-launch row): the window keeps its new aspect.
    if (child != &layout)
        return;

    const auto shell = shellSize();

    if (shell.y > 0)
        getConstrainer()->setFixedAspectRatio (juce::jmax (0.0, (double) shell.x / (double) shell.y));

    // The window keeps its width and only the height follows: at width 900, a shell growing from
    // 600 by 400 to 600 by 440 takes the window from 600 to 660 high.
    resized();
}

void AP_Editor::timerCallback()
{
    // Polled because a component is not told when only its parent or the host window moves.
    const auto position = getScreenPosition();

    if (position.x != lastScreenX || position.y != lastScreenY)
    {
        lastScreenX = position.x;
        lastScreenY = position.y;
        repaint();
    }
}

void AP_Editor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // "Enabled" or "Live" changed: the shell's dimming follows.
    repaint();
}

//==============================================================================
void AP_Editor::pressEnabled (bool down)
{
    // Outside "Live" mode mouse presses leave the processor's state alone.
    if (AudioNode::realValueOf (processor->liveParam) == 0.0f)
        return;

    auto& enabled = processor->enabledParam;
    const float target = down ? 1.0f : 0.0f;

    // Repeated events for the same state end here, so they open no empty gesture in the host.
    if (AudioNode::realValueOf (enabled) == target)
        return;

    // Inside a gesture and with notification, so the host records it and the controls follow.
    enabled.startGesture();
    enabled.updateValue (enabled.getNormalisableRange().convertTo0to1 (target), true, 0.0);
    enabled.endGesture();
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    pressEnabled (true);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    pressEnabled (false);
}
