#pragma once

#include "ExternalDragLauncher.h"
#include "FFT_BinsGraph.h"
#include "FFT_Frame_Row.h"
#include "FingerprintBox.h"
#include "SamplerControls.h"
#include "SmokeGraph.h"
#include "StepSeqViewer.h"
#include "core/MySharedData.h"
#include "fxhost/EffectPanel.h"
#include "params/ParameterReferencer.h"
#include "sampler_ui/AudioNodeUI.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/MidiLevelIndicator.h"
#include "ui/ZS_Slider.h"

#include <memory>

class GrooveKilnProc;

//==============================================================================
/**
    The product's own panel, under the common editor window's header: three pages chosen by tabs.

    - "LEARN": the bins graph, the smoke graph or the frame statistics (sub-tabs "Spectrum",
      "Thresholds", "Info"), the "Matching" slider and, on "Thresholds", the two threshold sliders;
    - "BUILD": the step grid, record, snap and "get midi" (the pattern dragged out as a MIDI file)
      and the focused deck's controls;
    - "MIX": a strip per deck, the crossfade, the MIDI meter, the eight EQ band sliders and the two
      effect slots with their Thru/Beats switches.

    The six fingerprint slots, "refresh all" and the two level meters show on every page.

    Message thread only. The processor's flags, grid and routing are atomics; its fingerprint and
    frame arrays are read under their locks for one lookup at a time; print frames change under
    the processor's fingerprint lock.
*/
class GrooveKiln_Editor : public ColorShiftingComponent,
                          public juce::Button::Listener,
                          public juce::Value::Listener,
                          public juce::ComboBox::Listener,
                          public juce::ChangeListener
{
public:
    //==============================================================================
    /** The record switch of the BUILD page: a button body, a lamp that brightens over each second
        while armed, and "REC" in its right two thirds. */
    class RecordButton : public juce::TextButton
    {
    public:
        explicit RecordButton (const juce::String& name) : juce::TextButton (name) {}

        /** The area "REC" is drawn in for a w x h button. Pure. */
        static juce::Rectangle<int> labelArea (int w, int h) noexcept;

        /** The lamp's fill while armed, at time ms. Pure. */
        static juce::Colour lampColour (bool on, juce::int64 ms) noexcept;

        void paint (juce::Graphics&) override;

        /** Milliseconds of the lamp's pulse; tests replace it. */
        std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };
    };

    /** A page tab: open at the bottom and bright while on, closed and darker while off. Draws its
        component name. */
    class TabButton : public juce::TextButton
    {
    public:
        explicit TabButton (const juce::String& name) : juce::TextButton (name) {}

        /** Fill, line and text colours of a tab from the raised and text colours. Pure. */
        struct Colours { juce::Colour fill, line, text; };
        static Colours coloursFor (juce::Colour raised, juce::Colour text, bool on) noexcept;

        void paint (juce::Graphics&) override;
    };

    //==============================================================================
    /** Builds every view on processor, which must outlive the editor. */
    explicit GrooveKiln_Editor (GrooveKilnProc* processor);
    ~GrooveKiln_Editor() override;

    /** Re-reads the processor, applies the pages' visibility, lays out and repaints. */
    void refreshUI();

    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;

    void buttonClicked (juce::Button*) override     { resized(); }
    void comboBoxChanged (juce::ComboBox*) override {}
    void valueChanged (juce::Value&) override       {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    /** Writes the pattern into a new temporary ".mid" file (replacing the last one) and starts
        the drag of it; a file that cannot be written gives a notice and no drag. */
    void dragOutPattern();

    /** The file of the last drag-out, or a File () before the first. */
    juce::File getDragOutFile() const               { return dragFile != nullptr ? dragFile->getFile() : juce::File(); }

    /** Puts another launcher in place of the desktop's drag (tests). */
    void setDragLauncher (std::unique_ptr<ExternalDragLauncher> launcher) { dragLauncher = std::move (launcher); }

    /** Writes drag-out files into folder instead of the system's temporary folder (tests). */
    void setDragOutFolder (const juce::File& folder) { dragFolder = folder; }

    /** The EQ band slider positions of the MIX page for a crossfade slider at (x, y, w): x of the
        eight sliders and their common y. Pure. */
    struct BandLayout { std::array<int, 8> x {}; int y = 0; float x1 = 0.0f, y0 = 0.0f; };
    static BandLayout bandLayoutFor (int crossfadeX, int crossfadeY, int crossfadeW) noexcept;

    /** Slot i's bounds in a W-wide editor with the slot row at top. Pure. */
    static juce::Rectangle<int> slotBounds (int i, int W, float top) noexcept;

    //==============================================================================
    GrooveKilnProc* const processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::OwnedArray<FingerprintBox> fingerprintSlots;
    juce::OwnedArray<ZS_Slider> paramSliders;
    FFT_BinsGraph binsGraph;
    SmokeGraph smokeGraph;
    FFT_Frame_Row frameRow;
    StepSeqViewer stepGrid;
    std::unique_ptr<juce::TemporaryFile> dragFile;
    std::unique_ptr<EffectPanel> effectPanel1, effectPanel2;
    RecordButton recordButton { "Rec" };
    AudioLevelIndicator thruMeter, beatsMeter;
    TabButton learnTab { "LEARN" }, buildTab { "BUILD" }, mixTab { "MIX" };
    TabButton spectrumTab { "Spectrum" }, thresholdsTab { "Thresholds" }, infoTab { "Info" };
    juce::DrawableButton refreshAllButton { "refresh all", juce::DrawableButton::ImageFitted };
    juce::DrawableButton snapButton { "snap to grid", juce::DrawableButton::ImageFitted };
    juce::DrawableButton getMidiButton { "get midi", juce::DrawableButton::ImageFitted };
    juce::TextButton slot1Thru { "Thru" }, slot1Beats { "Beats" }, slot2Thru { "Thru" }, slot2Beats { "Beats" };
    MidiParam matchingParam, varianceParam, thresholdParam;
    std::unique_ptr<ZS_Slider> matchingSlider, varianceSlider, thresholdSlider;
    juce::OwnedArray<AudioNodeUI> deckStrips;
    std::unique_ptr<SamplerControls> samplerControls;
    std::unique_ptr<ZS_Slider> crossfadeSlider;
    MidiLevelIndicator midiMeter;

private:
    void selectPage (TabButton& page);
    void selectSubTab (TabButton& tab);
    void refreshAllPrints();
    void refreshSnapButton();
    int focusedIndex() const;
    void layOutLearn();
    void layOutBuild();
    void layOutMix();
    void paintTitle (juce::Graphics& g, juce::Colour highlight);

    std::unique_ptr<ExternalDragLauncher> dragLauncher;
    juce::File dragFolder;
    float shownMatching = -1.0f;   ///< the "Matching" value refreshUI last showed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrooveKiln_Editor)
};
