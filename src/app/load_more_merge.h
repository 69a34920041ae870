#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/youtube_records.h"

namespace kavro::app {

struct LoadMoreMerge
{
    std::vector<model::VideoRecord> combined;  // cached, then the new ones
    std::vector<model::VideoRecord> kept;      // new ids only, in page order
    std::optional<std::string> next_page_token;
};

// The cached videos followed by the page's videos whose id is not cached yet.
LoadMoreMerge merge_loaded_page(const std::vector<model::VideoRecord>& cached_videos,
                                const model::RecentVideosPage& page);

}  // namespace kavro::app
