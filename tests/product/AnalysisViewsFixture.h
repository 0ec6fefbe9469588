#pragma once

#include "ProductFixture.h"

#include "core/MySharedData.h"
#include "support/EditorSnapshot.h"
#include "ui/Style.h"

#include <memory>

namespace gktest
{
    /** The product after its synthesised drum loop (120 BPM, 4/4) has played through it: frames
        analysed, fingerprints learned, the prints coloured as the editor colours them. Built once
        per test suite (the loop takes a while), then the host stops. Message thread. */
    class LearnedProduct
    {
    public:
        LearnedProduct() : run ({ 120.0, 4, 44100.0 })
        {
            run.waitForFrames();
            auto& p = product();
            p.getMidiParam (GrooveKilnProc::varThresholdIndex)->updateValue (0.0f);

            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            {
                auto* print = p.getCorrelator().getPrint (k);
                print->varianceThreshold = -48.0f;
                print->colour = colourOfPrint (k);
            }

            run.play (run.makeLoop (3, false));
            run.waitForWorker();
            stop();
        }

        GrooveKilnProc& product() const     { return run.product(); }

        /** The colour the editor gives print k. */
        static juce::Colour colourOfPrint (int k)
        {
            auto accent = juce::Colours::orange;

            if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
                accent = style->findColour (accentColourId);

            return accent.withRotatedHue (0.3f + 0.07f * (float) k).withLightness (0.75f).withSaturation (0.66f);
        }

        /** The first learned print, or -1. */
        int firstLearned() const
        {
            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                if (product().getCorrelator().getPrint (k)->learned.load())
                    return k;

            return -1;
        }

        /** Sets the shared transport (what the views read) playing or stopped at 120 BPM 4/4. */
        void setTransport (bool playing, double ppq = 0.0)
        {
            shared->playHead.setPosition (TestPlayHead::makePosition (120.0, 4, 4, ppq, playing));
        }

        void stop()                         { setTransport (false); }

        ProductRun run;
        juce::SharedResourcePointer<MySharedData> shared;
    };

    /** A view shown on the desktop at a size, to be painted, snapshot and saved. */
    template <typename View>
    struct ViewOnDesktop
    {
        template <typename... Args>
        explicit ViewOnDesktop (juce::Rectangle<int> size, Args&&... args)
            : view (std::forward<Args> (args)...)
        {
            view.setBounds (size);
            desktop = std::make_unique<EditorOnDesktop> (view);
        }

        ~ViewOnDesktop()                    { desktop.reset(); }

        juce::Image snapshot()              { return desktop->snapshot(); }

        View view;
        std::unique_ptr<EditorOnDesktop> desktop;
    };
} // namespace gktest
