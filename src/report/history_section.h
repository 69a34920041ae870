#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engines/channel_history.h"
#include "engines/growth_history.h"
#include "model/youtube_records.h"

// The report's "history" key: the channel's lifetime days and each cached upload against the
// creator's usual at the same age, as the History view and the Growth chart compute them.
namespace kavro::report {

struct HistoryVideo
{
    std::string video_id;
    std::string title;
    std::string published_at;  // the text publication was read from
    engines::GrowthComparison comparison;
};

struct HistorySection
{
    std::optional<engines::ChannelDaysSummary> channel_days;
    std::vector<HistoryVideo> videos;  // the cache's order, those with snapshots
};

HistorySection history_section(const std::vector<model::ChannelLifetimeDay>& days,
                               const std::vector<engines::VideoGrowth>& growth,
                               const std::optional<std::vector<model::VideoRecord>>& cached_videos);

// {"channel_days": {...} or null, "videos": [...]}; ages, paces and band values to two decimals.
nlohmann::ordered_json to_json(const HistorySection& section);

// The "HISTORY" block of `kavro report --text`; `escape` makes an owner's text safe to print.
void render_history(const HistorySection& section, std::ostream& out, std::string (*escape)(const std::string&));

}  // namespace kavro::report
