/*
 * Lays out and drives the editor panel of the reverb, and keeps its picture in step with the
 * preset. A change message from the processor leads to refreshUI, which either clears the picture
 * or asks the web client about the clip; the answer returns through changeListenerCallback and
 * ends as a local file, a downloaded image or a picture found by preset name. The two toggle
 * buttons hold the layout state, which resized reads to decide what is visible. The feedback mute
 * is polled by a timer and reaches the meter through updateMeterGlow. All of this expects the
 * message thread.
 */
#include "effects/reverb/DeroVezodUI.h"

#include "effects/reverb/DeroVezod.h"

#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"
#include "web/MultipartForm.h"

namespace
{
    const juce::StringArray responseTypes { "wav", "aif", "mp3", "aiff" };
    const juce::StringArray pictureTypes { "png", "jpg", "jpeg" };

    // The extension carries its dot, so it is searched for the kind instead of compared with it:
    // ".WAV" contains "wav" when case is ignored. A file without an extension matches nothing.
    bool extensionHasOneOf (const juce::File& file, const juce::StringArray& kinds)
    {
        const auto extension = file.getFileExtension();

        for (const auto& kind : kinds)
            if (extension.containsIgnoreCase (kind))
                return true;

        return false;
    }
} // namespace

//==============================================================================
DeroVezodUI::ParamPanel::ParamPanel (DeroVezodProcessor& p) : processor (p)
{
    // Slider i belongs to parameter i, and resized relies on that order to choose the row heights.
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (i)));
        slider->keepKnob = true;
        addAndMakeVisible (slider);
    }
}

void DeroVezodUI::ParamPanel::paint (juce::Graphics& g)
{
    refreshColors();

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (baseColourId).withAlpha ((juce::uint8) 0xe6);

    // The sizes are held at 0 or above because a panel that has not been laid out yet is 0 by 0.
    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    // The gradient is radial, and its outer hue drifts with the width: a panel 115 pixels wide
    // turns it by 115 / 15000, under one hundredth of the colour circle.
    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                                             base.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f),
                                             0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);
}

void DeroVezodUI::ParamPanel::resized()
{
    const int n = sliders.size();

    // The loop below uses the first three sliders unconditionally.
    if (n < 3)
        return;

    const double w = getWidth(), h = getHeight();
    // The row height for the first three sliders. With eight sliders in a panel 423 high, c is 415
    // / 6, about 69.2, so they start at 0, 69 and 138 and are 65 high.
    const double c = (h - 8.0) / (double) juce::jmax (1, n - 2);

    for (int i = 0; i < 3; ++i)
        sliders[i]->setBounds (4, (int) (i * c), (int) (w - 8.0), (int) (c - 4.0));

    if (n > 4)
    {
        // The remaining height is shared by four rows. In the same example the third slider ends
        // at 203, so top is 207, e is 52 and the rows start at 207, 259, 311 and 363.
        const double top = sliders[2]->getBottom() + 4;
        const double e = (h - top - 8.0) / 4.0;

        // The loop stops before the last slider, which keeps empty bounds and so stays out of
        // sight.
        for (int i = 3; i <= n - 2; ++i)
            sliders[i]->setBounds (4, (int) (top + (i - 3) * e), (int) (w - 8.0), (int) (e - 4.0));
    }
}

//==============================================================================
DeroVezodUI::FeedbackAlert::FeedbackAlert (DeroVezodProcessor& p, std::function<void()> seen)
    : processor (p), onMuteSeen (std::move (seen))
{
    // Polls about three times a second. Timer callbacks come on the message thread, so none can
    // run before the owning panel's constructor has returned.
    startTimer (333);
}

void DeroVezodUI::FeedbackAlert::timerCallback()
{
    // The timer only ever shows the alert; hiding it is left to mouseDown. If the mute ends some
    // other way, paint simply draws nothing.
    if (! isVisible() && processor.isFeedbackMuted())
    {
        setVisible (true);
        repaint();
    }

    // Called on every tick, muted or not, so that the owner also notices when a mute has ended.
    if (onMuteSeen)
        onMuteSeen();
}

void DeroVezodUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (! processor.isFeedbackMuted())
        return;

    g.fillAll (findColour (baseColourId).withAlpha ((juce::uint8) 0xb2));
    g.setColour (juce::Colours::darkorange);
    g.setFont (22.0f);
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred);
}

void DeroVezodUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The mute is lifted before the callback runs, so updateMeterGlow already sees the new state
    // and removes the glow now instead of at the next tick.
    processor.clearFeedbackMute();
    setVisible (false);

    if (onMuteSeen)
        onMuteSeen();
}

//==============================================================================
DeroVezodUI::DeroVezodUI (DeroVezodProcessor& p)
    : outputMeter (p.getLevelSource (0), p.getLevelSource (1)),
      processor (p),
      browser (&p),
      feedbackAlert (p, [this] { updateMeterGlow(); }),
      paramPanel (p)
{
    // Built once, here. For other users both pointers stay null, which resized checks before it
    // touches them.
    if (sharedData->isUserAdmin())
    {
        curveGraph = std::make_unique<DynamicsCurveGraph> (&processor.compressor);
        eqPanel.reset (processor.eq.createNativeUI());
        addAndMakeVisible (*curveGraph);
        addAndMakeVisible (*eqPanel);
    }

    addAndMakeVisible (outputMeter);

    // The meter takes over the output parameter only if the processor really has one at that
    // index.
    if (processor.getParameters().size() > DeroVezodProcessor::outIndex)
        outputMeter.addSliderParam (processor.getControlParameter (DeroVezodProcessor::outIndex), false);

    addAndMakeVisible (paramPanel);
    paramPanel.setAlpha (0.85f);

    addAndMakeVisible (spaceImage);
    spaceImage.placement = ImageBox::cover;
    spaceImage.showVignette = true;

    addAndMakeVisible (browser);
    browser.setAlpha (0.9f);
    browser.table.setColumnNames ({ "name", "user_name", "pack_name" });

    // Each icon is given as a pointer to a StyleSheet member, because the style sheet itself is
    // looked up later, in setIcon.
    const struct { juce::DrawableButton* button; juce::DrawablePath StyleSheet::*icon; const char* tip; } buttons[] = {
        { &loadButton, &StyleSheet::folderIcon, "Load IR\nLoad your own impulse responses!" },
        { &imageButton, &StyleSheet::cameraIcon, "Image\nAdd an image of the space" },
        { &controlsToggle, &StyleSheet::settingsIcon, "Show Controls" },
        { &browserToggle, &StyleSheet::searchIcon, "Show Browser" },
    };

    for (const auto& b : buttons)
    {
        setIcon (*b.button, b.icon, juce::Colours::white);
        addAndMakeVisible (*b.button);
        b.button->addListener (this);
        b.button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b.button->setTooltip (b.tip);
    }

    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);

    for (auto* toggle : { &controlsToggle, &browserToggle })
    {
        toggle->setColour (raisedColourId, findColour (raisedColourId));
        // A click flips the state before buttonClicked is called, so resized can read the new
        // state there.
        toggle->setClickingTogglesState (true);
    }

    controlsToggle.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    browserToggle.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);

    // Added without being made visible; the alert's timer shows it when a mute is seen.
    addChildComponent (feedbackAlert);

    // Listening starts before refreshUI sends its question, so the answer's message has a
    // receiver.
    webClient.addChangeListener (this);
    refreshUI();
    // This calls resized at once, so the children must be set up by now.
    setSize (920, 460);
    processor.addChangeListener (this);
}

DeroVezodUI::~DeroVezodUI()
{
    processor.removeChangeListener (this);
    webClient.removeChangeListener (this);
    // meterGlow is declared after the meter and is therefore destroyed before it. The meter keeps
    // only a raw pointer to the effect, which would otherwise dangle.
    outputMeter.setComponentEffect (nullptr);
}

