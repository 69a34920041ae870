#pragma once

#include "strategy/strategy_helpers.h"
#include "strategy/strategy_models.h"

// The content domain: which kind of title the recent winners share.
namespace kavro::strategy {

// key "content_strategy"; priority_score is left for the scoring pass.
strategy::StrategyDomain compute_content_strategy_domain(const strategy::VideoContext& video_context);

}  // namespace kavro::strategy
