/*
 * Shows a user's picture and lets the logged-in user replace their own. setUserId() requests the
 * user's details; changeListenerCallback() receives them, shows a local copy of the picture if
 * there is one, and starts a download whose answer names the file to decode. A click leads from
 * mouseDown() to useChosenFile(), which crops, stages and posts the picture, and then to
 * applyUploadAnswer(), which updates cache and display or reports the failure. The uploading flag
 * covers the whole background post, so a second one cannot start meanwhile.
 */
#include "UserImageBox.h"

#include "AnswerScan.h"
#include "BackgroundCall.h"
#include "MultipartForm.h"

#include "core/JsonToJuce.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/PictureDecoder.h"
#include "ui/Style.h"

namespace
{
    const juce::Colour emptyPicture (0xff555555);

    // One chooser replacement shared by all boxes, with the lock that guards it. mouseDown()
    // copies it under the lock and calls the copy afterwards, so the lock is not held while a
    // chooser runs.
    struct ChooserSetting
    {
        juce::CriticalSection lock;
        UserImageBox::FileChooserSeam chooser;
    };

    ChooserSetting& chooserSetting()
    {
        static ChooserSetting s;
        return s;
    }

    juce::Image loadPicture (const juce::File& file)
    {
        return PictureDecoder::loadFrom (file);
    }

    bool hasImageExtension (const juce::File& file)
    {
        // The file's extension includes its dot, so an entry of image_exts matches only if it has
        // the dot too.
        for (const auto& ext : image_exts)
            if (file.getFileExtension().equalsIgnoreCase (ext))
                return true;

        return false;
    }
} // namespace

UserImageBox::UserImageBox (int)
    : picture (juce::Image::ARGB, 200, 200, true),
      profileFile (getProfileFile())
{
    // Registered before setUserId(), whose request is answered through a change message.
    client.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setUserId (shared->getUserId());
}

UserImageBox::~UserImageBox()
{
    client.removeChangeListener (this);
    chooser.reset();
}

juce::File UserImageBox::getProfileFile()
{
    return settingsDir().getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setFileChooser (FileChooserSeam newChooser)
{
    auto& s = chooserSetting();
    const juce::ScopedLock sl (s.lock);
    s.chooser = std::move (newChooser);
}

void UserImageBox::setUserId (int newUserId)
{
    // Setting the same id again sends no request, so it cannot serve as a refresh.
    if (newUserId == userId)
        return;

    userId = newUserId;

    // The previous user's picture is blanked at once, so it does not stand for the new user while
    // the answer is pending.
    if (picture.isValid())
        picture.clear (picture.getBounds(), emptyPicture);

    client.getUserInfo (userId, false);
    repaint();
}

juce::Rectangle<int> UserImageBox::getCentredSquare (int width, int height) noexcept
{
    // A 300 x 200 picture gives a side of 200 at (50, 0).
    const int side = juce::jmin (width, height);
    return { (width - side) / 2, (height - side) / 2, side, side };
}

void UserImageBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::darkgrey);

    if (userId == -1)
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            // The icon's square is half the box's width and centred: in an 80 x 60 box it is 40 x
            // 40 at (20, 10).
            const int a = w / 2, b = h / 2;
            style->userIcon.drawWithin (g, juce::Rectangle<int> (a / 2, b - a / 2, a, a).toFloat(),
                                        juce::RectanglePlacement::centred, 1.0f);
        }
    }
    else if (picture.isValid() && picture.getWidth() >= 1 && picture.getHeight() >= 1)
    {
        // The smaller ratio keeps the whole picture visible: 80 x 80 in a 200 x 100 box scales by
        // 1.25 to 100 x 100, drawn at x 50. The size check above keeps the divisors from being
        // zero.
        const float scale = juce::jmin ((float) w / (float) picture.getWidth(), (float) h / (float) picture.getHeight());
        const float pw = (float) picture.getWidth() * scale, ph = (float) picture.getHeight() * scale;
        g.drawImage (picture, juce::Rectangle<float> (((float) w - pw) * 0.5f, ((float) h - ph) * 0.5f, pw, ph),
                     juce::RectanglePlacement::stretchToFit);
    }

    if (w >= 8 && h >= 8)
    {
        const auto raised = findColour (raisedColourId);
        auto a = raised.withMultipliedBrightness (0.5f);
        auto b = raised.withRotatedHue ((float) w / 15000.0f);

        if (isMouseOverOrDragging())
        {
            a = a.withMultipliedBrightness (1.2f);
            b = b.withMultipliedBrightness (1.25f);
        }

        // Hover and focus add up: with both, a is brightened by 1.2 and then 1.4, a factor of 1.68
        // in total.
        if (hasKeyboardFocus (true))
        {
            b = b.withMultipliedBrightness (1.5f);
            a = a.withMultipliedBrightness (1.4f);
        }

        g.setGradientFill ({ a, 0.0f, 0.0f, b, (float) w, (float) (2 * h) / 3.0f, true });
        g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
    }
}

