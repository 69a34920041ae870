#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "engines/channel_insights_engine.h"
#include "engines/daily_series.h"
#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "store/data_manager.h"

// The report's "channel" key: the channel engines exactly as the Dashboard and Channel
// Insights views run them, from the channel's 28-day cache.
namespace kavro::report {

struct ChannelSection
{
    nlohmann::ordered_json updated_at;  // as the cache stores it
    engines::DailySeries series;
    engines::ChannelMetrics metrics;
    engines::ScoreResult score;
    engines::PerformanceSnapshot performance;
    engines::KavroBreakdownSnapshot breakdown;
    engines::ChannelOverviewSnapshot overview;
    engines::StructuralInsight structural_insight;
    engines::RecentSignals recent_signals;
};

// Nothing when there is no cache.
std::optional<ChannelSection> channel_section(const std::optional<store::ChannelDaysCache>& cache);

// {updated_at, series, metrics, score, performance, breakdown, overview, structural_insight,
// recent_signals}
nlohmann::ordered_json to_json(const ChannelSection& section);

}  // namespace kavro::report
