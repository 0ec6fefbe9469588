// The store requests of the web client: purchases, pack information, preset downloads and uploads.
#include "API_Adaptor.h"

#include "MultipartForm.h"
#include "core/DetachedTask.h"
#include "core/JsonToJuce.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"

namespace
{
    // Limit in milliseconds, 20 seconds, handed to postOnly by both forms of purchase. The
    // overloads without a callback call postOnly on the caller's own thread, so the caller waits
    // there for the answer.
    constexpr int purchaseTimeoutMs = 20000;

    // The replaceable way of asking the user before a purchase. The lock covers only the reading
    // and writing of the function, not the call to it.
    struct ConfirmationSetting
    {
        juce::CriticalSection lock;
        API_Adaptor::PurchaseConfirmation confirmation;
    };

    // The static is built on the first call and shared by all clients in the process, so a
    // confirmation set once holds for each of them.
    ConfirmationSetting& getConfirmationSetting()
    {
        static ConfirmationSetting setting;
        return setting;
    }

    // Because a callback is given, the box returns at once and the answer comes later. The
    // function is therefore copied into the callback, and itemName is used only while the box is
    // being built. A result of 1 is the "Buy" button; "Cancel" gives 0.
    void askWithDialog (const juce::String& itemName, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Purchase",
                                            "Buy \"" + itemName + "\"?", "Buy", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result)
                                            {
                                                answer (result == 1);
                                            }));
    }

} // namespace

// Decides which properties uploadPreset keeps out of the request. The comparison ignores case:
// "Price" matches the list and "Download_Link" the suffix. The last test is broad, as any name
// containing "key" is held back, "keyboard" included.
bool API_Adaptor::isPrivateKey (const juce::String& key)
{
    for (const auto* k : { "state", "owned", "dirty", "price", "userId", "user_id", "user_email", "userEmail" })
        if (key.equalsIgnoreCase (k))
            return true;

    return key.endsWithIgnoreCase ("_link") || key.containsIgnoreCase ("key");
}

//==============================================================================
juce::URL API_Adaptor::makePurchaseURL (const juce::String& path, const juce::String& idField, int id)
{
    const int userId = loggedInUserId();

    // The empty URL is the sign of refusal: both forms of purchase test for it with toString
    // (false) before they post anything.
    if (userId == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return {};
    }

    return getEndpoint (path).withParameter ("user_id", juce::String (userId)).withParameter (idField, juce::String (id));
}

