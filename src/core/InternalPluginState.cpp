// The processor's state: the host state tree and its restore (also from the older XML form),
// nested processor trees, and the per-plug-in settings file.

#include "InternalPlugin.h"

#include "SafeFileWriter.h"
#include "TreeStreamReader.h"
#include "globals.h"

#include "ui/DisplayWindow.h"
#include "ScopedMessageManagerLock.h"

#include <cstring>
#include <limits>

namespace
{
    constexpr int workerStopBeforeRestoreMs = 5000;
    constexpr int saveWaitOnMessageThreadMs = 2000;

    /** A settings file larger than this is not one: it is read as missing. */
    constexpr juce::int64 maxSettingsFileBytes = 64 * 1024 * 1024;

    /** Deepest element nesting the older XML state form may have (JUCE's parser recurses). */
    constexpr int maxXmlDepth = 256;

    /** True when the XML text is one complete document whose elements nest no deeper than
        maxXmlDepth: every tag, comment and section is closed and every element ended. Comments,
        declarations, CDATA and quoted attribute values are skipped, so they cannot hide tags.
        (JUCE's parser recurses, and accepts a document cut off inside a tag.) */
    bool xmlIsCompleteAndShallow (const char* text, size_t length)
    {
        int depth = 0;
        bool sawElement = false;
        size_t i = 0;

        auto startsWith = [&] (const char* s) { return length - i >= std::strlen (s) && std::memcmp (text + i, s, std::strlen (s)) == 0; };

        auto skipPast = [&] (const char* terminator)
        {
            const size_t t = std::strlen (terminator);

            while (i + t <= length && std::memcmp (text + i, terminator, t) != 0)
                ++i;

            if (i + t > length)
                return false;

            i += t;
            return true;
        };

        while (i < length)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }

            bool closed = true;

            if (startsWith ("<!--"))                          closed = skipPast ("-->");
            else if (startsWith ("<![CDATA["))                closed = skipPast ("]]>");
            else if (startsWith ("<?") || startsWith ("<!"))  closed = skipPast (">");
            else if (startsWith ("</"))                       { closed = skipPast (">"); --depth; }
            else
            {
                if (++depth > maxXmlDepth)
                    return false;

                sawElement = true;
                closed = false;
                char quote = 0;
                char previous = 0;

                for (++i; i < length && ! closed; ++i)
                {
                    const char c = text[i];

                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                    {
                        quote = c;
                    }
                    else if (c == '>')
                    {
                        closed = true;

                        if (previous == '/')
                            --depth;
                    }

                    previous = c;
                }
            }

