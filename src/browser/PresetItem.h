#pragma once

#include "SearchCols.h"

//==============================================================================
/**
    One preset or clip of the selected pack in the right column: its label, whether its content
    is on disk, online only or unreachable, whether the user owns it, and a play mark. A press on
    the left edge previews it (a local file directly, a web address on the player's own thread);
    a drag carries its file path or link. Selection, the status icon and double clicks are the
    columns'.

    The node is the results tree's own (shared). Message thread only.
*/
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             public juce::Timer,
                                             public juce::DragAndDropContainer
{
public:
    explicit PresetItem (juce::ValueTree itemNode);
    ~PresetItem() override;

    /** The item's local file: the download place of its link, a local entry's own "path",
        "source" or "originalFile", or its preset file in the presets folder; empty when none
        exists. */
    static juce::File getLocalFile (juce::ValueTree& node);

    /** A clip (with "title") rather than a preset. */
    static bool isClip (const juce::ValueTree& node)        { return node.hasProperty ("title"); }

    /** Whether the user owns the item. */
    static bool isOwned (juce::ValueTree& node, int userId);

    /** Whether the row shows its play mark. */
    static bool hasPlayMark (const juce::ValueTree& node);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    juce::ValueTree node;
    int fade = 100;
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool selected = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};
