// The store side of a processor's presets: merging records into the preset list, ownership,
// the preset's store clip, and the answers of the processor's own web client.

#include "InternalPlugin.h"

#include "content/libraryManager.h"
#include "web/AccountKeys.h"
#include "globals.h"
#include "ui/DisplayWindow.h"

namespace
{
    /** Keys of older program versions and of other products that a merge removes. */
    constexpr const char* legacyKeys[] { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                                         "cratework_asset_id", "crateworks_producer_name" };

    // Read through text, so a number and a string such as "8.3" give the same version. A record
    // without the key reads as 0, which updateMetadata treats as having no version to compare.
    float versionOf (const juce::ValueTree& tree)
    {
        return (float) tree.getProperty ("product_version", 0).toString().getDoubleValue();
    }

    /** The key-by-key merge of an incoming record into a held one. */
    void mergeKeys (juce::ValueTree target, const juce::ValueTree& incoming)
    {
        // Both trees are handles: what is set on target here changes the caller's record itself.
        for (int i = 0; i < incoming.getNumProperties(); ++i)
        {
            const auto key = incoming.getPropertyName (i);
            const auto text = key.toString();
            const auto value = incoming.getProperty (key);

            if (text.equalsIgnoreCase ("state") || text.equalsIgnoreCase ("dirty"))
                continue;

            // An empty incoming name never blanks the held one, since records are looked up by
            // name.
            if ((text.equalsIgnoreCase ("name") || text.equalsIgnoreCase ("preset_name")) && value.toString().isEmpty())
                continue;

            // An id only fills a gap. One already held is left as it is; updateMetadata has
            // settled differing ids of the list's record before it merges.
            if (text.equalsIgnoreCase ("id"))
            {
                if (! target.hasProperty (key))
                    target.setProperty (key, value, nullptr);
            }
            else if (text.equalsIgnoreCase ("owned"))
            {
                // A merge never clears ownership.
                if (! (bool) target.getProperty (key, false) && (bool) value)
                    target.setProperty (key, true, nullptr);
            }
            else if (text == "download_link" && value.toString().endsWith ("fx"))
            {
                // A link ending in "fx", the ending of preset files, is not taken over; a link
                // already held stays.
                continue;
            }
            else if (target.getProperty (key).toString() != value.toString())
            {
                // Values are compared as text: a held number 5 and an incoming "5" count as equal
                // and the held type stays. For the same reason an empty value is not added for a
                // key the record lacks.
                target.setProperty (key, value, nullptr);
            }
        }

        // Done after the loop, so an old key that the incoming record has just brought in goes as
        // well.
        for (const auto* key : legacyKeys)
            target.removeProperty (key, nullptr);
    }

    void replaceWholesale (juce::ValueTree target, const juce::ValueTree& incoming)
    {
        // The node is emptied and refilled rather than exchanged, so it keeps its type and its
        // place in the list, and other handles to it stay valid. target and incoming must be
        // different nodes, or the source would be empty before it is copied.
        target.removeAllChildren (nullptr);
        target.removeAllProperties (nullptr);
        target.copyPropertiesAndChildrenFrom (incoming, nullptr);
    }
} // namespace

//==============================================================================
void InternalPlugin::adoptMetadata (juce::ValueTree tree)
{
    if (! tree.isValid() || ! metaTree.isValid())
        return;

    // Keys are only added or overwritten: what the tree lacks stays in metaTree. A caller that
    // wants nothing left of the previous preset clears the metadata first, as LoadVar does for a
    // host state.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);

        if (! key.toString().equalsIgnoreCase ("state") && ! key.toString().equalsIgnoreCase ("dirty"))
            metaTree.setProperty (key, tree.getProperty (key), nullptr);
    }

    // The same tree is then offered to the preset list, where stricter conditions apply: it needs
    // a name, an id and this processor's product name.
    updateMetadata (tree);
}

