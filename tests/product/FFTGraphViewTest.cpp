#include "product/FFTGraphView.h"
#include "product/FFTKiss.h"
#include "ui/AP_Editor.h"
#include "ui/Style.h"

#include "support/Artefacts.h"
#include "support/LockHolder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    using gktest::ProcessorTestHost;

    class SpectrumView : public gktest::ParamTestFixture
    {
    protected:
        SpectrumView()
        {
            ProcessorTestHost::Options options;
            options.topLevel = false;
            options.loadSettings = false;
            host = std::make_unique<ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (fftProcessorType)), options);
            host->prepare (44100.0, 512);
        }

        FFTProcessor& fft() const       { return host->as<FFTProcessor>(); }

        /** A block of three sines (low, middle, high), continuing from the previous block. */
        juce::AudioBuffer<float> nextBlock()
        {
            juce::AudioBuffer<float> block (2, 512);

            for (int i = 0; i < block.getNumSamples(); ++i, ++t)
            {
                const double s = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t / 44100.0)
                               + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t / 44100.0)
                               + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 6000.0 * t / 44100.0);
                block.setSample (0, i, (float) s);
                block.setSample (1, i, (float) s);
            }

            return block;
        }

        void processBlock()
        {
            auto block = nextBlock();
            host->process (block);
        }

        /** Runs blocks on an audio thread of their own while the message loop runs the view,
            until condition holds or timeoutMs has passed. Returns whether it held. The blocks
            come with a 5 ms rest, not a host's 11 ms: the view counts as receiving only while
            blocks came within the last 100 ms, and a loaded machine (or a sanitizer) stretches
            every gap. */
        bool playUntil (std::function<bool()> condition, int timeoutMs = 20000)
        {
            std::atomic<bool> stop { false };

            std::thread audio ([this, &stop]
            {
                while (! stop.load())
                {
                    processBlock();
                    juce::Thread::sleep (5);
                }
            });

            const bool held = gktest::pumpUntil (condition, timeoutMs);
            stop = true;
            audio.join();
            return held;
        }

        std::unique_ptr<ProcessorTestHost> host;
        juce::int64 t = 0;
    };
} // namespace

//==============================================================================
TEST (SpectrumViewRules, BandCountFollowsTheWidth)
{
    struct Case { int width, bands; };

    for (auto c : { Case { 50, 128 }, Case { 300, 128 }, Case { 301, 256 }, Case { 640, 256 }, Case { 641, 512 }, Case { 2000, 512 } })
        EXPECT_EQ (FFTGraphView::getBandCount (c.width), c.bands) << c.width;
}

TEST (SpectrumViewRules, LevelRisesWhileReceivingAndFadesInOneSecond)
{
    struct Case { float level; bool receiving; float next; };

    for (auto c : { Case { 0, true, 10 }, Case { 95, true, 100 }, Case { 100, true, 100 },
                    Case { 100, false, 95 }, Case { 3, false, 0 }, Case { 0, false, 0 } })
        EXPECT_EQ (FFTGraphView::nextLevel (c.level, c.receiving), c.next) << c.level << " " << c.receiving;

    // From full to nothing in twenty ticks of 50 ms.
    float level = FFTGraphView::maxLevel;
    int ticks = 0;

    while (level > 0.0f)
    {
        level = FFTGraphView::nextLevel (level, false);
        ++ticks;
    }

    EXPECT_EQ (ticks, 20);

    // A block within the last 100 ms counts, across the millisecond counter's wrap too.
    EXPECT_TRUE (FFTGraphView::isReceiving (1000, 1100));
    EXPECT_FALSE (FFTGraphView::isReceiving (1000, 1101));
    EXPECT_TRUE (FFTGraphView::isReceiving (0xffffffc0u, 20));
    EXPECT_FALSE (FFTGraphView::isReceiving (0, 50)) << "no block yet";
}

TEST (SpectrumViewRules, SizeLimitsAndScrolling)
{
    using R = juce::Rectangle<int>;
    EXPECT_TRUE (FFTGraphView::canDraw (R (50, 50), R (20, 20)));
    EXPECT_FALSE (FFTGraphView::canDraw (R (49, 300), R (500, 300)));
    EXPECT_FALSE (FFTGraphView::canDraw (R (300, 49), R (500, 300)));
    EXPECT_FALSE (FFTGraphView::canDraw (R (300, 300), R (19, 300)));

    EXPECT_FALSE (FFTGraphView::followsSize (R (20, 300)));
    EXPECT_FALSE (FFTGraphView::followsSize (R (300, 20)));
    EXPECT_TRUE (FFTGraphView::followsSize (R (21, 21)));

    EXPECT_EQ (FFTGraphView::getScrollOffset (300, 300), juce::Point<int> (2, -4));
    EXPECT_EQ (FFTGraphView::getScrollOffset (1000, 550), juce::Point<int> (5, -6));

    // A black shadow gives brightness 0.6 x 0.8 + 0.2; a white one wraps round to 0.6 as well.
    EXPECT_NEAR (FFTGraphView::getBaseColour (juce::Colours::black).getBrightness(), 0.68f, 0.01f);
    EXPECT_NEAR (FFTGraphView::getBaseColour (juce::Colours::white).getBrightness(), 0.68f, 0.01f);
    EXPECT_NEAR (FFTGraphView::getBaseColour (juce::Colour (0xff333333)).getBrightness(), 0.84f, 0.01f);
}

