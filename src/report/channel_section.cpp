/*
 * Builds the channel part of the report from the cached days and writes it as JSON.
 * channel_section runs the channel engines over one cached series, takes the watch-time, Partner
 * Program and milestone results from the presenters' shared computation, and gathers them in a
 * ChannelSection. to_json then hands each result to the engines' own serializer, so no figure is
 * worked out at that stage.
 */
#include "report/channel_section.h"

#include <exception>

#include "engines/channel_insights_engine.h"
#include "engines/daily_series.h"
#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "presenters/watch_time_view_model.h"
#include "store/cache_payload.h"

namespace kavro::report {

std::optional<ChannelSection> channel_section(const std::optional<store::ChannelDaysCache>& cache,
                                              const std::optional<store::ChannelYearCache>& year_cache,
                                              const QDate& today,
                                              const std::vector<model::ChannelLifetimeDay>& stored_days)
{
    // The 28-day cache decides whether there is a section at all: without it the result is empty
    // even when a year cache is given. A cache with an empty series still gives a section.
    if (!cache) {
        return std::nullopt;
    }
    const engines::DailySeries& series = cache->series;
    const engines::ChannelMetrics metrics = engines::compute_channel_metrics(series);
    const presenters::WatchTimeReadings readings = presenters::compute_watch_time_readings(cache, year_cache, today,
                                                                                           stored_days);
    // Filled by position, so a new field in ChannelSection needs its value at the same place here.
    // The score is taken from the metrics already computed above, which keeps the two in
    // agreement.
    return ChannelSection{cache->updated_at,
                          series,
                          metrics,
                          engines::score_metrics(metrics),
                          engines::compute_performance_snapshot(series),
                          engines::compute_kavro_breakdown_snapshot(series),
                          engines::compute_channel_overview_snapshot(series),
                          engines::compute_structural_insight(series),
                          engines::compute_recent_signals(series),
                          readings.watch_time,
                          readings.partner_program,
                          readings.milestones};
}

nlohmann::ordered_json to_json(const ChannelSection& section)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Key order in the report follows these assignments, because ordered_json keeps insertion
    // order.
    out["updated_at"] = section.updated_at;
    out["series"] = engines::to_json(section.series);
    out["metrics"] = engines::to_json(section.metrics);
    out["score"] = engines::to_json(section.score);
    out["performance"] = engines::to_json(section.performance);
    out["breakdown"] = engines::to_json(section.breakdown);
    out["overview"] = engines::to_json(section.overview);
    out["structural_insight"] = engines::to_json(section.structural_insight);
    out["recent_signals"] = engines::to_json(section.recent_signals);
    out["watch_time"] = engines::to_json(section.watch_time);
    out["partner_program"] = engines::to_json(section.partner_program);
    out["milestones"] = engines::to_json(section.milestones);
    return out;
}

}  // namespace kavro::report