void InternalPlugin::updateMetadata (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    // Never waits for a running job: the merge is retried on the message thread after it.
    const juce::ScopedTryLock tl (workerLock);

    // The lock is re-entrant, so a call from the thread that already holds it goes straight on;
    // another thread's hold sends the merge to the queue.
    if (! tl.isLocked())
    {
        {
            const juce::ScopedLock sl (deferredMergeLock);
            // A copy, because the caller may go on changing its tree before the merge is tried
            // again.
            deferredMerges.add (tree.createCopy());
        }

        mergeRetrier.triggerAsyncUpdate();
        return;
    }

    const auto name = tree.getProperty ("name").toString();

    if (name.isEmpty() || tree.getProperty ("product_name").toString() != getName() || ! tree.hasProperty ("id"))
        return;

    auto target = getMetaForPreset (name);

    // The same node on both sides, not merely equal content: there is nothing to merge, and a
    // wholesale replacement would wipe it.
    if (target == tree)
        return;

    // "meta" is this processor's copy of the record: what the list takes, it takes too.
    const bool isCurrent = metaTree.isValid() && metaTree != target
                        && metaTree.getProperty ("name").toString() == target.getProperty ("name").toString();
    const int targetId = target.getProperty ("id", -1);
    const int incomingId = tree.getProperty ("id", -1);

    // Two known ids that differ are never merged key by key. With 12 held and 15 incoming, the
    // record is replaced if name and pack agree regardless of case, else it is left alone. A held
    // id of -1 counts as unknown and goes on to the merge below.
    if (targetId != -1 && targetId != incomingId)
    {
        if (target.getProperty ("name").toString().equalsIgnoreCase (name)
            && target.getProperty ("pack").toString().equalsIgnoreCase (tree.getProperty ("pack").toString()))
        {
            replaceWholesale (target, tree);

            if (isCurrent)
            {
                // The replacement wipes all properties, so the flag is carried across it. As in
                // LoadVar, an absent flag reads as set.
                const auto dirty = metaTree.getProperty ("dirty", true);
                replaceWholesale (metaTree, tree);
                metaTree.setProperty ("dirty", dirty, nullptr);
            }
        }

        return;
    }

    // A clip's record must not mix its keys into a preset's; clip records are merged by
    // addAssetMetaData instead.
    if (tree.getType().toString().equalsIgnoreCase ("asset"))
        return;

    const float targetVersion = versionOf (target);
    const float incomingVersion = versionOf (tree);

    // An older record never overwrites a newer one: held 8.3 against incoming 8.1 ends here. Equal
    // versions are merged, and so is anything into a held record of version 1.0 or lower, for
    // which neither version test applies.
    if (targetVersion > 1.0f && targetVersion > incomingVersion)
        return;

    // The store has a newer copy: it is fetched, and replaces the local file only once it has
    // arrived whole (never a user's own preset).
    if (targetVersion > 1.0f && targetVersion < incomingVersion)
    {
        const auto file = getFileForPreset (target.getProperty ("name").toString());

        // Either sign is enough to make it the user's own: the folder the file lies in or the pack
        // its record names.
        if (file.getParentDirectory().getFileName() != "User" && target.getProperty ("pack").toString() != "User")
            downloadPreset (target.getProperty ("name").toString());
    }

    // This also takes over the incoming product_version, so the same record arriving again finds
    // equal versions and requests no second download.
    mergeKeys (target, tree);

    if (isCurrent)
        mergeKeys (metaTree, tree);

    sendChangeMessage();
}

void InternalPlugin::retryDeferredMerges()
{
    juce::Array<juce::ValueTree> merges;

    {
        // The queue is emptied into a local array and the lock released before merging: while a
        // job still runs, updateMetadata puts the records back into deferredMerges, which must not
        // be the array being walked.
        const juce::ScopedLock sl (deferredMergeLock);
        merges.swapWith (deferredMerges);
    }

    for (const auto& tree : merges)
        updateMetadata (tree);
}

juce::URL InternalPlugin::presetMetaRequest()
{
    // An empty URL tells the callers that there is nothing to ask: a nested processor, no metadata
    // or no preset name.
    if (! isTopLevel || ! metaTree.isValid())
        return {};

    auto name = metaTree.getProperty ("name").toString();

    if (name.isEmpty())
        name = metaTree.getProperty ("preset_name").toString();

    if (name.isEmpty())
        return {};

    auto url = API_Adaptor::getEndpoint ("presets/get_preset/")
                   .withParameter ("preset_name", name)
                   .withParameter ("product_name", getName());

    const auto email = sharedData->userTree.getProperty ("email").toString();

    // The address goes along only for a logged-in user; otherwise the preset is asked for without
    // one.
    if (email.isNotEmpty() && email != MySharedData::loggedOutEmail)
        url = url.withParameter ("user_email", email);

    return url;
}

void InternalPlugin::refreshPresetMeta (bool synchronous)
{
    if (const auto url = presetMetaRequest(); ! url.isEmpty())
        apiAdaptor.makeAPICall (url, synchronous);
}

