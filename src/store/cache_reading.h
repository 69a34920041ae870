#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engines/daily_series.h"
#include "model/youtube_records.h"

// Reading the files' contents into records, once, at the store's edge. The files are ours, but a
// hand-edited or older one may hold anything, and reading never fails on an odd value:
//   - an entry that is not an object reads as a record with no fields;
//   - a missing title reads as "Untitled", a null one as no title, any other value as its JSON text;
//   - texts that are no text read as their JSON text (video_id) or as unknown "" (dates, addresses);
//   - counts read as whole numbers (base-10 texts, fractions truncated, booleans 1/0); a count
//     that cannot be read is 0, and a subscriber count that cannot be read is unknown.
namespace kavro::store {

model::VideoRecord read_video_record(const nlohmann::ordered_json& entry);
// One record per entry; nothing when `data` is not a list.
std::optional<std::vector<model::VideoRecord>> read_video_records(const nlohmann::ordered_json& data);

// The channel cache's "data" (rows, or the older columnar object): rows without a readable
// date are left out, and a count that is not a whole number leaves no series at all.
engines::DailySeries read_channel_days(const nlohmann::ordered_json& data);

// A video's days: rows that are not objects or have no readable date are left out; counts that
// cannot be read are 0; the date is written "YYYY-MM-DD". Nothing when `data` is not a list.
std::optional<std::vector<model::VideoDayRow>> read_video_days(const nlohmann::ordered_json& data);

// The year's watch time: rows as read_video_days reads them (a count that cannot be read is 0).
std::vector<model::WatchMinutesDay> read_watch_minutes_days(const nlohmann::ordered_json& data);
// A count the year cache keeps beside its days; nothing when it says none.
std::optional<std::int64_t> read_optional_count(const nlohmann::ordered_json& value);

// The histories' entries; entries that are not objects are left out.
std::vector<model::ChannelSnapshot> read_channel_snapshots(const nlohmann::ordered_json& history);
std::vector<model::VideoSnapshot> read_video_snapshots(const nlohmann::ordered_json& history);

}  // namespace kavro::store
