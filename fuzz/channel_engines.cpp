// The channel engines in a translation unit of their own: channel_insights_engine.h and
// video_intelligence_engine.h both define kavro::engines::LAG_DAYS, with different types.
#include "channel_engines.h"

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "engines/channel_insights_engine.h"
#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"

namespace kavro::fuzz {

void run_channel_engines(const engines::DailySeries& series)
{
    const auto metrics = engines::compute_channel_metrics(series);
    base::dump_json(engines::to_json(metrics));
    base::dump_json(engines::to_json(engines::score_metrics(metrics)));
    base::dump_json(engines::to_json(engines::compute_performance_snapshot(series)));
    base::dump_json(engines::to_json(engines::compute_kavro_breakdown_snapshot(series)));
    base::dump_json(engines::to_json(engines::compute_channel_overview_snapshot(series)));
    base::dump_json(engines::to_json(engines::compute_structural_insight(series)));
    base::dump_json(engines::to_json(engines::compute_recent_signals(series)));
}

}  // namespace kavro::fuzz
