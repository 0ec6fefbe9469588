/*
 * Interns URI strings as consecutive small numbers for the plug-in's C callbacks, whose handles
 * carry this object's address.
 */
#include "UridMap.h"

UridMap::UridMap()
{
    mapFeatureData.handle = this;
    mapFeatureData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapFeatureData.handle = this;
    unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    if (uri == nullptr)
        return 0;

    // The next id counts from 1; a repeated URI inserts nothing and returns its first id.
    const auto [entry, inserted] = ids.emplace (uri, static_cast<LV2_URID> (uris.size() + 1));

    // Map nodes never move, so the key's address stays good.
    if (inserted)
        uris.push_back (&entry->first);

    return entry->second;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    if (urid == 0 || urid > uris.size())
        return nullptr;

    return uris[urid - 1]->c_str();
}
