#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The records built from YouTube's answers.
namespace kavro::model {

struct ChannelTotals
{
    std::string channel_name;
    std::string subscribers = "0";
    std::string views = "0";
    std::string videos = "0";
    std::string uploads_playlist_id;

    nlohmann::ordered_json to_json() const;
};

struct VideoRecord
{
    std::string title;
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    std::int64_t subscribers_gained = 0;
    std::string publish_date;  // "YYYY-MM-DD" (UTC), "" when unknown
    std::string video_id;
    std::string thumbnail_url;
    std::string thumbnail_url_maxres;

    nlohmann::ordered_json to_json() const;
};

struct ChannelDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    std::int64_t subs_lost = 0;

    nlohmann::ordered_json to_json() const;
};

struct VideoDayRow
{
    std::string date;  // "YYYY-MM-DD"
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;

    nlohmann::ordered_json to_json() const;
};

struct RecentVideosPage
{
    std::vector<VideoRecord> videos;             // playlist order, newest upload first
    std::optional<std::string> next_page_token;  // nothing when the uploads list is exhausted

    nlohmann::ordered_json to_json() const;
};

// A list of day rows as a JSON array, oldest first.
nlohmann::ordered_json rows_to_json(const std::vector<ChannelDayRow>& rows);
nlohmann::ordered_json rows_to_json(const std::vector<VideoDayRow>& rows);

}  // namespace kavro::model
