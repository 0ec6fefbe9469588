#pragma once

#include "BrowserHelpers.h"
#include "SearchBox.h"
#include "SearchCols.h"
#include "ValueTreeTable.h"
#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <functional>

class InternalPlugin;

//==============================================================================
/**
    The panel in which the user searches presets, packs and audio clips, locally and in the
    online store, and sees the results grouped by pack: the search box, the kind button, the two
    result columns and a table of the selected pack's items.

    A search fills one results tree from two halves. The local half walks a copy of the plug-in's
    presets (or the library's samples) on the panel's worker "Preset Search" into a private list
    that the message thread merges; a newer query cancels a running pass by a flag. The online
    half asks the web service through the content library's shared client, with this panel's
    own query: answers to other panels' requests are never merged here.

    Threads: everything on the message thread except the pass, which touches no shared tree.
*/
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    //==============================================================================
    /** One local pass's input: copies of the source entries, taken on the message thread. */
    struct LocalPassInput
    {
        juce::Array<juce::ValueTree> entries;
        juce::String search;
        juce::File downloads;
    };

    /** What a pass found: the matching entries (copies) with the pack each goes to, and the
        indices of the entries to take out of the source (no store id, file gone). */
    struct LocalMatches
    {
        juce::Array<juce::ValueTree> items;
        juce::StringArray packs;
        juce::Array<int> removals;
    };

    /** The pass over input; gives up (returning false) as soon as cancelled() is true. Reads
        only its input and the disk; any thread. */
    static bool findLocalMatches (const LocalPassInput& input, LocalMatches& out, const std::function<bool()>& cancelled);

    /** Merges a pass's matches into a results tree: every item into "All" (made first when
        missing), and into its pack unless the pack has one with its "id" or "name". New pack
        nodes are handed to onNewPack. Message thread. */
    static void mergeLocalMatches (juce::ValueTree results, const LocalMatches& matches,
                                   const std::function<void (juce::ValueTree)>& onNewPack);

    /** Merges a search answer's "presets" (or "clips") into a results tree without duplicate
        ids, into "All" when it exists and into each item's pack ("User" when it has none). */
    static void mergeSearchAnswer (juce::ValueTree results, const juce::ValueTree& answer,
                                   const std::function<void (juce::ValueTree)>& onNewPack);

    /** Marks every node below tree whose "id" is id as owned; onMarked is called for each. */
    static void markOwned (juce::ValueTree tree, int id, const std::function<void (juce::ValueTree)>& onMarked);

    //==============================================================================
    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread (SearchLayout* ownerPanel);
        ~SearchThread() override;

        /** Hands the worker a new pass; a pass still running is cancelled by its generation
            being older. Message thread. */
        void startPass (LocalPassInput input, int generation, juce::WeakReference<SearchLayout> panel);

        /** Asks the worker to end and waits for it; a running pass gives up at its next entry,
            so the wait is short and nothing is ever killed. */
        void stop();

        void run() override;

        SearchLayout* owner = nullptr;

    private:
        juce::CriticalSection jobLock;          // guards the job below
        LocalPassInput pending;
        int pendingGeneration = 0;
        bool hasJob = false;
        juce::WeakReference<SearchLayout> pendingPanel;
        juce::WaitableEvent wake;
    };

    //==============================================================================
    explicit SearchLayout (InternalPlugin* plugin);
    ~SearchLayout() override;

    void refreshSearch (bool = false);
    void refreshUI();
    void searchLocal();
    void refreshPack (juce::ValueTree pack);
    void setOwned (juce::ValueTree tree, int id);

    /** True when the panel shows its offline notice: no service address is set and the
        library client's worker is idle. */
    bool isOffline() const;

    /** The panel's own query. */
    PanelQuery& getQuery() noexcept                 { return query; }

    /** True while the newest local pass has not been merged yet. Message thread. */
    bool isLocalPassPending() const noexcept        { return mergedGeneration != generation.load(); }

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* libraryClient = nullptr;
    InternalPlugin* plugin = nullptr;
    juce::ValueTree focused { "focused" };
    juce::ValueTree results { "results" };
    PanelQuery query;
    SearchBox searchBox { "search", "search" };
    ValueTreeTable table { results };
    juce::DrawableButton libraryButton { "Library", juce::DrawableButton::ImageFitted };
    juce::TextButton kindButton;
    SearchCols columns;
    SearchThread searchThread { this };
    bool audioAllowed = false;

private:
    friend class SearchThread;

    /** A finished pass arrives here, on the message thread. */
    void localPassFinished (int passGeneration, const LocalMatches& matches);

    /** The source of a pass: the library's samples for kind 0, else the plug-in's presets. */
    juce::ValueTree getLocalSource();

    std::atomic<int> generation { 0 };      // the newest pass asked for (a worker compares it)
    int mergedGeneration = 0;               // message thread
    juce::Array<juce::ValueTree> passSources;   // message thread: the originals of the pending pass

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
