/*
 * Runs a search panel: a query is answered by a worker thread scanning copies of the local entries
 * and by the web client, and both answers are merged into one results tree shown by the columns
 * and the table. refreshSearch starts a round by swapping in a new tree, raising the generation
 * and renaming the query. Late answers are recognised by these two: localPassFinished compares the
 * generation, changeListenerCallback the query name. The tree is changed on the message thread,
 * while the worker touches just its own input and posts its matches back. The worker reads the
 * panel's generation directly, so it must be stopped before the panel is destroyed.
 */
#include "SearchLayout.h"

#include "content/libraryManager.h"
#include "core/InternalPlugin.h"
#include "core/globals.h"
#include "ui/Style.h"

#include <map>
#include <memory>
#include <set>

namespace
{
    const char* const searchPaths[] { "audioclip/search_audio/", "presets/get_presets/", "pack/search/",
                                      "customer/get_purchases/", "presets/search_packs/" };

    /** The ids and names a pack's item list holds, for the duplicate checks of a merge. */
    struct ItemIndex
    {
        std::set<juce::String> ids, names;
        // Items lacking an id or a name are treated as equal in that respect: once the list holds
        // one without an id, hasId() is true for any other without one.
        bool missingId = false, missingName = false;

        explicit ItemIndex (const juce::ValueTree& list)
        {
            for (const auto& item : list)
                add (item);
        }

        void add (const juce::ValueTree& item)
        {
            // Ids are compared as text, so a number 5 and a string "5" are the same id.
            if (item.hasProperty ("id")) ids.insert (item.getProperty ("id").toString()); else missingId = true;
            if (item.hasProperty ("name")) names.insert (item.getProperty ("name").toString()); else missingName = true;
        }

        bool hasId (const juce::ValueTree& item) const
        {
            return item.hasProperty ("id") ? ids.count (item.getProperty ("id").toString()) > 0 : missingId;
        }

        bool hasName (const juce::ValueTree& item) const
        {
            return item.hasProperty ("name") ? names.count (item.getProperty ("name").toString()) > 0 : missingName;
        }
    };

    juce::ValueTree findOrAddPack (juce::ValueTree packs, const juce::String& name,
                                   const std::function<void (juce::ValueTree)>& onNewPack)
    {
        auto pack = packs.getChildWithProperty ("name", name);

        if (! pack.isValid())
        {
            // The name is set before the pack is appended, so listeners can already read it;
            // onNewPack runs afterwards and may add the description.
            pack = juce::ValueTree ("pack");
            pack.setProperty ("name", name, nullptr);
            packs.appendChild (pack, nullptr);

            if (onNewPack != nullptr)
                onNewPack (pack);
        }

        return pack;
    }

    /** The pack "All" of packs, made first in the list when missing. */
    juce::ValueTree findOrAddAll (juce::ValueTree packs)
    {
        auto all = packs.getChildWithProperty ("name", "All");

        if (! all.isValid())
        {
            all = juce::ValueTree ("pack");
            // The id -1 matches the packId of a query that is not limited to a pack.
            all.setProperty ("name", "All", nullptr).setProperty ("id", -1, nullptr);
            packs.addChild (all, 0, nullptr);
        }

        return all;
    }

    // Properties that source lacks are removed from target. An empty source would strip even the
    // pack's name, which is why refreshPack checks for properties first.
    void replaceProperties (juce::ValueTree target, const juce::ValueTree& source)
    {
        // the children ("presets") stay: only the pack's description is replaced
        target.copyPropertiesFrom (source, nullptr);
    }

    // Numbers the panels from 1, giving them query names such as "panel1" and "panel2".
    std::atomic<int> panelCount { 0 };
} // namespace