void InternalPlugin::refreshStoreRecordsInBackground (std::function<void()> onApplied)
{
    // The answers may come after this processor is deleted. The callbacks then find a null pointer
    // and the chain ends without calling onApplied.
    juce::WeakReference<InternalPlugin> self (this);

    // The clip is asked for second because its request is built from metaTree (clip id,
    // SampleBankName, ownership), which the preset's answer may have just changed.
    const auto thenClip = [self, onApplied]
    {
        if (auto* p = self.get())
            p->refreshAssetMetaInBackground (onApplied);
    };

    // The answer is stored and announced by the client; it is taken here at once as well, so the
    // worker never goes on before it is in place, whichever message comes first.
    const auto url = presetMetaRequest();

    // With no URL, or when the call returns false, no preset answer is waited for and the clip
    // step runs at once, so onApplied is still reached.
    if (url.isEmpty() || ! apiAdaptor.makeAPICallAsync (url, [self, thenClip] (const API_Adaptor::Response&)
                                                        {
                                                            if (auto* p = self.get())
                                                            {
                                                                p->APIAdaptorFinished();
                                                                thenClip();
                                                            }
                                                        }))
        thenClip();
}

void InternalPlugin::refreshAssetMetaInBackground (std::function<void()> onApplied)
{
    juce::WeakReference<InternalPlugin> self (this);

    // Builds the callback for either kind of request; the flag tells it whether the clip's id was
    // known when asking.
    const auto applied = [self, onApplied] (bool byFileName)
    {
        return [self, onApplied, byFileName] (const API_Adaptor::Response& answer)
        {
            auto* p = self.get();

            if (p == nullptr)
                return;

            // A record asked for by file name may bring the clip's id: merged whatever it is.
            if (byFileName)
                p->addAssetMetaData (answer.tree);

            p->APIAdaptorFinished();
            onApplied();
        };
    };

    bool asked = false;

    if (metaTree.isValid())
    {
        if (const int id = getAssetId(); id != -1)
        {
            // Noted before the request goes out: APIAdaptorFinished merges a clip answer only if
            // its id is this one or the one held.
            requestedAssetId = id;
            asked = apiAdaptor.getClipInfoAsync (id, isPresetOwned(), applied (false));
        }
        else if (metaTree.hasProperty ("SampleBankName"))
        {
            // A bank named "Kick" is looked up as "Kick_sample.flac".
            asked = apiAdaptor.getClipInfoForFilenameAsync (metaTree.getProperty ("SampleBankName").toString() + "_sample.flac",
                                                            {}, applied (true));
        }
    }

    // The caller is told even when there was nothing to ask, so it never waits for an answer that
    // cannot come.
    if (! asked)
        onApplied();
}

//==============================================================================
bool InternalPlugin::isPresetOwned()
{
    return LibraryManager::isPresetOwned (metaTree, sharedData->getUserId());
}

void InternalPlugin::setPresetOwned (bool owned)
{
    // An absent flag reads as false, so clearing it on a record without one adds no property and
    // notifies no listener.
    if ((bool) metaTree.getProperty ("owned", false) != owned)
        metaTree.setProperty ("owned", owned, nullptr);
}

bool InternalPlugin::isAssetOwned()
{
    const int id = getAssetId();

    // A preset without a clip has nothing left to buy, so it counts as owned.
    if (id == -1)
        return true;

    auto* library = sharedData->getLibrary();
    const bool inRecord = (bool) metaTree.getChildWithName ("asset").getProperty ("owned", false);
    const bool inLibrary = library != nullptr && library->isClipOwned (id);

    // One of the two sources is enough. The one that lacks the flag is then brought into line, so
    // this query can write to metaTree and to the library.
    if (! inRecord && ! inLibrary)
        return false;

    if (! inRecord)
        setAssetOwned (true);

    if (! inLibrary && library != nullptr)
        library->getClip (id).setProperty ("owned", true, nullptr);

    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = metaTree.getOrCreateChildWithName ("asset", nullptr);

    if ((bool) asset.getProperty ("owned", false) != owned)
        asset.setProperty ("owned", owned, nullptr);
}

//==============================================================================
int InternalPlugin::getAssetId()
{
    // Creates an empty "asset" child when there is none, so even this read can change metaTree. -1
    // means no clip is known.
    return metaTree.getOrCreateChildWithName ("asset", nullptr).getProperty ("id", -1);
}

