#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/channel_insights_engine.h"
#include "core/daily_series.h"
#include "core/insights_engine.h"
#include "core/metrics.h"
#include "core/scoring.h"
#include "data/data_manager.h"

// The report's "channel" key: the channel engines exactly as the Dashboard and Channel
// Insights views run them, from the channel's 28-day cache.
namespace kavro::report {

struct ChannelSection
{
    nlohmann::ordered_json updated_at;  // as the cache stores it
    core::DailySeries series;
    core::ChannelMetrics metrics;
    core::ScoreResult score;
    core::PerformanceSnapshot performance;
    core::KavroBreakdownSnapshot breakdown;
    core::ChannelOverviewSnapshot overview;
    core::StructuralInsight structural_insight;
    core::RecentSignals recent_signals;
};

// Nothing when there is no cache.
std::optional<ChannelSection> channel_section(const std::optional<data::CachePayload>& cache);

// {updated_at, series, metrics, score, performance, breakdown, overview, structural_insight,
// recent_signals}
nlohmann::ordered_json to_json(const ChannelSection& section);

}  // namespace kavro::report
