/*
 * Turns the YouTube records into the JSON the caches hold, using ordered_json so that keys stay in
 * the order they are inserted. Each hand-written record form is a two-argument to_json that fills
 * an object, and a one-argument overload wraps it. The vector and page forms rely on the library
 * finding those two-argument overloads for their elements.
 */
#include "model/youtube_records.h"

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace kavro::model {

// The records' JSON forms are their member lists, in order (the caches' keys).
KAVRO_ORDERED_JSON_FIELDS(ChannelTotals, channel_name, subscribers, views, videos, uploads_playlist_id)
KAVRO_ORDERED_JSON_FIELDS(WatchMinutesDay, date, minutes_watched)

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value)
{
    // Only an absent value becomes null; an empty title stays an empty text.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json count_or_null(const std::optional<std::int64_t>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Only what is known: a row of an earlier version keeps its form when written again.
void add_watch_time(nlohmann::ordered_json& out, const WatchTime& watch)
{
    // Each test asks whether a value is present, not whether it is non-zero: a known 0 minutes
    // still gets its key.
    if (watch.minutes_watched) {
        out["minutes_watched"] = *watch.minutes_watched;
    }
    if (watch.avg_view_duration_s) {
        out["avg_view_duration_s"] = *watch.avg_view_duration_s;
    }
    if (watch.avg_view_percentage) {
        out["avg_view_percentage"] = *watch.avg_view_percentage;
    }
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ChannelDayRow& row)
{
    // Starting from a fresh object drops whatever `out` held; the assignments below then fix the
    // key order, so moving one changes the written form.
    out = nlohmann::ordered_json::object();
    out["date"] = row.date;
    out["views"] = row.views;
    out["subs_gained"] = row.subs_gained;
    out["subs_lost"] = row.subs_lost;
    add_watch_time(out, row.watch);
}

nlohmann::ordered_json to_json(const ChannelDayRow& row)
{
    nlohmann::ordered_json out;
    to_json(out, row);
    return out;
}

void to_json(nlohmann::ordered_json& out, const VideoDayRow& row)
{
    out = nlohmann::ordered_json::object();
    out["date"] = row.date;
    out["views"] = row.views;
    out["likes"] = row.likes;
    out["comments"] = row.comments;
    add_watch_time(out, row.watch);
}

nlohmann::ordered_json to_json(const VideoDayRow& row)
{
    nlohmann::ordered_json out;
    to_json(out, row);
    return out;
}

const std::string& publication_text(const VideoRecord& video)
{
    // Gives a reference into `video`, so the record must outlive its use; with neither text known
    // it is the empty publish_date.
    return video.published_at.empty() ? video.publish_date : video.published_at;
}

void to_json(nlohmann::ordered_json& out, const VideoRecord& video)
{
    out = nlohmann::ordered_json::object();
    out["title"] = text_or_null(video.title);
    out["views"] = video.views;
    out["likes"] = video.likes;
    out["comments"] = video.comments;
    out["subscribers_gained"] = count_or_null(video.subscribers_gained);
    out["publish_date"] = video.publish_date;
    out["video_id"] = video.video_id;
    out["thumbnail_url"] = video.thumbnail_url;
    out["thumbnail_url_maxres"] = video.thumbnail_url_maxres;
    // Without the full moment the object ends at nine keys; with it, `published_at` comes last as
    // the tenth.
    if (!video.published_at.empty()) {
        out["published_at"] = video.published_at;
    }
}

nlohmann::ordered_json to_json(const VideoRecord& video)
{
    nlohmann::ordered_json out;
    to_json(out, video);
    return out;
}

// An empty vector gives an empty array, not null.
nlohmann::ordered_json to_json(const std::vector<VideoRecord>& videos) { return nlohmann::ordered_json(videos); }

nlohmann::ordered_json to_json(const std::vector<ChannelDayRow>& rows) { return nlohmann::ordered_json(rows); }

nlohmann::ordered_json to_json(const std::vector<VideoDayRow>& rows) { return nlohmann::ordered_json(rows); }

nlohmann::ordered_json to_json(const RecentVideosPage& page)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["videos"] = page.videos;
    out["next_page_token"] = page.next_page_token ? nlohmann::ordered_json(*page.next_page_token) : nullptr;
    return out;
}

}  // namespace kavro::model
