#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "base/errors.h"
#include "base/timestamps.h"
#include "model/youtube_records.h"

// The data directory: the histories of snapshots in one SQLite database (history.sqlite3,
// store/history_database.h), and three JSON caches stamped with the time they were saved.
// Loads never fail; saves append to the database in one transaction or replace a cache file
// atomically, are serialized within the process, and throw on failure.
namespace kavro::store {

using ordered_json = nlohmann::ordered_json;
using base::Now;

inline constexpr const char* HISTORY_DATABASE_FILE = "history.sqlite3";
// The histories of earlier versions, imported into the database on its first open and then
// kept as <name>.imported.
inline constexpr const char* CHANNEL_HISTORY_FILE = "channel_history.json";
inline constexpr const char* VIDEO_HISTORY_FILE = "video_history.json";
inline constexpr const char* CHANNEL_28D_CACHE_FILE = "channel_28d_cache.json";
inline constexpr const char* RECENT_VIDEOS_CACHE_FILE = "recent_videos_cache.json";
inline constexpr const char* VIDEO_28D_CACHE_FILE = "video_28d_cache.json";
// The rolling year's watch time and the channel's totals of the same refresh: what the
// Partner Program card and the milestones read without opening the histories.
inline constexpr const char* CHANNEL_YEAR_CACHE_FILE = "channel_year_cache.json";

inline constexpr int DEFAULT_MAX_AGE_MINUTES = 60;
inline constexpr int STARTUP_PURGE_RETENTION_DAYS = 7;

// CACHE_RETENTION_DAYS of the settings (PROJECT_KAVRO_CACHE_DAYS).
int cache_retention_days_default();

// Failures to write a file are base::FileWriteError; a channel count that is no whole number
// engines::WholeNumberError.

// store/cache_payload.h; they hold JSON by value, and most readers of this header need only the names.
struct CachePayload;
struct ChannelDaysCache;
struct RecentVideosCache;
struct VideoDaysCache;
struct ChannelYearCache;

// {"updated_at", "data"[, "next_page_token"]}, the files' form.
ordered_json to_json(const ChannelDaysCache& cache);
ordered_json to_json(const RecentVideosCache& cache);
ordered_json to_json(const VideoDaysCache& cache);
// {"updated_at", "subscribers", "views", "data": [{"date", "minutes_watched"}, …]}
ordered_json to_json(const ChannelYearCache& cache);

struct PurgeReport
{
    int channel_28d_file_deleted = 0;
    int recent_videos_file_deleted = 0;
    int video_28d_entries_removed = 0;
    int video_28d_file_deleted = 0;
};

ordered_json to_json(const PurgeReport& report);

// "{'channel_28d_file_deleted': 0, 'recent_videos_file_deleted': 1, …}", the start-up log form.
std::string format_purge_report(const PurgeReport& report);

// The histories' entry forms (the JSON files' of earlier versions, and the CSV export's):
// {"timestamp", "channel_name", "subscribers", "views", "videos"}
// with the counts as whole numbers, and {"timestamp", "video_id", "title", "views", "likes",
// "comments", "subscribers_gained", "publish_date", "thumbnail_url", "thumbnail_url_maxres"}
// (then "published_at" when known), an unknown title or subscriber count written as "" and 0.
ordered_json to_json(const model::ChannelSnapshot& snapshot);
ordered_json to_json(const model::VideoSnapshot& snapshot);

// Saves. `now` fixes the clock for tests; the wall clock otherwise.
// Appends a snapshot of the channel totals; the channel's snapshots are kept for good.
void save_channel_data(const model::ChannelTotals& channel, const Now& now = std::nullopt);
// Appends one snapshot per video record, all with one time stamp, in one transaction (an
// unknown title or subscriber count stored as "" and 0).
void save_video_data(const std::vector<model::VideoRecord>& videos, const Now& now = std::nullopt);
void save_channel_28d_cache(const std::vector<model::ChannelDayRow>& rows, const Now& now = std::nullopt);
void save_recent_videos_cache(const std::vector<model::VideoRecord>& videos,
                              const std::optional<std::string>& next_page_token = std::nullopt,
                              const Now& now = std::nullopt);
void save_video_28d_cache(const std::string& video_id, const std::vector<model::VideoDayRow>& rows,
                          const Now& now = std::nullopt);
// The year's days with the totals the same refresh fetched (unknown counts as null).
void save_channel_year_cache(const std::vector<model::WatchMinutesDay>& days,
                             const std::optional<model::ChannelTotals>& channel, const Now& now = std::nullopt);

// Loads, read into records (store/cache_reading.h). Histories are every snapshot in the order
// saved (empty when there is none or the database cannot be read); caches are none when missing, damaged or null, and
// older shapes are read as the
// {"updated_at", "data"} form.
std::vector<model::ChannelSnapshot> load_channel_history();
std::vector<model::VideoSnapshot> load_video_history();

std::optional<ChannelDaysCache> load_channel_28d_cache();
std::optional<RecentVideosCache> load_recent_videos_cache();
std::optional<VideoDaysCache> load_video_28d_cache(const std::string& video_id);
std::optional<ChannelYearCache> load_channel_year_cache();

// The save stamp alone: read from the head of the file when it has the form the store writes, so
// that deciding whether to refresh does not read a whole cache (a file damaged after its head
// still gives its stamp); a file of another form is loaded whole. None when there is no cache.
std::optional<CachePayload> load_channel_28d_stamp();
std::optional<CachePayload> load_recent_videos_stamp();

// Fresh (by the stamp alone, as above): saved at most `max_age_minutes` before now (exactly the maximum is still
// fresh), and not after now.
bool is_channel_28d_cache_fresh(int max_age_minutes = DEFAULT_MAX_AGE_MINUTES, const Now& now = std::nullopt);
bool is_recent_videos_cache_fresh(int max_age_minutes = DEFAULT_MAX_AGE_MINUTES, const Now& now = std::nullopt);
bool is_video_28d_cache_fresh(const std::string& video_id, int max_age_minutes = DEFAULT_MAX_AGE_MINUTES,
                              const Now& now = std::nullopt);

// The complement of freshness: stale when absent, undated, stamped in the future, or older
// than the maximum.
bool is_cache_stale(const std::optional<CachePayload>& payload, int max_age_minutes = DEFAULT_MAX_AGE_MINUTES,
                    const Now& now = std::nullopt);

// The payload's "updated_at" as stored; null when there is no payload.
ordered_json get_cache_saved_at(const std::optional<CachePayload>& payload);

// A text's ISO 8601 date-time (a date alone gives midnight); nothing otherwise.
std::optional<QDateTime> parse_iso_datetime(const ordered_json& value);

// Whole minutes since the save, floored, and 0 for a save stamped in the future; nothing when
// there is no payload or no readable "updated_at".
std::optional<std::int64_t> get_cache_age_minutes(const std::optional<CachePayload>& payload,
                                                  const Now& now = std::nullopt);

// Deletes caches, and per-video entries, saved before now - retention; undated or damaged
// ones stay (a per-video map left empty is deleted). Never throws; the histories are never touched.
PurgeReport purge_old_caches(int retention_days = cache_retention_days_default(), const Now& now = std::nullopt);

// The start-up purge: 7 days whatever the settings say, logged as "Cache cleanup: {…}".
PurgeReport purge_at_startup(const Now& now = std::nullopt);

}  // namespace kavro::store
