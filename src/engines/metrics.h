#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "engines/daily_series.h"

namespace kavro::engines {

// Nine plain numbers describing the 28-day window. Created once by compute_channel_metrics
// and only read afterwards.
struct ChannelMetrics
{
    std::int64_t total_views_28d = 0;
    double avg_views = 0.0;
    double trend_pct = 0.0;
    double consistency_cv = 0.0;
    double momentum_pct = 0.0;
    double baseline_median_views = 0.0;
    std::int64_t activity_streak_days = 0;
    double peak_power_ratio = 0.0;
    double floor_strength_pct = 0.0;
};

// Reads only the views; an empty series gives all-zero metrics.
ChannelMetrics compute_channel_metrics(const DailySeries& normalized_28d);

nlohmann::ordered_json to_json(const ChannelMetrics& metrics);

}  // namespace kavro::engines