            if (! closed || depth < 0)
                return false;
        }

        return sawElement && depth == 0;
    }

    /** True when an element holds text: trees have none, so such a document is not a tree. */
    bool hasTextContent (const juce::XmlElement& element)
    {
        for (auto* child : element.getChildIterator())
            if (child->isTextElement() || hasTextContent (*child))
                return true;

        return false;
    }

    bool sameValue (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& property)
    {
        return a.hasProperty (property) == b.hasProperty (property) && a.getProperty (property) == b.getProperty (property);
    }

    bool hasUniqueChildTypes (const juce::ValueTree& tree)
    {
        juce::Array<juce::Identifier> seen;

        for (const auto& child : tree)
        {
            if (seen.contains (child.getType()))
                return false;

            seen.add (child.getType());
        }

        return true;
    }

    /** Three-way merge for the settings file: what ours left as it was in base takes the newer
        content of disk (written meanwhile by another instance of the plug-in); what ours
        changed stays ours. Lists (children of one type) are taken or kept whole. */
    void takeUnchangedFrom (juce::ValueTree ours, const juce::ValueTree& base, const juce::ValueTree& disk)
    {
        for (int i = 0; i < disk.getNumProperties(); ++i)
        {
            const auto name = disk.getPropertyName (i);

            if (sameValue (ours, base, name))
                ours.setProperty (name, disk.getProperty (name), nullptr);
        }

        if (! hasUniqueChildTypes (ours) || ! hasUniqueChildTypes (base) || ! hasUniqueChildTypes (disk))
            return;

        for (const auto& diskChild : disk)
        {
            const auto type = diskChild.getType();
            auto ourChild = ours.getChildWithName (type);
            const auto baseChild = base.getChildWithName (type);

            if (! ourChild.isValid())
            {
                if (! baseChild.isValid()) // new on disk; a child this instance removed stays removed
                    ours.appendChild (diskChild.createCopy(), nullptr);
            }
            else if (ourChild.isEquivalentTo (baseChild))
            {
                const int index = ours.indexOf (ourChild);
                ours.removeChild (index, nullptr);
                ours.addChild (diskChild.createCopy(), index, nullptr);
            }
            else if (baseChild.isValid())
            {
                takeUnchangedFrom (ourChild, baseChild, diskChild);
            }
        }
    }

    juce::ValueTree readSettingsFile (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.existsAsFile() || file.getSize() > maxSettingsFileBytes || ! file.loadFileAsData (data))
            return {};

        return TreeStreamReader::read (data.getData(), data.getSize());
    }
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> InternalPlugin::parseBoundedXml (const char* text, size_t length)
{
    if (text == nullptr || length == 0) // an empty file
        return {};

    // JUCE's writer counts the terminating zero: the text ends at the first zero byte.
    if (auto* zero = static_cast<const char*> (std::memchr (text, 0, length)))
        length = (size_t) (zero - text);

    if (length == 0 || length > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) length)
        || ! xmlIsCompleteAndShallow (text, length))
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) length));
    auto element = document.getDocumentElement();

    if (element == nullptr || document.getLastParseError().isNotEmpty() || hasTextContent (*element))
        return nullptr;

    return element;
}

juce::Identifier InternalPlugin::getPlugID() const
{
    const auto id = MidiLearner::filterIdentifier (getName());
    return id.isEmpty() ? juce::Identifier ("Plugin") : juce::Identifier (id);
}

juce::ValueTree InternalPlugin::SaveVar (bool withSession)
{
    juce::ValueTree root (getPlugID());
    root.copyPropertiesAndChildrenFrom (metaTree, nullptr);

    if (withSession)
        saveSession (root.getOrCreateChildWithName ("session", nullptr));

    enabledParam.saveScene (root);

    for (auto* p : params)
        if (p->saveScope == 0 || (p->saveScope == 1 && withSession))
            p->saveScene (root);

    audioNode.volume.saveScene (root);
    audioNode.pan.saveScene (root);
    audioNode.mute.saveScene (root);
    audioNode.solo.saveScene (root);

    saveScene (root);
    return root;
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    {
        // A restored host state that is not applied yet is the state the host gets back.
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingHostTree.isValid())
        {
            destData = pendingHostState;
            return;
        }
    }

    const bool locked = waitForRunningApply();

    {
        // The trees are the message thread's: a host saving on a thread of its own reads them
        // while the message thread is held off (nothing to do on the message thread itself).
        const ScopedMessageManagerLock mml;

        juce::MemoryOutputStream out (destData, false);
        SaveVar (true).writeToStream (out);
    }

    if (locked)
        workerLock.exit();
}

bool InternalPlugin::waitForRunningApply()
{
    // Off the message thread the worker can always finish (it never waits for this thread).
    if (isOnLoadSaveThread() || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        workerLock.enter();
        return true;
    }

    // On the message thread a job that waits for the message thread must not deadlock the save:
    // the wait is bounded, and a job of the base never waits for the message thread.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) saveWaitOnMessageThreadMs;

    while (! workerLock.tryEnter())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            jassertfalse;
            return false;
        }

        juce::Thread::sleep (1);
    }

    return true;
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    setStateFromData (data, sizeInBytes, true);
}

