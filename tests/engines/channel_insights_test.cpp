/*
 * Checks three results worked out from one daily series: the overview figures with their classes,
 * the single structural insight and the four recent signals. Table rows pair a series with its
 * expected output, and one parameterised body per result feeds them to the engine. The engine
 * drops the three newest days and needs fourteen left, so many hand-built series go through
 * complete_series, which adds three outsized days to be dropped. Overview figures are rounded and
 * the signals build on those rounded figures, while the confidence of an insight can rest on an
 * unrounded one. Many rows sit exactly on a threshold to fix which side it belongs to.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/channel_insights_engine.h"
#include "engines/series_fixtures.h"

namespace kavro::engines {
namespace {

using test::join;
using test::make_series;
using test::repeat;

// Three lag days that would change every figure if they were not dropped.
std::vector<std::int64_t> with_lag(std::vector<std::int64_t> complete)
{
    // They go at the end, where the engine cuts. A single one left in beside 25 days of 100 views
    // would hold 99,999 of 102,499 views and swamp the shares, means and weekly sums.
    complete.insert(complete.end(), {99999, 99999, 99999});
    return complete;
}

// Days run from oldest to newest; 25 of them plus the lag days make 28. A short gained or lost
// list is filled up with zeros at the new end, so repeat(1, 5) means one subscriber on each of the
// five oldest days. A longer list is cut to the number of views.
DailySeries complete_series(const std::vector<std::int64_t>& views, const std::vector<std::int64_t>& gained = {},
                            const std::vector<std::int64_t>& lost = {})
{
    auto g = gained;
    auto l = lost;
    // The lists must be levelled before the lag days are added. Otherwise the 99,999s of a short
    // list would land on days that still count.
    g.resize(views.size(), 0);
    l.resize(views.size(), 0);
    return make_series(with_lag(views), with_lag(g), with_lag(l));
}

struct OverviewCase
{
    // Also becomes the suffix of the generated test name, so it must be unique within its table
    // and hold only letters, digits or underscores.
    const char* name;
    DailySeries series;
    // Compact dump of the whole overview, so key order and the difference between 0 and 0.0 are
    // part of the expectation.
    std::string overview_json;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OverviewCase& c, std::ostream* os) { *os << c.name; }

class OverviewOf : public ::testing::TestWithParam<OverviewCase>
{
};

TEST_P(OverviewOf, GivesRoundedFiguresAndClasses)
{
    // Comparing text catches what comparing parsed values would miss. A default nlohmann object
    // sorts its keys, which would put longest_below_median_streak ahead of mean_median_ratio and
    // fail here.
    EXPECT_EQ(to_json(compute_channel_overview_snapshot(GetParam().series)).dump(), GetParam().overview_json);
}

// Ratios that could not be computed are integer zeros, whereas a computed zero prints as 0.0, like
// the delta of the flat series. The streak and spike counts are integers in both cases.
const char* const EMPTY_OVERVIEW =
    R"({"performance_shape":{"classification":"Insufficient Data","concentration_ratio":0,"mean_median_ratio":0,)"
    R"("longest_below_median_streak":0},"subscriber_efficiency":{"classification":"Insufficient Data",)"
    R"("efficiency_per_1k":0,"positive_day_ratio":0,"churn_spike_days":0},"momentum_intensity":)"
    R"({"classification":"Insufficient Data","delta_7v7":0,"intensity":0}})";

// With fourteen equal days left, the top three hold 3/14 = 0.214 of the views, and one subscriber
// per 100 views is 10.0 per 1k. Sixteen days leave thirteen, one too few, and the whole overview
// falls back. NoViews mixes both kinds of zero: efficiency and delta have no views to divide by
// and stay 0, intensity is 0.0, and positive_day_ratio is still 1.0 because each day gains a
// subscriber.
INSTANTIATE_TEST_SUITE_P(
    Table, OverviewOf,
    ::testing::Values(
        OverviewCase{"FlatHundred", test::flat_series(),
                     R"({"performance_shape":{"classification":"Balanced","concentration_ratio":0.12,)"
                     R"("mean_median_ratio":1.0,"longest_below_median_streak":0},"subscriber_efficiency":)"
                     R"({"classification":"High Conversion","efficiency_per_1k":10.0,"positive_day_ratio":1.0,)"
                     R"("churn_spike_days":0},"momentum_intensity":{"classification":"Stable Flow","delta_7v7":0.0,)"
                     R"("intensity":0.0}})"},
        OverviewCase{"WeeklySteps", test::weekly_series(),
                     R"({"performance_shape":{"classification":"Balanced","concentration_ratio":0.199,)"
                     R"("mean_median_ratio":1.207,"longest_below_median_streak":7},"subscriber_efficiency":)"
                     R"({"classification":"High Conversion","efficiency_per_1k":13.81,"positive_day_ratio":1.0,)"
                     R"("churn_spike_days":0},"momentum_intensity":{"classification":"High Volatility",)"
                     R"("delta_7v7":0.44,"intensity":2.23}})"},
        OverviewCase{"Bursts", test::burst_series(),
                     R"({"performance_shape":{"classification":"Burst-Driven","concentration_ratio":0.845,)"
                     R"("mean_median_ratio":5.68,"longest_below_median_streak":0},"subscriber_efficiency":)"
                     R"({"classification":"Low Conversion","efficiency_per_1k":-17.61,"positive_day_ratio":0.0,)"
                     R"("churn_spike_days":0},"momentum_intensity":{"classification":"Losing Momentum",)"
                     R"("delta_7v7":-0.217,"intensity":0.34}})"},
        OverviewCase{"Empty", DailySeries{}, EMPTY_OVERVIEW},
        OverviewCase{"SixteenDaysKeepThirteen", make_series(repeat(100, 16)), EMPTY_OVERVIEW},
        OverviewCase{"ThreeDays", make_series(repeat(100, 3)), EMPTY_OVERVIEW},
        // Seventeen days keep fourteen; the third and fourth weeks are empty chunks.
        OverviewCase{"SeventeenDaysKeepFourteen", make_series(repeat(100, 17), repeat(1, 17)),
                     R"({"performance_shape":{"classification":"Balanced","concentration_ratio":0.214,)"
                     R"("mean_median_ratio":1.0,"longest_below_median_streak":0},"subscriber_efficiency":)"
                     R"({"classification":"High Conversion","efficiency_per_1k":10.0,"positive_day_ratio":1.0,)"
                     R"("churn_spike_days":0},"momentum_intensity":{"classification":"Stable Flow","delta_7v7":0.0,)"
                     R"("intensity":0.0}})"},
        // No views at all: only the shape lacks data; the efficiency and momentum have no base.
        OverviewCase{"NoViews", make_series(repeat(0, 28), repeat(1, 28)),
                     R"({"performance_shape":{"classification":"Insufficient Data","concentration_ratio":0,)"
                     R"("mean_median_ratio":0,"longest_below_median_streak":0},"subscriber_efficiency":)"
                     R"({"classification":"Low Conversion","efficiency_per_1k":0,"positive_day_ratio":1.0,)"
                     R"("churn_spike_days":0},"momentum_intensity":{"classification":"Stable Flow","delta_7v7":0,)"
                     R"("intensity":0.0}})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClassCase
{
    const char* name;
    DailySeries series;
    std::string shape;
    std::string efficiency;
    std::string momentum;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class OverviewClassAt : public ::testing::TestWithParam<ClassCase>
{
};

// All three classes are checked for each row, so a series built for one threshold also fixes where
// it falls on the other two scales.
TEST_P(OverviewClassAt, ExactThresholds)
{
    const auto overview = compute_channel_overview_snapshot(GetParam().series);
    EXPECT_EQ(overview.performance_shape.classification, GetParam().shape);
    EXPECT_EQ(overview.subscriber_efficiency.classification, GetParam().efficiency);
    EXPECT_EQ(overview.momentum_intensity.classification, GetParam().momentum);
}

// A delta of 0.05 and shares of 0.25 and 0.40 already take the next class up, and 2.0 per 1k is
// Effective, but 0.3 per 1k is still Low Conversion. The last row reads Building Momentum as a
// side effect of its 25s: the last week holds 5*20 + 2*25 = 150 views against 140, a delta of
// 0.071. In the quarter row both weeks hold 280, so it stays Stable Flow.
INSTANTIATE_TEST_SUITE_P(Table, OverviewClassAt,
                         ::testing::Values(
                             // Last week 105 a day against 100: a delta of exactly 0.05 is already moving.
                             ClassCase{"DeltaFivePercent", complete_series(join({repeat(100, 18), repeat(105, 7)})),
                                       "Balanced", "Low Conversion", "Building Momentum"},
                             // 2,500 views and 5 net subscribers: exactly 2.0 per 1k.
                             ClassCase{"EfficiencyExactlyTwo", complete_series(repeat(100, 25), repeat(1, 5)),
                                       "Balanced", "Effective", "Stable Flow"},
                             // 10,000 views and 3 net subscribers: exactly 0.3 per 1k.
                             ClassCase{"EfficiencyExactlyPointThree", complete_series(repeat(400, 25), repeat(1, 3)),
                                       "Balanced", "Low Conversion", "Stable Flow"},
                             // Top three days hold 300 of 1,200 views.
                             ClassCase{"ConcentrationExactlyQuarter",
                                       complete_series(join({repeat(100, 3), {60}, repeat(40, 21)})), "Concentrated",
                                       "Low Conversion", "Stable Flow"},
                             // Top three days hold 300 of 750 views.
                             ClassCase{"ConcentrationExactlyFortyPercent",
                                       complete_series(join({repeat(100, 3), repeat(20, 20), repeat(25, 2)})),
                                       "Burst-Driven", "Low Conversion", "Building Momentum"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A spike needs strictly more than 1.5 times the mean daily loss. The first two series both lose
// 50 over 25 days, so the mean stays at 2 and only the largest day crosses the threshold.
TEST(ChurnSpikes, ADayAtExactlyOneAndAHalfTimesTheMeanIsNoSpike)
{
    // Lost: one day of 3, one of 1 and 23 of 2, a mean of 2 and a threshold of 3.
    const auto at_threshold = join({{3, 1}, repeat(2, 23)});
    EXPECT_EQ(compute_channel_overview_snapshot(complete_series(repeat(100, 25), {}, at_threshold))
                  .subscriber_efficiency.churn_spike_days,
              0);
    // Lost: 4 and 0 then 23 of 2, the same mean: the 4 is a spike.
    const auto above = join({{4, 0}, repeat(2, 23)});
    EXPECT_EQ(compute_channel_overview_snapshot(complete_series(repeat(100, 25), {}, above))
                  .subscriber_efficiency.churn_spike_days,
              1);
    // Without losses the mean and the threshold are both 0. The strict comparison is what keeps 25
    // days of zero losses from counting as 25 spikes.
    EXPECT_EQ(compute_channel_overview_snapshot(complete_series(repeat(100, 25), repeat(1, 25), repeat(0, 25)))
                  .subscriber_efficiency.churn_spike_days,
              0);
}

TEST(OverviewSnapshot, LongestRunBelowTheMedianOfActiveDays)
{
    // Median of the active days is 10; the three 0s and the 4s form runs of 2 and 3.
    const auto views = join({{10, 0, 4, 10, 4, 4, 0, 10}, repeat(10, 17)});
    // The second and third days (0, 4) form the shorter run, the fifth to seventh (4, 4, 0) the
    // longer. A day without views is left out of the median but still extends a run; if it broke
    // one, the result would be 2.
    EXPECT_EQ(compute_channel_overview_snapshot(complete_series(views)).performance_shape.longest_below_median_streak,
              3);
}

struct InsightCase
{
    const char* name;
    DailySeries series;
    std::string label;
    std::string severity;
    // Not rounded to the overview's three decimals: BurstsDecay expects 0.55 + 0.8 * 100/460,
    // about 0.7239, where the rounded delta of 0.217 would give 0.7236.
    double confidence;
    std::string explanation;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InsightCase& c, std::ostream* os) { *os << c.name; }

class StructuralInsightOf : public ::testing::TestWithParam<InsightCase>
{
};

// A series can fit several patterns, yet one label comes back. The burst fixture has 84.5% of its
// views in three days, more than the BurstDependency row, but is named Momentum Decay: a clear
// fall with weak conversion wins over burst dependency.
TEST_P(StructuralInsightOf, NamesTheDominantPattern)
{
    const InsightCase& c = GetParam();
    const StructuralInsight insight = compute_structural_insight(c.series);
    EXPECT_EQ(insight.label, c.label);
    EXPECT_EQ(insight.severity, c.severity);
    EXPECT_NEAR(insight.confidence, c.confidence, 1e-12);
    EXPECT_EQ(insight.explanation, c.explanation);
}

// Shared by two ways of lacking data: fewer than fourteen complete days, and enough days but no
// views.
const std::string NOT_ENOUGH = "Not enough complete days yet (Analytics lags ~3 days).";

// In BurstDependency the middle burst is placed so that each of the last two weeks holds one: 300
// + 6*12 = 372 views both times. Momentum is therefore 0 and cannot claim the label. The mean of
// 1,164/25 = 46.56 over a median of 12 gives the 3.88 in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, StructuralInsightOf,
    ::testing::Values(
        InsightCase{"FlatHundred", test::flat_series(), "Structural Stability", "neutral", 0.6,
                    "Performance is holding steady: top-3 share 12%, conversion 10.00/1k, momentum 0% (7v7)."},
        InsightCase{"WeeklyStepsAccelerate", test::weekly_series(), "Acceleration Phase", "positive", 0.9,
                    "Momentum +44% (7v7), intensity 2.23\u00D7, conversion holding (13.81/1k)."},
        InsightCase{"BurstsDecay", test::burst_series(), "Momentum Decay", "warning", 0.55 + 0.8 * 100.0 / 460.0,
                    "Momentum -22% (7v7) with weak conversion (-17.61/1k)."},
        // Bursts without a falling week: 900 of 1,164 views in three days.
        InsightCase{"BurstDependency",
                    complete_series(join({{300}, repeat(12, 10), {300}, repeat(12, 12), {300}}), repeat(2, 25)),
                    "High Burst Dependency", "warning", 0.9,
                    "Top 3 days drive 77% of views; performance is spike-weighted (mean/median 3.88)."},
        // 2,500 views, 1 net subscriber, growth on one day of 25.
        InsightCase{"WeakConversion", complete_series(repeat(100, 25), {1}), "Conversion Weakness", "warning",
                    0.5 + 0.4, "Low subscriber conversion (0.40/1k) with only 4% positive growth days."},
        InsightCase{"SixteenDays", make_series(repeat(100, 16), repeat(1, 16)), "Insufficient Data", "neutral", 0.0,
                    NOT_ENOUGH},
        InsightCase{"SeventeenDays", make_series(repeat(100, 17), repeat(1, 17)), "Structural Stability", "neutral",
                    0.6, "Performance is holding steady: top-3 share 21%, conversion 10.00/1k, momentum 0% (7v7)."},
        InsightCase{"NoViews", make_series(repeat(0, 28), repeat(1, 28)), "Insufficient Data", "neutral", 0.0,
                    NOT_ENOUGH},
        InsightCase{"Empty", DailySeries{}, "Insufficient Data", "neutral", 0.0, NOT_ENOUGH}),
    [](const auto& info) { return std::string(info.param.name); });

// Momentum compares the last seven days with the seven before, but the weekly sums behind
// intensity are blocks of seven counted from the oldest day, the last one only four days long. In
// the first series the blocks hold 602, 600, 601 and 604 views, while the last seven days hold
// 3*67 + 4*151 = 805. Changing a repeat length shifts both sets of windows.
TEST(StructuralInsight, DeltaOfExactlyFifteenPercentTriggersNeitherMomentumRule)
{
    // Four near-equal weekly sums (high intensity), good conversion, and a last week of 805
    // against 700: up exactly 0.15. One more view tips it into acceleration.
    auto up = join({repeat(86, 7), repeat(75, 4), repeat(100, 7), repeat(67, 3), repeat(151, 4)});
    // Three subscribers on 2,407 views are about 1.25 per 1k, enough for acceleration, so the
    // delta alone holds the label back.
    EXPECT_EQ(compute_structural_insight(complete_series(up, repeat(1, 3))).label, "Structural Stability");
    // This is the newest complete day, because the lag days are added later. 806 against 700 is a
    // delta of 0.1514.
    up.back() += 1;
    EXPECT_EQ(compute_structural_insight(complete_series(up, repeat(1, 3))).label, "Acceleration Phase");

    // No subscribers, and 595 against 700: down exactly 0.15. One view fewer is a decay.
    auto down = join({repeat(20, 11), repeat(100, 7), repeat(85, 7)});
    EXPECT_EQ(compute_structural_insight(complete_series(down)).label, "Conversion Weakness");
    down.back() -= 1;
    // Conversion is still 0, so the weakness rule would fit as well; decay takes precedence once
    // the fall passes 15%.
    EXPECT_EQ(compute_structural_insight(complete_series(down)).label, "Momentum Decay");
}

TEST(StructuralInsight, ConversionOfExactlyOnePerThousandHoldsAcceleration)
{
    // 2,000 views with 2 net subscribers: exactly 1.0 per 1k.
    const auto rising = join({repeat(40, 7), repeat(60, 7), repeat(80, 7), repeat(185, 4)});
    // The last seven days hold 3*80 + 4*185 = 980 views against 3*60 + 4*80 = 500, a delta of
    // 0.96. Momentum is thus far past its limit, and conversion is the figure that sits on the
    // edge.
    const auto insight = compute_structural_insight(complete_series(rising, repeat(1, 2)));
    EXPECT_EQ(insight.label, "Acceleration Phase");
    // The same conversion in a falling channel is not a momentum decay.
    const auto falling = join({repeat(185, 4), repeat(80, 7), repeat(60, 7), repeat(40, 7)});
    // 280 views after 420 is a delta of -0.33, well past the limit for decay, but decay needs
    // conversion strictly below 1.0. EXPECT_NE leaves open which other label applies.
    EXPECT_NE(compute_structural_insight(complete_series(falling, repeat(1, 2))).label, "Momentum Decay");
}

TEST(StructuralInsight, JsonKeepsKeyOrder)
{
    // Confidence prints as 0.0 even without data, unlike the integer ratios of the empty overview.
    // NOT_ENOUGH can be spliced in unchanged because it holds no character that JSON escapes.
    EXPECT_EQ(to_json(compute_structural_insight(DailySeries{})).dump(),
              R"({"label":"Insufficient Data","severity":"neutral","confidence":0.0,"explanation":")" + NOT_ENOUGH +
                  R"("})");
}

struct SignalExpectation
{
    std::string value;
    std::string subtitle;
    double score;
};

struct SignalsCase
{
    const char* name;
    DailySeries series;
    SignalExpectation momentum;
    SignalExpectation volatility;
    SignalExpectation conversion;
    SignalExpectation concentration;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SignalsCase& c, std::ostream* os) { *os << c.name; }

class RecentSignalsOf : public ::testing::TestWithParam<SignalsCase>
{
};

void expect_signal(const RecentSignal& signal, const SignalExpectation& expected, const char* which)
{
    // The four signals share the checks below, so without this trace a failure would not say which
    // signal it concerns.
    SCOPED_TRACE(which);
    EXPECT_EQ(signal.value, expected.value);
    EXPECT_EQ(signal.subtitle, expected.subtitle);
    EXPECT_NEAR(signal.score, expected.score, 1e-12);
}

// The burst fixture tells the two possible sources apart: its rounded delta is -0.217, while the
// exact -100/460 is about -0.2174 and would miss the score by more than the tolerance.
TEST_P(RecentSignalsOf, DerivesFromTheRoundedOverview)
{
    const SignalsCase& c = GetParam();
    const RecentSignals recent = compute_recent_signals(c.series);
    expect_signal(recent.momentum, c.momentum, "momentum");
    expect_signal(recent.volatility, c.volatility, "volatility");
    expect_signal(recent.conversion, c.conversion, "conversion");
    expect_signal(recent.concentration, c.concentration, "concentration");
}

// Expected for all four signals when the performance shape lacks data. In the overview the NoViews
// series still gets classes for efficiency and momentum, but no signal is derived from them.
const SignalExpectation NO_SIGNAL{"Insufficient Data", "", 0.0};

// The momentum scores follow 0.5 + 0.5*d / (|d| + 0.25): a delta of 0.44 gives 0.5 + 0.22/0.69 =
// 0.819. Volatility loses the intensity above 0.6 over a span of 1.9, so 0.34 still scores 1.0.
// Concentration loses its distance from 0.32 over 0.28 and stops at 0. A lower share is therefore
// not always better: 0.199 scores 0.568, the more even 0.12 only 0.286, and 0.845 scores 0.
INSTANTIATE_TEST_SUITE_P(Table, RecentSignalsOf,
                         ::testing::Values(SignalsCase{"FlatHundred",
                                                       test::flat_series(),
                                                       {"0.0%", "Last 7 days vs previous 7", 0.5},
                                                       {"Low", "Intensity 0.00\u00D7", 1.0},
                                                       {"10.00/1k", "High Conversion", 1.0},
                                                       {"12%", "Balanced", 1.0 - 0.2 / 0.28}},
                                           SignalsCase{"WeeklySteps",
                                                       test::weekly_series(),
                                                       {"+44.0%", "Last 7 days vs previous 7", 0.5 + 0.22 / 0.69},
                                                       {"Elevated", "Intensity 2.23\u00D7", 1.0 - 1.63 / 1.9},
                                                       {"13.81/1k", "High Conversion", 1.0},
                                                       {"20%", "Balanced", 1.0 - 0.121 / 0.28}},
                                           SignalsCase{"Bursts",
                                                       test::burst_series(),
                                                       {"-21.7%", "Last 7 days vs previous 7", 0.5 - 0.1085 / 0.467},
                                                       {"Low", "Intensity 0.34\u00D7", 1.0},
                                                       {"-17.61/1k", "Low Conversion", 0.0},
                                                       {"84%", "Burst-Driven", 0.0}},
                                           SignalsCase{"SixteenDays", make_series(repeat(100, 16)), NO_SIGNAL,
                                                       NO_SIGNAL, NO_SIGNAL, NO_SIGNAL},
                                           SignalsCase{"NoViews", make_series(repeat(0, 28), repeat(1, 28)), NO_SIGNAL,
                                                       NO_SIGNAL, NO_SIGNAL, NO_SIGNAL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::engines
