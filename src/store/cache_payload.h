#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/daily_series.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"

namespace kavro::store {

// A cache file's save stamp as stored: a time stamp text, or null (older or hand-edited files
// may hold anything; only a text is read as a moment).
struct CachePayload  // NOLINT(bugprone-exception-escape): the JSON's noexcept destructor may allocate
{
    ordered_json updated_at;
};

// The channel's days as a series in file order; empty when the file holds no readable rows.
struct ChannelDaysCache : CachePayload  // NOLINT(bugprone-exception-escape): as CachePayload
{
    engines::DailySeries series;
};

struct RecentVideosCache : CachePayload  // NOLINT(bugprone-exception-escape): as CachePayload
{
    // One record per entry of the file, in file order; nothing when its "data" is not a list.
    std::optional<std::vector<model::VideoRecord>> videos;
    // Where the next page starts; nothing when the uploads are exhausted (or the file says no text).
    std::optional<std::string> next_page_token;
};

struct VideoDaysCache : CachePayload  // NOLINT(bugprone-exception-escape): as CachePayload
{
    // The rows with a readable date, in file order; nothing when its "data" is not a list.
    std::optional<std::vector<model::VideoDayRow>> rows;
};

struct ChannelYearCache : CachePayload  // NOLINT(bugprone-exception-escape): as CachePayload
{
    // The rows with a readable date, in file order (a bad count reads as 0).
    std::vector<model::WatchMinutesDay> days;
    // The channel's totals when the year was fetched; nothing when the file does not say.
    std::optional<std::int64_t> subscribers;
    std::optional<std::int64_t> views;
};

}  // namespace kavro::store
