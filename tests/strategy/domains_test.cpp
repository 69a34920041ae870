/*
 * Feeds hand-built contexts to the content, timing, momentum and subscriber strategy functions and
 * compares the returned StrategyDomain with expected text and numbers. The four parts share one
 * shape: a case struct pairs inputs with expected output, a TEST_P puts those inputs into an
 * otherwise bare context, and a table supplies a row per branch or edge. A plain TEST in each part
 * then compares the metrics JSON as dumped text. The builders timing, insight, drivers and
 * efficiency keep the rows short. Rounding ties and absent values get their own rows because both
 * change the wording of a headline or bullet.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "strategy/content_pattern_engine.h"
#include "strategy/momentum_strategy_engine.h"
#include "strategy/subscriber_strategy_engine.h"
#include "strategy/timing_analysis_engine.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

using nlohmann::ordered_json;
using Titles = std::vector<std::string>;
using Points = std::vector<std::string>;

// One row of the content table. The three title lists stand for the strongest scores, the
// subscriber drivers and the breakouts, in that order. Titles are the input that matters here,
// because the function sorts uploads into format buckets by their wording: "How to farm" lands in
// Tutorial, "Top picks" in List, and "Vlog" in Other.
struct ContentCase
{
    const char* name;
    Titles scored;
    Titles drivers;
    Titles breakouts;
    double confidence;
    std::string headline;
    Points points;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ContentCase. Without it a failing row would be reported as a raw byte dump of the struct
// instead of its name.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

// Needs no members, as the context is built afresh inside the test. Instances are registered under
// the prefix of the instantiation, as Branches/ContentDomain, which is why the plain TEST further
// down can use the name ContentDomain without clashing with this fixture.
class ContentDomain : public ::testing::TestWithParam<ContentCase>
{
};

TEST_P(ContentDomain, TakesTheFirstBranchThatHolds)
{
    const auto& c = GetParam();
    const StrategyDomain domain = strategy::compute_content_strategy_domain(
        test::titles_context(c.scored, c.drivers, c.breakouts));
    EXPECT_EQ(domain.key, "content_strategy");
    EXPECT_EQ(domain.title, "Content Strategy");
    // Compared with ==, not with a tolerance, so the function has to return a value already
    // rounded to the literal. A sum that ends one bit away from 0.8 would fail here.
    EXPECT_EQ(domain.confidence, c.confidence);
    EXPECT_EQ(domain.headline, c.headline);
    EXPECT_EQ(domain.supporting_points, c.points);
    // The domain function leaves the priority at zero. Ranking is a later step over the whole set
    // of domains: compute_strategy_lab_snapshot returns the same kind of domain with its score
    // filled in.
    EXPECT_EQ(domain.priority_score, 0.0);
}

// Fallback wording for when no bucket stands out. MIXED is the headline, while MIXED_FIRST and
// MIXED_LAST are the outer bullets; a note on the number of breakouts goes between them when there
// are some, so the two must stay separate strings.
const std::string MIXED = "Recent winners do not yet point to one dominant content format, so topic selection may "
                          "matter more than format alone.";
const std::string MIXED_FIRST = "Top-performing uploads are currently spread across multiple title-pattern buckets.";
const std::string MIXED_LAST =
    "This usually means Strategy Lab should watch for another few uploads before locking onto one content lane.";

// Rows follow the order in which evidence is tried: drivers, scores, breakouts, then the mixed
// fallback. Three drivers with two Tutorial titles settle it at once. Three drivers that all fall
// in Other do not, so the two List titles among the scores decide. A single driver is too few to
// lead, yet "Best ever" still adds the alignment bullet to a List result. In BreakoutOnly, Lore
// occurs just once among the scores, so the breakout decides. Six Other breakouts are reported as
// 5, since the count stops at five titles. Row names become test names and must be unique and
// alphanumeric or underscore.
INSTANTIATE_TEST_SUITE_P(
    Branches, ContentDomain,
    ::testing::Values(
        ContentCase{"NoUploadsIsMixed", {}, {}, {}, 0.48, MIXED, {MIXED_FIRST, MIXED_LAST}},
        ContentCase{"DriverThreeUploadsWithBreakout",
                    {},
                    {"How to farm", "Beginner guide", "Top 5 things"},
                    {"Quick tips"},
                    0.72,
                    "Tutorial-style uploads appear to be your strongest recent subscriber converters.",
                    {"2 of your top recent subscriber-driving uploads cluster around tutorial-style titles.",
                     "The same pattern also appears in breakout content, suggesting upside beyond conversion alone."}},
        ContentCase{"DriverFourUploadsWithScored",
                    {"Basics of crafting", "Vlog"},
                    {"How to farm", "Beginner guide", "Top 5 things", "Vlog"},
                    {"Vlog"},
                    0.8,
                    "Tutorial-style uploads appear to be your strongest recent subscriber converters.",
                    {"2 of your top recent subscriber-driving uploads cluster around tutorial-style titles.",
                     "This pattern also shows up among your strongest recent video scores."}},
        ContentCase{"DriverOtherIsSkippedForScored",
                    {"Best loadouts", "Ten ways to win", "Vlog"},
                    {"Vlog one", "Vlog two", "Vlog three"},
                    {},
                    0.62,
                    "List-style uploads are currently showing the strongest overall performance pattern.",
                    {"2 of your strongest recent uploads fall into this format bucket."}},
        ContentCase{"ScoredAlignsWithSingleDriver",
                    {"Top picks", "Worst ideas", "Vlog", "Another vlog"},
                    {"Best ever"},
                    {"Top picks"},
                    0.7,
                    "List-style uploads are currently showing the strongest overall performance pattern.",
                    {"2 of your strongest recent uploads fall into this format bucket.",
                     "This pattern also appears in breakout content, which may point to scalable upside.",
                     "It also aligns with your stronger subscriber-driving uploads."}},
        ContentCase{"BreakoutOnly",
                    {"Lore of the ancients", "Patch notes"},
                    {},
                    {"Lore of the ancients"},
                    0.58,
                    "Recent breakout behavior may be forming around lore-style uploads.",
                    {"Your standout recent breakout signal appears most often in the lore bucket.",
                     "The sample is still early, so this should be treated as a directional pattern rather than a "
                     "locked rule."}},
        ContentCase{"SixOtherBreakoutsCountFive",
                    {"Vlog 1", "Vlog 2"},
                    {},
                    {"Vlog 1", "Vlog 2", "Vlog 3", "Vlog 4", "Vlog 5", "Vlog 6"},
                    0.48,
                    MIXED,
                    {MIXED_FIRST,
                     "You do have 5 breakout signals, but they do not cluster tightly enough into one repeatable "
                     "format yet.",
                     MIXED_LAST}}),
    [](const auto& info) { return std::string(info.param.name); });

// Six scored titles go in and five are counted: Vlog is Other, "Top 5 bosses" and "Best builds "
// are List, Tips and Guide are Tutorial. List and Tutorial tie at 2, and the bucket met first,
// List, is the winner. Were "Top 6" counted as well, List would show 3. The trailing space in
// "Best builds " must not change its bucket.
TEST(ContentDomain, MetricsCountTheFirstFiveOfEachGroupInOrder)
{
    const StrategyDomain domain = strategy::compute_content_strategy_domain(
        test::titles_context({"Vlog", "Top 5 bosses", "Best builds ", "Tips", "Guide", "Top 6"}, {}, {"Lore"}));
    // The empty driver group yields a null pattern with count 0 and an empty object, so a reader
    // of the metrics finds the same keys whether or not there is data. Buckets are listed in the
    // order they were first met, which is why Other comes before List.
    const ordered_json expected = ordered_json::parse(R"({
      "top_driver_pattern": null, "top_driver_pattern_count": 0,
      "top_scored_pattern": "List", "top_scored_pattern_count": 2,
      "top_breakout_pattern": "Lore", "top_breakout_pattern_count": 1,
      "driver_patterns": {}, "scored_patterns": {"Other": 1, "List": 2, "Tutorial": 2},
      "breakout_patterns": {"Lore": 1}
    })");
    // Comparing the dumped text is stricter than comparing the JSON values: it also fixes the key
    // order and tells an integer 2 from a real 2.0, which would be equal as numbers.
    EXPECT_EQ(domain.metrics.dump(), expected.dump());
    EXPECT_EQ(domain.action,
              "Keep exploring list-style uploads while refining the topic selection inside that format.");
}

// One row of the timing table. best_band is JSON rather than a string because the metric has to be
// a real null when there is no usable band, and nullptr in a row becomes exactly that.
struct TimingCase
{
    const char* name;
    engines::TimingPatterns patterns;
    double confidence;
    std::string headline;
    Points points;
    ordered_json best_band;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TimingDomain : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P(TimingDomain, TakesTheFirstBranchThatHolds)
{
    VideoContext video = make_video_context(test::empty_video_snapshot());
    // Replaces the patterns outright, so the timing engine has no part in the result and a row can
    // hold combinations such as an unrecognised confidence label.
    video.timing_patterns = GetParam().patterns;
    const StrategyDomain domain = strategy::compute_timing_strategy_domain(video);
    EXPECT_EQ(domain.key, "upload_timing");
    EXPECT_EQ(domain.title, "Upload Timing");
    EXPECT_EQ(domain.confidence, GetParam().confidence);
    EXPECT_EQ(domain.headline, GetParam().headline);
    EXPECT_EQ(domain.supporting_points, GetParam().points);
    // The domain is const, and operator[] on a const JSON object requires the key to exist. The
    // function must therefore write best_band even when its value is null; leaving the key out is
    // not an option.
    EXPECT_EQ(domain.metrics["best_band"], GetParam().best_band);
}

// Builds patterns with a chosen day, band and label. nullopt means the value is absent, whereas
// the text "Unknown" is a present value that the function must treat as absent. An empty spacing
// text lets the function use its own closing sentence. The default band score of 58.25 is an exact
// binary tie, so it appears as 58.2 wherever it is printed with one decimal.
engines::TimingPatterns timing(std::optional<std::string> day, std::optional<std::string> band, const char* label,
                               double day_score = 64.0, double band_score = 58.25, const char* spacing = "")
{
    engines::TimingPatterns patterns;
    patterns.best_day = std::move(day);
    patterns.best_hour_band = std::move(band);
    patterns.best_day_score = day_score;
    patterns.best_hour_band_score = band_score;
    patterns.confidence = label;
    patterns.upload_spacing_signal = spacing;
    return patterns;
}

INSTANTIATE_TEST_SUITE_P(
    Branches, TimingDomain,
    ::testing::Values(
        TimingCase{"EmptyIsThin",
                   engines::TimingPatterns{},
                   0.35,
                   "Recent upload timing data is still too thin to suggest a reliable publishing window.",
                   {"Strategy Lab needs more repeat upload timing data before making a stronger timing "
                    "recommendation."},
                   nullptr},
        TimingCase{"UnknownBandIsDayOnly",
                   timing("Tuesday", "Unknown", "high", 64.0, 64.0, "Spacing text."),
                   0.82,
                   "Tuesday is currently the clearest day-level timing signal in your recent uploads.",
                   {"Best recent day median score: 64.0.", "Spacing text."},
                   nullptr},
        TimingCase{
            "DayOnlyFallback",
            timing("Tuesday", std::nullopt, "low"),
            0.48,
            "Tuesday is currently the clearest day-level timing signal in your recent uploads.",
            {"Best recent day median score: 64.0.", "Time-band evidence is still weaker than day-level evidence."},
            nullptr},
        TimingCase{"BothHigh",
                   timing("Monday", "Evening", "high", 71.25, 58.25),
                   0.82,
                   "Monday evening uploads currently appear to be your strongest timing window.",
                   {"Best recent day signal: Monday (median score 71.2).",
                    "Best recent time-band signal: Evening (median score 58.2).",
                    "Timing patterns look fairly consistent across multiple uploads."},
                   "Evening"},
        TimingCase{"BothMediumLowersTheBand",
                   timing("Friday", "Late Night", "medium", 64.0, 58.25, "Light signal."),
                   0.66,
                   "There is a developing signal around Friday late night uploads.",
                   {"Best recent day signal: Friday (median score 64.0).",
                    "Best recent time-band signal: Late Night (median score 58.2).", "Light signal."},
                   "Late Night"},
        TimingCase{"BothUnrecognisedLabelIsEarly",
                   timing("Sunday", "Morning", "surprising"),
                   0.48,
                   "An early timing signal points toward Sunday morning uploads, but confidence is still limited.",
                   {"Current best day signal: Sunday.", "Current best time band: Morning.",
                    "Timing patterns are still early and should be treated carefully."},
                   "Morning"},
        TimingCase{"BandOnly",
                   timing(std::nullopt, "Afternoon", "medium", 0.0, 61.0),
                   0.66,
                   "Afternoon uploads currently show the clearest time-band signal in your recent uploads.",
                   {"Best recent time-band median score: 61.0.",
                    "Day-level evidence is still weaker than time-band evidence."},
                   "Afternoon"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unusable band is dropped by name only: best_band turns null, but its score is still reported,
// rounded from 58.25 to 58.2. The day entry passes through with its three fields, and the missing
// hour breakdown is an empty array, not null.
TEST(TimingDomain, MetricsRoundScoresAndDefaultTheLabel)
{
    VideoContext video = make_video_context(test::empty_video_snapshot());
    video.timing_patterns = timing("Monday", "Unknown", "high", 71.25, 58.25);
    // Takes the label from a default-constructed struct in place of "high", so the test follows
    // whatever that default is. The metrics must call it low and the confidence must be 0.48. The
    // EmptyIsThin row has the same default label but expects 0.35, because there is no day to lean
    // on.
    video.timing_patterns.confidence = engines::TimingPatterns{}.confidence;
    video.timing_patterns.day_breakdown = {engines::TimingDayEntry{"Monday", 71.2, 2}};
    const StrategyDomain domain = strategy::compute_timing_strategy_domain(video);
    const ordered_json expected = ordered_json::parse(R"({
      "best_day": "Monday", "best_band": null, "confidence_label": "low", "best_day_score": 71.2,
      "best_band_score": 58.2, "day_breakdown": [{"day": "Monday", "median_score": 71.2, "sample_size": 2}],
      "hour_band_breakdown": []
    })");
    EXPECT_EQ(domain.metrics.dump(), expected.dump());
    EXPECT_EQ(domain.confidence, 0.48);
}

// One row of the momentum table. delta and concentration are fractions, so 0.235 is printed as
// +23.5% and 0.12 as 12%. breakouts is just a number of uploads; their titles play no part in the
// expected text.
struct MomentumCase
{
    const char* name;
    engines::StructuralInsight insight;
    double delta;
    double intensity;
    double concentration;
    const char* shape;
    int breakouts;
    double confidence;
    std::string headline;
    Points points;
};

void PrintTo(const MomentumCase& c, std::ostream* os) { *os << c.name; }

class MomentumDomain : public ::testing::TestWithParam<MomentumCase>
{
};

TEST_P(MomentumDomain, ReadsTheStructuralLabel)
{
    const auto& c = GetParam();
    ChannelContext channel;
    // The structural label is set by hand and is not derived from the figures below it. A row can
    // thus pair a label with numbers the channel engine might never produce together, which
    // isolates the wording.
    channel.structural_insight = c.insight;
    channel.overview.performance_shape.classification = c.shape;
    channel.overview.performance_shape.concentration_ratio = engines::Figure::real(c.concentration);
    channel.overview.momentum_intensity.delta_7v7 = engines::Figure::real(c.delta);
    channel.overview.momentum_intensity.intensity = engines::Figure::real(c.intensity);
    VideoContext video = make_video_context(test::empty_video_snapshot());
    // Makes as many breakout entries as the row asks for, all titled "x". Zero gives an empty
    // list.
    video.breakout_videos = test::titled<engines::OutlierEntry>(Titles(static_cast<std::size_t>(c.breakouts), "x"));
    const StrategyDomain domain = compute_momentum_strategy_domain(channel, video);
    EXPECT_EQ(domain.key, "momentum_outlook");
    EXPECT_EQ(domain.confidence, c.confidence);
    EXPECT_EQ(domain.headline, c.headline);
    EXPECT_EQ(domain.supporting_points, c.points);
}

// Builds a structural reading. With the explanation left empty, the stable branch falls back to
// its own first bullet; a non-empty one takes that bullet's place, as the first row of the table
// shows.
engines::StructuralInsight insight(const char* label, double confidence, const char* explanation = "")
{
    engines::StructuralInsight reading;
    reading.label = label;
    reading.confidence = confidence;
    reading.explanation = explanation;
    return reading;
}

// Shared by three rows on purpose: "Insufficient Data", "Structural Stability" and an empty label
// all have to end in this same headline.
const std::string STABLE =
    "Your channel is currently in a relatively stable state, which is a good base for controlled iteration.";
const std::string DECAY = "Channel momentum is cooling, so proven formats matter more than experimentation right now.";

// The label selects headline and bullets, and the confidence is the reading's own, cut to two
// decimals: 0.7237 becomes 0.72. A positive delta gets a plus sign, zero gets none. Concentration
// of 0.0 removes its bullet instead of printing 0%, which is what DecayWithoutConcentration
// checks. In the tie row 0.125 is 12.5%, printed as 12% because ties go to the even digit.
// BurstLowersTheShape expects 84% for 0.845 and the shape in lower case within the sentence.
// Acceleration adds a bullet for its 2 breakouts.
INSTANTIATE_TEST_SUITE_P(
    Labels, MomentumDomain,
    ::testing::Values(
        MomentumCase{"InsufficientDataIsStable",
                     insight("Insufficient Data", 0.0, "Not enough complete days yet (Analytics lags ~3 days)."),
                     0.0,
                     0.0,
                     0.0,
                     "Insufficient Data",
                     0,
                     0.0,
                     STABLE,
                     {"Not enough complete days yet (Analytics lags ~3 days).",
                      "Momentum is 0.0% versus the previous 7-day window."}},
        MomentumCase{"StableWithConcentration",
                     insight("Structural Stability", 0.6),
                     0.235,
                     0.4,
                     0.12,
                     "Balanced",
                     0,
                     0.6,
                     STABLE,
                     {"Recent channel signals are not showing a major structural warning.",
                      "Momentum is +23.5% versus the previous 7-day window.",
                      "Top 3 days currently account for 12% of recent views."}},
        MomentumCase{"EmptyLabelIsStable",
                     engines::StructuralInsight{},
                     0.0,
                     0.0,
                     0.0,
                     "Balanced",
                     0,
                     0.0,
                     STABLE,
                     {"Recent channel signals are not showing a major structural warning.",
                      "Momentum is 0.0% versus the previous 7-day window."}},
        MomentumCase{"DecayTieRoundsToEven",
                     insight("Momentum Decay", 0.7237),
                     -0.2,
                     0.34,
                     0.125,
                     "Balanced",
                     0,
                     0.72,
                     DECAY,
                     {"Momentum is -20.0% versus the previous 7-day window.",
                      "Recent performance is no longer sustaining the earlier pace.",
                      "Top-day concentration is still 12%, so a few standout days may be carrying too much of the "
                      "load."}},
        MomentumCase{"DecayWithoutConcentration",
                     insight("Momentum Decay", 0.7),
                     -0.2,
                     0.34,
                     0.0,
                     "Balanced",
                     0,
                     0.7,
                     DECAY,
                     {"Momentum is -20.0% versus the previous 7-day window.",
                      "Recent performance is no longer sustaining the earlier pace."}},
        MomentumCase{"Acceleration",
                     insight("Acceleration Phase", 0.9),
                     0.44,
                     2.23,
                     0.199,
                     "Balanced",
                     2,
                     0.9,
                     "Your channel is currently accelerating, so recent winners are worth reinforcing.",
                     {"Momentum is +44.0% versus the previous 7-day window.",
                      "Structural intensity is elevated at 2.23×, indicating a meaningful shift rather than random "
                      "drift.",
                      "2 recent breakout uploads suggest this momentum may have identifiable content drivers."}},
        MomentumCase{"BurstLowersTheShape",
                     insight("High Burst Dependency", 0.66),
                     0.0,
                     0.0,
                     0.845,
                     "Burst-Driven",
                     0,
                     0.66,
                     "Your channel is leaning heavily on spikes, which makes growth less stable between standout "
                     "days.",
                     {"Top 3 days account for 84% of recent views.",
                      "Performance shape is classified as burst-driven, suggesting uneven distribution across the "
                      "month."}},
        MomentumCase{"ConversionWeaknessFallback",
                     insight("Conversion Weakness", 0.5),
                     -0.05,
                     0.1,
                     0.2,
                     "Balanced",
                     0,
                     0.5,
                     "View activity is present, but channel-wide conversion strength still looks soft.",
                     {"Subscriber conversion is not keeping pace with recent view activity.",
                      "Momentum currently sits at -5.0% versus the previous 7-day window.",
                      "Current channel shape is balanced, which can influence how efficiently views turn into "
                      "subscribers."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Delta keeps three decimals (0.12345 becomes 0.123) and the others two. Seven breakouts are
// reported as 7, so this count has no limit of five as the content domain has.
TEST(MomentumDomain, MetricsRoundAndCarryTheSignals)
{
    ChannelContext channel = test::thin_channel_context();
    channel.overview.momentum_intensity.delta_7v7 = engines::Figure::real(0.12345);
    channel.overview.momentum_intensity.intensity = engines::Figure::real(1.005);
    VideoContext video = make_video_context(test::empty_video_snapshot());
    video.breakout_videos = test::titled<engines::OutlierEntry>(Titles(7, "x"));
    const StrategyDomain domain = compute_momentum_strategy_domain(channel, video);
    // recent_signals is taken from the same channel context, so this checks that the signals are
    // passed on unchanged and says nothing about their content.
    ordered_json expected = {{"structural_label", "Insufficient Data"},
                             {"momentum_delta_7v7", 0.123},
                             {"momentum_intensity", 1.0},  // 1.005 is stored below the tie
                             {"concentration_ratio", 0.0},
                             {"channel_shape", "Insufficient Data"},
                             {"breakout_count", 7},
                             {"recent_signals", engines::to_json(channel.recent_signals)}};
    EXPECT_EQ(domain.metrics.dump(), expected.dump());
}

// One row of the subscriber table. drivers describes single uploads and efficiency the whole
// channel; the function weighs the first and quotes the second in its bullets.
struct SubscriberCase
{
    const char* name;
    engines::SubscriberDrivers drivers;
    engines::SubscriberEfficiency efficiency;
    double confidence;
    std::string headline;
    Points points;
};

void PrintTo(const SubscriberCase& c, std::ostream* os) { *os << c.name; }

class SubscriberDomain : public ::testing::TestWithParam<SubscriberCase>
{
};

// Both contexts are bare apart from the field under test, so a difference in the result comes from
// the row. The NothingAtAll row assigns default structs and thereby covers a channel with no data.
TEST_P(SubscriberDomain, ComparesTheTopDriverWithTheMedian)
{
    ChannelContext channel;
    channel.overview.subscriber_efficiency = GetParam().efficiency;
    VideoContext video = make_video_context(test::empty_video_snapshot());
    video.subscriber_drivers = GetParam().drivers;
    const StrategyDomain domain = compute_subscriber_strategy_domain(channel, video);
    EXPECT_EQ(domain.key, "subscriber_growth");
    EXPECT_EQ(domain.confidence, GetParam().confidence);
    EXPECT_EQ(domain.headline, GetParam().headline);
    EXPECT_EQ(domain.supporting_points, GetParam().points);
}

// Gives all uploads the same rate, and only the first a distinct title. As "Other" appears in no
// expected text, a function that named any upload but the first would fail. The quotes inside
// "Best 'one'" show that the title is inserted as it is, without escaping. Pass a median of 0.0 to
// take away the baseline.
engines::SubscriberDrivers drivers(int count, double rate, double median, const char* insight_text = "Driver insight.")
{
    engines::SubscriberDrivers reading;
    for (int i = 0; i < count; ++i) {
        engines::SubscriberDriverEntry entry;
        entry.title = i == 0 ? "Best 'one'" : "Other";
        entry.subs_per_1k_views = rate;
        entry.label = "Strong";
        reading.top_videos.push_back(entry);
    }
    reading.median_subs_per_1k = median;
    reading.insight = insight_text;
    return reading;
}

// Sets the class separately from the rate, so the two need not agree. The function has to print
// the class it is given and not work it out again from per_1k.
engines::SubscriberEfficiency efficiency(double per_1k, const char* cls, double positive)
{
    engines::SubscriberEfficiency reading;
    reading.classification = cls;
    reading.efficiency_per_1k = engines::Figure::real(per_1k);
    reading.positive_day_ratio = engines::Figure::real(positive);
    return reading;
}

const std::string UNEVEN =
    "Subscriber growth signals are present, but conversion strength still looks uneven across recent uploads.";
const std::string HEALTHY = "Subscriber conversion is healthy overall, with multiple recent uploads contributing "
                            "rather than just one standout winner.";

INSTANTIATE_TEST_SUITE_P(
    Branches, SubscriberDomain,
    ::testing::Values(
        SubscriberCase{"MultipleExactlyOnePointEightIsStandout",
                       drivers(1, 3.6, 2.0),
                       efficiency(2.345, "High Conversion", 0.7),
                       0.73,
                       "Subscriber growth is being led by a small set of standout conversion-heavy uploads.",
                       {"'Best 'one'' is converting at 3.60 subs per 1k views.",
                        "That is roughly 1.8× your recent video-level conversion median.",
                        "Channel-wide subscriber efficiency is currently 2.35/1k (High Conversion)."}},
        SubscriberCase{"ClearDriver",
                       drivers(3, 3.0, 2.0),
                       efficiency(-0.125, "Low Conversion", 0.4),
                       0.74,
                       "Some recent uploads are clearly converting viewers into subscribers better than your baseline.",
                       {"'Best 'one'' is your clearest recent subscriber driver.",
                        "It is converting at 3.00 subs per 1k views versus a 2.00 recent median.",
                        "Channel-wide efficiency currently sits at -0.12/1k (Low Conversion)."}},
        SubscriberCase{"ZeroMedianFallsToHealthy",
                       drivers(1, 3.6, 0.0),
                       efficiency(1.5, "Effective", 0.625),
                       0.56,
                       HEALTHY,
                       {"Channel-wide subscriber efficiency is 1.50/1k.",
                        "Positive subscriber growth occurred on 62% of recent days.", "Driver insight."}},
        SubscriberCase{"NoUploadsIsUneven",
                       test::empty_video_snapshot().subscriber_drivers,
                       efficiency(1.2, "Effective", 0.5),
                       0.5,
                       UNEVEN,
                       {"Channel-wide subscriber efficiency is 1.20/1k (Effective).",
                        "Positive subscriber growth occurred on 50% of recent days.", "No recent videos available."}},
        SubscriberCase{"FiveDriversTopConfidence",
                       drivers(5, 2.0, 2.0, ""),
                       efficiency(1.0, "Underperforming", 0.7),
                       0.87,
                       UNEVEN,
                       {"Channel-wide subscriber efficiency is 1.00/1k (Underperforming).",
                        "Positive subscriber growth occurred on 70% of recent days."}},
        SubscriberCase{"NothingAtAll",
                       engines::SubscriberDrivers{},
                       engines::SubscriberEfficiency{},
                       0.45,
                       UNEVEN,
                       {"Channel-wide subscriber efficiency is 0.00/1k (Insufficient Data).",
                        "Positive subscriber growth occurred on 0% of recent days."}}),
    [](const auto& info) { return std::string(info.param.name); });

// 5.125 is an exact tie and becomes 5.12, whereas the multiple is 5.125 / 2.5 = 2.05. It is worked
// out from the unrounded rate; 5.12 / 2.5 would be 2.048, which happens to round to the same
// value, so this row does not tell the two apart.
TEST(SubscriberDomain, MetricsRoundTheRatesAndMultiple)
{
    ChannelContext channel;
    channel.overview.subscriber_efficiency = efficiency(2.345, "High Conversion", 0.666);
    VideoContext video = make_video_context(test::empty_video_snapshot());
    video.subscriber_drivers = drivers(2, 5.125, 2.5);
    StrategyDomain domain = compute_subscriber_strategy_domain(channel, video);
    ordered_json expected = {{"top_driver_title", "Best 'one'"},
                             {"top_driver_rate", 5.12},
                             {"top_driver_label", "Strong"},
                             {"median_subs_per_1k", 2.5},
                             {"driver_multiple", 2.05},
                             {"channel_efficiency_per_1k", 2.35},
                             {"channel_efficiency_class", "High Conversion"},
                             {"positive_day_ratio", 0.67}};
    EXPECT_EQ(domain.metrics.dump(), expected.dump());

    // With no drivers and a default channel, the keys and their order stay as above. The title
    // turns null, the label "Unknown", and the multiple 0.0 instead of the result of a division by
    // zero.
    domain = compute_subscriber_strategy_domain({}, make_video_context(test::empty_video_snapshot()));
    expected = {{"top_driver_title", nullptr},
                {"top_driver_rate", 0.0},
                {"top_driver_label", "Unknown"},
                {"median_subs_per_1k", 0.0},
                {"driver_multiple", 0.0},
                {"channel_efficiency_per_1k", 0.0},
                {"channel_efficiency_class", "Insufficient Data"},
                {"positive_day_ratio", 0.0}};
    EXPECT_EQ(domain.metrics.dump(), expected.dump());
}

}  // namespace
}  // namespace kavro::strategy