//==============================================================================
bool SearchLayout::findLocalMatches (const LocalPassInput& input, LocalMatches& out, const std::function<bool()>& cancelled)
{
    const auto& q = input.search;

    for (int i = 0; i < input.entries.size(); ++i)
    {
        // Asked before each entry, so a newer search ends a long scan early. On false, out may be
        // partly filled and is not to be used.
        if (cancelled != nullptr && cancelled())
            return false;

        const auto& e = input.entries.getReference (i);

        // An empty search matches every entry; otherwise one of the four fields has to contain the
        // text, ignoring case.
        const bool matches = q.isEmpty()
                          || e.getProperty ("name").toString().containsIgnoreCase (q)
                          || e.getProperty ("pack").toString().containsIgnoreCase (q)
                          || e.getProperty ("title").toString().containsIgnoreCase (q)
                          || e.getProperty ("producer").toString().containsIgnoreCase (q);

        // An entry without a "pack" property is left out, while one with an empty pack is listed
        // under "User" below.
        if (! matches || ! e.hasProperty ("pack"))
            continue;

        auto p = e.getProperty ("pack").toString();

        if (p.isEmpty())
            p = "User";

        const auto path = e.getProperty ("path").toString();
        // A juce::File must be built from an absolute path, so anything else becomes the empty
        // file.
        const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

        // Downloaded content is grouped by its folder: with downloads in "/d", the entry
        // "/d/Drums/kick.wav" goes to the pack "Drums" whatever its own "pack" says.
        if (e.hasProperty ("path") && file != juce::File() && input.downloads != juce::File() && file.isAChildOf (input.downloads))
            p = file.getParentDirectory().getFileName();

        // The index refers to input.entries, which searchLocal fills in step with passSources;
        // localPassFinished uses it to find the library's own node.
        if (! e.hasProperty ("id") && ! file.existsAsFile())
            out.removals.add (i);

        // The two arrays run in parallel: packs[i] is the pack name for items[i].
        out.items.add (e);
        out.packs.add (p);
    }

    return true;
}

// Puts each match into "All" without a check, and into its own pack if neither its id nor its name
// is there yet.
void SearchLayout::mergeLocalMatches (juce::ValueTree results, const LocalMatches& matches,
                                      const std::function<void (juce::ValueTree)>& onNewPack)
{
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    auto all = findOrAddAll (packs);
    auto allItems = all.getOrCreateChildWithName ("presets", nullptr);
    std::map<juce::String, ItemIndex> indices;

    for (int i = 0; i < matches.items.size(); ++i)
    {
        const auto& e = matches.items.getReference (i);
        auto pack = findOrAddPack (packs, matches.packs[i], onNewPack);
        auto packItems = pack.getOrCreateChildWithName ("presets", nullptr);

        auto found = indices.find (matches.packs[i]);

        // A pack's list is indexed when first met, so later matches of that pack need no scan of
        // the list.
        if (found == indices.end())
            found = indices.emplace (matches.packs[i], ItemIndex (packItems)).first;

        // A pack that is itself called "All" is left out here; otherwise its items would be
        // appended twice.
        if (pack != all && ! found->second.hasId (e) && ! found->second.hasName (e))
        {
            // A node can have one parent at a time, so each list gets its own copy.
            packItems.appendChild (e.createCopy(), nullptr);
            found->second.add (e);
        }

        allItems.appendChild (e.createCopy(), nullptr);
    }
}

void SearchLayout::mergeSearchAnswer (juce::ValueTree results, const juce::ValueTree& answer,
                                      const std::function<void (juce::ValueTree)>& onNewPack)
{
    // Presets and clips arrive under different list names but end up in the same "presets" lists
    // of the results.
    auto list = answer.getChildWithName ("presets");

    if (! list.isValid())
        list = answer.getChildWithName ("clips");

    if (! list.isValid())
        return;

    const auto copy = list.createCopy();
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    auto all = packs.getChildWithProperty ("name", "All");
    // Without an "All" pack this stays invalid, allIndex stays null, and the items go to their own
    // packs alone.
    auto allItems = all.isValid() ? all.getOrCreateChildWithName ("presets", nullptr) : juce::ValueTree();

    // by id only; the lists are indexed once, so a page costs little however full the results
    std::map<juce::String, ItemIndex> indices;
    std::unique_ptr<ItemIndex> allIndex (allItems.isValid() ? new ItemIndex (allItems) : nullptr);

    for (const auto& e : copy)
    {
        auto p = e.getProperty ("pack").toString();

        if (p.isEmpty())
            p = "User";

        auto pack = findOrAddPack (packs, p, onNewPack);
        auto packItems = pack.getOrCreateChildWithName ("presets", nullptr);
        auto found = indices.find (p);

        if (found == indices.end())
            found = indices.emplace (p, ItemIndex (packItems)).first;

        // An item may be new to "All" and known to its pack, or the reverse, so the two lists are
        // tested separately. If the results hold id 5 and a page brings 5 and 6, only 6 is added;
        // meeting the same answer again adds nothing.
        if (allIndex != nullptr && ! allIndex->hasId (e))
        {
            allItems.appendChild (e.createCopy(), nullptr);
            allIndex->add (e);

            // Here both indexes describe the same list. Without this line the test below would
            // miss the item just added and append it a second time.
            if (pack == all)
                found->second.add (e);
        }

        if (! found->second.hasId (e))
        {
            packItems.appendChild (e.createCopy(), nullptr);
            found->second.add (e);

            if (pack == all && allIndex != nullptr)
                allIndex->add (e);
        }
    }
}