void InternalPlugin::setStateFromData (const void* data, int size, bool keepSession)
{
    defaultPresetRequested = true;
    lastRestoreTime = juce::Time::currentTimeMillis();

    if (const auto tree = readStateBlock (data, size); tree.isValid())
        LoadVar (tree, keepSession);
}

juce::ValueTree InternalPlugin::readStateBlock (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (size >= 9 && std::memcmp (bytes, "VC2!", 4) == 0)
    {
        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length > 0)
        {
            const auto xml = parseBoundedXml (bytes + 8, (size_t) juce::jmin (length, size - 8));

            if (xml == nullptr)
                return {};

            // Saved again, the tree is a stream: it must meet that form's bounds to be read back.
            const auto tree = juce::ValueTree::fromXml (*xml);
            return TreeStreamReader::readsBack (tree) ? tree : juce::ValueTree();
        }
    }

    return TreeStreamReader::read (data, (size_t) size);
}

void InternalPlugin::LoadVar (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid())
        return;

    // The running job is stopped first; even one that does not end in time no longer reads the
    // trees replaced below (it works on its own copy and touches the trees only while the
    // message thread is held off).
    stopRunningJob();

    // A host may restore on a thread of its own: the trees change while the message thread, which
    // reads them, is held off.
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    // A host state brings all of its metadata: start from none, as a preset load does, so
    // properties of earlier restores never pile up in the next save. The dirty flag is kept (an
    // absent one reads as set): the worker sets it when the job ends while the message thread
    // may be reading it, which must never make the tree's property list grow.
    if (keepSession)
    {
        const auto dirty = metaTree.getProperty ("dirty", true);
        clearMetaAndState();
        metaTree.setProperty ("dirty", dirty, nullptr);
    }

    adoptMetadata (tree);

    if (const auto asset = tree.getChildWithName ("asset"); asset.hasProperty ("id"))
        addAssetMetaData (asset);

    if (! keepSession)
        if (const auto session = tree.getChildWithName ("session"); session.isValid())
            tree.removeChild (session, nullptr);

    {
        const juce::ScopedLock sl (pendingStateLock);
        pendingHostTree = juce::ValueTree();
        pendingHostState.reset();
        hostWritesAtRestore.clear();

        if (keepSession)
        {
            juce::MemoryOutputStream out (pendingHostState, false);
            tree.writeToStream (out);
            pendingHostTree = tree;
        }
    }

    stateTree = tree;

    // A job stopped above stays queued with the tree it was given; until the request below
    // arrives it must not bring back the values this restore replaces.
    loadSaveThread->retarget (stateTree);

    // A host reads the parameters back as soon as its restore call returns (and may render at
    // once): their values are in force before this returns. The worker then loads the session
    // and the scene, which can mean files, and sets the same values once more.
    if (keepSession && tree.getNumChildren() > 0) // the worker applies no tree without children either
    {
        const juce::ScopedLock wl (workerLock);
        const ScopedApplyingState applying (*this);
        applyParameterValues (tree, false);

        // A parameter the host writes from now on keeps that write through the worker's pass.
        std::vector<juce::uint32> writes;
        writes.reserve ((size_t) params.size());

        for (auto* p : params)
            writes.push_back (p->getHostWriteCount());

        const juce::ScopedLock sl (pendingStateLock);
        hostWritesAtRestore = std::move (writes);
    }

    if (isTopLevel && (float) (double) tree.getProperty ("product_version", 0.0) != 8.3f)
        refreshPresetMeta (false);

    loadRequest.sendChangeMessage();
}

//==============================================================================
void InternalPlugin::saveToTree (juce::ValueTree& parent)
{
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    auto state = SaveVar (false);

    if (parent.isValid())
        parent.addChild (state, 0, nullptr);
}

void InternalPlugin::stopRunningJob()
{
    if (loadSaveThread->isRunning() && ! isOnLoadSaveThread())
        loadSaveThread->stop (workerStopBeforeRestoreMs);
}