//==============================================================================
TEST_F (SpectrumView, EditorShowsTheSpectrumAndGreysWhenTheHostSwitchesTheProcessorOff)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (fft().createEditor());
    auto* shell = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (shell, nullptr);
    auto* view = dynamic_cast<FFTGraphView*> (shell->getLayout().getPanel());
    ASSERT_NE (view, nullptr) << "the processor's panel is the spectrum view";
    bool clicksOnView = true, clicksOnChildren = true;
    view->getInterceptsMouseClicks (clicksOnView, clicksOnChildren);
    EXPECT_FALSE (clicksOnView || clicksOnChildren) << "clicks go through";

    editor->setSize (600, 300);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_EQ (view->getImage().getBounds(), view->getLocalBounds()) << "the picture follows the view's size";

    ASSERT_TRUE (playUntil ([&] { return view->getLevel() == FFTGraphView::maxLevel; }));
    EXPECT_TRUE (view->isReceiving());

    // The smoke builds up, coloured, while blocks arrive.
    EXPECT_TRUE (playUntil ([&]
    {
        (void) editor->createComponentSnapshot (editor->getLocalBounds());
        return gktest::countColouredPixels (view->getImage()) > 2000;
    }));
    const auto live = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (gktest::saveArtefact (live, "spectrum-view.png").existsAsFile());

    // The host switches "Enabled" off: no more blocks reach the view, its level falls by 5 a tick
    // and the picture turns grey while it keeps scrolling and fading. On a loaded machine a gap
    // of over 100 ms between blocks lowers the level while it is on, so it is full again first.
    ASSERT_TRUE (playUntil ([&] { return view->getLevel() == FFTGraphView::maxLevel; }));
    fft().enabledParam.setValue (0.0f);
    float levelWhenOff = -1.0f;
    ASSERT_TRUE (playUntil ([&]
    {
        levelWhenOff = view->getLevel();
        return ! view->isReceiving();
    }));
    EXPECT_LT (levelWhenOff, FFTGraphView::maxLevel);
    EXPECT_GT (levelWhenOff, 0.0f);

    const auto grey = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (gktest::countColouredPixels (view->getImage()), 0);
    EXPECT_TRUE (gktest::saveArtefact (grey, "spectrum-view-idle.png").existsAsFile());

    // Twenty ticks take it to nothing (driven here: the timer's own would need a second of an
    // unloaded message thread).
    for (int i = 0; i < 20; ++i)
        view->tick();

    EXPECT_EQ (view->getLevel(), 0.0f);
    EXPECT_FALSE (view->isReceiving());

    // Back on: the colour returns.
    fft().enabledParam.setValue (1.0f);
    ASSERT_TRUE (playUntil ([&] { return view->getLevel() >= 20.0f; }));
    (void) editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_GT (gktest::countColouredPixels (view->getImage()), 0);

    editor->removeFromDesktop();
}

TEST_F (SpectrumView, TooSmallAViewDrawsNothing)
{
    FFTGraphView view (&fft());
    view.setSize (49, 200);

    for (int i = 0; i < 8; ++i)
    {
        processBlock();
        view.tick();
    }

    const auto before = view.getImage().createCopy();
    const auto snapshot = view.createComponentSnapshot (view.getLocalBounds());
    const juce::Image::BitmapData drawn (snapshot, juce::Image::BitmapData::readOnly);
    int visible = 0;

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
            visible += drawn.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_EQ (visible, 0);
    EXPECT_EQ (fft().inputQueue.getNumReady() > 0, true) << "nothing was read from the queue either";
    EXPECT_EQ (before.getBounds(), view.getImage().getBounds());
}

//==============================================================================
// The audio thread hands the view its samples through the input queue and its flags as atomics,
// and the view never takes the processor's callback lock: it paints on while an audio block holds
// that lock, and (under ThreadSanitizer) blocks running on their own thread race with nothing the
// view reads.
TEST_F (SpectrumView, PaintsLockFreeWhileBlocksRunOnTheAudioThread)
{
    FFTGraphView view (&fft());
    view.setSize (400, 200);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    juce::int64 audioTime = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);

        while (! stop.load())
        {
            for (int i = 0; i < block.getNumSamples(); ++i, ++audioTime)
            {
                const float s = 0.4f * (float) std::sin (0.05 * (double) audioTime);
                block.setSample (0, i, s);
                block.setSample (1, i, s);
            }

            host->process (block);
            ++blocks;
        }
    });

    // At least 60 ticks, and on until the view has seen the blocks (a loaded machine may start
    // the audio thread late).
    const auto giveUp = juce::Time::getMillisecondCounter() + 20000;

    for (int i = 0; i < 60 || (view.getLevel() <= 0.0f && juce::Time::getMillisecondCounter() < giveUp); ++i)
    {
        view.tick();
        (void) view.createComponentSnapshot (view.getLocalBounds());
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (view.getLevel(), 0.0f);

    // A block that holds the callback lock does not hold the view up.
    gktest::LockHolder<const juce::CriticalSection> block ({ &fft().getCallbackLock() }, 20000);

    for (int i = 0; i < 10; ++i)
    {
        fft().pushInputBlock (nextBlock()); // the processor's block path, minus the lock the holder has
        (void) view.createComponentSnapshot (view.getLocalBounds());
    }

    block.release();
    EXPECT_FALSE (block.timedOut());
}
