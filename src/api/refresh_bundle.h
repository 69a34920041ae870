#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "api/youtube_api.h"

// The three fetches of a data refresh (channel totals, recent videos, the channel's 28 days)
// with their requests overlapping, and the refresh's steps still taken in their order.
namespace kavro::api {

struct RefreshBundle
{
    std::optional<model::ChannelTotals> channel_data;
    model::RecentVideosPage recent;
    std::vector<model::ChannelDayRow> channel_28d;
};

// The refresh's steps, called on the calling thread in this order; any may be empty. An
// exception from a step ends the refresh with it, as do the fetches' own errors, each in
// the order the step it belongs to comes: a failed channel-totals request is reported even
// when the video fetch failed too.
struct RefreshSteps
{
    std::function<void()> fetching_channel;
    std::function<void(const std::optional<model::ChannelTotals>&)> channel_fetched;
    std::function<void()> fetching_videos;
    ProgressCallback video_progress;  // (done, maximum) after each video; its errors are ignored
    std::function<void(const model::RecentVideosPage&)> videos_fetched;
    std::function<void()> fetching_analytics;
    std::function<void(const std::vector<model::ChannelDayRow>&)> analytics_fetched;
};

// get_channel_data, get_recent_videos (`video_count`, from the start of the uploads, with the
// uploads playlist of the channel step's answer) and get_channel_28day_history. With a concurrency above 1 the three
// start together and the video fetch runs its per-video requests concurrently (see get_recent_videos); when an earlier
// step fails, the video fetch starts no further request. With concurrency 1 every request waits for the previous
// answer, in the order of the steps. `options.cancelled` and `options.analytics_answered` are not used.
// An account without a channel ends the refresh with NoChannelError after the channel step.
RefreshBundle fetch_refresh_bundle(auth::Credentials& credentials, int video_count, const RefreshSteps& steps,
                                   const FetchOptions& options = default_fetch_options());

}  // namespace kavro::api
