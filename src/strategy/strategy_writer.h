#pragma once

#include <vector>

#include "strategy/strategy_models.h"

// The hero headline and the action board, written from the scored domains.
namespace kavro::strategy {

// The highest-priority domain's reading; ties go to the earlier domain in map order.
StrategyHero build_strategy_hero(const StrategyDomainMap& domains);

// At most 4 actions, highest priority first, map order among equals.
std::vector<TacticalRecommendation> build_tactical_actions(const StrategyDomainMap& domains);

}  // namespace kavro::strategy