void DeroVezodUI::setIcon (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon, juce::Colour colour)
{
    if (auto* style = StyleSheet::findFor (*this))
    {
        // The button makes its own copies of the images, so this one may go at the end of the
        // block. Without a style sheet the button is left without an icon.
        auto image = StyleSheet::copyIcon (style->*icon, colour);
        button.setImages (image.get());
    }
}

bool DeroVezodUI::showsAdminTools() const
{
    return sharedData->isUserAdmin() && InternalPlugin::debugMode.load();
}

//==============================================================================
void DeroVezodUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor)
    {
        refreshUI();
        return;
    }

    // An askedClipId of -1 means that no question is open, so messages about other answers are
    // ignored.
    if (source != &webClient || askedClipId == -1)
        return;

    const auto answer = webClient.getMostRecentResponseOfType (API_Adaptor::getEndpoint (ConvolutionProcessor::clipInfoPath));

    // An answer for another clip leaves the question open: if clip 12 was asked for and then clip
    // 15, the answer for 12 is passed over and the one for 15 is awaited.
    if (answer.time == 0 || ConvolutionProcessor::getFormField (answer.url, "id") != juce::String (askedClipId))
        return;

    // Closed before the picture is shown, so one question is answered once.
    askedClipId = -1;
    webClient.removeResponse (answer);
    showPictureFromAnswer (answer);
}

void DeroVezodUI::refreshUI()
{
    const juce::String remembered = processor.impulseEngine.getImpulseFile();

    // A remembered response that has vanished also withdraws the open question; a late answer
    // would otherwise put a picture back.
    if (remembered.isNotEmpty() && ! juce::File (remembered).existsAsFile())
    {
        spaceImage.setImageFile ({});
        askedClipId = -1;
        return;
    }

    const int id = processor.getAssetId();

    if (id == -1)
    {
        askedClipId = -1;
        spaceImage.setImageFile ({});
        return;
    }

    // Noted before the request goes out, since changeListenerCallback matches the answer against
    // it. A newer id replaces an older one.
    askedClipId = id;
    webClient.getClipInfo (id, false, true); // answered through the change message
}

void DeroVezodUI::showPictureFromAnswer (const API_Adaptor::Response& answer)
{
    const auto link = answer.tree.getProperty ("thumb_link").toString();

    if (link.isEmpty())
    {
        showPictureOfPresetName();
        return;
    }

    // Only the link's own download place: nothing outside the downloads folder is read.
    const auto file = getLocalFileForDownload (juce::URL (link));

    // An empty file means the link has no permitted download place; the picture is then left as it
    // was.
    if (file == juce::File())
        return;

    if (file.existsAsFile())
    {
        spaceImage.setImageFile (file);
        // The file name is recorded only once the picture exists locally, not while it is shown
        // from its link.
        processor.getPresetMetaData().setProperty ("thumb_fileName", file.getFileName(), nullptr);
    }
    else
    {
        spaceImage.setImageURL (link);
    }
}

void DeroVezodUI::showPictureOfPresetName()
{
    const auto name = processor.getPresetMetaData().getProperty ("preset_name").toString().removeCharacters (" ");
    const auto folder = mediaDirectory().getChildFile ("30").getChildFile (ConvolutionProcessor::libraryPack);

    // The name becomes part of a path, so separators and ".." are refused to keep the search
    // inside the folder. Spaces are already gone: "Big Hall" looks for "BigHall.png" first.
    if (name.isNotEmpty() && ! name.containsAnyOf ("/\\:~") && ! name.contains (".."))
    {
        // The first existing file wins. Both spellings of jpg are tried because some file systems
        // distinguish case.
        for (const auto* extension : { ".png", ".jpeg", ".jpg", ".JPG" })
        {
            if (const auto f = folder.getChildFile (name + extension); f.existsAsFile())
            {
                spaceImage.setImageFile (f);
                return;
            }
        }
    }

    spaceImage.setImageFile ({});
}