void InternalPlugin::addAssetMetaData (juce::ValueTree asset)
{
    if (! asset.hasProperty ("id") || ! metaTree.isValid())
        return;

    auto child = metaTree.getOrCreateChildWithName ("asset", nullptr);
    const int incomingId = asset.getProperty ("id", -1);
    const int heldId = child.getProperty ("id", -1);

    // Only a record of the clip held (or into a record of none) is merged.
    if (incomingId == -1 || (heldId != -1 && heldId != incomingId))
        return;

    for (int i = 0; i < asset.getNumProperties(); ++i)
    {
        const auto key = asset.getPropertyName (i);

        // Ownership is only ever switched on here: by the record itself, or because the preset
        // that uses the clip is owned. An incoming false leaves a held true alone.
        if (key.toString().equalsIgnoreCase ("owned"))
        {
            if (isPresetOwned() || (bool) asset.getProperty (key))
                child.setProperty (key, true, nullptr);
        }
        else
        {
            // Includes the id: a child that held none becomes the record of this clip, and records
            // of other clips are refused from then on.
            child.setProperty (key, asset.getProperty (key), nullptr);
        }
    }

    // Checked after the merge, because the link that decides the local file may have arrived with
    // this record.
    if (! getAssetFile().existsAsFile())
        apiAdaptor.download (getAssetURL());

    sendChangeMessage();
}

juce::URL InternalPlugin::getAssetURL()
{
    const auto child = metaTree.getOrCreateChildWithName ("asset", nullptr);
    juce::URL url;

    // The first key that is present decides, even if its text is empty: an empty download_link
    // gives an empty URL and audio_link is not tried.
    for (const auto* key : { "download_link", "audio_link", "preview_link" })
    {
        if (child.hasProperty (key))
        {
            const auto text = child.getProperty (key).toString();
            url = text.isEmpty() ? juce::URL() : juce::URL (text);
            break;
        }
    }

    // The held link is still returned; the refresh only asks for a record that may bring another.
    if (url.toString (false).contains ("sound-bourse"))
        refreshAssetMeta (false);

    return url;
}

juce::File InternalPlugin::getAssetFile()
{
    const auto url = getAssetURL();
    // Without a link the result is an empty File, for which existsAsFile() is false.
    return url.isEmpty() ? juce::File() : getLocalFileForDownload (url);
}

void InternalPlugin::refreshAssetMeta (bool synchronous)
{
    if (! metaTree.isValid())
        return;

    const int id = getAssetId();

    if (id == -1)
    {
        // With no id to ask by, the sample's file name is used, and the record returned is merged
        // directly instead of through APIAdaptorFinished.
        if (metaTree.hasProperty ("SampleBankName"))
            addAssetMetaData (apiAdaptor.getClipInfoForFilename (metaTree.getProperty ("SampleBankName").toString() + "_sample.flac",
                                                                 true, {}));
        return;
    }

    // The record held stays until the answer for this id arrives (it is then merged over it).
    requestedAssetId = id;
    apiAdaptor.getClipInfo (id, synchronous, isPresetOwned());

    if (synchronous)
    {
        const auto answer = apiAdaptor.getMostRecentResponseOfType (API_Adaptor::getEndpoint ("audioclip/get_audio_info/"));

        // The latest answer of this kind may belong to another clip's request, so its id is
        // checked before it is merged.
        if ((int) answer.tree.getProperty ("id", -1) == id)
        {
            requestedAssetId = -1;
            addAssetMetaData (answer.tree);
        }
    }
}

void InternalPlugin::setPacksTree (juce::ValueTree packs)
{
    jassert (packs.isValid());

    // The handle is shared, not copied: later writes to packsTree change the caller's tree. An
    // invalid tree leaves the previous one in place.
    if (packs.isValid())
        packsTree = packs;
}