bool UserImageBox::isOwnPicture()
{
    // Without a "userId" in the tree the default 0 is compared, so a box at -1 does not pass as
    // the user's own.
    return (int) shared->userTree.getProperty ("userId", 0) == userId;
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    if (! isOwnPicture() || uploading)
        return;

    FileChooserSeam seam;

    {
        auto& s = chooserSetting();
        const juce::ScopedLock sl (s.lock);
        seam = s.chooser;
    }

    // The choice may arrive after this box has been deleted; the safe pointer is null by then and
    // the file is ignored.
    juce::Component::SafePointer<UserImageBox> self (this);
    auto onChosen = [self] (const juce::File& file)
    {
        if (self != nullptr)
            self->useChosenFile (file);
    };

    if (seam)
    {
        seam (onChosen);
        return;
    }

    // Kept in a member because launchAsync() returns at once and the chooser must outlive its
    // dialog.
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
}

void UserImageBox::useChosenFile (const juce::File& file)
{
    // A cancelled dialog gives an empty path. The flag is tested again because an upload may have
    // begun since the click.
    if (file.getFullPathName().isEmpty() || uploading)
        return;

    if (! hasImageExtension (file))
        return;

    const auto decoded = loadPicture (file);

    if (! decoded.isValid())
        return;

    // Cropping before scaling avoids distortion: 300 x 200 is cut to its middle 200 x 200, then
    // reduced to 80 x 80.
    const auto square = decoded.getClippedImage (getCentredSquare (decoded.getWidth(), decoded.getHeight()))
                            .rescaled (80, 80, juce::Graphics::highResamplingQuality);

    // Written beside the cache and sent from there; it replaces the cache only once taken.
    const auto staged = profileFile.getSiblingFile ("Profile Image.upload.jpeg");
    staged.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so a leftover from an earlier attempt has to
    // go first.
    staged.deleteFile();

    {
        // The inner scope closes the stream, and so flushes it, before withFile() reads the file.
        juce::FileOutputStream out (staged);

        if (! out.openedOk() || ! juce::JPEGImageFormat().writeImageToStream (square, out))
            return;
    }

    const auto email = shared->userTree.getProperty ("email", "none").toString();
    // The e-mail is added first because withFile() turns the URL's existing parameters into form
    // fields. It also reads the staged file into memory here, so the background post does not need
    // the file.
    const auto url = MultipartForm::withFile (API_Adaptor::getEndpoint ("registration/upload_profile_image/")
                                                  .withParameter ("user_email", email),
                                              "profile_image", staged, "image/jpeg");
    uploading = true;
    juce::Component::SafePointer<UserImageBox> self (this);

    if (! BackgroundCall::run<juce::String> ([url] { return API_Adaptor::postOnly (url, uploadTimeoutMs); },
                                             [self, square, staged] (juce::String body)
                                             {
                                                 // If the box has gone, nobody else will remove the
                                                 // staged file, so the callback does it.
                                                 if (self != nullptr)
                                                     self->applyUploadAnswer (body, square, staged);
                                                 else
                                                     staged.deleteFile();
                                             }))
    {
        // The failed start is undone here, since applyUploadAnswer() is not going to do it.
        uploading = false;
        staged.deleteFile();
    }
}

void UserImageBox::applyUploadAnswer (const juce::String& body, const juce::Image& uploaded, const juce::File& staged)
{
    // Cleared before the outcome is examined, so each path below allows another attempt.
    uploading = false;
    juce::ValueTree answer ("response");
    juce::String report;

    // A body that does not parse counts as a connection error, and either spelling of the error
    // key as a refusal, even with an empty message. Anything else is taken as success.
    if (! JsonToJuceReader().ReadJsonSynchronous (body, answer))
    {
        displayMessageWindow ("connection error");
        report = "connection error trying to upload the profile picture";
    }
    else if (const auto refusal = answer.getProperty ("error_message", answer.getProperty ("errorMessage")).toString();
             answer.hasProperty ("error_message") || answer.hasProperty ("errorMessage"))
    {
        displayMessageWindow (refusal);
        report = "profile picture upload refused: " + refusal;
    }
    else
    {
        profileFile.deleteFile();
        staged.moveFileTo (profileFile);
        // The display takes the 80 x 80 image already in memory instead of decoding the cache
        // again.
        picture = uploaded;
        repaint();
        displayMessageWindow ("Profile Updated");
        return;
    }

    // Both failures end here, with the old cache and the shown picture untouched.
    staged.deleteFile();
    BackgroundCall::run ([report] { API_Adaptor::sendEmail ("ERROR", report); });
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    const auto answers = AnswerScan::takeAnswers (client);

    for (int i = answers.size(); --i >= 0;)
    {
        const auto& r = answers.getReference (i);

        if (AnswerScan::isAnswerFor (r, "registration/get_user_info/"))
        {
            const auto address = r.tree.getProperty ("profile_image").toString();

            if (juce::URL::isProbablyAWebsiteURL (address))
            {
                const juce::URL url (address);

                // A local copy is shown without waiting. The download is requested either way, and
                // its result comes through the "file" branch below.
                if (const auto local = getLocalFileForDownload (url); local.existsAsFile())
                    if (const auto loaded = loadPicture (local); loaded.isValid())
                        picture = loaded;

                client.download (url);
            }
        }
        else if (r.url.toString (false).startsWith ("file"))
        {
            // For these answers the body is the path of a file on disk, not its contents.
            const juce::File file (r.body);

            if (hasImageExtension (file))
            {
                if (const auto loaded = loadPicture (file); loaded.isValid())
                    picture = loaded;

                // Done even when decoding failed, in which case the current picture stays.
                client.removeResponse (r);
            }
        }
    }

    repaint();
}
