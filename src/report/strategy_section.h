#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "base/timestamps.h"
#include "engines/video_intelligence_engine.h"
#include "store/data_manager.h"
#include "strategy/strategy_models.h"
#include "strategy/strategy_presenter.h"

// The report's "strategy" key: the Strategy Lab snapshot and its panel texts, exactly as the
// Strategy Lab view computes them from the two caches.
namespace kavro::report {

struct StrategySection
{
    strategy::StrategySnapshot snapshot;
    strategy::StrategyLabPresenter presenter;
};

// Nothing exactly when the view would show its no-data state.
// `as_of` fixes the clock of the video engine (a local time, converted to UTC for video ages).
std::optional<StrategySection> strategy_section(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                const std::optional<store::RecentVideosCache>& uploads_cache,
                                                const base::Now& as_of = std::nullopt);

// The same from the uploads' video snapshot already computed (null when there is none).
std::optional<StrategySection> strategy_section(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                const std::optional<store::RecentVideosCache>& uploads_cache,
                                                const engines::VideoIntelligenceSnapshot* video_snapshot);

// {"snapshot", "presenter"}
nlohmann::ordered_json to_json(const StrategySection& section);

}  // namespace kavro::report