// Turns the service's answer into a yes or no, looking for "balance" first, then "error_message".
// It changes the user tree and opens windows, which is why the confirmed purchase comes back to
// the message thread before calling it.
bool API_Adaptor::applyPurchaseAnswer (const juce::URL& url, const juce::String& body)
{
    saveResponse (url, body);

    juce::ValueTree answer ("tree");
    JsonToJuceReader().ReadJsonSynchronous (body, answer);

    if (answer.hasProperty ("balance"))
    {
        // The new balance is stored before the change message goes out, so listeners that read the
        // tree find the new amount.
        const auto balance = (float) (double) answer.getProperty ("balance");
        userData.getOrCreateChildWithName ("Crateworks", nullptr).setProperty ("balance", balance, nullptr);
        displayMessageWindow ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    if (answer.hasProperty ("error_message"))
    {
        const auto message = answer.getProperty ("error_message").toString();

        // Owning the item already counts as success: the caller may go on to use it, no window is
        // shown and the stored balance stays as it was.
        if (message == "Already Owned")
            return true;

        displayMessageWindow (message);
        return false;
    }

    // Reached when the body yielded neither property, for example when it was empty.
    displayMessageWindow ("Purchase Failed!");
    return false;
}

namespace
{
    constexpr const char* presetPurchasePath = "presets/purchase/";
    constexpr const char* clipPurchasePath = "clips/purchase";
} // namespace

bool API_Adaptor::purchase_preset (int presetId)
{
    // For a logged-out user the URL is empty and && stops before postOnly, so nothing is sent and
    // the result is false.
    const auto url = makePurchaseURL (presetPurchasePath, "preset_id", presetId);
    return url.toString (false).isNotEmpty() && applyPurchaseAnswer (url, postOnly (url, purchaseTimeoutMs));
}

bool API_Adaptor::purchaseAudioClip (int clipId)
{
    const auto url = makePurchaseURL (clipPurchasePath, "clip_id", clipId);
    return url.toString (false).isNotEmpty() && applyPurchaseAnswer (url, postOnly (url, purchaseTimeoutMs));
}

// The URL, with the user id in it, is made before the question is asked, so a log-out while the
// dialog is open doesn't change whom the purchase is for.
void API_Adaptor::purchase_preset (int presetId, const juce::String& itemName, std::function<void (bool)> onDone)
{
    purchaseAfterConfirmation (itemName, makePurchaseURL (presetPurchasePath, "preset_id", presetId), std::move (onDone));
}

void API_Adaptor::purchaseAudioClip (int clipId, const juce::String& itemName, std::function<void (bool)> onDone)
{
    purchaseAfterConfirmation (itemName, makePurchaseURL (clipPurchasePath, "clip_id", clipId), std::move (onDone));
}

// Passing an empty function brings back the built-in dialog, as purchaseAfterConfirmation falls
// back to askWithDialog.
void API_Adaptor::setPurchaseConfirmation (PurchaseConfirmation confirmation)
{
    auto& s = getConfirmationSetting();
    const juce::ScopedLock sl (s.lock);
    s.confirmation = std::move (confirmation);
}

void API_Adaptor::purchaseAfterConfirmation (const juce::String& itemName, const juce::URL& url,
                                             std::function<void (bool)> onDone)
{
    if (url.toString (false).isEmpty())
    {
        // With nobody logged in, onDone is called before this method returns, not later as after a
        // dialog.
        if (onDone)
            onDone (false);

        return;
    }

    // The function is copied under the lock and called after its release, so the lock isn't held
    // while the user is deciding.
    PurchaseConfirmation confirm;

    {
        auto& s = getConfirmationSetting();
        const juce::ScopedLock sl (s.lock);
        confirm = s.confirmation;
    }

    if (! confirm)
        confirm = askWithDialog;

    // The client may be deleted while the dialog is open or the request is running. Each callback
    // on the way back tests this reference first, and if the client is gone, onDone isn't called.
    juce::WeakReference<API_Adaptor> self (this);

    confirm (itemName, [self, url, onDone] (bool agreed)
    {
        if (self == nullptr)
            return;

        if (! agreed)
        {
            if (onDone)
                onDone (false);

            return;
        }

        // The service is waited for on a thread of its own; the answer is applied back here.
        DetachedTask::launch ([self, url, onDone]
        {
            // The thread uses only its copy of the URL here; it carries self along but must not
            // dereference it, since the client may be deleted on the message thread meanwhile.
            const auto body = postOnly (url, purchaseTimeoutMs);

            juce::MessageManager::callAsync ([self, url, body, onDone]
            {
                // A second test is needed because the request may have outlasted the client since
                // the first one.
                if (self == nullptr)
                    return;

                const bool bought = self->applyPurchaseAnswer (url, body);

                if (onDone)
                    onDone (bought);
            });
        });
    });
}

void API_Adaptor::setPresetPurchased (int assetId)
{
    addRequest (getEndpoint ("presets/CW_asset_purchased/")
                    .withParameter ("user_id", juce::String (loggedInUserId()))
                    .withParameter ("id", juce::String (assetId)),
                RequestType::formCall);
}

//==============================================================================
void API_Adaptor::getPresetPackInfo (int packId)
{
    addRequest (getEndpoint ("presets/get_pack/").withParameter ("pack_id", juce::String (packId)), RequestType::formCall);
}

void API_Adaptor::getPackInfo (int packId)
{
    addRequest (getEndpoint ("pack/get_pack_info/").withParameter ("id", juce::String (packId)), RequestType::formCall);
}

// Returns true only when a download was handed on. A null plug-in, no usable local file or a
// preset already on disk all give false.
bool API_Adaptor::downloadPreset (juce::String presetName, juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return false;

    auto product = plugin->getName();

    // The prefix is three characters with its space: "ZS Alpha" is requested as "Alpha", while the
    // local file is still looked up under "ZS Alpha".
    if (product.startsWith ("ZS "))
        product = product.substring (3);

    const auto request = getEndpoint ("presets/download_preset/").withParameter ("preset_name", presetName);
    const auto url = request.withParameter ("product_name", product);

    // The service knows the product without the maker's initials, but the file belongs in the
    // plug-in's own preset folder (named in full), where the plug-in looks for it.
    const auto file = getLocalFileForDownload (request.withParameter ("product_name", plugin->getName()));

    // An existing preset is never overwritten; it has to be deleted before it can be fetched
    // again.
    if (file == juce::File() || file.existsAsFile())
        return false;

    addDownload (url, file);
    return true;
}

//==============================================================================
void API_Adaptor::uploadPreset (juce::ValueTree meta, juce::File presetFile)
{
    if (! meta.isValid() || ! presetFile.existsAsFile())
        return;

    // An "id" of -1 means logged out, as does a missing one. The upload is then dropped without a
    // message.
    const bool loggedIn = userData.isValid() && userData.hasProperty ("id") && (int) userData.getProperty ("id") != -1;
    const auto email = userData.isValid() ? userData.getProperty ("email").toString() : juce::String();

    if (! loggedIn || email.isEmpty())
        return;

    // Set before the loop so that it is sent with the other properties. A ValueTree is a shared
    // handle, so the caller's tree receives the property too.
    meta.setProperty ("product_version", "8.30", nullptr);

    auto url = getEndpoint ("presets/upload_preset/");

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i).toString();
        const auto value = meta.getProperty (key).toString();

        if (value.isNotEmpty() && ! isPrivateKey (key))
            url = url.withParameter (key, value);
    }

    // the store links the preset to the clip it plays; a clip that is not the store's has no id
    if (const int clipId = meta.getChildWithName ("asset").getProperty ("id", -1); clipId != -1)
        url = url.withParameter ("audio_clip", juce::String (clipId));

    // The address is added by hand because isPrivateKey holds "user_email" back in the loop; it
    // comes from the logged-in user, not from the preset's meta data.
    url = MultipartForm::withFile (url.withParameter ("user_email", email), "preset_file", presetFile, "txt");

    addRequest (std::move (url), RequestType::formCall);
}
