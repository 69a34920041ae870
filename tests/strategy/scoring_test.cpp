/*
 * Checks the step that ranks strategy domains and picks what to show first. score_strategy_domains
 * writes a priority into each domain, and build_strategy_hero and build_tactical_actions then read
 * those priorities, so scoring has to come before them. The tests build domains by hand, except
 * for one that runs the real domain builders on empty input. Several set the priorities directly,
 * to test ranking and ties apart from the score arithmetic, and the last one fixes the JSON form
 * of a whole snapshot.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "strategy/content_pattern_engine.h"
#include "strategy/momentum_strategy_engine.h"
#include "strategy/strategy_scoring.h"
#include "strategy/strategy_writer.h"
#include "strategy/subscriber_strategy_engine.h"
#include "strategy/timing_analysis_engine.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

using nlohmann::ordered_json;

// Leaves priority_score at its default of 0, so a test must either run the scoring or set the
// priority itself. Points are numbered from 1, which lets the hero check tell the first from the
// others.
StrategyDomain domain(const char* key, double confidence, int points, ordered_json metrics = ordered_json::object())
{
    StrategyDomain d;
    d.key = key;
    d.title = key;
    d.headline = std::string(key) + " headline";
    d.confidence = confidence;
    for (int i = 0; i < points; ++i) {
        d.supporting_points.push_back(std::string(key) + " point " + std::to_string(i + 1));
    }
    d.action = std::string(key) + " action";
    d.metrics = std::move(metrics);
    return d;
}

// Returns the scores in map order, not by rank, so it also shows that scoring leaves the domains
// where they were.
std::vector<double> scores(const StrategyDomainMap& domains)
{
    std::vector<double> out;
    for (const auto& d : domains) {
        out.push_back(d.priority_score);
    }
    return out;
}

std::vector<std::string> action_sources(const std::vector<TacticalRecommendation>& actions)
{
    std::vector<std::string> out;
    for (const auto& a : actions) {
        out.push_back(a.source_domain);
    }
    return out;
}

TEST(StrategyScoring, WorkedExample)
{
    StrategyDomainMap domains{
        domain(CONTENT_STRATEGY, 0.8, 3),
        domain(UPLOAD_TIMING, 0.66, 2, {{"best_day", "Tuesday"}, {"best_band", nullptr}}),
        domain(MOMENTUM_OUTLOOK, 0.6, 3),
        domain(SUBSCRIBER_GROWTH, 0.68, 3),
    };
    // Scoring works in place and returns the same map, which the address comparison proves; a
    // returned copy would fail.
    EXPECT_EQ(&score_strategy_domains(domains), &domains);
    // The expected values fit 0.55 × confidence, plus a fixed share for the key, plus 0.05 per
    // point. Content gives 0.44 + 0.30 + 0.15 = 0.89. Timing gives 0.363 + 0.285 + 0.10 = 0.748,
    // which is cut by a factor of 0.82 for its null band to 0.613.
    EXPECT_EQ(scores(domains), (std::vector<double>{0.89, 0.613, 0.705, 0.779}));

    const StrategyHero hero = build_strategy_hero(domains);
    EXPECT_EQ(hero,
              (StrategyHero{"content_strategy headline", "content_strategy point 1", "content_strategy", 0.8, 0.89}));
    const auto actions = build_tactical_actions(domains);
    // Actions come out by falling score, 0.89, 0.779, 0.705 and 0.613, and no longer in map order.
    EXPECT_EQ(action_sources(actions),
              (std::vector<std::string>{CONTENT_STRATEGY, SUBSCRIBER_GROWTH, MOMENTUM_OUTLOOK, UPLOAD_TIMING}));
    EXPECT_EQ(actions.front(), (TacticalRecommendation{"content_strategy action", 0.89, CONTENT_STRATEGY}));
}

// No uploads and a series too short for the channel engines, through the real domain builders.
TEST(StrategyScoring, EmptyInputExample)
{
    const ChannelContext channel = test::thin_channel_context();
    const VideoContext video = make_video_context(test::empty_video_snapshot());
    StrategyDomainMap domains{
        strategy::compute_content_strategy_domain(video),
        strategy::compute_timing_strategy_domain(video),
        compute_momentum_strategy_domain(channel, video),
        compute_subscriber_strategy_domain(channel, video),
    };
    score_strategy_domains(domains);
    // The subscriber sum lies just above 0.6525.
    EXPECT_EQ(scores(domains), (std::vector<double>{0.664, 0.433, 0.325, 0.653}));
    // Even without data the four domains exist, so the hero is the best of them; the fixed "no
    // insight" hero belongs to an empty map.
    EXPECT_EQ(build_strategy_hero(domains).theme, CONTENT_STRATEGY);
    EXPECT_EQ(action_sources(build_tactical_actions(domains)),
              (std::vector<std::string>{CONTENT_STRATEGY, SUBSCRIBER_GROWTH, UPLOAD_TIMING, MOMENTUM_OUTLOOK}));
}

struct ScoreCase
{
    const char* name;
    StrategyDomain domain;
    double score;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class DomainScore : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P(DomainScore, WeighsConfidenceActionabilityAndSupport)
{
    // Scoring changes its argument, so it runs on a copy of the const parameter.
    StrategyDomainMap domains{GetParam().domain};
    score_strategy_domains(domains);
    EXPECT_EQ(domains.front().priority_score, GetParam().score);
}

// The first three rows differ only in the band: 0.451 + 0.285 + 0.15 = 0.886 stays whole with
// Evening, while a missing or empty band cuts it to 0.727. Five points earn no more than three: 0
// + 0.255 + 0.15 = 0.405. An unknown key still gets a share of its own, 0.55 + 0.21 + 0.05 = 0.81.
INSTANTIATE_TEST_SUITE_P(
    Table, DomainScore,
    ::testing::Values(
        ScoreCase{"TimingWithBandIsNotCut", domain(UPLOAD_TIMING, 0.82, 3, {{"best_band", "Evening"}}), 0.886},
        ScoreCase{"TimingWithoutMetricsIsCut", domain(UPLOAD_TIMING, 0.82, 3, ordered_json::object()), 0.727},
        ScoreCase{"TimingEmptyBandIsCut", domain(UPLOAD_TIMING, 0.82, 3, {{"best_band", ""}}), 0.727},
        ScoreCase{"BandOnOtherDomainsIsIgnored", domain(CONTENT_STRATEGY, 0.5, 3), 0.725},
        ScoreCase{"NoPointsNoBonus", domain(MOMENTUM_OUTLOOK, 0.6, 0), 0.555},
        ScoreCase{"SupportCappedAtThree", domain(SUBSCRIBER_GROWTH, 0.0, 5), 0.405},
        ScoreCase{"UnknownKey", domain("other_domain", 1.0, 1), 0.81}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyHero, EmptyMapGivesTheFixedHero)
{
    EXPECT_EQ(
        build_strategy_hero({}),
        (StrategyHero{"No strategy insight available yet.",
                      "More channel data is needed before Strategy Lab can produce guidance.", "none", 0.0, 0.0}));
    EXPECT_TRUE(build_tactical_actions({}).empty());
}

TEST(StrategyHero, TiesGoToMapOrder)
{
    StrategyDomainMap domains{domain(CONTENT_STRATEGY, 0.5, 1), domain(UPLOAD_TIMING, 0.5, 1),
                              domain(MOMENTUM_OUTLOOK, 0.5, 1)};
    for (auto& d : domains) {
        d.priority_score = 0.7;
    }
    // Lowering the first domain separates rank from position: the hero must be the earlier of the
    // two tied at 0.7, and the tied pair must keep its map order ahead of content.
    domains[0].priority_score = 0.6;
    EXPECT_EQ(build_strategy_hero(domains).theme, UPLOAD_TIMING);
    EXPECT_EQ(action_sources(build_tactical_actions(domains)),
              (std::vector<std::string>{UPLOAD_TIMING, MOMENTUM_OUTLOOK, CONTENT_STRATEGY}));
}

// The key doubles as the test name, so it must be unique and made of letters, digits and
// underscores.
struct SubheadlineCase
{
    const char* key;
    const char* subheadline;
};

void PrintTo(const SubheadlineCase& c, std::ostream* os) { *os << c.key; }

class HeroSubheadline : public ::testing::TestWithParam<SubheadlineCase>
{
};

TEST_P(HeroSubheadline, WithoutPointsUsesTheKeysFixedText)
{
    // With no points there is nothing to quote as subheadline, so the hero picks a text by key;
    // "other" covers the default for unknown keys.
    const StrategyHero hero = build_strategy_hero({domain(GetParam().key, 0.5, 0)});
    EXPECT_EQ(hero.subheadline, GetParam().subheadline);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeroSubheadline,
    ::testing::Values(
        SubheadlineCase{"content_strategy", "Recent upload patterns suggest a repeatable content opportunity."},
        SubheadlineCase{"upload_timing", "Recent timing behavior is starting to reveal a preferred publishing window."},
        SubheadlineCase{"momentum_outlook", "Channel-level signals indicate a meaningful shift in performance state."},
        SubheadlineCase{"subscriber_growth", "Recent conversion behavior suggests a clearer subscriber-growth path."},
        SubheadlineCase{"other", "Strategy Lab has identified this as the strongest current opportunity."}),
    [](const auto& info) { return std::string(info.param.key); });

TEST(TacticalActions, SkipsEmptyActionsAndKeepsFour)
{
    StrategyDomainMap domains{domain("a", 0.1, 0), domain("b", 0.2, 0), domain("c", 0.3, 0), domain("d", 0.4, 0),
                              domain("e", 0.5, 0)};
    for (std::size_t i = 0; i < domains.size(); ++i) {
        domains[i].priority_score = 0.1 * static_cast<double>(i);
    }
    // The domain with the highest priority loses its action. Four results are still expected, so
    // empty actions must be skipped before the list is cut to four; cutting first would leave
    // three.
    domains[4].action.clear();
    EXPECT_EQ(action_sources(build_tactical_actions(domains)), (std::vector<std::string>{"d", "c", "b", "a"}));
    // With its action back, "e" leads again and "a", the lowest, falls off the end.
    domains[4].action = "act";
    EXPECT_EQ(action_sources(build_tactical_actions(domains)), (std::vector<std::string>{"e", "d", "c", "b"}));
}

TEST(StrategySnapshotJson, KeepsKeyOrderAndDomainMapOrder)
{
    StrategySnapshot snapshot;
    // Timing is put first on purpose: a JSON object that sorted its keys would move
    // content_strategy ahead of it.
    snapshot.domains = {domain(UPLOAD_TIMING, 0.5, 0), domain(CONTENT_STRATEGY, 0.5, 0)};
    // Neither domain was scored, so both tie at 0 and the first in the map becomes the hero and
    // the first action.
    snapshot.hero = build_strategy_hero(snapshot.domains);
    snapshot.tactical_actions = build_tactical_actions(snapshot.domains);
    const ordered_json json = to_json(snapshot);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"hero", "domains", "tactical_actions", "evidence"}));
    EXPECT_EQ(json["domains"].begin().key(), UPLOAD_TIMING);
    // Compared as text, so field order counts, and so does a zero priority being written as 0.0.
    EXPECT_EQ(json["domains"][UPLOAD_TIMING].dump(),
              R"({"key":"upload_timing","title":"upload_timing","headline":"upload_timing headline",)"
              R"("confidence":0.5,"priority_score":0.0,"supporting_points":[],"action":"upload_timing action",)"
              R"("metrics":{}})");
    EXPECT_EQ(json["tactical_actions"][0].dump(),
              R"({"text":"upload_timing action","priority":0.0,"source_domain":"upload_timing"})");
    EXPECT_EQ(json["hero"].dump(), R"({"headline":"upload_timing headline","subheadline":)"
                                   R"("Recent timing behavior is starting to reveal a preferred publishing window.",)"
                                   R"("theme":"upload_timing","confidence":0.5,"priority_score":0.0})");
}

}  // namespace
}  // namespace kavro::strategy
