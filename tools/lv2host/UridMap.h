#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

/**
    The host's URI <-> URID table behind the urid:map and urid:unmap features. URIDs start at 1
    (0 means "no URID") and stay valid for the table's lifetime. One thread: this host calls the
    plug-in from one thread only.
*/
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeatureData;
    LV2_URID_Unmap unmapFeatureData;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;   // index = URID - 1; points at the keys of ids
};