// Walks the whole tree below the given node, because "All" and an item's own pack hold separate
// copies of it. onMarked runs for each copy; the root itself is not tested.
void SearchLayout::markOwned (juce::ValueTree tree, int id, const std::function<void (juce::ValueTree)>& onMarked)
{
    for (auto c : tree)
    {
        if (c.hasProperty ("id") && (int) c.getProperty ("id") == id)
        {
            c.setProperty ("owned", true, nullptr);

            if (onMarked != nullptr)
                onMarked (c);
        }

        markOwned (c, id, onMarked);
    }
}

//==============================================================================
SearchLayout::SearchThread::SearchThread (SearchLayout* ownerPanel)
    : juce::Thread ("Preset Search"), owner (ownerPanel)
{
}

SearchLayout::SearchThread::~SearchThread()
{
    stop();
}

// The order matters: the exit flag is set first, then the wait in run() is ended so that the loop
// sees it. stopThread (-1) waits without limit and would hang if the worker still slept on wake. A
// second call on a stopped thread does nothing harmful.
void SearchLayout::SearchThread::stop()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

// Keeps one waiting job: a newer one replaces a job the worker has not taken yet, so after three
// quick searches it may scan for the last alone.
void SearchLayout::SearchThread::startPass (LocalPassInput input, int passGeneration, juce::WeakReference<SearchLayout> panel)
{
    {
        const juce::ScopedLock sl (jobLock);
        pending = std::move (input);
        pendingGeneration = passGeneration;
        pendingPanel = panel;
        hasJob = true;
    }

    if (! isThreadRunning())
        startThread();

    // Signalled after the job is stored. If the worker is not waiting at that moment, the event
    // stays set and its next wait returns at once.
    wake.signal();
}

