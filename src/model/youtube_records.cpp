#include "model/youtube_records.h"

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace kavro::model {

// The records' JSON forms are their member lists, in order (the caches' keys).
KAVRO_ORDERED_JSON_FIELDS(ChannelTotals, channel_name, subscribers, views, videos, uploads_playlist_id)
KAVRO_ORDERED_JSON_FIELDS(VideoRecord, title, views, likes, comments, subscribers_gained, publish_date, video_id,
                          thumbnail_url, thumbnail_url_maxres)
KAVRO_ORDERED_JSON_FIELDS(ChannelDayRow, date, views, subs_gained, subs_lost)
KAVRO_ORDERED_JSON_FIELDS(VideoDayRow, date, views, likes, comments)

nlohmann::ordered_json ChannelTotals::to_json() const { return model::to_json(*this); }

nlohmann::ordered_json VideoRecord::to_json() const { return model::to_json(*this); }

nlohmann::ordered_json ChannelDayRow::to_json() const { return model::to_json(*this); }

nlohmann::ordered_json VideoDayRow::to_json() const { return model::to_json(*this); }

nlohmann::ordered_json RecentVideosPage::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["videos"] = videos;
    out["next_page_token"] = next_page_token ? nlohmann::ordered_json(*next_page_token) : nullptr;
    return out;
}

nlohmann::ordered_json rows_to_json(const std::vector<ChannelDayRow>& rows) { return nlohmann::ordered_json(rows); }

nlohmann::ordered_json rows_to_json(const std::vector<VideoDayRow>& rows) { return nlohmann::ordered_json(rows); }

}  // namespace kavro::model
