#pragma once

#include <optional>
#include <vector>

#include "base/timestamps.h"
#include "engines/daily_series.h"
#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"
#include "strategy/strategy_models.h"

// The Strategy Lab's entry point: contexts, the four domains, their scores, the hero, the
// action board and the evidence, computed afresh on every call.
namespace kavro::strategy {

// `recent_videos` are the cached uploads. `now` fixes the clock the video engine reads;
// without it the wall clock is used. Thin data never throws; an exception from a channel or
// video engine reaches the caller.
StrategySnapshot compute_strategy_lab_snapshot(const engines::DailySeries& channel_normalized,
                                               const std::vector<model::VideoRecord>& recent_videos,
                                               const base::Now& now = std::nullopt);

// The same, from a video snapshot already computed (with the default lag) for the uploads:
// a view that shows both the video list and the Strategy Lab runs the video engine once.
StrategySnapshot compute_strategy_lab_snapshot(const engines::DailySeries& channel_normalized,
                                               const engines::VideoIntelligenceSnapshot& video_snapshot);

// What the Strategy Lab view computes from, once its no-data tests have passed.
struct StrategyLabInputs
{
    engines::DailySeries series;
    std::vector<model::VideoRecord> uploads;  // none when the uploads cache holds no list
};

// The view's reading of the two caches: nothing when either cache is missing or the channel
// series has no days or no views (the view then shows its no-data state).
std::optional<StrategyLabInputs> strategy_lab_inputs(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                     const std::optional<store::RecentVideosCache>& uploads_cache);

// The channel series alone, under the same tests, for a caller that has the uploads' video
// snapshot already (the uploads are not copied).
std::optional<engines::DailySeries> strategy_lab_series(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                        const std::optional<store::RecentVideosCache>& uploads_cache);

bool strategy_lab_has_data(const std::optional<store::ChannelDaysCache>& channel_cache,
                           const std::optional<store::RecentVideosCache>& uploads_cache);

}  // namespace kavro::strategy
