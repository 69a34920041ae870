/*
 * Rates each domain from its confidence, a fixed weight for its key and its number of supporting
 * points, and writes the result back into the map it was given.
 */
#include "strategy/strategy_scoring.h"

#include <algorithm>
#include <string>

#include "base/number_format.h"
#include "strategy/strategy_helpers.h"

namespace kavro::strategy {

namespace {

double estimate_actionability(const std::string& domain_key)
{
    if (domain_key == CONTENT_STRATEGY) {
        return 1.0;
    }
    if (domain_key == UPLOAD_TIMING) {
        return 0.95;
    }
    if (domain_key == SUBSCRIBER_GROWTH) {
        return 0.85;
    }
    if (domain_key == MOMENTUM_OUTLOOK) {
        return 0.75;
    }
    return 0.7;
}

}  // namespace

StrategyDomainMap& score_strategy_domains(StrategyDomainMap& domains)
{
    for (auto& domain : domains) {
        const double c = domain.confidence;
        const double a = estimate_actionability(domain.key);
        const double n = static_cast<double>(domain.supporting_points.size());
        // Three points already earn the full bonus; more add nothing.
        const double support_bonus = std::min(n / 3.0, 1.0);
        // The weights add up to 1. With confidence 0.6, three points and no best_band, timing gets
        // 0.33 + 0.285 + 0.15 = 0.765, then 0.765 * 0.82 = 0.627.
        double score = c * 0.55 + a * 0.3 + support_bonus * 0.15;
        // A weekday without a time of day is a weaker timing signal.
        if (domain.key == UPLOAD_TIMING && json_falsy(json_value(domain.metrics, "best_band"))) {
            score *= 0.82;
        }
        domain.priority_score = base::round_to(score, 3);
    }
    return domains;
}

}  // namespace kavro::strategy
