#include "AnalysisViewsFixture.h"

#include "product/FingerprintBox.h"
#include "sampler/DeckTestHost.h"
#include "support/FakeWebService.h"
#include "support/MouseEvents.h"
#include "support/NoticeRecorder.h"
#include "support/PeerMouse.h"
#include "web/API_Adaptor.h"
#include "web/DropDownloader.h"

using gktest::LearnedProduct;

namespace
{
    class FingerprintBox_ : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()        { learned = std::make_unique<LearnedProduct>(); }
        static void TearDownTestSuite()     { learned.reset(); }

        void SetUp() override               { product().focusFingerprint (-1); }

        GrooveKilnProc& product()           { return learned->product(); }
        BeatCorrelator::Fingerprint& print (int k) { return *product().getCorrelator().getPrint (k); }

        static std::unique_ptr<LearnedProduct> learned;
    };

    std::unique_ptr<LearnedProduct> FingerprintBox_::learned;

    /** The six slots in a row, as the editor lays them out (103 x 51, 107.33 apart). */
    struct SlotRow : juce::Component
    {
        explicit SlotRow (GrooveKilnProc& p)
        {
            for (int i = 0; i < BeatCorrelator::numPrints; ++i)
            {
                auto* slot = slots.add (new FingerprintBox (&p, i));
                addAndMakeVisible (slot);
                slot->setBounds ((int) (10 + i * 107.333333f), 5, 103, 51);
            }

            setSize (660, 61);
        }

        void paint (juce::Graphics& g) override     { g.fillAll (juce::Colours::black); }

        juce::OwnedArray<FingerprintBox> slots;
    };

    juce::DragAndDropTarget::SourceDetails described (const juce::String& text)
    {
        return { juce::var (text), nullptr, {} };
    }
} // namespace

//==============================================================================
TEST (FingerprintBox, CellsAreTheSquareRootOfTheRowLength)
{
    struct Case { int length, cells; };
    const Case cases[] { { 30, 5 }, { 16, 4 }, { 63, 7 }, { 64, 8 }, { 1, 1 }, { 0, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (FingerprintBox::cellsPerSide (c.length), c.cells) << c.length;
}

// A trigger flashes the slot in the print's colour (lightness 0.9, saturation 0.5), which then
// loses a tenth of its brightness per paint until its brightest channel is at most 40 %; a print
// not learned and enabled loses saturation paint after paint.
TEST (FingerprintBox, FlashesFadesAndLosesSaturation)
{
    const auto printColour = juce::Colours::orange;
    auto b = FingerprintBox::nextBackground (juce::Colours::grey, printColour, true, true);
    EXPECT_EQ (b.getARGB(), printColour.withLightness (0.9f).withSaturation (0.5f).getARGB());

    int paints = 0;

    while (juce::jmax (b.getRed(), b.getGreen(), b.getBlue()) > 102 && paints < 100)
    {
        const auto next = FingerprintBox::nextBackground (b, printColour, false, true);
        EXPECT_NEAR (next.getBrightness(), b.getBrightness() * 0.9f, 0.01f);
        b = next;
        ++paints;
    }

    EXPECT_NEAR (paints, 9, 1) << "about nine paints";
    EXPECT_EQ (FingerprintBox::nextBackground (b, printColour, false, true).getARGB(), b.getARGB()) << "then it stays";

    const auto unlearned = FingerprintBox::nextBackground (b, printColour, false, false);
    EXPECT_NEAR (unlearned.getSaturation(), b.getSaturation() * 0.33f, 0.01f);
    EXPECT_LT (FingerprintBox::nextBackground (unlearned, printColour, false, false).getSaturation(), unlearned.getSaturation());
}

TEST (FingerprintBox, TakesTheDropsItCanLoad)
{
    for (auto* text : { "File Tree", "/tmp/a.wav", "~/a.wav", "https://example.com/a.wav", "Sample", "drum" })
        EXPECT_TRUE (FingerprintBox::acceptsDescription (text)) << text;

    for (auto* text : { "Samples", "hello", "" })
        EXPECT_FALSE (FingerprintBox::acceptsDescription (text)) << text;
}

//==============================================================================
// The six slots after the loop: learned prints draw their cells; a trigger flashes its slot; the
// focused slot has its frame; an unlearned, disabled print shows a dark grey stripe and an empty
// square.
TEST_F (FingerprintBox_, ShowsTheLearnedPrints)
{
    SlotRow row (product());
    gktest::EditorOnDesktop shown (row);

    const int k = learned->firstLearned();
    ASSERT_GE (k, 0);
    product().focusFingerprint (k);
    print (k).triggered = true;

    const auto image = shown.snapshot();
    gktest::saveArtefact (image, "fingerprint-slots.png");
    EXPECT_FALSE (print (k).triggered.load()) << "the paint takes the flash";

    auto* slot = row.slots[k];
    const auto inSlot = image.getClippedImage (slot->getBounds());
    EXPECT_GT (gktest::countColouredPixels (inSlot), 500);

    // A print neither learned nor enabled: grey stripe, empty square, no colour left.
    int free = -1;

    for (int i = 0; i < BeatCorrelator::numPrints && free < 0; ++i)
        if (! print (i).learned.load())
            free = i;

    if (free >= 0)
    {
        print (free).enabled = false;

        for (int i = 0; i < 10; ++i)
            shown.snapshot();

        const auto greyed = shown.snapshot().getClippedImage (row.slots[free]->getBounds());
        EXPECT_EQ (greyed.getPixelAt (1, 25).getARGB(), juce::Colours::darkgrey.getARGB());
        EXPECT_LT (row.slots[free]->background.getSaturation(), 0.01f);
        print (free).enabled = true;
    }
}

// The enable button shows only while the mouse is over the slot, and switches the print.
TEST_F (FingerprintBox_, EnableButtonShowsOnHoverAndSwitchesThePrint)
{
    SlotRow row (product());
    gktest::EditorOnDesktop shown (row);
    auto* slot = row.slots[1];

    // Hovering is the component the window's events found under the pointer, and the pointer's
    // place on the screen (Xvfb's pointer, moved there too).
    gktest::PeerMouse mouse (*row.getTopLevelComponent());

    auto pointTo = [&] (juce::Component& c, juce::Point<int> p)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (p));
        gktest::pumpUntil ([&] { return juce::Desktop::getMousePosition() == c.localPointToGlobal (p); });
        mouse.moveTo (c, p.toFloat());
    };

    pointTo (row, { 655, 58 });
    slot->timerCallback();
    EXPECT_FALSE (slot->enableButton.isVisible());

    pointTo (*slot, { 60, 20 });
    slot->timerCallback();
    EXPECT_TRUE (slot->enableButton.isVisible());

    const bool before = print (1).enabled.load();
    slot->enableButton.triggerClick();
    gktest::pumpQueuedMessages();
    EXPECT_EQ (print (1).enabled.load(), ! before);
    slot->enableButton.triggerClick();
    gktest::pumpQueuedMessages();
    EXPECT_EQ (print (1).enabled.load(), before);
}

