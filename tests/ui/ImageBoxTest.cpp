/*
 * Checks how an image box finds, scales and draws its picture, and how it shares its web client's
 * answers. The geometry tests call static functions; the fixture tests use real PNG files and a
 * fake web service. Banded pictures let a single pixel tell which part of the source is showing.
 * Tests that look at the download queue or at the waiting dots first hold the client's worker
 * inside a request, do their work, then release it and wait until the client is idle.
 */
#include "core/globals.h"
#include "support/FakeWebService.h"
#include "support/Artefacts.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "ui/ImageBox.h"

namespace
{
    // The order matters: bandOf returns positions in this array.
    const juce::Colour bands[] { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::yellow };

    /** A w x h picture: four upright colour bands over its top half, black below. */
    juce::Image bandedPicture (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (bands[i]);
            // Whole-number widths: a picture width divisible by 4 leaves no black slits between
            // the bands.
            g.fillRect (i * w / 4, 0, w / 4, h / 2);
        }

        return image;
    }

    // The old file is deleted first because a FileOutputStream appends to an existing one, which
    // would leave the previous picture at the front. The data is PNG whatever the extension says.
    // Returns false if the file can't be opened or written.
    bool writePicture (const juce::File& file, const juce::Image& image)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Which of the bands (0..3) a pixel shows, 4 for a dark or grey one: the shine may lighten
        a pixel, but its strongest channels stay. */
    int bandOf (juce::Colour c)
    {
        const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
        // A channel has to lead by more than this to count, so a small tint still reads as grey.
        // Yellow needs red and green close together, both well above blue.
        const int margin = 40;

        if (r > b + margin && g > b + margin && std::abs (r - g) < margin)  return 3;
        if (r > g + margin && r > b + margin)                               return 0;
        if (g > r + margin && g > b + margin)                               return 1;
        if (b > r + margin && b > g + margin)                               return 2;
        return 4;
    }

    class ImageBoxTest : public gktest::ParamTestFixture
    {
    protected:
        // Both conditions are needed: the queue can already be empty while the worker is still
        // busy with the last request. Returns false if the client does not settle in time.
        bool idle (API_Adaptor& client)
        {
            return gktest::pumpUntil ([&client] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0; });
        }

        /** Keeps the client's worker inside a request, so that downloads stay in its queue. */
        void holdWorker (API_Adaptor& client)
        {
            // The service is set to hold before the request goes out; the other way round, the
            // worker could pass through unhindered.
            service.holding = true;
            service.released.reset();
            const auto before = service.getRequests().size();
            // The number of requests seen so far goes into the address, so each hold asks for a
            // different one.
            client.addRequest (API_Adaptor::getEndpoint ("news/" + juce::String (before)), API_Adaptor::RequestType::formCall);
            // Once the service has seen the request, the worker is inside it and no longer in the
            // queue, so the queue counts only what the test adds afterwards.
            ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests().size() > before; }));
        }

        void releaseWorker (API_Adaptor& client)
        {
            // Holding ends before the signal, so requests that follow are not caught again.
            // Waiting for idle lets queued downloads finish before the test goes on.
            service.holding = false;
            service.released.signal();
            ASSERT_TRUE (idle (client));
        }

        gktest::FakeWebService service;
        const juce::File picture = root.getRoot().getChildFile ("pictures/cover.png");
    };
} // namespace