//==============================================================================
void DeroVezodUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
    {
        // The chooser is a member because it must outlive this call while its window is open.
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3");
        // The panel can be closed while the window is open, so the callback holds a weak reference
        // and does nothing once the panel has gone. A cancelled choice arrives as an empty file,
        // which both receivers refuse.
        const juce::WeakReference<DeroVezodUI> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& fc)
                              {
                                  if (self != nullptr)
                                      self->loadOwnImpulseResponse (fc.getResult());
                              });
    }
    else if (button == &imageButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.png;*.jpeg;*.jpg");
        const juce::WeakReference<DeroVezodUI> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& fc)
                              {
                                  if (self != nullptr)
                                      self->uploadPicture (fc.getResult());
                              });
    }
    else if (button == &controlsToggle || button == &browserToggle)
    {
        resized();
    }
}

bool DeroVezodUI::loadOwnImpulseResponse (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! extensionHasOneOf (file, responseTypes))
        return false;

    if (file.existsAsFile())
    {
        // Recording the choice lets a saved scene name this file by its full path later;
        // resolveScenePath refuses absolute paths that are not recorded.
        ConvolutionProcessor::noteChosenFile (file);
        processor.impulseEngine.loadImpulseFromFile (file);
    }

    spaceImage.setImageFile ({});

    // A ValueTree is a handle to shared data, so the changes below reach the processor's own
    // metadata.
    auto meta = processor.getPresetMetaData();
    meta.removeAllProperties (nullptr);
    processor.setDirty (true);
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));

    const auto name = file.getFileNameWithoutExtension();
    meta.setProperty ("product_name", processor.getName(), nullptr);
    meta.setProperty ("product_version", (double) 8.3f, nullptr);
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    meta.removeProperty ("id", nullptr);

    if (sharedData->isUserAdmin())
    {
        // The preset has to be on disk before it can be found and uploaded below.
        processor.saveCurrentPreset();

        // The preset of that exact name: a file name is never a search pattern.
        juce::File found;

        for (const auto& f : InternalPlugin::findPresetFiles (presetDir().getChildFile (processor.getName())))
            if (f.getFileNameWithoutExtension() == name)
            {
                found = f;
                break;
            }

        if (found.existsAsFile())
            processor.apiAdaptor.uploadPreset (meta, found);
        else
            displayMessageWindow ("The preset \"" + name + "\" was not saved, so it was not shared");
    }

    return true;
}

bool DeroVezodUI::uploadPicture (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! extensionHasOneOf (file, pictureTypes))
        return false;

    // Shown before the upload conditions are checked, so a picture that cannot be sent is still
    // displayed.
    spaceImage.setImageFile (file);

    const int id = processor.getAssetId();

    // Only a clip known to the store can receive a picture. A file of exactly 20000000 bytes still
    // passes.
    if (! processor.getPresetMetaData().hasProperty ("id") || id == -1 || ! file.existsAsFile()
        || file.getSize() > maxPictureBytes)
        return false;

    const auto url = MultipartForm::withFile (API_Adaptor::getEndpoint ("audioclip/set_audio_thumbnail/")
                                                  .withParameter ("id", juce::String (id)),
                                              "thumb_file", file, "image/png");

    // On a thread of the client's own; the answer is not used.
    webClient.makeAPICallAsync (url, 20000, [] (const API_Adaptor::Response&) {});
    // The call above does not wait, so this tells whether there is a service to send to, not
    // whether the picture arrived.
    return API_Adaptor::getBaseURL().isNotEmpty();
}

//==============================================================================
void DeroVezodUI::updateMeterGlow()
{
    if (processor.isFeedbackMuted())
    {
        // The attached effect doubles as the record of the last state, so the repeated timer calls
        // act only when the mute begins or ends.
        if (outputMeter.getComponentEffect() == nullptr)
        {
            meterGlow.setGlowProperties (3.0f, juce::Colours::orange);
            outputMeter.setComponentEffect (&meterGlow);
            outputMeter.setVisible (true);
            outputMeter.repaint();
            repaint();
        }
    }
    else if (outputMeter.getComponentEffect() != nullptr)
    {
        outputMeter.setComponentEffect (nullptr);
        // The meter was shown for the mute even if the controls were closed; now its visibility
        // follows the toggle again.
        outputMeter.setVisible (controlsToggle.getToggleState());
        outputMeter.repaint();
        repaint();
    }
}