// Drops load into the slot's own deck: a path at once, an address of the service whose file is
// missing through one download, a foreign address not at all (a notice says so), "drum" nothing;
// a file dragged from the desktop loads the first file.
TEST_F (FingerprintBox_, DropsLoadIntoTheSlotsDeck)
{
    gktest::FakeWebService service;
    gktest::NoticeRecorder notices;
    juce::StringArray fetched;
    const auto previous = DropDownloader::setFetcher ([&] (API_Adaptor&, const juce::URL& url) { fetched.add (url.toString (true)); });

    FingerprintBox slot (&product(), 2);
    slot.setSize (103, 51);
    auto& deck = *product().getPlayer (2);

    juce::AudioBuffer<float> audio (2, 4410);
    audio.clear();
    const auto dir = juce::File::createTempFile ("slot-drops");
    dir.createDirectory();
    const auto first = dir.getChildFile ("first.wav");
    const auto second = dir.getChildFile ("second.wav");
    ASSERT_TRUE (gktest::writeWavFile (first, audio, 44100.0));
    ASSERT_TRUE (gktest::writeWavFile (second, audio, 44100.0));

    slot.itemDropped (described (first.getFullPathName()));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return deck.getClip().getFile() == first && ! deck.getClip().isLoading(); }));

    slot.filesDropped ({ second.getFullPathName(), first.getFullPathName() }, 10, 10);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return deck.getClip().getFile() == second && ! deck.getClip().isLoading(); }));

    slot.itemDropped (described (API_Adaptor::getBaseURL() + "media/missing-slot.wav"));
    EXPECT_EQ (fetched.size(), 1);

    slot.itemDropped (described ("https://elsewhere.example/evil.wav"));
    EXPECT_EQ (fetched.size(), 1);
    EXPECT_TRUE (notices.get().contains (DropDownloader::refusedNotice));

    slot.itemDropped (described ("drum"));
    slot.itemDropped (described ("File Tree"));
    EXPECT_FALSE (deck.getClip().isLoading()) << "a load would have begun at the drop";
    EXPECT_EQ (deck.getClip().getFile(), second);

    DropDownloader::setFetcher (previous);
    dir.deleteRecursively();
}

// A press on an unfocused slot focuses its print and takes the keyboard focus; on the focused
// slot a press on the left half does nothing, one on the right half makes the print forget its
// sound. (Last: the print stays unlearned.)
TEST_F (FingerprintBox_, PressFocusesThenForgets)
{
    SlotRow row (product());
    gktest::EditorOnDesktop shown (row);
    const int k = learned->firstLearned();
    ASSERT_GE (k, 0);
    auto* slot = row.slots[k];

    slot->mouseDown (gktest::mouseAt (*slot, { 80.0f, 20.0f }));
    EXPECT_EQ (product().getCorrelator().focusedPrint.load(), &print (k));
    EXPECT_TRUE (print (k).learned.load()) << "the first press only focuses";

    slot->mouseDown (gktest::mouseAt (*slot, { 20.0f, 20.0f }));
    EXPECT_TRUE (print (k).learned.load()) << "the left half does nothing";

    slot->mouseDown (gktest::mouseAt (*slot, { 80.0f, 20.0f }));
    EXPECT_FALSE (print (k).learned.load());
    EXPECT_TRUE (print (k).onsetFrame.isEmpty);
}