void SearchLayout::SearchThread::run()
{
    while (! threadShouldExit())
    {
        LocalPassInput input;
        int passGeneration = 0;
        juce::WeakReference<SearchLayout> panel;

        {
            const juce::ScopedLock sl (jobLock);

            // The job is moved out under the lock and scanned outside it, so startPass does not
            // have to wait for a scan.
            if (hasJob)
            {
                input = std::move (pending);
                pending = {};
                passGeneration = pendingGeneration;
                panel = pendingPanel;
                pendingPanel = nullptr;
                hasJob = false;
            }
        }

        // Still 0 means that no job was taken. After waking, the loop starts again and tests both
        // the exit flag and the job.
        if (passGeneration == 0)
        {
            wake.wait (-1);
            continue;
        }

        LocalMatches matches;
        auto& newest = owner->generation;

        const bool complete = findLocalMatches (input, matches, [this, &newest, passGeneration]
        {
            // If pass 3 is running when a new search raises the generation to 4, pass 3 ends at
            // its next entry.
            return threadShouldExit() || newest.load() != passGeneration;
        });

        // A cancelled pass posts nothing. The weak reference is resolved on the message thread,
        // and localPassFinished compares the generation again, as a newer search may start before
        // this message runs.
        if (complete)
            juce::MessageManager::callAsync ([panel, passGeneration, matches]
            {
                if (auto* p = panel.get())
                    p->localPassFinished (passGeneration, matches);
            });
    }
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* p)
    : columns (p, query)
{
    // The columns were given a reference to this query, so their paging and pack views use the
    // name and parameters set here and later.
    query.name = "panel" + juce::String (++panelCount);

    searchBox.setJustificationType (juce::Justification::centred);
    searchBox.setEditable (true, false, false);
    searchBox.setColour (juce::Label::textColourId, findColour (textColourId));
    // Set without notification, as labelTextChanged would otherwise run during construction.
    searchBox.setText (searchBox.placeholder, juce::dontSendNotification);

    setName ("search layout");
    plugin = p;

    if (auto* library = sharedData->getLibrary())
        libraryClient = library->api.get();

    addAndMakeVisible (columns);
    columns.results = results;
    // Listeners belong to this ValueTree object and not to the node it refers to. Assigning a new
    // tree to results in refreshSearch therefore keeps the columns attached and calls their
    // valueTreeRedirected.
    results.addListener (&columns);
    columns.onPackSelected = [this] (juce::ValueTree pack)
    {
        // the table lists the selected pack's items of the current results
        table.setRows (pack.isValid() ? pack.getOrCreateChildWithName ("presets", nullptr) : juce::ValueTree());
    };

    // The plug-in must not be null here, although the columns accept a null one.
    query.params.productName = plugin->getName();

    addAndMakeVisible (searchBox);
    searchBox.addListener (this);
    addAndMakeVisible (table);
    table.setColumnNames ({ "name", "user_name" });
    table.requestNextPage = [this]
    {
        if (libraryClient != nullptr)
            libraryClient->nextPageOfSearchResults (query.params, query.name);
    };

    setAlwaysOnTop (true);
    toFront (false);

    addAndMakeVisible (kindButton);
    kindButton.setButtonText ("Presets");
    kindButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    kindButton.setTooltip ("Search Audio or Presets");
    kindButton.setToggleState (false, juce::dontSendNotification);
    kindButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
    kindButton.setColour (raisedColourId, juce::Colours::blue.withAlpha ((juce::uint8) 0x33));
    kindButton.addListener (this);

    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        const auto cloud = StyleSheet::copyIcon (style->cloudIcon, juce::Colour (0xfff5f5dc));
        const auto account = StyleSheet::copyIcon (style->userIcon, juce::Colours::lightgrey);
        libraryButton.setImages (cloud.get(), nullptr, nullptr, account.get());
    }

    addChildComponent (libraryButton);
    libraryButton.setTooltip ("Search online or local presets");
    libraryButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    libraryButton.setClickingTogglesState (true);
    libraryButton.setToggleState (false, juce::dontSendNotification);
    libraryButton.setColour (raisedColourId, juce::Colours::transparentBlack);
    libraryButton.addListener (this);
    libraryButton.setVisible (false);

    if (libraryClient != nullptr)
        libraryClient->addChangeListener (this);

    table.addChangeListener (this);

    focused = table.focusedItem;
    // The listener sits on this member, a second handle to the table's focused node, and also
    // hears of changes in that node's children.
    focused.addListener (this);

    audioAllowed = plugin->browsesAudio;
    refreshUI();

    // The kind has to be settled before refreshSearch below, which picks the local source by it
    // and sends it with the query.
    query.params.kind = 2;

    if (plugin->getName() == "Sample Player")
    {
        audioAllowed = true;
        query.params.kind = 0;
    }

    refreshSearch();
    refreshUI();
}

SearchLayout::~SearchLayout()
{
    // Comes first because the worker reads generation through its owner pointer. Results already
    // posted hold a weak reference and are dropped once the panel is gone.
    searchThread.stop();
    stopTimer();

    if (libraryClient != nullptr)
        libraryClient->removeChangeListener (this);

    table.removeChangeListener (this);
    focused.removeListener (this);
    results.removeListener (&columns);
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label*)
{
    const auto t = searchBox.getText();

    // The placeholder word, in any case, counts as an empty query. If the query was empty already,
    // as after opening and leaving the editor, no new search starts.
    if (t.equalsIgnoreCase ("search"))
    {
        if (query.params.search.isEmpty())
            return;

        query.params.search.clear();
    }
    else
    {
        query.params.search = t;
        // New text starts again at the first page and across packs, not within the pack viewed
        // before.
        query.params.page = 1;
        query.params.packId = -1;
        query.params.spareText2.clear();
    }

    refreshSearch();
}

void SearchLayout::refreshSearch (bool)
{
    // The table lets go of its rows before the tree they belong to is replaced.
    table.setRows ({});
    results = juce::ValueTree ("Results");

    // "All" is there before either half answers: a web answer merged ahead of the local pass
    // (whose worker may be slow) still reaches it
    findOrAddAll (results.getOrCreateChildWithName ("packs", nullptr));
    // Must run before the query is renamed, because it raises the generation that the new name
    // ends in: "panel2#4" becomes "panel2#5".
    searchLocal();

    // a fresh name per search: answers to this panel's earlier searches are not merged again
    query.name = query.name.upToFirstOccurrenceOf ("#", false, false) + "#" + juce::String (generation.load());

    if (libraryClient != nullptr)
        libraryClient->refreshSearch (query.params, query.name);

    refreshUI();
}

