/*
 * Checks the path from daily views to a score and its display. Metrics are computed from a series,
 * weighed into a score with tier, trend label and consistency grade, and then turned into coloured
 * values for the performance snapshot and the breakdown. The metric and breakdown tables start
 * from view counts, while the score, label and grade tables build the metrics directly through
 * with_figures, so that a threshold can be hit exactly. No lag days are dropped here: 28 days of
 * 100 views total 2,800. Ties round to the even neighbour in the score, the label, the baseline
 * and the floor.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "engines/series_fixtures.h"

namespace kavro::engines {
namespace {

using test::join;
using test::make_series;
using test::repeat;

struct MetricsCase
{
    const char* name;
    std::vector<std::int64_t> views;
    std::int64_t total;
    // Sum of the last seven days against the seven before. A series too short for two weeks is
    // compared with its own first half instead, so the windows can overlap: {5, 5, 5, 1} sets 16
    // against 10 and rises 60% although its last day is the lowest.
    double trend_pct;
    // Last three days against the three before: 6 views against 5 in the ten-day row, up 20%. With
    // four days the first half steps in again, 11 against 10, up 10%.
    double momentum_pct;
    // Population standard deviation over the mean, empty days included. Seven 0s and seven 10s
    // have a deviation of 5 and a mean of 5, hence 1.0.
    double consistency_cv;
    // Median of the days that have views, so empty days do not pull it down; 0 when there are
    // none.
    double baseline;
    // Days at or above the baseline, counted back from the newest until one falls below. A series
    // of zeros has a streak of 0, although each day equals its baseline of 0.
    std::int64_t streak;
    // Best day over the baseline, or 0 when the baseline is 0 and there is nothing to divide by.
    double peak_ratio;
    double floor_pct;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.name; }

class ChannelMetricsOf : public ::testing::TestWithParam<MetricsCase>
{
};

TEST_P(ChannelMetricsOf, MatchesHandComputedFigures)
{
    const MetricsCase& c = GetParam();
    const ChannelMetrics m = compute_channel_metrics(make_series(c.views));
    EXPECT_EQ(m.total_views_28d, c.total);
    EXPECT_DOUBLE_EQ(m.trend_pct, c.trend_pct);
    EXPECT_DOUBLE_EQ(m.momentum_pct, c.momentum_pct);
    // Two of the expected values are typed decimals of a square root divided by a mean, so this
    // check takes a fixed tolerance instead of the few units in the last place that
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_NEAR(m.consistency_cv, c.consistency_cv, 1e-12);
    EXPECT_DOUBLE_EQ(m.baseline_median_views, c.baseline);
    EXPECT_EQ(m.activity_streak_days, c.streak);
    EXPECT_DOUBLE_EQ(m.peak_power_ratio, c.peak_ratio);
    EXPECT_DOUBLE_EQ(m.floor_strength_pct, c.floor_pct);
}

// In StreakStopsBelowBaseline the seven-day window takes all six days, 16 views against 3 + 3 + 1
// = 7, which is the 900/7 percent; the newest three days hold 9 against the same 7, which is
// 200/7. PreviousWeekEmpty has no momentum despite its trend, because both of its three-day
// windows lie in the active week and hold 30.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelMetricsOf,
    ::testing::Values(
        MetricsCase{"Empty", {}, 0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0.0},
        MetricsCase{"FlatHundred", repeat(100, 28), 2800, 0.0, 0.0, 0.0, 100.0, 28, 1.0, 100.0},
        MetricsCase{"TwentyEightZeros", repeat(0, 28), 0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0.0},
        // The previous week is empty and the last one is not: a rise of 100 %.
        MetricsCase{"PreviousWeekEmpty", join({repeat(0, 7), repeat(10, 7)}), 70, 100.0, 0.0, 1.0, 10.0, 7, 1.0, 50.0},
        // Ten days: the last 7 (days 4-10) against the first half (days 1-5).
        MetricsCase{"ShortSeriesOverlappingWindows",
                    {1, 1, 1, 1, 1, 2, 2, 2, 2, 2},
                    15,
                    140.0,
                    20.0,
                    0.5 / 1.5,
                    1.5,
                    5,
                    2.0 / 1.5,
                    100.0},
        MetricsCase{"OneDayComparesWithItself", {5}, 5, 0.0, 0.0, 0.0, 5.0, 1, 1.0, 100.0},
        // Baseline 3 (median of the active days); the walk back stops at the 0.
        MetricsCase{"StreakStopsBelowBaseline",
                    {3, 3, 1, 0, 4, 5},
                    16,
                    900.0 / 7.0,
                    200.0 / 7.0,
                    0.6373774391990982,
                    3.0,
                    2,
                    5.0 / 3.0,
                    500.0 / 6.0},
        MetricsCase{
            "MostRecentDayBelowBaseline", {5, 5, 5, 1}, 16, 60.0, 10.0, 0.4330127018922193, 5.0, 0, 1.0, 100.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreMetrics, EmptyMetricsScoreFortyThree)
{
    // No data does not mean no points: a trend of 0 still earns part of its scale, and a CV of 0
    // counts as perfectly even, which also explains the grade A.
    const ScoreResult score = score_metrics(compute_channel_metrics(DailySeries{}));
    EXPECT_EQ(score.kavro, 43);
    EXPECT_EQ(score.tier, "BRONZE");
    EXPECT_EQ(score.trend_label, "\u2796 0.0%");
    EXPECT_EQ(score.consistency_grade, "A");
}

TEST(ScoreMetrics, FlatHundredScoresFiftyOne)
{
    // Trend, momentum and CV are as in the empty series, so the eight extra points come from the
    // level of views: 100 a day add 0.15*52.62, about 7.9.
    const ScoreResult score = score_metrics(compute_channel_metrics(test::flat_series()));
    EXPECT_EQ(score.kavro, 51);
    EXPECT_EQ(score.tier, "BRONZE");
    EXPECT_EQ(score.trend_label, "\u2796 0.0%");
    EXPECT_EQ(score.consistency_grade, "A");
}

// Sets the figures that the tables vary and leaves the others at 0. The default for avg_views
// keeps the views share out of the sum.
ChannelMetrics with_figures(double trend_pct, double consistency_cv, double momentum_pct, double avg_views = 0.0)
{
    // The values are positional and must follow the member order of ChannelMetrics: total,
    // average, trend, CV, momentum and so on. That differs from the parameter order here, and a
    // swap of two doubles would still compile.
    return ChannelMetrics{0, avg_views, trend_pct, consistency_cv, momentum_pct, 0.0, 0, 0.0, 0.0};
}

struct ScoreCase
{
    const char* name;
    ChannelMetrics metrics;
    std::int64_t kavro;
    std::string tier;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ScoreBands : public ::testing::TestWithParam<ScoreCase>
{
};

// 54.5 goes down to 54 and 55.5 up to 56; rounding halves upwards would turn the first into 55.
// The tier is then read from the rounded score.
TEST_P(ScoreBands, RoundsHalfToEvenBeforeTheTier)
{
    const ScoreResult score = score_metrics(GetParam().metrics);
    EXPECT_EQ(score.kavro, GetParam().kavro);
    EXPECT_EQ(score.tier, GetParam().tier);
}

// The two extreme rows fix the ends of the range at 0 and 100. The others bracket the tiers: 54 is
// still BRONZE, 56 and 69 are SILVER, 75 is GOLD and 81 PLATINUM, so a tier limit moved past one
// of these scores fails a row.
INSTANTIATE_TEST_SUITE_P(Table, ScoreBands,
                         ::testing::Values(
                             // Weighted sums of exactly 54.5 and 55.5.
                             ScoreCase{"FiftyFourAndAHalf", with_figures(40.0, 0.75, 100.0), 54, "BRONZE"},
                             ScoreCase{"FiftyFiveAndAHalf", with_figures(85.0, 1.5, 100.0), 56, "SILVER"},
                             ScoreCase{"EverythingMaximal", with_figures(100.0, 0.0, 100.0, 1000.0), 100, "DIAMOND"},
                             ScoreCase{"EverythingMinimal", with_figures(-100.0, 3.0, -100.0), 0, "BRONZE"},
                             // 0.45*100 + 0.25*100 + 0.15*33.3 + 0.15*52.62 (100 views a day).
                             ScoreCase{"StrongGrowth", with_figures(100.0, 0.0, 0.0, 100.0), 81, "PLATINUM"},
                             ScoreCase{"GoodGrowth", with_figures(60.0, 0.0, 0.0, 100.0), 69, "SILVER"},
                             ScoreCase{"SteadyRise", with_figures(70.0, 0.0, 20.0, 100.0), 75, "GOLD"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LabelCase
{
    const char* name;
    double trend_pct;
    std::string label;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class TrendLabel : public ::testing::TestWithParam<LabelCase>
{
};

// Trends of 0.5 and 0.51 both print +0.5%, but only the second gets the rising arrow. An arrow
// chosen from the printed value would lose that difference.
TEST_P(TrendLabel, ArrowFromUnroundedTrendAndOneCorrectlyRoundedDecimal)
{
    EXPECT_EQ(score_metrics(with_figures(GetParam().trend_pct, 0.0, 0.0)).trend_label, GetParam().label);
}

// 0.25 is stored exactly, so it is a true tie and goes to the even 0.2. 0.35 is stored slightly
// below its decimal value and must print 0.3; multiplying by 10 first would give exactly 3.5 and
// end at 0.4. A value that rounds to zero, such as -0.04, prints without a minus sign.
INSTANTIATE_TEST_SUITE_P(Table, TrendLabel,
                         ::testing::Values(LabelCase{"Rise", 12.34, "\U0001F4C8 +12.3%"},
                                           LabelCase{"Fall", -4.0, "\U0001F4C9 -4.0%"},
                                           LabelCase{"ExactlyPlusHalfIsFlat", 0.5, "\u2796 +0.5%"},
                                           LabelCase{"ExactlyMinusHalfIsFlat", -0.5, "\u2796 -0.5%"},
                                           LabelCase{"JustAboveHalfRises", 0.51, "\U0001F4C8 +0.5%"},
                                           LabelCase{"QuarterTiesToEven", 0.25, "\u2796 +0.2%"},
                                           LabelCase{"StoredBelowTie", 0.35, "\u2796 +0.3%"},
                                           LabelCase{"SmallNegativeReadsZero", -0.04, "\u2796 0.0%"},
                                           LabelCase{"SlightFall", -0.3, "\u2796 -0.3%"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GradeCase
{
    const char* name;
    double cv;
    std::string grade;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GradeCase& c, std::ostream* os) { *os << c.name; }

class ConsistencyGrade : public ::testing::TestWithParam<GradeCase>
{
};

TEST_P(ConsistencyGrade, ExactBoundaryTakesTheBetterGrade)
{
    EXPECT_EQ(score_metrics(with_figures(0.0, GetParam().cv, 0.0)).consistency_grade, GetParam().grade);
}

INSTANTIATE_TEST_SUITE_P(Table, ConsistencyGrade,
                         ::testing::Values(GradeCase{"A", 0.35, "A"}, GradeCase{"JustAboveA", 0.3500001, "B"},
                                           GradeCase{"B", 0.55, "B"}, GradeCase{"C", 0.8, "C"},
                                           GradeCase{"D", 1.1, "D"}, GradeCase{"E", 1.5, "E"},
                                           GradeCase{"F", 1.5000001, "F"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelMetricsJson, KeepsFieldOrderAndIntegerFields)
{
    const auto json = to_json(compute_channel_metrics(DailySeries{}));
    // Total views and the streak print as 0 and the other figures as 0.0, so changing a member
    // between integer and floating point shows up here.
    EXPECT_EQ(
        json.dump(),
        R"({"total_views_28d":0,"avg_views":0.0,"trend_pct":0.0,"consistency_cv":0.0,"momentum_pct":0.0,)"
        R"("baseline_median_views":0.0,"activity_streak_days":0,"peak_power_ratio":0.0,"floor_strength_pct":0.0})");
    // By default dump writes non-ASCII text as UTF-8, so the label is matched as the character
    // itself and not as an escape sequence.
    EXPECT_EQ(to_json(score_metrics(compute_channel_metrics(DailySeries{}))).dump(),
              "{\"kavro\":43,\"tier\":\"BRONZE\",\"trend_label\":\"\u2796 0.0%\",\"consistency_grade\":\"A\"}");
}

TEST(PerformanceSnapshot, EmptySeriesIsBronzeAndFlat)
{
    const PerformanceSnapshot snapshot = compute_performance_snapshot(DailySeries{});
    EXPECT_EQ(to_json(snapshot).dump(), "{\"kavro\":43,\"tier\":\"BRONZE\",\"tier_color\":\"#D48A5C\",\"trend_label\":"
                                        "\"\u2796 0.0%\",\"trend_color\":\"#AAAAAA\",\"consistency_grade\":\"A\"}");
}

TEST(PerformanceSnapshot, TrendColourFollowsTheArrow)
{
    // 70 views followed by 140 is a rise of 100%; the reverse order below is a fall of 50%,
    // because the earlier week is the base.
    const auto rising = compute_performance_snapshot(make_series(join({repeat(10, 7), repeat(20, 7)})));
    EXPECT_EQ(rising.trend_label, "\U0001F4C8 +100.0%");
    EXPECT_EQ(rising.trend_color, "#3DDC84");
    const auto falling = compute_performance_snapshot(make_series(join({repeat(20, 7), repeat(10, 7)})));
    EXPECT_EQ(falling.trend_label, "\U0001F4C9 -50.0%");
    EXPECT_EQ(falling.trend_color, "#FF5C5C");
    // This differs from the bronze colour of the empty series, so it checks that the tier colour
    // changes with the tier.
    EXPECT_EQ(compute_performance_snapshot(test::weekly_series()).tier_color, "#BFC7D5");
}

TEST(KavroBreakdown, EmptySeries)
{
    const auto json = to_json(compute_kavro_breakdown_snapshot(DailySeries{}));
    // With a baseline of 0 the peak reads 0.00x instead of dividing. Three parts start at 0 in
    // red, while stability starts full because a CV of 0 means no variation, and it takes its
    // colour from a separate purple scale.
    EXPECT_EQ(json.dump(),
              "{\"streak\":{\"title\":\"Streak\",\"subtitle\":\"Days \u2265 baseline (0)\",\"text\":\"0d\","
              "\"score\":0,\"color\":\"#FF5C5C\"},"
              "\"peak\":{\"title\":\"Peak Power\",\"subtitle\":\"Max vs baseline\",\"text\":\"0.00x\","
              "\"score\":0,\"color\":\"#FF5C5C\"},"
              "\"floor\":{\"title\":\"Floor\",\"subtitle\":\"Days with views > 0\",\"text\":\"0%\","
              "\"score\":0,\"color\":\"#FF5C5C\"},"
              "\"stability\":{\"title\":\"Stability\",\"subtitle\":\"Consistency CV\",\"text\":\"100\","
              "\"score\":100,\"color\":\"#9B6BFF\"}}");
}

struct BreakdownCase
{
    const char* name;
    std::vector<std::int64_t> views;
    // The baseline is rounded for display only, with thousands separators. {2, 3} shows 2, yet its
    // streak is one day, because the 2 lies below the real baseline of 2.5.
    std::string streak_subtitle;
    std::string streak_text;
    // Share of 14 days, capped at 100: 3 days give 21.4 and so 21, while 40 days still give 100.
    std::int64_t streak_score;
    std::string peak_text;
    // 25 points for each whole baseline above the first: 3.00x gives 50, 1.20x gives 5, and a best
    // day equal to the baseline gives 0.
    std::int64_t peak_score;
    std::string floor_text;
    // Red up to 40%, grey from 41% to 69% and green from 70%, as the last four rows pin down.
    std::string floor_color;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BreakdownCase& c, std::ostream* os) { *os << c.name; }

class KavroBreakdownOf : public ::testing::TestWithParam<BreakdownCase>
{
};

TEST_P(KavroBreakdownOf, ScalesAndColoursTheMetrics)
{
    const BreakdownCase& c = GetParam();
    const KavroBreakdownSnapshot snapshot = compute_kavro_breakdown_snapshot(make_series(c.views));
    EXPECT_EQ(snapshot.streak.subtitle, c.streak_subtitle);
    EXPECT_EQ(snapshot.streak.text, c.streak_text);
    EXPECT_EQ(snapshot.streak.score, c.streak_score);
    EXPECT_EQ(snapshot.peak.text, c.peak_text);
    EXPECT_EQ(snapshot.peak.score, c.peak_score);
    EXPECT_EQ(snapshot.floor.text, c.floor_text);
    EXPECT_EQ(snapshot.floor.color, c.floor_color);
}

// The zeros come first, so the active days are the newest and the streak equals their number.
// active must not exceed days, or the unsigned subtraction wraps round to a huge length.
std::vector<std::int64_t> active_days(std::size_t active, std::size_t days)
{
    return join({repeat(0, days - active), repeat(1, active)});
}

// A single 0 after the first three days stops the streak at 14, 7 or 3, so those older days count
// towards the floor but not the streak: 17 of 18 days is 94%. In the eight-day rows 62.5 becomes
// 62 and 87.5 becomes 88, both even. BaselineThreeAndAHalfShowsFour has a peak of 4/3.5 = 1.143,
// which scores 3.57 and rounds to 4.
INSTANTIATE_TEST_SUITE_P(
    Table, KavroBreakdownOf,
    ::testing::Values(
        BreakdownCase{"FourteenDayStreakIsFull", join({repeat(5, 3), {0}, repeat(5, 14)}), "Days \u2265 baseline (5)",
                      "14d", 100, "1.00x", 0, "94%", "#3DDC84"},
        BreakdownCase{"SevenDaysHalf", join({repeat(5, 3), {0}, repeat(5, 7)}), "Days \u2265 baseline (5)", "7d", 50,
                      "1.00x", 0, "91%", "#3DDC84"},
        BreakdownCase{"ThreeDays", join({repeat(5, 3), {0}, repeat(5, 3)}), "Days \u2265 baseline (5)", "3d", 21,
                      "1.00x", 0, "86%", "#3DDC84"},
        BreakdownCase{"PeakThreeTimesBaseline",
                      {1, 1, 1, 3},
                      "Days \u2265 baseline (1)",
                      "4d",
                      29,
                      "3.00x",
                      50,
                      "100%",
                      "#3DDC84"},
        BreakdownCase{
            "BaselineTwoAndAHalfShowsTwo", {2, 3}, "Days \u2265 baseline (2)", "1d", 7, "1.20x", 5, "100%", "#3DDC84"},
        BreakdownCase{"BaselineThreeAndAHalfShowsFour",
                      {3, 4},
                      "Days \u2265 baseline (4)",
                      "1d",
                      7,
                      "1.14x",
                      4,
                      "100%",
                      "#3DDC84"},
        BreakdownCase{
            "BaselineGrouped", {1234, 1235}, "Days \u2265 baseline (1,234)", "1d", 7, "1.00x", 0, "100%", "#3DDC84"},
        BreakdownCase{"FloorFiveOfEightTiesDown", active_days(5, 8), "Days \u2265 baseline (1)", "5d", 36, "1.00x", 0,
                      "62%", "#AAAAAA"},
        BreakdownCase{"FloorSevenOfEightTiesUp", active_days(7, 8), "Days \u2265 baseline (1)", "7d", 50, "1.00x", 0,
                      "88%", "#3DDC84"},
        BreakdownCase{"FloorFortyIsRed", active_days(40, 100), "Days \u2265 baseline (1)", "40d", 100, "1.00x", 0,
                      "40%", "#FF5C5C"},
        BreakdownCase{"FloorFortyOneIsGrey", active_days(41, 100), "Days \u2265 baseline (1)", "41d", 100, "1.00x", 0,
                      "41%", "#AAAAAA"},
        BreakdownCase{"FloorSixtyNineIsGrey", active_days(69, 100), "Days \u2265 baseline (1)", "69d", 100, "1.00x", 0,
                      "69%", "#AAAAAA"},
        BreakdownCase{"FloorSeventyIsGreen", active_days(70, 100), "Days \u2265 baseline (1)", "70d", 100, "1.00x", 0,
                      "70%", "#3DDC84"}),
    [](const auto& info) { return std::string(info.param.name); });

// The scores fit a straight fall from 100 at a CV of 0 to 0 at 1.5: a CV of 1/3 gives 100 * (1 -
// 0.333/1.5) = 77.8, rounded to 78. The colour darkens as the score drops.
TEST(KavroBreakdown, StabilityTakesThePurpleScale)
{
    const auto flat = compute_kavro_breakdown_snapshot(test::flat_series());
    EXPECT_EQ(flat.stability.text, "100");
    EXPECT_EQ(flat.stability.color, "#9B6BFF");
    // CV 0.5/1.5: stability 78.
    const auto mixed = compute_kavro_breakdown_snapshot(make_series({1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(mixed.stability.score, 78);
    EXPECT_EQ(mixed.stability.color, "#9B6BFF");
    // 60 zeros and 40 ones: CV of about 1.22, stability 18, the dark end.
    const auto uneven = compute_kavro_breakdown_snapshot(make_series(active_days(40, 100)));
    // The deviation is sqrt(0.4 * 0.6) = 0.49 over a mean of 0.4, and 100 * (1 - 1.2247/1.5) =
    // 18.4.
    EXPECT_EQ(uneven.stability.score, 18);
    EXPECT_EQ(uneven.stability.color, "#5E2DB5");
    // CV 0.6: stability 60, the accent.
    const auto middle = compute_kavro_breakdown_snapshot(make_series({2, 8}));
    // 2 and 8 have a mean of 5 and a deviation of 3, which gives the CV of 0.6 and 100 * (1 -
    // 0.6/1.5) = 60.
    EXPECT_EQ(middle.stability.score, 60);
    EXPECT_EQ(middle.stability.color, "#7E3FF2");
}

}  // namespace
}  // namespace kavro::engines