//==============================================================================
void InternalPlugin::APIAdaptorFinished()
{
    // Answers that no branch below handles stay with the client; this keeps them from piling up.
    if (apiAdaptor.getResponses().size() >= 10)
        apiAdaptor.removeOldResponses();

    // A copy of the list, so removing answers from the client inside the loop does not shift the
    // indexes or invalidate the references taken here.
    const auto answers = apiAdaptor.getResponses();
    const auto addressOf = [] (const char* path) { return API_Adaptor::getEndpoint (path).toString (false); };

    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // Without the query parameters, so that a request compares equal to its bare endpoint.
        const auto address = answer.url.toString (false);
        const auto& tree = answer.tree;
        bool handled = true;

        // The empty branch is deliberate in effect: handled stays true, so an error answer is
        // removed without touching any record.
        if (tree.hasProperty ("error_message"))
        {
        }
        else if (address == addressOf ("registration/get_user_info/"))
        {
            // The user tree is saved in clear: a token or password the answer echoes stays out.
            if (tree.hasProperty ("email"))
                sharedData->update_ZS_UserData (AccountKeys::accountPart (tree));
        }
        else if (address == addressOf ("presets/get_pack/"))
        {
            if (const auto packName = tree.getProperty ("name").toString(); packName.isNotEmpty())
            {
                // "packs" may be the library's own list (setPacksTree).
                const juce::ScopedLock sl (sharedData->getLibrary()->libraryLock);
                auto node = packsTree.getOrCreateChildWithName (packName, nullptr);

                // An answer without a usable id only marks the pack with -1; whatever else the
                // node holds stays.
                if ((int) tree.getProperty ("id", -1) != -1)
                    replaceWholesale (node, tree);
                else
                    node.setProperty ("id", -1, nullptr);
            }

            API_InfoFinished (answer);
        }
        else if (address == addressOf ("presets/get_preset/"))
        {
            if (tree.getNumChildren() > 0)
            {
                updateMetadata (tree.getChild (0));
                API_InfoFinished (answer);
            }
            else if (metaTree.hasProperty ("id"))
            {
                // The store no longer knows the preset: forget its stale id and ask once more.
                metaTree.removeProperty ("id", nullptr);
                // The id must be gone before asking: a second empty answer then finds none and the
                // asking ends.
                refreshPresetMeta (false);
            }
        }
        else if (address == addressOf ("audioclip/get_audio_info/"))
        {
            const int id = tree.getProperty ("id", -1);

            // -1 is ruled out first, because a preset without a clip and an idle requestedAssetId
            // are both -1 and would match an answer without an id.
            if (id != -1 && (id == getAssetId() || id == requestedAssetId))
            {
                requestedAssetId = -1;
                addAssetMetaData (tree);
            }

            API_InfoFinished (answer);
        }
        else if (address == addressOf ("presets/purchase/") || address == addressOf ("clips/purchase"))
        {
            if (tree.hasProperty ("balance"))
                sharedData->userTree.getOrCreateChildWithName ("Crateworks", nullptr)
                    .setProperty ("balance", (double) static_cast<float> ((double) tree.getProperty ("balance")), nullptr);

            if (tree.hasProperty ("clip_id") && (int) tree.getProperty ("clip_id") == getAssetId())
                setAssetOwned (true);

            // Only the preset the answer names is marked owned.
            if (address == addressOf ("presets/purchase/"))
            {
                // The preset named by the answer, else by the purchase request itself.
                auto namedId = tree.getProperty ("preset_id");

                // If the answer has no preset_id but the request carried preset_id=42, the text
                // "42" is taken and compared as a number below.
                if (const int k = answer.url.getParameterNames().indexOf ("preset_id"); namedId.isVoid() && k >= 0)
                    namedId = answer.url.getParameterValues()[k];

                const auto namedName = tree.getProperty ("preset_name").toString();
                const bool sameId = ! namedId.isVoid() && metaTree.hasProperty ("id") && (int) namedId == (int) metaTree.getProperty ("id");
                const bool sameName = namedName.isNotEmpty() && namedName == getCurrentPresetName();

                if (sameId || sameName)
                {
                    setPresetOwned (true);
                    // metaTree is a copy of the list's record, so the flag is set on both.
                    getMetaForPreset (getCurrentPresetName()).setProperty ("owned", true, nullptr);
                }
            }

            API_InfoFinished (answer);
        }
        else if (address == addressOf ("presets/update/") || address == addressOf ("presets/upload_preset/"))
        {
            updateMetadata (tree.getChild (0));
            displayMessageWindow ("Preset Saved");
        }
        else if (address.startsWith ("file"))
        {
            const juce::File file (answer.body.trim());

            // For "file" addresses the body is the path of the local file. "Bass 1.fx" is reported
            // as preset "Bass 1", together with whether the file exists; other downloads reach
            // only API_DownloadFinished.
            if (juce::File::isAbsolutePath (answer.body.trim()) && file.getFileExtension() == ".fx")
            {
                presetDownloadEnded (file.getFileNameWithoutExtension(), file.existsAsFile());
            }

            API_DownloadFinished (answer);
        }
        else
        {
            // An answer of an unknown address is left in the client's list.
            handled = false;
        }

        if (handled)
            apiAdaptor.removeResponse (answer);
    }
}
