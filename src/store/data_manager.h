#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "base/errors.h"
#include "base/timestamps.h"

// The five JSON files of the data directory: two histories of snapshots and three caches
// stamped with the time they were saved. Loads never fail; saves replace a file atomically,
// are serialized per file within the process, and throw on failure.
namespace kavro::store {

using ordered_json = nlohmann::ordered_json;
using base::Now;

inline constexpr const char* CHANNEL_HISTORY_FILE = "channel_history.json";
inline constexpr const char* VIDEO_HISTORY_FILE = "video_history.json";
inline constexpr const char* CHANNEL_28D_CACHE_FILE = "channel_28d_cache.json";
inline constexpr const char* RECENT_VIDEOS_CACHE_FILE = "recent_videos_cache.json";
inline constexpr const char* VIDEO_28D_CACHE_FILE = "video_28d_cache.json";

inline constexpr int CHANNEL_HISTORY_DAYS = 28;
inline constexpr int DEFAULT_MAX_AGE_MINUTES = 60;
inline constexpr int STARTUP_PURGE_RETENTION_DAYS = 7;

// CACHE_RETENTION_DAYS of the settings (PROJECT_KAVRO_CACHE_DAYS).
int cache_retention_days_default();

// A record handed to a save that cannot be stored (not a JSON object, not a list).
// Failures to write a file are base::FileWriteError; bad counts engines::WholeNumberError.
class StoreError : public base::Error
{
public:
    explicit StoreError(const std::string& message);
};

// store/cache_payload.h; it holds JSON by value, and most readers of this header need only the names.
struct CachePayload;

// {"updated_at", "data"[, "next_page_token"]}
ordered_json to_json(const CachePayload& payload);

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

struct ChannelHistoryEntry
{
    std::string timestamp;
    std::string channel_name;
    std::int64_t subscribers = 0;
    std::int64_t views = 0;
    std::int64_t videos = 0;
};

ordered_json to_json(const ChannelHistoryEntry& entry);

struct VideoHistoryEntry
{
    std::string timestamp;
    std::string video_id;
    std::string title;
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    std::int64_t subscribers_gained = 0;
    std::string publish_date;
    std::string thumbnail_url;
    std::string thumbnail_url_maxres;
};

ordered_json to_json(const VideoHistoryEntry& entry);

// From the JSON form of a ChannelTotals / VideoRecord: texts default to "", counts go
// through engines::to_whole_number (counts given as decimal texts are parsed).
ChannelHistoryEntry make_channel_history_entry(const ordered_json& channel, const std::string& timestamp);
VideoHistoryEntry make_video_history_entry(const ordered_json& video, const std::string& timestamp);

// Saves. `now` fixes the clock for tests; the wall clock otherwise.
// Appends a snapshot of the channel totals and keeps only the last 28 days of snapshots.
void save_channel_data(const ordered_json& channel, const Now& now = std::nullopt);
// Appends one snapshot per video record, all with one time stamp; null counts as no videos.
void save_video_data(const ordered_json& videos, const Now& now = std::nullopt);
void save_channel_28d_cache(const ordered_json& rows, const Now& now = std::nullopt);
void save_recent_videos_cache(const ordered_json& videos,
                              const std::optional<std::string>& next_page_token = std::nullopt,
                              const Now& now = std::nullopt);
void save_video_28d_cache(const std::string& video_id, const ordered_json& rows, const Now& now = std::nullopt);

// Loads. Histories are arrays (empty when missing or damaged); caches are none when
// missing, damaged or null, and older shapes come back in the {"updated_at", "data"} form.
ordered_json load_channel_history();
ordered_json load_video_history();
std::optional<CachePayload> load_channel_28d_cache();
std::optional<CachePayload> load_recent_videos_cache();
std::optional<CachePayload> load_video_28d_cache(const std::string& video_id);

// Fresh: saved at most `max_age_minutes` before now (exactly the maximum is still fresh), and
// not after now.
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
