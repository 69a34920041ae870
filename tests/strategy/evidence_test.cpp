/*
 * Checks how channel and video contexts are condensed into one StrategyEvidence record, and how
 * titles are sorted into patterns. The tests start from an empty video snapshot or a list of
 * titles, set the few fields under test and call build_strategy_evidence, so a changed result can
 * be traced to its input. Input that is absent or unusable must come out as an empty optional,
 * shown as null in the JSON, while the states, the confidence and the counts keep plain values.
 * Two parameterised tables cover the breakout arithmetic and the title keywords.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "strategy/content_pattern_engine.h"
#include "strategy/strategy_helpers.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

using nlohmann::ordered_json;
using test::empty_video_snapshot;
using test::thin_channel_context;

TEST(StrategyEvidence, NoUploadsAndThinSeriesGiveNullsAndInsufficientData)
{
    const StrategyEvidence evidence = build_strategy_evidence(thin_channel_context(),
                                                              make_video_context(empty_video_snapshot()), {});
    // Comparing dumps makes key order and number form count too: the efficiency must print as 0,
    // so 0.0 would fail, as would the same keys in another order.
    const ordered_json expected = ordered_json::parse(R"({
      "best_upload_day": null, "best_time_band": null, "top_content_pattern": null, "breakout_multiplier": null,
      "momentum_state": "Insufficient Data", "channel_shape": "Insufficient Data",
      "subscriber_efficiency_per_1k": 0, "timing_confidence": "low", "breakout_count": 0,
      "top_subscriber_driver": null
    })");
    EXPECT_EQ(to_json(evidence).dump(), expected.dump());
}

TEST(StrategyEvidence, UnknownBandIsNullAndDriverTitleIsTaken)
{
    VideoContext video = make_video_context(empty_video_snapshot());
    video.timing_patterns.best_day = "Tuesday";
    // "Unknown" is ordinary text in the timing data, and the evidence must turn it into an empty
    // band while the day beside it still passes through.
    video.timing_patterns.best_hour_band = "Unknown";
    video.timing_patterns.confidence = "high";
    video.subscriber_drivers.top_videos = test::titled<engines::SubscriberDriverEntry>({"Best driver", "Second"});
    const StrategyEvidence evidence = build_strategy_evidence({}, video, {});
    EXPECT_EQ(evidence.best_upload_day, "Tuesday");
    EXPECT_FALSE(evidence.best_time_band);
    EXPECT_EQ(evidence.timing_confidence, "high");
    EXPECT_EQ(evidence.top_subscriber_driver, "Best driver");

    // Only the band changes on the same context, which shows that the empty value above came from
    // the word "Unknown" and not from some other unset field.
    video.timing_patterns.best_hour_band = "Evening";
    EXPECT_EQ(build_strategy_evidence({}, video, {}).best_time_band, "Evening");
}

// An empty multiplier is an expected result in its own right, for cases where no ratio can be
// formed.
struct MultiplierCase
{
    const char* name;
    std::vector<double> breakout_scores;
    double median;
    std::optional<double> multiplier;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failure would print the case as raw bytes.
void PrintTo(const MultiplierCase& c, std::ostream* os) { *os << c.name; }

class BreakoutMultiplier : public ::testing::TestWithParam<MultiplierCase>
{
};

TEST_P(BreakoutMultiplier, DividesTheTopBreakoutByTheMedian)
{
    VideoContext video = make_video_context(empty_video_snapshot());
    // Scores go in as listed, unsorted, so the builder has to find the highest itself.
    for (const double score : GetParam().breakout_scores) {
        engines::OutlierEntry entry;
        entry.score = score;
        video.breakout_videos.push_back(entry);
    }
    video.summary.median_score = GetParam().median;
    const StrategyEvidence evidence = build_strategy_evidence({}, video, {});
    EXPECT_EQ(evidence.breakout_multiplier, GetParam().multiplier);
    // The count does not depend on the multiplier: ZeroMedian expects one breakout although its
    // multiplier is empty.
    EXPECT_EQ(evidence.breakout_count, static_cast<std::int64_t>(GetParam().breakout_scores.size()));
}

// The ratio is the highest score over the median, to two decimals: 70 / 40 = 1.75 even with 0
// listed first. A zero median would mean dividing by zero, so it yields no value.
INSTANTIATE_TEST_SUITE_P(Table, BreakoutMultiplier,
                         ::testing::Values(
                             // 2.025 is stored just below the tie.
                             MultiplierCase{"StoredBelowTieRoundsDown", {81.0}, 40.0, 2.02},
                             MultiplierCase{"HighestOfSeveral", {70.0, 80.0}, 40.0, 2.0},
                             MultiplierCase{"HighestNeedNotComeFirst", {0.0, 70.0}, 40.0, 1.75},
                             MultiplierCase{"ZeroMedian", {81.0}, 0.0, std::nullopt},
                             MultiplierCase{"NoBreakouts", {}, 40.0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TopContentPattern, TieGoesToTheBetterScoredLabelAndOnlyTopFiveCount)
{
    // Tutorial, List, List, Tutorial, Other: a tie at 2, Tutorial came first.
    VideoContext context = test::titles_context(
        {"Beginner guide", "Top 5 bosses", "Best builds ", "Farming tips", "Vlog", "Worst things", "Ten ways"}, {}, {});
    EXPECT_EQ(build_strategy_evidence({}, context, {}).top_content_pattern, "Tutorial");

    // Other competes like a real label: it wins here by two titles to one and is not replaced by
    // null.
    context = test::titles_context({"Vlog", "Another vlog", "Farming tips"}, {}, {});
    EXPECT_EQ(build_strategy_evidence({}, context, {}).top_content_pattern, "Other");
}

struct TitleCase
{
    const char* name;
    const char* title;
    const char* evidence_label;
    const char* content_label;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleClassifiers : public ::testing::TestWithParam<TitleCase>
{
};

// The evidence's narrow table and the content domain's wider one, side by side.
TEST_P(TitleClassifiers, KeepTheirOwnKeywordTables)
{
    // The title goes into both lists so that both classifiers see it; the tests above fill only
    // the first list and still get an evidence pattern.
    const VideoContext context = test::titles_context({GetParam().title}, {GetParam().title}, {});
    EXPECT_EQ(build_strategy_evidence({}, context, {}).top_content_pattern, GetParam().evidence_label);
    EXPECT_EQ(strategy::compute_content_strategy_domain(context).metrics["top_driver_pattern"],
              GetParam().content_label);
}

// Order and blanks decide several rows. "Top 10 tips" fits both List and Tutorial, and Tutorial
// wins; "laptop setup" counts as List because it contains "top " with its blank, while a bare
// "Top" does not.
INSTANTIATE_TEST_SUITE_P(Table, TitleClassifiers,
                         ::testing::Values(TitleCase{"TipsBeforeTop", "Top 10 tips for beginners", "Tutorial",
                                                     "Tutorial"},
                                           TitleCase{"SubstringWithBlank", "My laptop setup", "List", "List"},
                                           TitleCase{"TrailingBlankRequired", "Top", "Other", "Other"},
                                           TitleCase{"UpperCase", "HOW TO Farm Gold", "Tutorial", "Tutorial"},
                                           TitleCase{"Colonization", "Colonization is here", "Other", "Update"},
                                           TitleCase{"ProblemWith", "The problem with raids", "Other", "Commentary"},
                                           TitleCase{"Spotlight", "Weapon spotlight", "Other", "Showcase"},
                                           TitleCase{"Reasons", "Reasons to return", "Other", "List"},
                                           TitleCase{"UpdateBeforeShowcase", "Patch review", "Update", "Update"},
                                           TitleCase{"Lore", "The story so far", "Lore", "Lore"},
                                           TitleCase{"Commentary", "Is it worth it?", "Commentary", "Commentary"},
                                           TitleCase{"Empty", "", "Other", "Other"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextHelpers, TitleCaseAndTrim)
{
    EXPECT_EQ(title_case("low"), "Low");
    // The rest of each word is lowered as well, so NIGHT becomes Night.
    EXPECT_EQ(title_case("late NIGHT"), "Late Night");
    EXPECT_EQ(title_case(""), "");
    EXPECT_EQ(trimmed_text(" \t a b \n"), "a b");
}

}  // namespace
}  // namespace kavro::strategy