juce::ValueTree SearchLayout::getLocalSource()
{
    // Kind 0 searches the library's samples; other kinds search the plug-in's own presets.
    if (query.params.kind == 0)
    {
        auto* library = sharedData->getLibrary();
        return library != nullptr ? library->samplesTree : juce::ValueTree();
    }

    return plugin->getPresetsTree();
}

void SearchLayout::searchLocal()
{
    // the copies are taken here, under the library's lock; the worker reads only them
    LocalPassInput input;
    input.search = query.params.search;
    input.downloads = downloadDirectory();
    passSources.clearQuick();

    // Without a library the input stays empty, but the pass still runs and raises the generation,
    // so older passes become stale.
    if (auto* library = sharedData->getLibrary())
    {
        const juce::ScopedLock sl (library->libraryLock);

        for (const auto& entry : getLocalSource())
        {
            // passSources[i] is the original of input.entries[i]. Both must be filled together, as
            // removals come back as indexes.
            passSources.add (entry);
            input.entries.add (entry.createCopy());
        }
    }

    // Raised before the job is handed over: a running pass sees the change and stops, and the new
    // pass is the current one from the start.
    const auto passGeneration = ++generation;
    searchThread.startPass (std::move (input), passGeneration, this);
}

void SearchLayout::localPassFinished (int passGeneration, const LocalMatches& matches)
{
    // Besides dropping old matches, this keeps the removal indexes valid: passSources belongs to
    // the newest pass.
    if (passGeneration != generation.load())
        return;

    mergedGeneration = passGeneration;

    if (! matches.removals.isEmpty())
        if (auto* library = sharedData->getLibrary())
        {
            const juce::ScopedLock sl (library->libraryLock);

            for (const auto index : matches.removals)
            {
                // Removal goes through the stored node and not a position in the library, so
                // removing one entry does not shift the others. A node that has already lost its
                // parent is skipped.
                auto original = passSources[index];

                if (auto source = original.getParent(); source.isValid())
                    source.removeChild (original, nullptr);
            }
        }

    passSources.clear();

    // The library lock above has been released by now. During the merge, refreshPack takes it
    // again inside searchLock.
    const juce::ScopedLock sl (searchLock);
    mergeLocalMatches (results, matches, [this] (juce::ValueTree pack) { refreshPack (pack); });
}

void SearchLayout::refreshUI()
{
    const bool presets = query.params.kind == 2 || query.params.kind == 3;
    const juce::String text (presets ? "Presets" : "Audio");

    kindButton.setColour (juce::TextButton::buttonOnColourId, presets ? juce::Colours::orangered : juce::Colours::teal);

    if (kindButton.getButtonText() != text)
    {
        kindButton.setButtonText (text);
        kindButton.repaint();
    }

    // In the wide layout this is set again by the resized() call below, which goes by audioAllowed
    // alone.
    kindButton.setVisible (! libraryButton.getToggleState() && audioAllowed);
    resized();
}

void SearchLayout::refreshPack (juce::ValueTree pack)
{
    auto* library = sharedData->getLibrary();

    if (library == nullptr)
        return;

    const auto id = (int) pack.getProperty ("id", -1);
    const auto name = pack.getProperty ("name", "User").toString();
    // Pack descriptions are stored per product; those of audio packs are kept under "Sample
    // Player" whatever plug-in the panel belongs to.
    const auto product = (query.params.kind == 2 || query.params.kind == 3) ? plugin->getName() : juce::String ("Sample Player");

    const juce::ScopedLock sl (library->libraryLock);

    // A description found by id ends the lookup, even if its name differs and nothing is copied. A
    // pack just made by findOrAddPack has no id yet and goes straight to the lookup by name.
    if (id != -1)
    {
        const auto meta = library->getPackMeta (product, id);

        if (meta.isValid())
        {
            if (meta.getNumProperties() > 0 && meta.getProperty ("name").toString() == name && (int) meta.getProperty ("id") == id)
                replaceProperties (pack, meta);

            return;
        }
    }

    const auto meta = library->getPackMeta (product, name);

    if (meta.isValid() && meta.getNumProperties() > 0)
        replaceProperties (pack, meta);
}

void SearchLayout::buttonClicked (juce::Button* b)
{
    if (b == &kindButton)
        refreshSearch();
    else if (b == &libraryButton)
    {
        refreshUI();
        refreshSearch();
    }
}

