/*
 * Turns the strategy records into ordered JSON and looks up a domain by its key. The snapshot
 * overload calls those for the hero, the domain map, the actions and the evidence, and each builds
 * its object key by key. Keys come out in the order they are assigned, so moving a line changes
 * the output. Missing optional evidence is written as null instead of being left out, which keeps
 * the evidence keys the same for every snapshot.
 */
#include "strategy/strategy_models.h"

#include "base/json_fields.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

template <typename T>
ordered_json optional_json(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

const StrategyDomain* find_domain(const StrategyDomainMap& domains, const std::string& key)
{
    // A plain scan in map order, so the first of two equal keys wins. The pointer leads into the
    // caller's vector and dangles once that vector reallocates or is destroyed.
    for (const auto& domain : domains) {
        if (domain.key == key) {
            return &domain;
        }
    }
    return nullptr;
}

ordered_json to_json(const StrategyDomain& domain)
{
    ordered_json out = ordered_json::object();
    out["key"] = domain.key;
    out["title"] = domain.title;
    out["headline"] = domain.headline;
    out["confidence"] = domain.confidence;
    out["priority_score"] = domain.priority_score;
    out["supporting_points"] = domain.supporting_points;
    out["action"] = domain.action;
    // Null metrics are written as {}, so a null never reaches the output here.
    out["metrics"] = domain.metrics.is_null() ? ordered_json::object() : domain.metrics;
    return out;
}

KAVRO_ORDERED_JSON_FIELDS(StrategyHero, headline, subheadline, theme, confidence, priority_score)

KAVRO_ORDERED_JSON_FIELDS(TacticalRecommendation, text, priority, source_domain)

ordered_json to_json(const StrategyDomainMap& domains)
{
    ordered_json out = ordered_json::object();
    for (const auto& domain : domains) {
        // A repeated key overwrites the earlier value but keeps its position.
        out[domain.key] = to_json(domain);
    }
    return out;
}

ordered_json to_json(const StrategyEvidence& evidence)
{
    ordered_json out = ordered_json::object();
    out["best_upload_day"] = optional_json(evidence.best_upload_day);
    out["best_time_band"] = optional_json(evidence.best_time_band);
    out["top_content_pattern"] = optional_json(evidence.top_content_pattern);
    out["breakout_multiplier"] = optional_json(evidence.breakout_multiplier);
    out["momentum_state"] = optional_json(evidence.momentum_state);
    out["channel_shape"] = optional_json(evidence.channel_shape);
    // Goes through the engine's own to_json for a Figure instead of optional_json; the empty
    // ordered_json() is null as well.
    out["subscriber_efficiency_per_1k"] = evidence.subscriber_efficiency_per_1k
                                              ? engines::to_json(*evidence.subscriber_efficiency_per_1k)
                                              : ordered_json();
    out["timing_confidence"] = optional_json(evidence.timing_confidence);
    out["breakout_count"] = evidence.breakout_count;
    out["top_subscriber_driver"] = optional_json(evidence.top_subscriber_driver);
    return out;
}

ordered_json to_json(const StrategySnapshot& snapshot)
{
    ordered_json out = ordered_json::object();
    out["hero"] = to_json(snapshot.hero);
    out["domains"] = to_json(snapshot.domains);
    // Starts as an array so that a snapshot without actions gives [] and not null.
    ordered_json actions = ordered_json::array();
    for (const auto& action : snapshot.tactical_actions) {
        actions.push_back(to_json(action));
    }
    out["tactical_actions"] = std::move(actions);
    out["evidence"] = to_json(snapshot.evidence);
    return out;
}

}  // namespace kavro::strategy