//==============================================================================
TEST (ImageBoxGeometry, PicturesFitCoverAndStretch)
{
    // The picture keeps its shape and fills the tighter side: 400 x 200 in 100 x 100 becomes 100 x
    // 50. Small pictures are enlarged, as 50 x 50 in 300 x 100 becomes 100 x 100. Halves are cut
    // off, so a 1 x 1 box gives a height of 0, and a zero side of the box or picture gives an
    // empty size.
    struct Fit { int w, h, iw, ih; juce::Rectangle<int> fitted; };

    for (const auto& f : { Fit { 100, 100, 400, 200, { 100, 50 } }, Fit { 100, 100, 200, 400, { 50, 100 } },
                           Fit { 300, 100, 50, 50, { 100, 100 } }, Fit { 0, 100, 400, 200, {} }, Fit { 100, 0, 400, 200, {} },
                           Fit { 1, 1, 400, 200, { 1, 0 } }, Fit { 100, 100, 0, 0, {} } })
        EXPECT_EQ (ImageBox::fittedSize (f.w, f.h, f.iw, f.ih), f.fitted) << f.w << "x" << f.h << " " << f.iw << "x" << f.ih;

    // Cover scales by the larger ratio and centres the overflow: 400 x 200 in 100 x 100 uses 0.5,
    // giving 200 x 100 from -50 to 150. A picture without width, and the tile placement, leave the
    // coordinates unchanged.
    struct Place { int placement, iw, ih; juce::Point<float> topLeft, bottomRight; };

    for (const auto& p : { Place { ImageBox::cover, 400, 200, { -50.0f, 0.0f }, { 150.0f, 100.0f } },
                           Place { ImageBox::cover, 200, 400, { 0.0f, -50.0f }, { 100.0f, 150.0f } },
                           Place { ImageBox::stretch, 400, 200, { 0.0f, 0.0f }, { 100.0f, 100.0f } },
                           Place { ImageBox::cover, 0, 200, { 0.0f, 0.0f }, { 0.0f, 200.0f } },
                           Place { ImageBox::tile, 400, 200, { 0.0f, 0.0f }, { 400.0f, 200.0f } } })
    {
        const auto t = ImageBox::placementTransform (p.placement, 100, 100, p.iw, p.ih);
        // Two opposite corners are enough to pin both the scale and the offset of these
        // transforms.
        EXPECT_EQ (juce::Point<float> (0.0f, 0.0f).transformedBy (t), p.topLeft) << p.placement;
        EXPECT_EQ (juce::Point<float> ((float) p.iw, (float) p.ih).transformedBy (t), p.bottomRight) << p.placement;
    }

    // Each second is split into thirds with two, three and four dots: 333 ms is still in the first
    // third, 334 in the second, 999 in the last.
    EXPECT_EQ (ImageBox::waitingDots (0), "..");
    EXPECT_EQ (ImageBox::waitingDots (333), "..");
    EXPECT_EQ (ImageBox::waitingDots (334), "...");
    EXPECT_EQ (ImageBox::waitingDots (999), "....");
}

TEST (ImageBoxGeometry, OnlyFinishedPictureDownloadsAreTaken)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // An answer is taken only if its address is a local file, its body a full path and its
    // extension png, jpg or jpeg in upper or lower case. The test writes none of these files, so
    // the answer alone decides.
    struct Row { const char* what; juce::URL url; juce::String body; bool taken; };

    const Row rows[] {
        { "a png", juce::URL (folder.getChildFile ("a.png")), folder.getChildFile ("a.png").getFullPathName(), true },
        { "a PNG in capitals", juce::URL (folder.getChildFile ("a.PNG")), folder.getChildFile ("a.PNG").getFullPathName(), true },
        { "a jpeg", juce::URL (folder.getChildFile ("a.jpeg")), folder.getChildFile ("a.jpeg").getFullPathName(), true },
        { "a jpg", juce::URL (folder.getChildFile ("a.jpg")), folder.getChildFile ("a.jpg").getFullPathName(), true },
        { "a gif", juce::URL (folder.getChildFile ("a.gif")), folder.getChildFile ("a.gif").getFullPathName(), false },
        { "an audio file", juce::URL (folder.getChildFile ("a.wav")), folder.getChildFile ("a.wav").getFullPathName(), false },
        { "a call's answer", juce::URL ("http://127.0.0.1:9/a.png"), folder.getChildFile ("a.png").getFullPathName(), false },
        { "a relative body", juce::URL (folder.getChildFile ("a.png")), "a.png", false },
    };

    for (const auto& row : rows)
    {
        API_Adaptor::Response r;
        r.url = row.url;
        r.body = row.body;
        EXPECT_EQ (ImageBox::isFinishedPictureDownload (r), row.taken) << row.what;
    }
}

