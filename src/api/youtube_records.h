/*
 * Plain value records for a channel, its videos and its daily counts, each able to write itself as
 * JSON. A RecentVideosPage nests the JSON of its videos, and rows_to_json does the same for a
 * vector of day rows. The objects are ordered_json, so moving an assignment inside a to_json
 * changes the key order of the output. Nothing here validates, sorts or fills gaps: what the
 * fields hold is what gets written.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The records built from YouTube's answers. Header-only, so that the data store in the core
// library can hold them without linking the network layer.
namespace kavro::api {

// The counts are strings, unlike the integers of the other records, so code that does arithmetic
// with them has to parse them first.
struct ChannelTotals
{
    std::string channel_name;
    std::string subscribers = "0";
    std::string views = "0";
    std::string videos = "0";
    std::string uploads_playlist_id;

    nlohmann::ordered_json to_json() const
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["channel_name"] = channel_name;
        out["subscribers"] = subscribers;
        out["views"] = views;
        out["videos"] = videos;
        out["uploads_playlist_id"] = uploads_playlist_id;
        return out;
    }
};

struct VideoRecord
{
    std::string title;
    // Zero is also the starting value of these counts, so the record alone cannot tell a real zero
    // from a count that was never filled in.
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    std::int64_t subscribers_gained = 0;
    std::string publish_date;  // "YYYY-MM-DD" (UTC), "" when unknown
    std::string video_id;
    std::string thumbnail_url;
    std::string thumbnail_url_maxres;

    nlohmann::ordered_json to_json() const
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
};

struct ChannelDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    // Kept apart from the gains and not netted: a day with 5 gained and 2 lost is written as 5 and
    // 2, never as 3.
    std::int64_t subs_lost = 0;

    nlohmann::ordered_json to_json() const
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["date"] = date;
        out["views"] = views;
        out["subs_gained"] = subs_gained;
        out["subs_lost"] = subs_lost;
        return out;
    }
};

// Shares no base with ChannelDayRow; rows_to_json accepts both because each has a const to_json().
struct VideoDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;

    nlohmann::ordered_json to_json() const
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["date"] = date;
        out["views"] = views;
        out["likes"] = likes;
        out["comments"] = comments;
        return out;
    }
};

struct RecentVideosPage
{
    std::vector<VideoRecord> videos;  // playlist order, newest upload first
    std::optional<std::string> next_page_token;  // nothing when the uploads list is exhausted

    nlohmann::ordered_json to_json() const
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // Without this start value a page with no videos would write null, since the loop would
        // never touch the key.
        out["videos"] = nlohmann::ordered_json::array();
        for (const auto& video : videos) {
            out["videos"].push_back(video.to_json());
        }
        // The explicit ordered_json gives both branches one type, as a string and nullptr have
        // none in common.
        out["next_page_token"] = next_page_token ? nlohmann::ordered_json(*next_page_token) : nullptr;
        return out;
    }
};

// A list of day rows as a JSON array, oldest first.
template <typename Row>
nlohmann::ordered_json rows_to_json(const std::vector<Row>& rows)
{
    // Starting from an array makes an empty vector give []. The rows are appended as they come, so
    // the caller must pass them oldest first.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        out.push_back(row.to_json());
    }
    return out;
}

}  // namespace kavro::api
