/*
 * Builds the loop-roll page and wires its controls to deck parameters. The constructor creates the
 * children, several sharing one parameter, so that the strip, sliders and buttons act on the same
 * values; resized() then places them. The page handles no input itself and leaves it to the
 * children.
 */
#include "LoopRoller.h"

#include "sampler/SamplePlayer.h"
#include "ui/SliderGeometry.h"

LoopRoller::LoopRoller (SamplePlayer* deck)
    : player (deck),
      triggerParam (deck, SamplePlayer::sliceTriggerParam),
      cueParam (deck, SamplePlayer::firstCueParam),
      resyncParam (deck, SamplePlayer::resyncParam),
      slipParam (deck, SamplePlayer::syncLockParam)
{
    setName ("Loop Roll");
    setComponentID ("LoopRoll" + juce::String (deck != nullptr ? deck->getIndex() : 0));
    // The page's own area lets clicks through to what lies behind it, while its children still
    // receive them.
    setInterceptsMouseClicks (false, true);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // find() has no spare to fall back on, so length and speed are null without a deck, unlike the
    // holders' parameters.
    auto* length = DeckParamHolder::find (deck, SamplePlayer::sliceLengthParam);
    auto* speed = DeckParamHolder::find (deck, SamplePlayer::speedParam);

    loopStrip = std::make_unique<TrackLoopControl> (length, triggerParam.heldParam);
    addAndMakeVisible (*loopStrip);

    speedSlider = std::make_unique<ZS_Slider> (speed);
    speedSlider->style = SliderGeometry::verticalDragStyle;
    speedSlider->setName ("Speed");
    addAndMakeVisible (*speedSlider);
    speedSlider->showLabels();

    speedReadout = std::make_unique<ZS_Slider> (speed);
    addAndMakeVisible (*speedReadout);
    speedReadout->showLabels();

    sliceLengthSlider = std::make_unique<ZS_Slider> (length);
    sliceLengthSlider->setName ("length");
    addAndMakeVisible (*sliceLengthSlider);
    sliceLengthSlider->showLabels();

    sliceTriggerButton = std::make_unique<ZS_Button> (triggerParam.heldParam);
    addAndMakeVisible (*sliceTriggerButton);

    cueButton = std::make_unique<ZS_Button> (cueParam.heldParam);
    cueParam.heldParam->setTriggerMode (1);
    addAndMakeVisible (*cueButton);

    resyncButton = std::make_unique<ZS_Button> (resyncParam.heldParam);
    resyncButton->setName ("sync");
    resyncButton->setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    resyncButton->setColour (juce::TextButton::textColourOnId, juce::Colours::goldenrod);
    resyncButton->setConnectedEdges (2);
    addChildComponent (*resyncButton);

    slipButton = std::make_unique<ZS_Button> (slipParam.heldParam);
    slipButton->setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slipButton->setConnectedEdges (1);
    addChildComponent (*slipButton);

    // Must stay last: setSize calls resized() at once, and that dereferences the children created
    // above.
    setSize (350, 200);
}

// Members are destroyed in reverse order, so the buttons go before the holders whose spares they
// may point to.
LoopRoller::~LoopRoller() = default;

juce::String LoopRoller::getTooltip()
{
    return "Loop Controls \nControl loops rolls, and play speed";
}

void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 350 x 200 the strip is 305 x 155, the length slider 87 wide at y = 173, the trigger
    // button at x = 89, the speed slider at x = 310 and the readout at x = 245.
    loopStrip->setBounds (0, 0, w - 45, h - 45);
    sliceLengthSlider->setBounds (0, h - 27, w / 4, 25);
    sliceTriggerButton->setBounds (sliceLengthSlider->getRight() + 2, h - 27, 25, 25);
    speedSlider->setBounds (w - 40, 0, 40, h);
    speedReadout->setBounds (speedSlider->getX() - 65, h - 25, 60, 20);
    speedReadout->toFront (false);
    resyncButton->setVisible (false);
    slipButton->setVisible (false);
}