//==============================================================================
TEST_F (ImageBoxTest, AddressesAndPathsChooseThePicture)
{
    ASSERT_TRUE (writePicture (picture, bandedPicture (400, 200)));
    ImageBox box;
    box.setSize (100, 100);
    auto& client = box.getWebClient();

    box.setImageFile (picture);
    ASSERT_TRUE (box.getImage().isValid());
    // The original keeps its own size; the fitted copy is a separate image scaled to the box.
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (400, 200));
    EXPECT_EQ (box.getFittedImage().getBounds(), juce::Rectangle<int> (100, 50));

    // Addresses come from the service's answers: no local file is read through them.
    const auto local = picture.getSiblingFile ("local.png");
    ASSERT_TRUE (writePicture (local, bandedPicture (40, 20)));

    // Three spellings of one local file: full path, path from the home folder and file address.
    // The picture is 40 wide, so a width of 40 would show that it had been read.
    for (const auto& text : { local.getFullPathName(), "~/" + local.getRelativePathFrom (juce::File ("~")),
                              juce::URL (local).toString (false) })
    {
        box.setImageURL (text);
        EXPECT_NE (box.getImage().getWidth(), 40) << text;
        EXPECT_EQ (client.getNumQueuedRequests(), 0) << text;
    }

    // The picture is set again first, so that ignoring the relative path shows as the old width of
    // 400.
    box.setImageFile (picture);
    box.setImageURL ("pictures/cover.png");
    EXPECT_EQ (box.getImage().getWidth(), 400) << "a relative path is ignored";

    // Empty text clears both the picture and its fitted copy.
    box.setImageURL ({});
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_FALSE (box.getFittedImage().isValid());

    // A web address whose local place holds the picture is shown without a download.
    const juce::String stored ("http://127.0.0.1:9/sound-bourse/covers/stored.png");
    ASSERT_TRUE (writePicture (getLocalFileForDownload (juce::URL (stored)), bandedPicture (80, 40)));
    box.setImageURL (stored);
    EXPECT_EQ (box.getImage().getWidth(), 80);
    EXPECT_EQ (client.getNumQueuedRequests(), 0);

    // The same text again does nothing at all, not even reading the file anew.
    ASSERT_TRUE (writePicture (getLocalFileForDownload (juce::URL (stored)), bandedPicture (40, 20)));
    // The file now holds a 40 wide picture, so a width of 80 shows that the unchanged text caused
    // no reading.
    box.setImageURL (stored);
    EXPECT_EQ (box.getImage().getWidth(), 80);

    // A missing one is downloaded, once, however often it is asked for; an address without a
    // local place is not fetched at all.
    const juce::String missing ("http://127.0.0.1:9/sound-bourse/covers/missing.png");
    // With the worker held, the download stays in the queue and can be counted; otherwise it might
    // have been taken out before the check.
    holdWorker (client);
    box.setImageURL (missing);
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_EQ (client.getNumQueuedRequests(), 1);
    releaseWorker (client);

    // The release above let the first attempt run its course. Holding again makes the 0 below mean
    // that nothing was added, not that the worker was quick.
    holdWorker (client);
    box.setImageURL (missing);
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
    box.setImageURL ("http://elsewhere.example/covers/missing.png");
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
    EXPECT_FALSE (box.getImage().isValid());
    releaseWorker (client);

    // A box without area has no fitted picture.
    box.setImageFile (picture);
    // The original stays while the box has no area; only the copy scaled to it goes.
    box.setSize (0, 0);
    EXPECT_TRUE (box.getImage().isValid());
    EXPECT_FALSE (box.getFittedImage().isValid());
}