void InternalPlugin::loadFromTree (juce::ValueTree& parent)
{
    stopRunningJob();

    // A copy: the nested processor's trees and its worker's job must not share a tree family
    // with the parent's, which the parent's own worker goes on changing and releasing.
    auto entry = parent.getChildWithName (getPlugID()).createCopy();

    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    clearMetaAndState();
    adoptMetadata (entry);
    addAssetMetaData (entry.getChildWithName ("asset"));

    if (entry.isValid())
        LoadVar (entry, false);
}

//==============================================================================
juce::File InternalPlugin::getSettingsFile() const
{
    return mapsDir().getChildFile (juce::File::createLegalFileName (getName()));
}

void InternalPlugin::loadSettings()
{
    if (currentThreadShouldExit())
        return;

    const auto read = readSettingsFile (getSettingsFile());

    // The settings, favourites and MIDI maps are the message thread's: on the worker they change
    // while it is held off (in the form a stop request aborts, so a stopping worker never waits
    // here; the job then stays queued and reads the file again).
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    settingsTree = read.isValid() ? read : juce::ValueTree ("settings");
    settingsTree.setProperty ("pluginName", getName(), nullptr);

    liveParam.loadScene (settingsTree);
    setLiveMode (AudioNode::realValueOf (liveParam) != 0.0f);

    armToRec = (bool) settingsTree.getProperty ("armToRec", armToRec);

    for (int i = 0; i < 10; ++i)
        favorites.set (i, settingsTree.getProperty ("favorite" + juce::String (i), "").toString());

    for (auto* p : params)
        p->loadSettings (settingsTree);

    settingsAsLoaded = settingsTree.createCopy();
    settingsLoaded (settingsTree);
}

void InternalPlugin::saveSettings()
{
    for (int i = 0; i < 10; ++i)
        settingsTree.setProperty ("favorite" + juce::String (i), favorites[i], nullptr);

    liveParam.saveScene (settingsTree);
    settingsTree.setProperty ("armToRec", armToRec, nullptr);

    for (auto* p : params)
    {
        auto child = settingsTree.getOrCreateChildWithName (p->getId(), nullptr);
        child.setProperty ("inverted", p->isInverted(), nullptr);

        if (p->saveScope == 1 || p->saveScope == 2)
            p->saveScene (child);
    }

    if (settingsTree.hasProperty ("pluginName") && ! writeSettingsFile (settingsTree))
        displayMessageWindow ("The MIDI mappings and favourites of " + settingsTree.getProperty ("pluginName").toString()
                              + " could not be saved");
}

bool InternalPlugin::writeSettingsFile (juce::ValueTree tree)
{
    // Named by "pluginName" (set from getName() when the file was read): this runs from the
    // destructor, where getName() no longer answers for the subclass.
    const auto file = mapsDir().getChildFile (juce::File::createLegalFileName (tree.getProperty ("pluginName").toString()));

    if (file == mapsDir())
        return false;

    // Another instance of the plug-in may have written the file since this one read it: what
    // this one left unchanged takes that newer content, so the last one closed does not undo
    // the mappings learned in the others.
    if (settingsAsLoaded.isValid())
    {
        const auto disk = readSettingsFile (file);

        if (disk.isValid() && ! disk.isEquivalentTo (settingsAsLoaded))
        {
            tree = tree.createCopy();
            takeUnchangedFrom (tree, settingsAsLoaded, disk);
        }
    }

    // Only an empty folder standing in the way is removed: nothing is deleted recursively.
    if (file.isDirectory() && ! file.deleteFile())
        return false;

    if (! file.getParentDirectory().createDirectory())
        return false;

    // Written beside the old file and moved over it only once complete: a crash or a full disk
    // mid-write keeps the old settings.
    juce::MemoryOutputStream data;
    tree.writeToStream (data);
    return SafeFileWriter::replaceWithData (file, data.getData(), data.getDataSize());
}
