#pragma once

#include <string>
#include <vector>

#include "engines/channel_insights_engine.h"
#include "engines/daily_series.h"
#include "engines/video_intelligence_engine.h"
#include "strategy/strategy_helpers.h"

// Small hand-built engine results, as the channel and video engines return them.
namespace kavro::strategy::test {

// The video engine's result for no usable uploads.
inline engines::VideoIntelligenceSnapshot empty_video_snapshot()
{
    return engines::compute_video_intelligence_snapshot({});
}

// The channel engines' results for a series too short to read.
inline ChannelContext thin_channel_context() { return build_channel_context(engines::DailySeries{}); }

// Entries of a video group (scores, drivers or breakouts) holding these titles.
template <typename Entry>
std::vector<Entry> titled(const std::vector<std::string>& titles)
{
    std::vector<Entry> list;
    for (const auto& title : titles) {
        Entry entry;
        entry.title = title;
        list.push_back(entry);
    }
    return list;
}

// A video context whose best-scored, subscriber-driver and breakout groups hold these titles.
inline VideoContext titles_context(const std::vector<std::string>& scored, const std::vector<std::string>& drivers,
                                   const std::vector<std::string>& breakouts)
{
    VideoContext context = make_video_context(empty_video_snapshot());
    context.video_scores = titled<engines::ScoredVideo>(scored);
    context.subscriber_drivers.top_videos = titled<engines::SubscriberDriverEntry>(drivers);
    context.breakout_videos = titled<engines::OutlierEntry>(breakouts);
    return context;
}

}  // namespace kavro::strategy::test
