#include "report/channel_section.h"

#include <exception>

#include "data/cache_payload.h"
#include "core/channel_insights_engine.h"
#include "core/daily_series.h"
#include "core/insights_engine.h"
#include "core/metrics.h"
#include "core/scoring.h"

namespace kavro::report {

nlohmann::ordered_json channel_section(const std::optional<data::CachePayload>& cache)
{
    if (!cache) {
        return nullptr;
    }
    const core::DailySeries series = core::readable_channel_series(cache->data);
    const core::ChannelMetrics metrics = core::compute_channel_metrics(series);

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["updated_at"] = cache->updated_at;
    out["series"] = core::to_json(series);
    out["metrics"] = core::to_json(metrics);
    out["score"] = core::to_json(core::score_metrics(metrics));
    out["performance"] = core::to_json(core::compute_performance_snapshot(series));
    out["breakdown"] = core::to_json(core::compute_kavro_breakdown_snapshot(series));
    out["overview"] = core::to_json(core::compute_channel_overview_snapshot(series));
    out["structural_insight"] = core::to_json(core::compute_structural_insight(series));
    out["recent_signals"] = core::to_json(core::compute_recent_signals(series));
    return out;
}

}  // namespace kavro::report