bool SearchLayout::isOffline() const
{
    // Counts as offline when there is no server address and no request is running.
    return API_Adaptor::getBaseURL().isEmpty() && (libraryClient == nullptr || ! libraryClient->isWorkerRunning());
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (! isOffline())
        return;

    const auto box = getLocalBounds().withSizeKeepingCentre (120, 40).toFloat();
    g.setColour (findColour (baseColourId).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (box, 3.0f);

    const auto dots = 1 + juce::jmin (3, (int) (juce::Time::getCurrentTime().getMilliseconds() / 300));
    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (" Offline " + juce::String::repeatedString (".", dots), box.toNearestInt(), juce::Justification::centred, 1);

    // Painting starts the timer, and the timer's repaints keep the notice going while the panel is
    // offline.
    if (! isTimerRunning())
        startTimer (100);
}

void SearchLayout::timerCallback()
{
    // Repaints before the test, so the last tick, when the panel is online again, also clears the
    // notice.
    repaint();

    if (! isOffline())
        stopTimer();
}

void SearchLayout::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The wide layout, more than twice as wide as high, shows columns and table side by side. At
    // 800 by 300, f is 792: the columns span 4 to 202, the search box 79 to 194 and the table 206
    // to 796.
    if (w > 2.0f * h)
    {
        const auto f = w - 8.0f;
        libraryButton.setBounds (4, 4, 30, 20);
        kindButton.setVisible (audioAllowed);
        kindButton.setBounds (libraryButton.getRight(), 4, 45, 20);
        const auto edge = (float) kindButton.getRight();
        searchBox.setBounds ((int) edge, 4, (int) (f / 4.0f - edge - 4.0f), 20);
        table.setBounds ((int) (f / 4.0f + 8.0f), 4, (int) (3.0f * f / 4.0f - 4.0f), (int) (h - 8.0f));
        table.setVisible (true);

        // the packs stay reachable beside the table, under the search box
        columns.setBounds (4, 28, (int) (f / 4.0f), (int) (h - 32.0f));
    }
    else
    {
        if (libraryButton.isVisible())
            libraryButton.setBounds (0, 0, 25, 20);

        searchBox.setBounds (getWidth() / 4, 0, getWidth() / 2, 20);
        kindButton.setBounds (searchBox.getRight() + 4, 0, 40, 20);
        const auto y = searchBox.getBottom() + 4;
        // In the narrow layout table and columns share one area, and hiding the table leaves the
        // columns in view.
        table.setBounds (0, y, getWidth(), getHeight() - y);
        columns.setBounds (0, y, getWidth(), getHeight() - y);
        table.setVisible (false);
    }
}

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &table)
    {
        // The focused node may hold the item as its first child or be the item itself.
        const auto item = focused.getNumChildren() > 0 ? focused.getChild (0) : focused;

        if (const auto name = item.getProperty ("name").toString(); name.isNotEmpty())
            plugin->loadPreset (name, false, isWebItem (item) ? juce::String() : item.getProperty ("pack").toString());
    }
    else if (source == libraryClient && libraryClient != nullptr)
    {
        int stored = 0;

        {
            // The lock covers just the count and is released before the client's own methods are
            // called.
            const juce::ScopedLock sl (libraryClient->responseLock);
            stored = libraryClient->responses.size();
        }

        if (stored >= 10)
            libraryClient->removeOldResponses();

        const auto answers = libraryClient->getResponses();
        const auto base = API_Adaptor::getBaseURL();
        juce::ValueTree searchAnswer;

        // Goes from the end of the list and stops at the first answer that concerns this panel, so
        // a notification handles at most one.
        for (int i = answers.size(); --i >= 0;)
        {
            const auto& r = answers.getReference (i);
            const auto address = r.url.toString (false);

            if (base.isEmpty() || ! address.startsWith (base))
                continue;

            const auto path = address.substring (base.length());
            // The name changes with each search, so answers to earlier searches of this panel or
            // to other panels do not match.
            const bool ours = r.tree.getProperty ("query").toString() == query.name;
            bool handled = true;

            if (path == "audioclip/search_audio/" || path == "presets/get_presets/")
            {
                if (! ours)
                    continue;

                // Set without notification; otherwise labelTextChanged would start another search
                // from this answer.
                if (searchBox.getText() != query.params.search && query.params.search.isNotEmpty())
                    searchBox.setText (query.params.search, juce::dontSendNotification);

                searchAnswer = r.tree;
            }
            else if (path == "pack/search/" || path == "customer/get_purchases/")
            {
                if (! ours)
                    continue;

                searchAnswer = r.tree;
            }
            else if (path == "presets/search_packs/")
            {
                if (! ours)
                    continue;
            }
            else if (path == "presets/get_pack/" || path == "pack/get_pack_info/")
            {
                // Pack descriptions are used whichever panel asked for them. The copy lets "name"
                // be set from "pack_name" without changing the client's stored answer.
                auto answer = r.tree.createCopy();
                const bool clipPack = path == "pack/get_pack_info/";

                if (clipPack && answer.hasProperty ("pack_name"))
                    answer.setProperty ("name", answer.getProperty ("pack_name"), nullptr);

                if (answer.hasProperty ("name"))
                {
                    auto pack = results.getChildWithName ("packs").getChildWithProperty ("name", answer.getProperty ("name"));

                    if (auto* library = sharedData->getLibrary())
                    {
                        const juce::ScopedLock sl (library->libraryLock);
                        library->updatePackMeta (clipPack ? juce::String ("Sample Player") : plugin->getName(), answer);
                    }

                    if (pack.isValid())
                        replaceProperties (pack, answer);
                }
            }
            else if (path == "presets/purchase/" || path == "clips/purchase")
            {
                // Clips and presets report their id under different properties; a missing one
                // reads as -1 and is ignored.
                const auto id = (int) r.tree.getProperty (path == "clips/purchase" ? "clip_id" : "preset_id", -1);

                if (id > 0)
                    setOwned (results, id);
            }
            else
            {
                handled = false;
            }

            if (! handled)
                continue;

            if (ours)
                if (const auto pagination = r.tree.getChildWithName ("pagination"); pagination.isValid())
                {
                    // These two numbers decide in isMoreVisible whether further pages remain.
                    query.params.page = (int) pagination.getProperty ("page", 1);
                    query.params.pageCount = (int) pagination.getProperty ("pages", 1);
                }

            refreshUI();
            break;
        }

        // Merged after the loop, and just while the columns are visible. Packs made on the way get
        // their description through refreshPack.
        if (columns.isVisible() && searchAnswer.isValid() && searchAnswer.getNumChildren() > 0)
            mergeSearchAnswer (results, searchAnswer, [this] (juce::ValueTree pack) { refreshPack (pack); });
    }

    if (query.params.search.isEmpty())
        refreshUI();
}

