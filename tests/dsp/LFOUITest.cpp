#include "dsp/LFOUI.h"
#include "dsp/WaveGenProcessor.h"

#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ProcessorTestHost.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    /** The LFO processor in the test host, playing at 120 BPM, with its own panel. */
    class LfoEditor : public ::testing::Test
    {
    protected:
        LfoEditor()
        {
            gktest::ProcessorTestHost::Options options;
            options.loadSettings = false;
            host = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<WaveGenProcessor>(), options);
            host->prepare (rate, block);
            host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
        }

        ~LfoEditor() override
        {
            gktest::pumpQueuedMessages();
        }

        WaveGenProcessor& lfo() const       { return host->as<WaveGenProcessor>(); }

        void run (int numBlocks)
        {
            juce::AudioBuffer<float> buffer (2, block);

            for (int i = 0; i < numBlocks; ++i)
            {
                buffer.clear();
                host->process (buffer);
            }
        }

        /** The editor the processor gives its host. */
        std::unique_ptr<LFOUI> makeEditor()
        {
            auto* editor = lfo().createEditor();
            auto* panel = dynamic_cast<LFOUI*> (editor);
            EXPECT_NE (panel, nullptr);

            if (panel == nullptr)
                delete editor;

            return std::unique_ptr<LFOUI> (panel);
        }

        TempUserRoot root;
        std::unique_ptr<gktest::ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
TEST_F (LfoEditor, PanelHoldsTheGraphOverOneSliderPerParameter)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);

    std::unique_ptr<juce::Component> nativeUI (lfo().createNativeUI());
    EXPECT_NE (dynamic_cast<LFOUI*> (nativeUI.get()), nullptr) << "the panel the editor window wraps";

    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 200);
    ASSERT_EQ (editor->sliders.size(), WaveGenProcessor::numParameters);

    for (int i = 0; i < editor->sliders.size(); ++i)
    {
        EXPECT_EQ (editor->sliders[i]->getMidiParam(), lfo().getControlParameter (i)) << i;
        EXPECT_EQ (editor->sliders[i]->getBounds(),
                   juce::Rectangle<int> ((int) (i * 300.0f / 7.0f), 100, (int) (300.0f / 7.0f), 100)) << i;
    }

    EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (0, 5, 300, 100));
    EXPECT_EQ (editor->graph.generator, &lfo().waveGen);
    EXPECT_EQ (editor->graph.rateParam, lfo().freqParam);
    EXPECT_EQ (editor->graph.depthParam, lfo().ampParam);
    EXPECT_TRUE (editor->graph.waveChooser.isVisible());
    EXPECT_EQ (editor->graph.waveChooser.selected, WaveGenerator::sine);
}

TEST_F (LfoEditor, FollowsTheHostAndDrivesTheProcessor)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    gktest::EditorOnDesktop window (*editor);
    run (4);

    // The host moves "Freq": its slider and the graph's marker follow.
    auto& graph = editor->graph;
    const auto before = window.snapshot();
    lfo().freqParam->setValue (0.9f);
    ASSERT_TRUE (gktest::pumpQueuedMessages()); // the parameter's change messages reach the slider
    const auto after = window.snapshot();

    const auto sliderArea = editor->sliders[0]->getBounds();
    int changed = 0;

    for (int y = sliderArea.getY(); y < sliderArea.getBottom(); ++y)
        for (int x = sliderArea.getX(); x < sliderArea.getRight(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 20) << "the Freq slider shows the host's value";

    // The pad drives the processor: at the left edge "Freq" is at its lowest, 0.1 Hz.
    graph.mouseDown (gktest::mouseAt (graph, { 0, 50 }));
    graph.mouseUp (gktest::mouseAt (graph, { 0, 50 }));
    EXPECT_NEAR (lfo().freqParam->param->getValue(), 0.1f, 1.0e-4f);
    EXPECT_NEAR (lfo().ampParam->param->getValue(), 50.0f, 1.0f);

    run (1);
    EXPECT_NEAR (lfo().waveGen.angleDelta, 0.1 * juce::MathConstants<double>::twoPi / rate, 1.0e-9);

    // A wave chosen in the panel is what the processor renders next.
    ZS_IconComboBox::myMenuCallback (WaveGenerator::square + 1, &graph.waveChooser);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return lfo().waveGen.getWaveType() == WaveGenerator::square; }));

    // A scene that brings another wave reaches the chooser.
    juce::ValueTree scene ("scene");
    juce::ValueTree node ("WaveGenProcessor");
    node.setProperty ("waveType", WaveGenerator::triangle, nullptr);
    scene.appendChild (node, nullptr);
    lfo().loadScene (scene);
    ASSERT_TRUE (gktest::pumpUntil ([&graph] { return graph.waveChooser.selected == WaveGenerator::triangle; }));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return lfo().waveGen.getWaveType() == WaveGenerator::triangle; }));
}

TEST_F (LfoEditor, OpensUnderTheDesktopWithItsTraceAndIsSavedAsAPicture)
{
    lfo().freqParam->setValue (0.75f);
    lfo().warpParam->setValue (0.3f);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    gktest::EditorOnDesktop window (*editor);
    ASSERT_TRUE (window.isShowing());

    // About three seconds of output, drawn as it arrives.
    for (int i = 0; i < 30; ++i)
    {
        run (10);
        gktest::pumpFor (5); // only paces the drawing; the trace is waited for below
        juce::ignoreUnused (window.snapshot());
    }

    editor->graph.mouseEnter (gktest::mouseAt (editor->graph, { 150, 50 }));
    gktest::pumpUntil ([&editor] { return ! editor->graph.chooserAnimator.isAnimating(); });

    EXPECT_TRUE (gktest::pumpUntil ([&editor] { return editor->graph.historyWritePos > 0; })) << "the trace took the processor's values";

    const auto image = window.snapshot();
    const auto file = gktest::saveArtefact (image, "lfo-editor.png");
    EXPECT_GT (file.getSize(), 1000);

    // The chooser's popup, for the picture as well.
    const auto chooser = editor->graph.waveChooser.buildMenu();
    EXPECT_EQ (chooser.getNumItems(), 6);
}

/** The graph draws while the audio thread renders into the queue it reads, and a wave chosen in
    the panel reaches the rendering without the panel waiting for the audio side. */
TEST_F (LfoEditor, GraphDrawsWhileTheAudioThreadRenders)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    editor->setBounds (0, 0, 300, 200);
    std::atomic<bool> stop { false };

    std::thread audio ([this, &stop]
    {
        while (! stop.load())
        {
            run (1);
            std::this_thread::yield();
        }
    });

    juce::Image canvas (juce::Image::ARGB, 300, 200, true);

    for (int i = 0; i < 150; ++i)
    {
        juce::Graphics g (canvas);
        editor->graph.paintEntireComponent (g, false);
        editor->graph.waveChooser.selected = i % 6;
        editor->graph.changeListenerCallback (&editor->graph.waveChooser);
    }

    stop = true;
    audio.join();
    EXPECT_EQ (lfo().waveGen.getWaveType(), 149 % 6);
}