TEST_F (ImageBoxTest, TakesFinishedPictureDownloadsAndLeavesOtherAnswers)
{
    ImageBox box;
    box.setSize (100, 100);
    auto& client = box.getWebClient();

    // The extension in capitals must be accepted here too, while the gif must be left for someone
    // else although its file exists.
    const auto downloaded = downloadDirectory().getChildFile ("API/sound-bourse/covers/NEW.PNG");
    const auto gif = downloadDirectory().getChildFile ("API/sound-bourse/covers/moving.gif");
    ASSERT_TRUE (writePicture (downloaded, bandedPicture (120, 60)));
    ASSERT_TRUE (writePicture (gif, bandedPicture (10, 10)));

    // The wanted answer comes last, behind two that are not the box's, so it has to be searched
    // for and not just taken from the front.
    client.saveResponse (juce::URL (gif), gif.getFullPathName());
    client.saveResponse (API_Adaptor::getEndpoint ("news/"), "{}");
    client.saveResponse (juce::URL (downloaded), downloaded.getFullPathName());
    client.sendChangeMessage();

    // JUCE delivers change messages later, on the message thread, so the loop has to run before
    // the box can react.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return box.getImage().getWidth() == 120; }));

    const auto left = client.getResponses();
    // The box removes just the answer it used; the other two stay in their order.
    ASSERT_EQ (left.size(), 2);
    EXPECT_TRUE (left[0].body.endsWith ("moving.gif"));
    EXPECT_EQ (left[1].url, API_Adaptor::getEndpoint ("news/"));
}

TEST_F (ImageBoxTest, PrunesStaleAnswersOnlyWhenMoreThanNineAreKept)
{
    // The two sizes sit on either side of the limit: both hold one stale answer, but only the ten
    // are pruned, to nine.
    for (int stored : { 9, 10 })
    {
        SCOPED_TRACE (stored);
        ImageBox box;
        auto& client = box.getWebClient();

        for (int i = 0; i < stored; ++i)
            client.saveResponse (API_Adaptor::getEndpoint ("answer/" + juce::String (i) + "/"), "{}");

        {
            // The answers belong to a client with a worker thread, so they are changed under its
            // lock. Moving the first one's time back by 8000 ms makes it stale without waiting.
            const juce::ScopedLock sl (client.responseLock);
            client.responses.getReference (0).time = juce::Time::getMillisecondCounter() - 8000;
        }

        // Called directly, so the result can be checked at once without running the message loop.
        box.changeListenerCallback (&client);
        EXPECT_EQ (client.getResponses().size(), stored > 9 ? stored - 1 : stored);
    }
}

