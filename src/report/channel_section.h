#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/channel_insights_engine.h"
#include "engines/daily_series.h"
#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "engines/watch_time.h"
#include "store/cache_payload.h"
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
    engines::WatchTimeSummary watch_time;
    engines::PartnerProgramProgress partner_program;
    engines::Milestones milestones;
};

// Nothing when there is no cache. The Partner Program and the milestones come from the year
// cache, the milestones counted from `today`.
std::optional<ChannelSection> channel_section(const std::optional<store::ChannelDaysCache>& cache,
                                              const std::optional<store::ChannelYearCache>& year_cache = std::nullopt,
                                              const QDate& today = QDate(),
                                              const std::vector<model::ChannelLifetimeDay>& stored_days = {});

// {updated_at, series, metrics, score, performance, breakdown, overview, structural_insight,
// recent_signals, watch_time, partner_program, milestones}
nlohmann::ordered_json to_json(const ChannelSection& section);

}  // namespace kavro::report
