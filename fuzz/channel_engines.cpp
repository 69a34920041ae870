// The channel engines in a translation unit of their own: channel_insights_engine.h and
// video_intelligence_engine.h both define kavro::core::LAG_DAYS, with different types.
#include "channel_engines.h"

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "core/channel_insights_engine.h"
#include "core/insights_engine.h"
#include "core/metrics.h"
#include "core/scoring.h"

namespace kavro::fuzz {

void run_channel_engines(const core::DailySeries& series)
{
    const auto metrics = core::compute_channel_metrics(series);
    core::dump_json(core::to_json(metrics));
    core::dump_json(core::to_json(core::score_metrics(metrics)));
    core::dump_json(core::to_json(core::compute_performance_snapshot(series)));
    core::dump_json(core::to_json(core::compute_kavro_breakdown_snapshot(series)));
    core::dump_json(core::to_json(core::compute_channel_overview_snapshot(series)));
    core::dump_json(core::to_json(core::compute_structural_insight(series)));
    core::dump_json(core::to_json(core::compute_recent_signals(series)));
}

}  // namespace kavro::fuzz