//==============================================================================
// Each placement of one picture, the frame, the vignette and the waiting dots, in the artefact
// picture.
TEST_F (ImageBoxTest, RendersEveryPlacement)
{
    ASSERT_TRUE (writePicture (picture, bandedPicture (400, 200)));

    juce::Component panel;
    // Seven boxes, 115 apart from x = 10, end at 10 + 6 * 115 + 100 = 800, which leaves a margin
    // of 20.
    panel.setSize (820, 120);
    // Declared after the panel, so the boxes are destroyed first and detach from a parent that
    // still exists.
    juce::OwnedArray<ImageBox> boxes;

    const auto add = [&] (int placement, bool frame, bool vignette, bool withPicture)
    {
        auto* box = boxes.add (new ImageBox());
        box->placement = placement;
        box->showFrame = frame;
        box->showVignette = vignette;
        panel.addAndMakeVisible (box);
        // The box is already in the array, so size() - 1 is its own index and the first one starts
        // at 10.
        box->setBounds (10 + 115 * (boxes.size() - 1), 10, 100, 100);

        if (withPicture)
            box->setImageFile (picture);

        return box;
    };

    auto* cover = add (ImageBox::cover, false, false, true);
    auto* tile = add (ImageBox::tile, false, false, true);
    auto* stretch = add (ImageBox::stretch, false, false, true);
    auto* framed = add (ImageBox::stretch, true, false, true);
    auto* vignette = add (ImageBox::tile, false, true, false);
    auto* waiting = add (ImageBox::tile, false, false, false);
    auto* idle = add (ImageBox::tile, false, false, false);

    // Both ask for pictures that are not here: one client is at work, the other refuses.
    holdWorker (waiting->getWebClient());
    waiting->setImageURL ("http://127.0.0.1:9/sound-bourse/covers/on-its-way.png");
    idle->setImageURL ("http://elsewhere.example/covers/never.png");
    // Taken before the release, because the dots are drawn only while the client is at work.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    releaseWorker (waiting->getWebClient());

    EXPECT_GT (gktest::saveArtefact (image, "image-boxes.png").getSize(), 1000);

    // Takes positions relative to the box, 0 to 99, and adds the box's place on the panel.
    const auto bandAt = [&image] (ImageBox* box, int x, int y) { return bandOf (image.getPixelAt (box->getX() + x, box->getY() + y)); };

    // cover: the middle two bands, cropped left and right, over the top half
    EXPECT_EQ (bandAt (cover, 20, 20), 1);
    // The picture is drawn at half size, shifted 50 to the left, so box x = 80 shows source x =
    // (80 + 50) / 0.5 = 260, in the third band (200 to 299).
    EXPECT_EQ (bandAt (cover, 80, 20), 2);
    EXPECT_EQ (bandAt (cover, 50, 80), 4);

    // tile: the fitted 100 x 50 copy twice, one above the other
    for (int y : { 10, 60 })
    {
        // Each band is 25 wide in the fitted copy, so 12, 37, 62 and 88 fall near their middles. A
        // copy is 50 high with colour in its upper 25: y = 10 and 60 are coloured, 40 and 90
        // black.
        EXPECT_EQ (bandAt (tile, 12, y), 0) << y;
        EXPECT_EQ (bandAt (tile, 37, y), 1) << y;
        EXPECT_EQ (bandAt (tile, 62, y), 2) << y;
        EXPECT_EQ (bandAt (tile, 88, y), 3) << y;
        EXPECT_EQ (bandAt (tile, 50, y + 30), 4) << y;
    }

    // stretch: all four bands squeezed into the box, the top half of it coloured
    EXPECT_EQ (bandAt (stretch, 12, 40), 0);
    // The height shrinks from 200 to 100, so the colour ends at y = 50: 40 is above that line and
    // 60 below it.
    EXPECT_EQ (bandAt (stretch, 88, 40), 3);
    EXPECT_EQ (bandAt (stretch, 50, 60), 4);

    const auto brightness = [&image] (ImageBox* box, int x, int y) { return image.getPixelAt (box->getX() + x, box->getY() + y).getBrightness(); };
    // Both boxes show the same stretched picture, so a difference at the left edge can come only
    // from the frame.
    EXPECT_NE (image.getPixelAt (framed->getX(), framed->getY() + 80), image.getPixelAt (stretch->getX(), stretch->getY() + 80)) << "the frame";
    // This box has neither a picture nor an address, so the corner and the centre are compared on
    // the plain background.
    EXPECT_LT (brightness (vignette, 1, 1), brightness (vignette, 50, 50)) << "the vignette darkens the corners";

    // The dots: pixels of the waiting box's upper two thirds that the idle box does not have.
    int dots = 0;

    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 100; ++x)
            if (std::abs (brightness (waiting, x, y) - brightness (idle, x, y)) > 0.1f)
                ++dots;

    // Of the 6600 pixels compared, a handful must differ, but fewer than 200: more would mean that
    // the backgrounds differ and not just the dots.
    EXPECT_GT (dots, 3) << "dots while the client works";
    EXPECT_LT (dots, 200);
}
