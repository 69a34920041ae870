#pragma once

#include "strategy/strategy_helpers.h"
#include "strategy/strategy_models.h"

// The timing domain: which weekday or time of day the recent winners share.
namespace kavro::strategy {

// key "upload_timing"; priority_score is left for the scoring pass.
strategy::StrategyDomain compute_timing_strategy_domain(const strategy::VideoContext& video_context);

}  // namespace kavro::strategy
