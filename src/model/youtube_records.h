#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The records built from YouTube's answers and read back from the caches: what every layer
// above shares, from the engines to the views. A record read from a file holds the same fields
// as one just fetched; the store's reading (store/cache_reading.h) says how odd values in a
// hand-edited or older file become these fields.
namespace kavro::model {

struct ChannelTotals
{
    std::string channel_name;
    std::string subscribers = "0";
    std::string views = "0";
    std::string videos = "0";
    std::string uploads_playlist_id;
    // When the channel was made (snippet.publishedAt), "" when unknown: where its lifetime days
    // begin. Only a fetch knows it; the files do not keep it.
    std::string created_at;
};

struct VideoRecord
{
    // Nothing when a file says null; a fetched record always has one.
    std::optional<std::string> title = std::string();
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    // Nothing when a file does not say (null or no count); a fetched record always has one.
    std::optional<std::int64_t> subscribers_gained = 0;
    std::string publish_date;  // "YYYY-MM-DD" (UTC), "" when unknown
    std::string video_id;      // "" when unknown
    std::string thumbnail_url;
    std::string thumbnail_url_maxres;
    // The full moment of publication with its offset, "" when unknown. Written to the files only
    // when known, so that files without it keep their form.
    std::string published_at;
};

// The text a video's publication is read from: the full moment when there is one, else the date.
const std::string& publication_text(const VideoRecord& video);

// A day's watch time. Nothing where a file of an earlier version (or a hand-edited one) does
// not say: such a day's watch time is unknown, never zero.
struct WatchTime
{
    std::optional<std::int64_t> minutes_watched;
    std::optional<std::int64_t> avg_view_duration_s;
    std::optional<double> avg_view_percentage;
};

struct ChannelDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    std::int64_t subs_lost = 0;
    WatchTime watch{};
};

// One day of the channel's whole life, as the lifetime Analytics query gives it. The watch-time
// figures are nothing where Google gave none (or an older database row has none).
struct ChannelLifetimeDay
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    std::int64_t subs_lost = 0;
    std::optional<double> estimated_minutes_watched;
    std::optional<double> average_view_duration;    // seconds
    std::optional<double> average_view_percentage;  // 0-100
};

struct VideoDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    WatchTime watch{};
};

// One day of the rolling year's watch time (the Partner Program's count).
struct WatchMinutesDay
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t minutes_watched = 0;
};

struct RecentVideosPage
{
    std::vector<VideoRecord> videos;             // playlist order, newest upload first
    std::optional<std::string> next_page_token;  // nothing when the uploads list is exhausted
};

// One refresh's picture of a record: the record as it was, and when it was taken (local time
// stamp, as the store writes it).
struct ChannelSnapshot
{
    std::string timestamp;
    ChannelTotals channel;
};

struct VideoSnapshot
{
    std::string timestamp;
    VideoRecord video;
};

// The cache forms: the member lists in order ("title", "views", …), with a null title or
// subscriber count written as null and `published_at` only when known. A day row's watch time
// follows its counts as "minutes_watched", "avg_view_duration_s" and "avg_view_percentage",
// each only when known, so that a row of an earlier version keeps its form.
nlohmann::ordered_json to_json(const ChannelTotals& totals);
nlohmann::ordered_json to_json(const VideoRecord& video);
nlohmann::ordered_json to_json(const ChannelDayRow& row);
nlohmann::ordered_json to_json(const VideoDayRow& row);
nlohmann::ordered_json to_json(const std::vector<VideoRecord>& videos);
nlohmann::ordered_json to_json(const std::vector<ChannelDayRow>& rows);
nlohmann::ordered_json to_json(const std::vector<VideoDayRow>& rows);
nlohmann::ordered_json to_json(const WatchMinutesDay& day);
// {"videos": […], "next_page_token": text or null}
nlohmann::ordered_json to_json(const RecentVideosPage& page);

}  // namespace kavro::model
