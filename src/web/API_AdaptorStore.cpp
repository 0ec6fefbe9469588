// The store requests about presets and the user's purchases.

#include "API_Adaptor.h"

#include "core/globals.h"

namespace
{
    /** Keys of a preset record that the store keeps for itself or that describe this machine's
        copy only: they are never sent with an upload. */
    bool isPrivateKey (const juce::String& key)
    {
        for (const auto* k : { "state", "owned", "dirty", "price", "userId", "user_id", "user_email", "userEmail" })
            if (key.equalsIgnoreCase (k))
                return true;

        return key.endsWithIgnoreCase ("_link") || key.containsIgnoreCase ("key");
    }
} // namespace

//==============================================================================
void API_Adaptor::uploadPreset (juce::ValueTree meta, juce::File presetFile)
{
    if (! meta.isValid() || ! presetFile.existsAsFile())
        return;

    const bool loggedIn = userData.isValid() && userData.hasProperty ("id") && (int) userData.getProperty ("id") != -1;
    const auto email = userData.isValid() ? userData.getProperty ("email").toString() : juce::String();

    if (! loggedIn || email.isEmpty())
        return;

    meta.setProperty ("product_version", "8.30", nullptr);

    auto url = getEndpoint ("presets/upload_preset/");

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i).toString();
        const auto value = meta.getProperty (key).toString();

        if (value.isNotEmpty() && ! isPrivateKey (key))
            url = url.withParameter (key, value);
    }

    if (const auto asset = meta.getChildWithName ("asset"); asset.hasProperty ("id"))
        url = url.withParameter ("asset_id", asset.getProperty ("id").toString());

    url = url.withParameter ("user_email", email)
              .withFileToUpload ("preset_file", presetFile, "application/xml");

    addRequest (std::move (url), RequestType::formCall);
}