void DeroVezodUI::paint (juce::Graphics& g)
{
    const int h = getHeight();
    g.setColour (findColour (baseColourId).withAlpha ((juce::uint8) 0x80));
    g.fillRect (0, 0, 70, h);

    if (outputMeter.isVisible())
    {
        // The caption runs up the meter's left side.
        const auto m = outputMeter.getBounds();
        g.setColour (findColour (raisedColourId));
        g.setFont (14.0f);
        g.saveState();
        // A quarter turn anticlockwise about the meter's bottom left corner. The text box is as
        // long as the meter is high, and its 20 pixel height ends up as a strip just left of the
        // meter.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) m.getX(), (float) m.getBottom()));
        g.drawText ("Gain", m.getX(), m.getBottom() - 20, m.getHeight(), 20, juce::Justification::centred);
        g.restoreState();
    }
}

void DeroVezodUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::String remembered = processor.impulseEngine.getImpulseFile();

    if (remembered.isNotEmpty() && ! juce::File (remembered).existsAsFile())
    {
        const juce::Rectangle<int> box (w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour (findColour (baseColourId).withAlpha ((juce::uint8) 0xb2));
        g.fillRect (box);
        g.setColour (juce::Colours::darkorange);
        g.setFont (22.0f);
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred);
    }

    // Drawn over the children, beside the meter, so the notice shows even with the slider panel
    // closed.
    if (processor.isFeedbackMuted())
    {
        const auto m = outputMeter.getBounds();
        g.setColour (juce::Colours::orange);
        g.setFont (15.0f);
        g.drawText ("Volume lowered", m.getRight() + 4, m.getBottom() - 20, 100, 20,
                    juce::Justification::centredLeft);
    }
}

void DeroVezodUI::resized()
{
    const int w = getWidth(), h = getHeight();

    spaceImage.setBounds (0, 0, w, h);
    spaceImage.toBack();
    spaceImage.setOpaque (true);

    controlsToggle.setBounds (4, 4, 25, 25);
    const bool controls = controlsToggle.getToggleState();
    paramPanel.setVisible (controls);
    // The same rule as in updateMeterGlow: a mute keeps the meter visible while the controls are
    // closed.
    outputMeter.setVisible (controls || processor.isFeedbackMuted());
    paramPanel.setBounds (4, 33, w / 8, h - 37);

    browserToggle.setBounds (w - 24, 4, 20, 20);
    browserToggle.setAlwaysOnTop (true);
    // At 920 by 460 this is x 644, y 28, 276 wide and 428 high. The load button sits 24 pixels
    // above its left edge.
    browserArea = { (int) (0.7 * w), 28, (int) (0.3 * w), h - 32 };
    browser.setBounds (browserArea);
    loadButton.setBounds (browserArea.getX(), browserArea.getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    const bool browsing = browserToggle.getToggleState();
    browser.setVisible (browsing);
    loadButton.setVisible (browsing);

    // Read at each layout, so a change of debug mode shows after the next call of resized.
    const bool admin = showsAdminTools();
    imageButton.setVisible (admin);

    if (admin)
    {
        imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
        imageButton.toFront (false);
    }

    if (curveGraph != nullptr)
    {
        curveGraph->setVisible (admin);
        curveGraph->setBounds (100, h - 100, 100, 100);
    }

    if (eqPanel != nullptr)
    {
        eqPanel->setVisible (admin);
        eqPanel->setBounds (300, 50, 300, 300);
    }

    feedbackAlert.setSize (w, h);

    // Placed after paramPanel because it uses the panel's right edge. At 920 by 460 the panel ends
    // at 119, so the meter starts at x 123, y 306.
    outputMeter.setBounds (paramPanel.getRight() + 4, 2 * h / 3, 25, h / 3 - 4);
    outputMeter.toFront (false);
}
