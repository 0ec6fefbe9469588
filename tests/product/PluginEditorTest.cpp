#include "ProductEditorFixture.h"

#include "support/NoticeRecorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gktest;

namespace
{
    void selectPage (ProductEditorRun& r, juce::Component& page, juce::Component* subTab = nullptr)
    {
        r.click (page);

        if (subTab != nullptr)
            r.click (*subTab);
    }
} // namespace

//==============================================================================
TEST (GrooveKiln_Editor, PagesSeenWhileTheLoopPlays)
{
    ProductEditorRun r;
    auto& product = r.product();
    product.getMidiClip().setRecMidi (true);
    ASSERT_TRUE (r.run.waitForFrames());

    // Drum spectra are far from flat: the flatness thresholds at the bottom, as a user sets them.
    product.getMidiParam (GrooveKilnProc::varThresholdIndex)->updateValue (0.0f);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        product.getCorrelator().getPrint (k)->varianceThreshold = -48.0f;

    // The host's audio thread plays the loop while the editor, open on the message thread, polls.
    const auto loops = r.run.makeLoop (6, false);
    std::atomic<bool> played { false };
    std::thread audio ([&] { r.run.play (loops); played = true; });

    const auto learnedAndWritten = [&]
    {
        int learned = 0;

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            if (auto* print = product.getCorrelator().getPrint (k); print != nullptr && print->learned.load())
                ++learned;

        int notes = 0;

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            notes += (int) r.run.noteStarts (k).size();

        return learned >= 2 && notes >= 4;
    };

    EXPECT_TRUE (pumpUntil ([&] { return played.load(); }, 120000));
    audio.join();
    ASSERT_TRUE (learnedAndWritten());

    auto& e = *r.editor;
    const auto snap = [&] (const char* name)
    {
        pumpFor (200);
        auto image = r.desktop.snapshot();
        EXPECT_TRUE (saveArtefact (image, juce::String ("product-editor-") + name + ".png").existsAsFile());
        return image;
    };

    r.click (*e.fingerprintSlots[0]);
    auto learn = snap ("learn");
    EXPECT_GT (countColouredPixels (learn.getClippedImage (e.fingerprintSlots[0]->getBounds())), 200);

    selectPage (r, e.learnTab, &e.thresholdsTab);
    snap ("thresholds");
    selectPage (r, e.learnTab, &e.infoTab);
    snap ("info");
    selectPage (r, e.buildTab);
    auto build = snap ("build");
    EXPECT_GT (countColouredPixels (build.getClippedImage (e.stepGrid.getBounds())), 50);
    selectPage (r, e.mixTab);
    snap ("mix");
}
