// build_channel_context lives apart from the rest of strategy_helpers because the channel and
// video engine headers each define their own core::LAG_DAYS and cannot share a translation unit.
#include "core/channel_insights_engine.h"
#include "strategy/strategy_helpers.h"

namespace kavro::strategy {

ChannelContext build_channel_context(const core::DailySeries& channel_normalized)
{
    ChannelContext context;
    context.overview = core::to_json(core::compute_channel_overview_snapshot(channel_normalized));
    context.structural_insight = core::to_json(core::compute_structural_insight(channel_normalized));
    context.recent_signals = core::to_json(core::compute_recent_signals(channel_normalized));
    return context;
}

}  // namespace kavro::strategy
