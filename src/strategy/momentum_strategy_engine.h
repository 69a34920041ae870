#pragma once

#include "strategy/strategy_helpers.h"
#include "strategy/strategy_models.h"

// The momentum domain: how bold the next uploads should be, given the channel's structural state.
namespace kavro::strategy {

// key "momentum_outlook"; priority_score is left for the scoring pass.
StrategyDomain compute_momentum_strategy_domain(const ChannelContext& channel_context,
                                                const VideoContext& video_context);

}  // namespace kavro::strategy
