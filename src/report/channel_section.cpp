/*
 * Turns the cached channel data into one set of engine results, and that set into JSON. The daily
 * series is read from the cache once; the metrics come from it and the score from the metrics,
 * while the other engines take the series directly.
 */
#include "report/channel_section.h"

#include <exception>

#include "core/channel_insights_engine.h"
#include "core/daily_series.h"
#include "core/insights_engine.h"
#include "core/metrics.h"
#include "core/scoring.h"
#include "data/cache_payload.h"

namespace kavro::report {

std::optional<ChannelSection> channel_section(const std::optional<data::CachePayload>& cache)
{
    if (!cache) {
        return std::nullopt;
    }
    core::DailySeries series = core::readable_channel_series(cache->data);
    const core::ChannelMetrics metrics = core::compute_channel_metrics(series);
    // Aggregate initialization matches values to fields by position, so this list must keep the
    // order in which ChannelSection declares them.
    return ChannelSection{cache->updated_at,
                          series,
                          metrics,
                          core::score_metrics(metrics),
                          core::compute_performance_snapshot(series),
                          core::compute_kavro_breakdown_snapshot(series),
                          core::compute_channel_overview_snapshot(series),
                          core::compute_structural_insight(series),
                          core::compute_recent_signals(series)};
}

nlohmann::ordered_json to_json(const ChannelSection& section)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["updated_at"] = section.updated_at;
    out["series"] = core::to_json(section.series);
    out["metrics"] = core::to_json(section.metrics);
    out["score"] = core::to_json(section.score);
    out["performance"] = core::to_json(section.performance);
    out["breakdown"] = core::to_json(section.breakdown);
    out["overview"] = core::to_json(section.overview);
    out["structural_insight"] = core::to_json(section.structural_insight);
    out["recent_signals"] = core::to_json(section.recent_signals);
    return out;
}

}  // namespace kavro::report
