/*
 * Picks the headline domain and the short action list from domains that already carry priority
 * scores. Both functions only read the domains and copy texts out of them, so the results do not
 * depend on the map's lifetime.
 */
#include "strategy/strategy_writer.h"

#include <algorithm>
#include <string>

namespace kavro::strategy {

namespace {

std::string build_hero_subheadline(const StrategyDomain& domain)
{
    // The first supporting point is the preferred text, so the order in which an engine lists its
    // points matters. The fixed sentences below serve only domains without points.
    if (!domain.supporting_points.empty()) {
        return domain.supporting_points.front();
    }
    if (domain.key == CONTENT_STRATEGY) {
        return "Recent upload patterns suggest a repeatable content opportunity.";
    }
    if (domain.key == UPLOAD_TIMING) {
        return "Recent timing behavior is starting to reveal a preferred publishing window.";
    }
    if (domain.key == MOMENTUM_OUTLOOK) {
        return "Channel-level signals indicate a meaningful shift in performance state.";
    }
    if (domain.key == SUBSCRIBER_GROWTH) {
        return "Recent conversion behavior suggests a clearer subscriber-growth path.";
    }
    return "Strategy Lab has identified this as the strongest current opportunity.";
}

}  // namespace

StrategyHero build_strategy_hero(const StrategyDomainMap& domains)
{
    if (domains.empty()) {
        return StrategyHero{"No strategy insight available yet.",
                            "More channel data is needed before Strategy Lab can produce guidance.", "none", 0.0, 0.0};
    }
    const StrategyDomain* best = &domains.front();
    for (const auto& domain : domains) {
        // The strict comparison keeps the earlier domain on a tie; >= would hand the hero to the
        // later one.
        if (domain.priority_score > best->priority_score) {
            best = &domain;
        }
    }
    return StrategyHero{best->headline, build_hero_subheadline(*best), best->key, best->confidence,
                        best->priority_score};
}

std::vector<TacticalRecommendation> build_tactical_actions(const StrategyDomainMap& domains)
{
    std::vector<TacticalRecommendation> actions;
    for (const auto& domain : domains) {
        // A domain without an action text is left out and takes up none of the four places.
        if (!domain.action.empty()) {
            actions.push_back(TacticalRecommendation{domain.action, domain.priority_score, domain.key});
        }
    }
    // A stable sort is needed to keep map order among equal priorities, which rounding scores to
    // three decimals makes more likely.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const auto& a, const auto& b) { return a.priority > b.priority; });
    if (actions.size() > 4) {
        actions.resize(4);
    }
    return actions;
}

}  // namespace kavro::strategy
