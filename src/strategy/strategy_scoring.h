#pragma once

#include "strategy/strategy_models.h"

// Priority scores: how confident and how actionable each domain's reading is.
namespace kavro::strategy {

// Sets priority_score (3 decimals) on every domain in place and returns the same map.
StrategyDomainMap& score_strategy_domains(StrategyDomainMap& domains);

}  // namespace kavro::strategy
