#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/youtube_records.h"

// Apart from app/refresh_job.h, which the window includes: the merge holds JSON by value.
namespace kavro::app {

struct LoadMoreMerge
{
    nlohmann::ordered_json combined = nlohmann::ordered_json::array();  // cached, then the new ones
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();      // new ids only, in page order
    std::optional<std::string> next_page_token;
};

// The cached videos followed by the page's videos whose id is not cached yet.
LoadMoreMerge merge_loaded_page(const nlohmann::ordered_json& cached_videos, const model::RecentVideosPage& page);

}  // namespace kavro::app
