#pragma once

// The URID map a plain LV2 host hands the plug-in: URIs numbered from 1 in the order first seen.

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace orlenza::test
{
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

    LV2_URID map (const std::string& uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.push_back (uri);
        return (LV2_URID) uris.size();
    }

    std::string unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string(); }
};
} // namespace orlenza::test