void SearchLayout::setOwned (juce::ValueTree tree, int id)
{
    // Each marked copy leads to a request for the item's fresh data; a "title" tells a clip from a
    // preset.
    markOwned (tree, id, [this, id] (juce::ValueTree node)
    {
        if (libraryClient == nullptr)
            return;

        if (node.hasProperty ("title"))
        {
            libraryClient->getClipInfo (id, false, false);
            return;
        }

        auto url = API_Adaptor::getEndpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (id));
        const auto email = userData.getProperty ("email").toString();

        // The address is sent along only for a user who is logged in.
        if (email.isNotEmpty() && email != MySharedData::loggedOutEmail)
            url = url.withParameter ("user_email", email);

        libraryClient->makeAPICall (url, false);
    });
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    const auto first = focused.getChild (0);

    if (property == juce::Identifier ("balance"))
    {
        // A changed balance is taken as the purchase of the focused item. Setting "owned" on the
        // child calls this method again, and that inner call reaches the last block, which updates
        // the plug-in.
        if (focused.getNumChildren() > 0)
            focused.getChild (0).setProperty ("owned", 1, nullptr);

        if (const auto row = table.getList().getSelectedRow (0); row >= 0)
        {
            auto node = table.getRows().getChild (row);

            // The selection may have moved since the purchase began, so the row takes the new
            // properties only if it still shows the same item.
            if (node.getProperty ("id") == first.getProperty ("id"))
                node.copyPropertiesFrom (first, nullptr);
        }

        table.getList().updateContent();
        table.getList().repaint();

        juce::Component::SafePointer<SearchLayout> self (this);
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->refreshUI(); });
    }

    // The differing defaults -1 and -2 keep a loaded preset and an item that both lack an id from
    // passing as the same one.
    if (property == juce::Identifier ("owned") && first.isValid()
        && (int) plugin->getPresetMetaData().getProperty ("id", -1) == (int) first.getProperty ("id", -2))
        plugin->updateMetadata (first);
}
