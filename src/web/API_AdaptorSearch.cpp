// The marketplace searches of the web client.
#include "API_Adaptor.h"

#include <cstdio>

namespace
{
    constexpr const char* searchPlatform = "ZS Groove Kiln";
    constexpr const char* clipSearchPath = "audioclip/search_audio/";

    // Leaves the field out entirely when there is no email, instead of sending it with an empty
    // value.
    juce::URL withEmailWhenSet (juce::URL url, const juce::String& field, const juce::String& email)
    {
        return email.isNotEmpty() ? url.withParameter (field, email) : url;
    }
} // namespace

juce::String API_Adaptor::formatFloat (float value)
{
    // Six significant digits at most, trailing zeros dropped: 80, 92.5, 0.125.
    char text[32];
    // The precision counts significant digits, not decimals: 120.0 gives "120" and 92.55 gives
    // "92.55", while a value of a million or more switches to exponent form. The longest result
    // fits easily into 32 characters.
    std::snprintf (text, sizeof (text), "%.6g", (double) value);
    return juce::String (text);
}

// The page is passed in by the caller and not read from a SearchParameters, because viewPack has
// already reset the query's own page when it calls this.
juce::URL API_Adaptor::makePackViewURL (int packId, int page)
{
    bool present = false;
    return withEmailWhenSet (getEndpoint (clipSearchPath)
                                 .withParameter ("pack", juce::String (packId))
                                 .withParameter ("search", {})
                                 .withParameter ("searchPlatform", searchPlatform)
                                 .withParameter ("page", juce::String (page)),
                             "email", userEmail (present));
}

// Always asks for page 1, which matches the page that viewPresetPack stores in the query.
juce::URL API_Adaptor::makePresetPackViewURL (int packId)
{
    bool present = false;
    return withEmailWhenSet (getEndpoint ("presets/get_presets/")
                                 .withParameter ("pack_id", juce::String (packId))
                                 .withParameter ("search", {})
                                 .withParameter ("page", "1"),
                             "user_email", userEmail (present));
}

// Builds the URL for a query without changing it. The kind picks the endpoint: 0 clips, 1 packs, 2
// presets, 3 preset packs. Any other kind yields an empty URL, which refreshSearch takes as a sign
// to send nothing. A clip query's packId is not looked at here, since refreshSearch diverts that
// case to viewPack first.
juce::URL API_Adaptor::makeSearchURL (const SearchParameters& q)
{
    bool present = false;
    const auto email = userEmail (present);

    switch (q.kind)
    {
        case 0:
        case 1:
        {
            const bool clips = q.kind == 0;
            auto url = getEndpoint (clips ? clipSearchPath : "pack/search/")
                           .withParameter ("search", q.search)
                           .withParameter ("searchPlatform", searchPlatform);

            // With a pageCount of zero no page is sent, whatever the query's page holds.
            if (q.pageCount > 0)
                url = url.withParameter ("page", juce::String (q.page));

            // a clip search leaves out tempo bounds below the slowest tempo it knows
            if (clips ? q.bpmLow >= 80.0f : q.bpmLow != 0.0f)
                url = url.withParameter ("bpm_low", formatFloat (q.bpmLow));

            // The upper bound has its own clip threshold: 84 is left out of a clip search but sent
            // in a pack search, where only 0 means no bound.
            if (clips ? q.bpmHigh >= 85.0f : q.bpmHigh != 0.0f)
                url = url.withParameter ("bpm_high", formatFloat (q.bpmHigh));

            // A numeric id wins over the artist's name; both travel in the same parameter, so only
            // one may be added. -1 means no id.
            if (q.artistId != -1)
                url = url.withParameter ("artist", juce::String (q.artistId));
            else if (q.artist.isNotEmpty())
                url = url.withParameter ("artist", q.artist);

            if (q.type.isNotEmpty())
                url = url.withParameter ("type", q.type);

            if (q.genre.isNotEmpty())
                url = url.withParameter ("genre", q.genre);

            return withEmailWhenSet (url, "email", email);
        }

        case 2:
        {
            // Unlike the other kinds, user_email is sent here even when it is empty.
            auto url = getEndpoint ("presets/get_presets/")
                           .withParameter ("product_name", q.productName)
                           .withParameter ("user_email", email)
                           .withParameter ("page", juce::String (q.page));

            // Narrows the presets to one pack. A query that viewPresetPack has set up takes this
            // path when it is refreshed or paged.
            if (q.packId != -1)
                url = url.withParameter ("pack_id", juce::String (q.packId));

            if (q.search.isNotEmpty())
                url = url.withParameter ("search", q.search);

            return q.ownedOnly ? url.withParameter ("owned_only", "1") : url;
        }

        case 3:
            return withEmailWhenSet (getEndpoint ("presets/search_packs/")
                                         .withParameter ("search", q.search)
                                         .withParameter ("product_name", q.productName)
                                         .withParameter ("page", juce::String (q.page)),
                                     "email", email);

        default:
            return {};
    }
}

//==============================================================================
// The worker is never stopped to make room for a search: a request it performs finishes, and
// the search queues behind it.

void API_Adaptor::refreshSearch (SearchParameters query)
{
    // The assignment yields currentSearch itself, so the overload works on the member and not on
    // the local copy. What viewPack changes in the query therefore persists for later paging.
    refreshSearch (currentSearch = query, {});
}

void API_Adaptor::nextPageOfSearchResults()
{
    nextPageOfSearchResults (currentSearch, {});
}

void API_Adaptor::viewPack (int packId, int page)
{
    viewPack (currentSearch, {}, packId, page);
}

void API_Adaptor::refreshSearch (SearchParameters& query, const juce::String& queryName)
{
    // A clip query that still holds a pack id is shown as that pack. To search all clips again,
    // packId must be set back to -1.
    if (query.kind == 0 && query.packId != -1)
    {
        // Both numbers are passed by value, so viewPack can reset the query's page and still
        // request the one asked for.
        viewPack (query, queryName, query.packId, query.page);
        return;
    }

    if (const auto url = makeSearchURL (query); url.toString (false).isNotEmpty())
        addRequest (url, RequestType::formCall, {}, queryName);
}

void API_Adaptor::nextPageOfSearchResults (SearchParameters& query, const juce::String& queryName)
{
    // Stops at the last page: with pageCount 3, page 2 moves on to 3, and a further call does
    // nothing. The page has to be raised before refreshSearch, which builds the request from it.
    if (query.page < query.pageCount)
    {
        ++query.page;
        refreshSearch (query, queryName);
    }
}

// Turns the query into a pack view before queuing the request. Kind 0 together with the stored
// packId is what makes a later refreshSearch come back here, and the old search text is lost.
void API_Adaptor::viewPack (SearchParameters& query, const juce::String& queryName, int packId, int page)
{
    query.packId = packId;
    query.page = 0;
    query.pageCount = 1;
    query.kind = 0;
    query.search.clear();

    addRequest (makePackViewURL (packId, page), RequestType::formCall, {}, queryName);
}

void API_Adaptor::viewPresetPack (SearchParameters& query, const juce::String& queryName, int packId)
{
    query.packId = packId;
    query.page = 1;
    // Page and pageCount are equal, so nextPageOfSearchResults sends nothing until pageCount is
    // raised.
    query.pageCount = 1;
    query.kind = 2;
    query.search.clear();

    addRequest (makePresetPackViewURL (packId), RequestType::formCall, {}, queryName);
}
