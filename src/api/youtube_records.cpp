/*
 * Turns the YouTube records into JSON objects whose keys appear in the order they are assigned,
 * because ordered_json keeps insertion order where plain nlohmann::json sorts by key. Single
 * records copy their fields; the page and the row lists call to_json on each element in turn, so
 * the vector's order becomes the array's order.
 */
#include "api/youtube_records.h"

#include <nlohmann/json.hpp>

namespace kavro::api {

// The three counts are held as text and stay text here: a default count is written as "0" in
// quotes, not as the number 0.
nlohmann::ordered_json ChannelTotals::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["channel_name"] = channel_name;
    out["subscribers"] = subscribers;
    out["views"] = views;
    out["videos"] = videos;
    out["uploads_playlist_id"] = uploads_playlist_id;
    return out;
}

nlohmann::ordered_json VideoRecord::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["title"] = title;
    out["views"] = views;
    out["likes"] = likes;
    out["comments"] = comments;
    out["subscribers_gained"] = subscribers_gained;
    out["publish_date"] = publish_date;
    out["video_id"] = video_id;
    out["thumbnail_url"] = thumbnail_url;
    out["thumbnail_url_maxres"] = thumbnail_url_maxres;
    return out;
}

nlohmann::ordered_json ChannelDayRow::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["date"] = date;
    out["views"] = views;
    out["subs_gained"] = subs_gained;
    out["subs_lost"] = subs_lost;
    return out;
}

nlohmann::ordered_json VideoDayRow::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["date"] = date;
    out["views"] = views;
    out["likes"] = likes;
    out["comments"] = comments;
    return out;
}

nlohmann::ordered_json RecentVideosPage::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Made an array before the loop so that a page without videos gives [] instead of null.
    out["videos"] = nlohmann::ordered_json::array();
    for (const auto& video : videos) {
        out["videos"].push_back(video.to_json());
    }
    // The key is written in both cases: a token abc gives "abc", no token gives null.
    out["next_page_token"] = next_page_token ? nlohmann::ordered_json(*next_page_token) : nullptr;
    return out;
}

namespace {

// Row needs only a const to_json(); no common base class is involved.
template <typename Row>
nlohmann::ordered_json rows_as_array(const std::vector<Row>& rows)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        out.push_back(row.to_json());
    }
    return out;
}

}  // namespace

nlohmann::ordered_json rows_to_json(const std::vector<ChannelDayRow>& rows) { return rows_as_array(rows); }

nlohmann::ordered_json rows_to_json(const std::vector<VideoDayRow>& rows) { return rows_as_array(rows); }

}  // namespace kavro::api
