#pragma once

#include "strategy/strategy_helpers.h"
#include "strategy/strategy_models.h"

// The subscriber domain: the best converting uploads against the channel-wide conversion rate.
namespace kavro::strategy {

// key "subscriber_growth"; priority_score is left for the scoring pass.
StrategyDomain compute_subscriber_strategy_domain(const ChannelContext& channel_context,
                                                  const VideoContext& video_context);

}  // namespace kavro::strategy
