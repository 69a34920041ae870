/*
 * Drives `compute_video_intelligence_snapshot` with hand-built video records and an explicit
 * clock, then checks the ranked scores and the sections derived from them. Readable records become
 * scored videos, and outlier bands, subscriber drivers, timing patterns, insights and the summary
 * follow from those. Expected figures are worked out by hand from views divided by effective age,
 * which is the age less a reporting lag, so changing a shared date or helper shifts numbers in
 * many tests. Tables cover the boundary cases, and the last group pins the JSON text and key
 * order.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "support/test_support.h"

namespace kavro::engines {
namespace {

using model::VideoRecord;
using Videos = std::vector<VideoRecord>;

// The text has to end in `Z`: Qt reads an ISO time without an offset as local time, which would
// make the ages depend on the machine. Unparsable text gives an invalid `QDateTime` and no error.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// 2024-05-22 is a Wednesday: ten days before NOW, so a video published then is mature
// with an effective age of exactly 7 days and `views` = 7 × its views per day.
const QDateTime NOW = utc("2024-06-01T00:00:00Z");
constexpr const char* MATURE_DATE = "2024-05-22";

// Builds a record whose publication comes from `publish_date` alone, since `published_at` is left
// untouched. An omitted `subscribers_gained` means unknown, which the engine treats differently
// from a known 0.
VideoRecord video(const std::string& id, const std::string& publish_date, std::int64_t views,
                  std::optional<std::int64_t> subscribers_gained = std::nullopt, std::int64_t likes = 0,
                  std::int64_t comments = 0)
{
    VideoRecord v;
    v.title = "Video " + id;
    v.views = views;
    v.likes = likes;
    v.comments = comments;
    v.subscribers_gained = subscribers_gained;
    v.publish_date = publish_date;
    v.video_id = id;
    v.thumbnail_url = "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg";
    return v;
}

// Mature videos on one day, no subscribers or engagement: the score follows views per day
// alone, so views 70, 140, … give distinct, descending-by-index scores.
Videos distinct_scores(int count)
{
    Videos list;
    for (int i = 1; i <= count; ++i) {
        // Over 7 effective days, 70 * i views make 10 * i views a day, so the last video added is
        // the strongest. For a count of 4 the rates are 10, 20, 30 and 40.
        list.push_back(video("v" + std::to_string(i), MATURE_DATE, 70 * i));
    }
    return list;
}

// Keeps the order of the given list, so a comparison checks ranking as well as membership. A
// missing id shows up as `<null>` and cannot be mistaken for an empty one.
std::vector<std::string> ids(const std::vector<ScoredVideo>& videos)
{
    std::vector<std::string> out;
    for (const auto& v : videos) {
        out.push_back(v.video_id.value_or("<null>"));
    }
    return out;
}

std::vector<std::string> insight_titles(const VideoIntelligenceSnapshot& s)
{
    std::vector<std::string> out;
    for (const auto& i : s.insights) {
        out.push_back(i.title);
    }
    return out;
}

// ---------------------------------------------------------------------------------------

struct PublicationCase
{
    // Becomes part of the generated test name, so it must be unique within the table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    const char* publish_date;
    // An empty string stands for no stored moment, which makes the engine fall back to
    // `publish_date`.
    const char* stored_published_at;
    const char* now;
    const char* published_at;
    // Age in days rounded to two decimals: 4 days and 17.5 hours is 4.729…, expected as 4.73.
    double age_days_exact;
    // Whole days cut from the unrounded age. One second short of six days gives 5 here, while the
    // rounded age already reads 6.0.
    std::int64_t age_days;
    // Age less the lag, never below 0: 7.5 becomes 4.5, and 1.79 becomes 0.0.
    double effective_age_days;
    // A separate bound from the one behind `freshness_label`, so a video can count as mature here
    // while its label is still `early`.
    bool is_mature;
    const char* freshness_label;
    const char* day;
    // Empty when the text carries no usable time of day. That is not the same as hour 0, which is
    // a real hour in the `Late Night` band.
    std::optional<int> hour;
    const char* band;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const PublicationCase& c, std::ostream* os) { *os << c.name; }

class Publication : public ::testing::TestWithParam<PublicationCase>
{
};

TEST_P(Publication, NormalizesAgeWeekdayAndHour)
{
    const auto& c = GetParam();
    VideoRecord entry = video("x", c.publish_date, 100);
    // Assigned even when empty, so one test body covers both the stored moment and the fallback to
    // the date.
    entry.published_at = c.stored_published_at;
    const auto snapshot = compute_video_intelligence_snapshot({entry}, LAG_DAYS, utc(c.now), QTimeZone::utc());
    // An assertion, not an expectation, because `front()` on an empty list is undefined behaviour.
    // The same guard stands before indexed access in the tests below.
    ASSERT_EQ(snapshot.video_scores.size(), 1u);
    const auto& v = snapshot.video_scores.front();
    EXPECT_EQ(v.published_at, c.published_at);
    EXPECT_DOUBLE_EQ(v.age_days_exact, c.age_days_exact);
    EXPECT_EQ(v.age_days, c.age_days);
    EXPECT_DOUBLE_EQ(v.effective_age_days, c.effective_age_days);
    EXPECT_EQ(v.is_mature, c.is_mature);
    EXPECT_EQ(v.freshness_label, c.freshness_label);
    EXPECT_EQ(v.publish_day_name, c.day);
    EXPECT_EQ(v.publish_hour, c.hour);
    EXPECT_EQ(v.publish_hour_band, c.band);
}

// The rows sit around the bounds. An effective age of 3.31 counts as mature, but one second short
// of 3 does not, even though it rounds to 3.0, so the test is made before rounding. The label
// turns `mature` later: 3.5 is still `early` and 4.08 is not. In the fractional row the UTC moment
// is 23:30 on Tuesday, 12.5 hours before now (0.52 days), yet weekday and hour follow the written
// +05:30 offset.
INSTANTIATE_TEST_SUITE_P(
    Table, Publication,
    ::testing::Values(
        PublicationCase{"BareDateIsMidnightUtc", "2024-05-01", "", "2024-05-08T12:00:00Z", "2024-05-01T00:00:00+00:00",
                        7.5, 7, 4.5, true, "mature", "Wednesday", std::nullopt, "Unknown"},
        PublicationCase{"ZuluStampGivesUtcHour", "2024-05-03T18:30:00Z", "", "2024-05-08T12:00:00Z",
                        "2024-05-03T18:30:00+00:00", 4.73, 4, 1.73, false, "early", "Friday", 18, "Evening"},
        // The UTC moment is Thursday 04:30; weekday and hour stay in the stamp's own offset.
        PublicationCase{"OffsetKeptForWeekdayAndHour", "2024-05-01T23:30:00-05:00", "", "2024-05-08T12:00:00Z",
                        "2024-05-01T23:30:00-05:00", 6.31, 6, 3.31, true, "early", "Wednesday", 23, "Late Night"},
        PublicationCase{"MatureForBaselinesButLabelledEarly", "2024-05-02T00:00:00", "", "2024-05-08T12:00:00Z",
                        "2024-05-02T00:00:00+00:00", 6.5, 6, 3.5, true, "early", "Thursday", 0, "Late Night"},
        PublicationCase{"JustBelowMaturity", "2024-05-02T12:00:01Z", "", "2024-05-08T12:00:00Z",
                        "2024-05-02T12:00:01+00:00", 6.0, 5, 3.0, false, "early", "Thursday", 12, "Afternoon"},
        PublicationCase{"FutureIsAgeZero", "2024-05-10", "", "2024-05-08T12:00:00Z", "2024-05-10T00:00:00+00:00", 0.0,
                        0, 0.0, false, "very_fresh", "Friday", std::nullopt, "Unknown"},
        PublicationCase{"BlankSeparatorHasNoHour", "2024-05-01 10:00:00", "", "2024-05-08T12:00:00Z",
                        "2024-05-01T10:00:00+00:00", 7.08, 7, 4.08, true, "mature", "Wednesday", std::nullopt,
                        "Unknown"},
        PublicationCase{"FractionalSecondsShown", "2024-05-08T05:00:00.5+05:30", "", "2024-05-08T12:00:00Z",
                        "2024-05-08T05:00:00.500000+05:30", 0.52, 0, 0.0, false, "very_fresh", "Wednesday", 5,
                        "Morning"},
        PublicationCase{"PublishedAtPreferred", "2024-05-01", "2024-05-06T16:59:00Z", "2024-05-08T12:00:00Z",
                        "2024-05-06T16:59:00+00:00", 1.79, 1, 0.0, false, "very_fresh", "Monday", 16, "Afternoon"},
        PublicationCase{"EmptyPublishedAtFallsBack", "2024-05-01", "", "2024-05-08T12:00:00Z",
                        "2024-05-01T00:00:00+00:00", 7.5, 7, 4.5, true, "mature", "Wednesday", std::nullopt,
                        "Unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Google's publishedAt is UTC; the creator's weekday and hour band are those of their clock.
TEST(VideoNormalization, TheWeekdayAndHourOfAKeptMomentAreThoseOfTheLocalZone)
{
    struct Case
    {
        const char* zone;
        const char* day;
        int hour;
        const char* band;
    };
    const Case cases[] = {
        {"America/New_York", "Tuesday", 20, "Evening"},  // the evening before the UTC date
        {"Asia/Tokyo", "Wednesday", 9, "Morning"},
        {"UTC", "Wednesday", 0, "Late Night"},
    };
    // The bare date stays set beside the moment, so clearing `published_at` further down leaves a
    // record that can still be read.
    VideoRecord entry = video("x", "2024-05-01", 100);
    // Half an hour past midnight UTC puts the zones on different dates: 20:30 on Tuesday in New
    // York, 09:30 on Wednesday in Tokyo.
    entry.published_at = "2024-05-01T00:30:00Z";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto snapshot = compute_video_intelligence_snapshot({entry}, LAG_DAYS, utc("2024-05-08T12:00:00Z"),
                                                                  QTimeZone(QByteArray(c.zone)));
        ASSERT_EQ(snapshot.video_scores.size(), 1u);
        const auto& v = snapshot.video_scores.front();
        EXPECT_EQ(v.publish_day_name, c.day);
        EXPECT_EQ(v.publish_hour, c.hour);
        EXPECT_EQ(v.publish_hour_band, c.band);
        // From 00:30 on 1 May to 12:00 on 8 May is 7 days and 11.5 hours, or 7.479 days. Both ends
        // are fixed moments, so the zone cancels out.
        EXPECT_DOUBLE_EQ(v.age_days_exact, 7.48) << "the age does not depend on the zone";
    }
    // Without the moment, as before: the UTC date's weekday and no hour.
    entry.published_at.clear();
    const auto dated = compute_video_intelligence_snapshot({entry}, LAG_DAYS, utc("2024-05-08T12:00:00Z"),
                                                           QTimeZone(QByteArray("America/New_York")));
    ASSERT_EQ(dated.video_scores.size(), 1u);
    // A bare date is not shifted into the zone. Midnight UTC taken to New York would fall on
    // Tuesday evening and give the wrong weekday.
    EXPECT_EQ(dated.video_scores.front().publish_day_name, "Wednesday");
    EXPECT_EQ(dated.video_scores.front().publish_hour_band, "Unknown");
}

TEST(VideoNormalization, ReadsATimeWithoutOffsetAsUtcInAnyZone)
{
    // Has to be a named local so that it lives until the end of the test. Read as Kolkata time,
    // 5.5 hours ahead of UTC, the stamp below would give an age of 6.73 instead of 6.5.
    const kavro::test::ScopedTimeZone zone("Asia/Kolkata");
    const VideoRecord entry = video("x", "2024-05-02T00:00:00", 100);
    const auto snapshot = compute_video_intelligence_snapshot({entry}, LAG_DAYS, utc("2024-05-08T12:00:00Z"));
    ASSERT_EQ(snapshot.video_scores.size(), 1u);
    EXPECT_EQ(snapshot.video_scores.front().published_at, "2024-05-02T00:00:00+00:00");
    EXPECT_DOUBLE_EQ(snapshot.video_scores.front().age_days_exact, 6.5);
}

TEST(VideoNormalization, SkipsVideosWithoutAReadablePublication)
{
    // The first is what the store reads from an entry that is no object: no field at all.
    Videos list{VideoRecord{}, video("ok1", MATURE_DATE, 700)};
    // Some of these have the right shape but name no real date or hour, such as 30 February and
    // 25:00. Others start with a good date and go on with text that is no time, so a readable
    // prefix is not enough.
    for (const char* bad : {"", "2024-13-01", "2024-02-30", "yesterday", "2024-05-01T25:00:00", "2024-05-01Tx",
                            "2024-W18-3", "2024-05-01x10:00:00Z"}) {
        list.push_back(video(bad, bad, 700));
    }
    // An unreadable full moment is not passed over for the date.
    auto bad_moment = video("badmoment", MATURE_DATE, 700);
    bad_moment.published_at = "2024-05-22T99:00:00Z";
    list.push_back(bad_moment);
    // A leap day that does exist, which shows that dates are checked against the calendar. It is
    // 93 days old, so 700 views over 90 effective days make about 7.8 a day and rank it below
    // `ok1` with 100 a day.
    list.push_back(video("ok2", "2024-02-29", 700));

    const auto s = compute_video_intelligence_snapshot(list, LAG_DAYS, NOW);
    // Both halves matter: the unreadable records are gone, and the readable ones on either side of
    // them survive.
    EXPECT_EQ(ids(s.video_scores), (std::vector<std::string>{"ok1", "ok2"}));
    EXPECT_EQ(s.summary.video_count, 2);
}

TEST(VideoNormalization, RecordFieldsReachTheScoreAsTheyAre)
{
    // The helper stores the empty string as the id here, and the engine is expected to turn that
    // into no id at all.
    auto record = video("", MATURE_DATE, 7000, std::nullopt, 60, 10);
    record.title = std::nullopt;
    auto negative = video("neg", MATURE_DATE, -5, -3);
    const auto s = compute_video_intelligence_snapshot({record, negative}, LAG_DAYS, NOW);
    ASSERT_EQ(s.video_scores.size(), 2u);
    const auto& first = s.video_scores[0];
    // No id is scored with none, not with an empty one.
    EXPECT_EQ(first.video_id, std::nullopt);
    EXPECT_EQ(first.title, std::nullopt);
    EXPECT_EQ(first.views, 7000);
    EXPECT_EQ(first.likes, 60);
    EXPECT_EQ(first.comments, 10);
    EXPECT_EQ(first.subscribers_gained, std::nullopt);
    EXPECT_EQ(first.subs_per_1k_views, std::nullopt);
    // Negative counts are carried through as stored, not raised to 0. The record still gets a
    // score entry and ranks second.
    EXPECT_EQ(s.video_scores[1].views, -5);
    EXPECT_EQ(s.video_scores[1].subscribers_gained, -3);
}

struct SampleCase
{
    const char* name;
    std::int64_t views;
    std::optional<std::int64_t> subscribers_gained;
    // Depends on the view count alone. A video with 1000 views is `Reliable` even when its
    // subscriber figure is unknown.
    const char* label;
    // Empty below 1000 views or when the gain is unknown, so a missing rate stays distinct from a
    // rate of 0.
    std::optional<double> subs_per_1k;
    double engagement_per_1k;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SubscriberSample : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P(SubscriberSample, ConversionNeedsAThousandViews)
{
    const auto& c = GetParam();
    // Likes and comments are fixed at 9 and 1, so engagement per 1k views is 10000 divided by the
    // views: 10.01 for 999 views and 10.0 for 1000.
    const auto s = compute_video_intelligence_snapshot({video("x", MATURE_DATE, c.views, c.subscribers_gained, 9, 1)},
                                                       LAG_DAYS, NOW);
    ASSERT_EQ(s.video_scores.size(), 1u);
    EXPECT_EQ(s.video_scores[0].subscriber_sample_label, c.label);
    EXPECT_EQ(s.video_scores[0].subs_per_1k_views, c.subs_per_1k);
    EXPECT_DOUBLE_EQ(s.video_scores[0].engagement_per_1k_views, c.engagement_per_1k);
}

// 999 and 1000 straddle the bound for a usable conversion rate: 5 subscribers give no rate on one
// side and 5.0 on the other. With no views the engagement is expected to be 0.0, which a plain
// division could not give.
INSTANTIATE_TEST_SUITE_P(
    Table, SubscriberSample,
    ::testing::Values(SampleCase{"NineHundredNinetyNine", 999, 5, "Low Sample", std::nullopt, 10.01},
                      SampleCase{"OneThousand", 1000, 5, "Reliable", 5.0, 10.0},
                      SampleCase{"UnknownSubscribers", 1000, std::nullopt, "Reliable", std::nullopt, 10.0},
                      SampleCase{"NoViews", 0, 5, "Low Sample", std::nullopt, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

TEST(VideoScore, YoungVideoAboveTheMatureMaximumIsClampedButKeepsItsComponent)
{
    // Mature baseline: 100 and 200 views a day (median 150, maximum 200). The early video
    // (age 5, effective age 2) does 1000 a day.
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("a", MATURE_DATE, 700), video("b", MATURE_DATE, 1400), video("young", "2024-05-27", 2000)},
        LAG_DAYS, NOW);
    ASSERT_EQ(ids(s.video_scores), (std::vector<std::string>{"young", "b", "a"}));
    const auto& young = s.video_scores[0];
    EXPECT_EQ(young.freshness_label, "early");
    EXPECT_EQ(young.score_confidence, "medium");
    // The median maps to 50 and the maximum to 100, and the line continues beyond it: 50 + 50 *
    // (1000 - 150) / (200 - 150) = 900. Only mature videos set the baseline, which is how a young
    // one can exceed it.
    EXPECT_DOUBLE_EQ(young.views_component, 900.0);
    // Views weigh 0.55, so 900 gives 495 before any damping, and the total is capped at 100.
    EXPECT_DOUBLE_EQ(young.score, 100.0);
    EXPECT_EQ(young.score_tier, "Elite");

    // 200 views a day is the mature maximum, hence 100, and with nothing from the other components
    // the score is 0.55 * 100 = 55.
    EXPECT_DOUBLE_EQ(s.video_scores[1].views_component, 100.0);
    EXPECT_DOUBLE_EQ(s.video_scores[1].score, 55.0);
    EXPECT_EQ(s.video_scores[1].score_tier, "Healthy");
    // Below the median the component is the share of the median times 50: 100 / 150 * 50 = 33.3.
    // Weighted by 0.55 that is a score of 18.3.
    EXPECT_DOUBLE_EQ(s.video_scores[2].views_component, 33.3);
    EXPECT_DOUBLE_EQ(s.video_scores[2].score, 18.3);
    EXPECT_EQ(s.video_scores[2].score_tier, "Weak");
    // No subscriber figures and no engagement anywhere: those baselines are 0.
    EXPECT_DOUBLE_EQ(s.video_scores[1].subscriber_component, 0.0);
    EXPECT_DOUBLE_EQ(s.video_scores[1].engagement_component, 0.0);
}

TEST(VideoScore, AllYoungVideosAreTheirOwnBaseline)
{
    // Age 4, effective age 1: 100 and 300 views a day, median 200, maximum 300; both early.
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("low", "2024-05-28", 100), video("high", "2024-05-28", 300)}, LAG_DAYS, NOW);
    ASSERT_EQ(ids(s.video_scores), (std::vector<std::string>{"high", "low"}));
    // With no mature video, the young ones supply the median and maximum themselves. The best
    // therefore reaches 100 rather than running past it, and the other gets 100 / 200 * 50 = 25.
    EXPECT_DOUBLE_EQ(s.video_scores[0].views_component, 100.0);
    EXPECT_DOUBLE_EQ(s.video_scores[0].score, 47.3);  // 55 damped by 0.86
    EXPECT_DOUBLE_EQ(s.video_scores[1].views_component, 25.0);
    EXPECT_DOUBLE_EQ(s.video_scores[1].score, 11.8);  // 13.75 damped by 0.86
}

TEST(VideoScore, OneVideoSitsOnItsOwnMedian)
{
    const auto s = compute_video_intelligence_snapshot(Videos{video("only", MATURE_DATE, 7000, 35, 90, 10)}, LAG_DAYS,
                                                       NOW);
    ASSERT_EQ(s.video_scores.size(), 1u);
    const auto& v = s.video_scores[0];
    EXPECT_DOUBLE_EQ(v.views_per_day, 1000.0);
    // Median and maximum coincide, so there is no span to scale along. The expected result is the
    // median's 50, not 100 for being the best.
    EXPECT_DOUBLE_EQ(v.views_component, 50.0);
    EXPECT_DOUBLE_EQ(v.subscriber_component, 50.0);
    EXPECT_DOUBLE_EQ(v.engagement_component, 50.0);
    // The three weights add up to 1 (0.55 for views, 0.30 for subscribers, 0.15 for engagement),
    // so three components of 50 give 50.
    EXPECT_DOUBLE_EQ(v.score, 50.0);
    EXPECT_EQ(v.score_tier, "Developing");
}

TEST(VideoScore, VeryFreshVideoHasNoVelocityAgainstAMatureBaseline)
{
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("old", MATURE_DATE, 700), video("new", "2024-05-31", 5000)}, LAG_DAYS, NOW);
    // The new video has far more views but still ranks last: it is 1 day old, the lag brings its
    // effective age to 0, and its rate is then taken as 0 instead of dividing by zero.
    ASSERT_EQ(ids(s.video_scores), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(s.video_scores[1].freshness_label, "very_fresh");
    EXPECT_EQ(s.video_scores[1].score_confidence, "low");
    EXPECT_DOUBLE_EQ(s.video_scores[1].views_per_day, 0.0);
    EXPECT_DOUBLE_EQ(s.video_scores[1].score, 0.0);
}

TEST(VideoScore, EqualScoresKeepInputOrder)
{
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("first", MATURE_DATE, 700), video("low", MATURE_DATE, 70), video("second", MATURE_DATE, 700),
               video("third", MATURE_DATE, 700)},
        LAG_DAYS, NOW);
    // `low` sits between equal scores in the input, so it has to move past them while `first`,
    // `second` and `third` keep their order. Later tests rely on this stable ranking to break
    // ties.
    EXPECT_EQ(ids(s.video_scores), (std::vector<std::string>{"first", "second", "third", "low"}));
}

// ---------------------------------------------------------------------------------------

struct BandCase
{
    const char* name;
    // Number of videos given to `distinct_scores`. The five band sizes below have to add up to it,
    // because each video lands in exactly one band.
    int count;
    std::size_t breakouts;
    std::size_t high;
    std::size_t typical;
    std::size_t soft;
    std::size_t under;
    const char* note;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class OutlierBands : public ::testing::TestWithParam<BandCase>
{
};

// Compared word for word, both as the distribution note and as the body of the `Performance
// spread` insight, so a change of wording in the engine has to be made here too.
constexpr const char* UPPER_TAIL =
    "Recent performance is showing a strong upper tail, with multiple uploads landing above the usual range.";
constexpr const char* CLUSTERING = "Most recent uploads are clustering around your typical performance zone.";

TEST_P(OutlierBands, FollowPercentileRanks)
{
    const auto& c = GetParam();
    const auto s = compute_video_intelligence_snapshot(distinct_scores(c.count), LAG_DAYS, NOW);
    EXPECT_EQ(s.outliers.breakout_videos.size(), c.breakouts);
    EXPECT_EQ(s.outliers.high_performers.size(), c.high);
    EXPECT_EQ(s.outliers.typical_videos.size(), c.typical);
    EXPECT_EQ(s.outliers.soft_underperformers.size(), c.soft);
    EXPECT_EQ(s.outliers.underperformers.size(), c.under);
    EXPECT_EQ(s.outliers.distribution_note, c.note);
    // The summary repeats the sizes of two of the bands, and this keeps the two places in step.
    EXPECT_EQ(s.summary.breakout_count, static_cast<std::int64_t>(c.breakouts));
    EXPECT_EQ(s.summary.underperformer_count, static_cast<std::int64_t>(c.under));
    ASSERT_FALSE(s.outliers.breakout_videos.empty());
    EXPECT_DOUBLE_EQ(s.outliers.breakout_videos.front().percentile, 100.0);
    // The strongest breakout has to be the top-ranked video, which ties the band's order to the
    // overall ranking.
    EXPECT_EQ(s.outliers.breakout_videos.front().video_id, s.video_scores.front().video_id);
}

// With distinct scores, the video ranked k-th from the bottom of n has percentile 100 * k / n.
// Four videos give 100, 75, 50 and 25, one each for breakout, high, typical and soft. In the
// larger rows 90 is still a breakout, 70 and 35 are typical, 30 and 15 are soft, and 10 is an
// underperformer. Twenty videos hold more breakouts than ten (3 against 2) yet get the clustering
// note, so that note does not follow from the breakout count alone.
INSTANTIATE_TEST_SUITE_P(Table, OutlierBands,
                         ::testing::Values(BandCase{"One", 1, 1, 0, 0, 0, 0, UPPER_TAIL},
                                           BandCase{"Four", 4, 1, 1, 1, 1, 0, UPPER_TAIL},
                                           BandCase{"Ten", 10, 2, 1, 4, 2, 1, UPPER_TAIL},
                                           BandCase{"Twenty", 20, 3, 3, 8, 4, 2, CLUSTERING}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutlierBands, TenDistinctScoresGiveTenthPercentiles)
{
    const auto s = compute_video_intelligence_snapshot(distinct_scores(10), LAG_DAYS, NOW);
    std::vector<double> percentiles;
    // Bands are visited from best to worst, so the joined list descends only if each band is
    // sorted inside as well.
    for (const auto* band : {&s.outliers.breakout_videos, &s.outliers.high_performers, &s.outliers.typical_videos,
                             &s.outliers.soft_underperformers, &s.outliers.underperformers}) {
        for (const auto& e : *band) {
            percentiles.push_back(e.percentile);
        }
    }
    // Vectors of doubles compare exactly, with no tolerance. A formula that yields
    // 30.000000000000004 would fail here.
    EXPECT_EQ(percentiles, (std::vector<double>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}));
    EXPECT_EQ(s.outliers.underperformers.front().label, "Underperformer");
    EXPECT_EQ(s.outliers.soft_underperformers.front().label, "Soft Underperformer");
}

TEST(OutlierBands, TiedBestVideosAreBothBreakouts)
{
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("a", MATURE_DATE, 700), video("b", MATURE_DATE, 700), video("c", MATURE_DATE, 70)}, LAG_DAYS, NOW);
    ASSERT_EQ(s.outliers.breakout_videos.size(), 2u);
    // Tied videos share the higher percentile, as if each counted all scores at or below its own:
    // 3 of 3 for both. Ranking them by position would leave the second at 66.7.
    EXPECT_DOUBLE_EQ(s.outliers.breakout_videos[0].percentile, 100.0);
    EXPECT_DOUBLE_EQ(s.outliers.breakout_videos[1].percentile, 100.0);
    EXPECT_DOUBLE_EQ(s.video_scores[2].score, 2.8);  // 2.75 to one decimal, tie to even
    ASSERT_FALSE(s.insights.empty());
    EXPECT_EQ(s.insights[0].title, "Multiple breakouts detected");
    EXPECT_EQ(s.insights[0].body, "2 recent uploads are performing well above your normal range.");
    EXPECT_EQ(s.insights[0].tone, "positive");
}

TEST(OutlierBands, OneVideoStartsWithTheSingleBreakoutInsight)
{
    const auto s = compute_video_intelligence_snapshot(distinct_scores(1), LAG_DAYS, NOW);
    // Exactly two, because the other kinds have nothing to say: no subscriber rate is known, and a
    // bare date gives no hour for a timing insight.
    ASSERT_EQ(s.insights.size(), 2u);
    EXPECT_EQ(s.insights[0].title, "Breakout detected");
    EXPECT_EQ(s.insights[0].body, "One recent upload is clearly separating from the rest of the pack.");
    EXPECT_EQ(s.insights[1].title, "Performance spread");
    EXPECT_EQ(s.insights[1].body, UPPER_TAIL);
}

// ---------------------------------------------------------------------------------------

Videos converters(const std::vector<std::pair<std::string, int>>& subs_per_100k_views)
{
    Videos list;
    for (const auto& [id, subs] : subs_per_100k_views) {
        list.push_back(video(id, MATURE_DATE, 100000, subs));
    }
    return list;
}

TEST(SubscriberDrivers, LabelsFollowTheRatioToTheMedian)
{
    // Rates 1.8, 1.25, 1.0, 0.8 and 0.79 per 1k views: median 1.0, each on or just past a bound.
    const auto s = compute_video_intelligence_snapshot(
        converters({{"d", 80}, {"a", 180}, {"e", 79}, {"b", 125}, {"c", 100}}), LAG_DAYS, NOW);
    const auto& top = s.subscriber_drivers.top_videos;
    ASSERT_EQ(top.size(), 5u);
    std::vector<std::string> labels;
    std::vector<std::string> order;
    for (const auto& d : top) {
        labels.push_back(d.label);
        order.push_back(*d.video_id);
    }
    // The input is shuffled on purpose, so this order can only come from sorting by rate.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Ratios to the median of 1.0: 1.8 is enough for a magnet, 1.25 for a strong converter and 0.8
    // still counts as average, while 0.79 falls to weak. The bounds belong to the better label.
    EXPECT_EQ(labels, (std::vector<std::string>{"Subscriber Magnet", "Strong Converter", "Average Converter",
                                                "Average Converter", "Weak Converter"}));
    EXPECT_DOUBLE_EQ(s.subscriber_drivers.median_subs_per_1k, 1.0);
    // A ratio of 1.8 gets the general wording. The multiple is spelled out when the ratio reaches
    // 2.0, as in the next test.
    EXPECT_EQ(s.subscriber_drivers.insight, "'Video a' is outperforming your recent subscriber conversion baseline.");
}

TEST(SubscriberDrivers, DoubleTheMedianIsNamedWithItsMultiple)
{
    const auto s = compute_video_intelligence_snapshot(converters({{"big", 200}, {"mid", 100}, {"small", 50}}),
                                                       LAG_DAYS, NOW);
    std::vector<std::string> labels;
    for (const auto& d : s.subscriber_drivers.top_videos) {
        labels.push_back(d.label);
    }
    // The rates are 2.0, 1.0 and 0.5 with a median of 1.0, so the ratios equal the rates.
    EXPECT_EQ(labels, (std::vector<std::string>{"Subscriber Magnet", "Average Converter", "Weak Converter"}));
    EXPECT_EQ(s.subscriber_drivers.insight,
              "'Video big' is converting viewers into subscribers at roughly 2.0\u00d7 your recent median.");
    EXPECT_EQ(s.summary.top_subscriber_driver_title, "Video big");
    EXPECT_EQ(s.summary.top_subscriber_driver_rate, 2.0);
    // Looked up by title because the insights placed before it vary with the data.
    const auto top_driver = std::find_if(s.insights.begin(), s.insights.end(),
                                         [](const auto& i) { return i.title == "Top subscriber driver"; });
    ASSERT_NE(top_driver, s.insights.end());
    EXPECT_EQ(top_driver->body, "'Video big' is currently leading subscriber conversion at 2.00 subs per 1k views.");
    EXPECT_EQ(top_driver->tone, "neutral");
}

TEST(SubscriberDrivers, KeepsFiveButTheMedianUsesEveryCandidate)
{
    const auto s = compute_video_intelligence_snapshot(
        converters({{"r1", 100}, {"r2", 200}, {"r3", 300}, {"r4", 400}, {"r5", 500}, {"r6", 600}}), LAG_DAYS, NOW);
    ASSERT_EQ(s.subscriber_drivers.top_videos.size(), 5u);
    EXPECT_EQ(s.subscriber_drivers.top_videos.front().video_id, "r6");
    EXPECT_EQ(s.subscriber_drivers.top_videos.back().video_id, "r2");
    // All six rates, 1.0 to 6.0, have a median of 3.5. Taking it after the cut to five would leave
    // 2.0 to 6.0 and give 4.0.
    EXPECT_DOUBLE_EQ(s.subscriber_drivers.median_subs_per_1k, 3.5);
}

TEST(SubscriberDrivers, ZeroMedianNamesTheFirstInScoreOrder)
{
    auto list = converters({{"z1", 0}, {"z2", 0}});
    // Has the only real gain, but 999 views are too few for a rate, so it is no candidate and the
    // median stays 0.
    list.push_back(video("fewviews", MATURE_DATE, 999, 50));
    const auto s = compute_video_intelligence_snapshot(list, LAG_DAYS, NOW);
    ASSERT_EQ(s.subscriber_drivers.top_videos.size(), 2u);
    // Equal rates fall back to the score order, and `z1` and `z2` tie there too, so the input
    // order settles it.
    EXPECT_EQ(s.subscriber_drivers.top_videos[0].video_id, s.video_scores[0].video_id);
    for (const auto& d : s.subscriber_drivers.top_videos) {
        // No ratio can be formed against a median of 0, so the neutral label is expected rather
        // than the strongest or the weakest.
        EXPECT_EQ(d.label, "Average Converter");
    }
    EXPECT_EQ(s.subscriber_drivers.insight,
              "'" + *s.video_scores[0].title + "' is currently the clearest subscriber driver in the recent sample.");
}

TEST(SubscriberDrivers, NoCandidateGivesTheLimitedText)
{
    // These videos miss both requirements: their subscriber gain is unknown, and the largest has
    // just 210 views.
    const auto s = compute_video_intelligence_snapshot(distinct_scores(3), LAG_DAYS, NOW);
    EXPECT_TRUE(s.subscriber_drivers.top_videos.empty());
    EXPECT_DOUBLE_EQ(s.subscriber_drivers.median_subs_per_1k, 0.0);
    EXPECT_EQ(s.subscriber_drivers.insight, "Subscriber conversion data is limited in the current sample.");
    EXPECT_EQ(s.summary.top_subscriber_driver_title, std::nullopt);
    EXPECT_EQ(s.summary.top_subscriber_driver_rate, std::nullopt);
}

TEST(SubscriberDrivers, EmptyTitleGivesNoTopDriverInsight)
{
    auto list = converters({{"a", 200}, {"b", 100}});
    list[0].title = "";
    const auto s = compute_video_intelligence_snapshot(list, LAG_DAYS, NOW);
    // An empty title is passed on as it is, unlike an empty video id. The insight that would quote
    // it is left out, as the next check shows.
    EXPECT_EQ(s.summary.top_subscriber_driver_title, "");
    EXPECT_EQ(insight_titles(s), (std::vector<std::string>{"Breakout detected", "Performance spread"}));
}

// ---------------------------------------------------------------------------------------

TEST(TimingPatterns, SameWeekdayWithoutHoursIsHighConfidenceButNoTimingInsight)
{
    const auto s = compute_video_intelligence_snapshot(distinct_scores(4), LAG_DAYS, NOW);
    const auto& t = s.timing_patterns;
    EXPECT_EQ(t.best_day, "Wednesday");
    EXPECT_EQ(t.best_hour_band, "Unknown");
    EXPECT_EQ(t.confidence, "high");
    EXPECT_EQ(t.upload_spacing_signal, "Timing patterns are starting to look consistent across multiple uploads.");
    ASSERT_EQ(t.day_breakdown.size(), 1u);
    EXPECT_EQ(t.day_breakdown[0].sample_size, 4);
    ASSERT_EQ(t.hour_band_breakdown.size(), 1u);
    EXPECT_EQ(t.hour_band_breakdown[0].hour_band, "Unknown");
    // All four videos share the one band, so its median is the median of the whole sample.
    EXPECT_DOUBLE_EQ(t.best_hour_band_score, s.summary.median_score);
    EXPECT_EQ(s.summary.best_timing_band, "Unknown");
    EXPECT_EQ(s.summary.timing_confidence, "high");
    // Confidence is high here, yet without a known hour there is no window to name, so the insight
    // must be absent however sure the weekday is.
    for (const auto& title : insight_titles(s)) {
        EXPECT_NE(title, "Timing pattern");
    }
}

struct TimingTextCase
{
    const char* name;
    int count;
    const char* stamp;
    const char* confidence;
    const char* signal;
    const char* body;
};

void PrintTo(const TimingTextCase& c, std::ostream* os) { *os << c.name; }

class TimingInsight : public ::testing::TestWithParam<TimingTextCase>
{
};

TEST_P(TimingInsight, FollowsConfidence)
{
    const auto& c = GetParam();
    Videos list;
    for (int i = 1; i <= c.count; ++i) {
        // All videos in a case share one stamp, so weekday and hour band each form a single group
        // and confidence follows from the count alone.
        list.push_back(video("t" + std::to_string(i), c.stamp, 700 * i));
    }
    const auto s = compute_video_intelligence_snapshot(list, LAG_DAYS, NOW);
    EXPECT_EQ(s.timing_patterns.confidence, c.confidence);
    EXPECT_EQ(s.timing_patterns.upload_spacing_signal, c.signal);
    const auto timing = std::find_if(s.insights.begin(), s.insights.end(),
                                     [](const auto& i) { return i.title == "Timing pattern"; });
    // Stops the test before `timing` is dereferenced, since reading through `end()` is undefined
    // behaviour.
    ASSERT_NE(timing, s.insights.end());
    EXPECT_EQ(timing->body, c.body);
    EXPECT_EQ(timing->tone, "neutral");
}

// Four videos in the same slot give high confidence, two give medium and one gives low, each with
// its own sentence. The hours 19, 23 and 8 fall into three different bands, which appear in lower
// case inside the text.
INSTANTIATE_TEST_SUITE_P(
    Table, TimingInsight,
    ::testing::Values(
        TimingTextCase{"High", 4, "2024-05-22T19:00:00Z", "high",
                       "Timing patterns are starting to look consistent across multiple uploads.",
                       "Your strongest recent upload window appears to be Wednesday in the evening."},
        TimingTextCase{"Medium", 2, "2024-05-22T23:00:00Z", "medium",
                       "A light timing signal is present, but the sample is still modest.",
                       "There is a light signal around Wednesday late night uploads, though the sample is still "
                       "developing."},
        TimingTextCase{"Low", 1, "2024-05-22T08:00:00Z", "low",
                       "Timing patterns are still early and should be treated as directional only.",
                       "An early timing signal points toward Wednesday morning uploads, but confidence is still "
                       "limited."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimingPatterns, EqualMediansFavourTheDayOfTheHigherRankedVideo)
{
    // Wednesday at effective age 7 and Thursday at 6, both 100 views a day: equal scores,
    // so input order decides the ranking and with it the best day.
    const auto wednesday = video("wed", "2024-05-22", 700);
    const auto thursday = video("thu", "2024-05-23", 600);
    // Each day holds one video, and both sit on the median: 50 * 0.55 = 27.5. With equal day
    // medians the group met first in the ranking wins, so swapping the input swaps the answer.
    EXPECT_EQ(compute_video_intelligence_snapshot(Videos{thursday, wednesday}, LAG_DAYS, NOW).timing_patterns.best_day,
              "Thursday");
    EXPECT_EQ(compute_video_intelligence_snapshot(Videos{wednesday, thursday}, LAG_DAYS, NOW).timing_patterns.best_day,
              "Wednesday");
}

TEST(TimingPatterns, BreakdownsAreBestMedianFirstWithUnknownAsABand)
{
    const auto s = compute_video_intelligence_snapshot(
        Videos{video("a", "2024-05-21", 80), video("b", "2024-05-22T18:00:00Z", 700),
               video("c", "2024-05-22T20:00:00Z", 1400), video("d", "2024-05-21", 160)},
        LAG_DAYS, NOW);
    // The two dated videos run at 10 and 20 views a day, the two evening ones at about 112 and
    // 227, so Wednesday and `Evening` lead by a wide margin.
    const auto& t = s.timing_patterns;
    ASSERT_EQ(t.day_breakdown.size(), 2u);
    EXPECT_EQ(t.day_breakdown[0].day, "Wednesday");
    EXPECT_EQ(t.day_breakdown[1].day, "Tuesday");
    ASSERT_EQ(t.hour_band_breakdown.size(), 2u);
    EXPECT_EQ(t.hour_band_breakdown[0].hour_band, "Evening");
    EXPECT_EQ(t.hour_band_breakdown[0].sample_size, 2);
    EXPECT_EQ(t.hour_band_breakdown[1].hour_band, "Unknown");
    EXPECT_EQ(t.best_hour_band, "Evening");
    // Four videos in all, but only two in the best day and the best band. Confidence follows those
    // groups, since four in one slot would be high.
    EXPECT_EQ(t.confidence, "medium");
    EXPECT_GT(t.day_breakdown[0].median_score, t.day_breakdown[1].median_score);
}

// ---------------------------------------------------------------------------------------

TEST(VideoSnapshot, NothingUsableGivesTheEmptySnapshot)
{
    // Compared as text against `dump(2)`, so indentation, key order, nulls and the decimals in
    // `0.0` all matter. Keep the raw string flush left.
    const std::string expected = R"({
  "summary": {
    "video_count": 0,
    "median_score": 0.0,
    "best_video_title": null,
    "best_video_score": 0.0,
    "breakout_count": 0,
    "underperformer_count": 0,
    "top_subscriber_driver_title": null,
    "top_subscriber_driver_rate": null,
    "best_timing_day": null,
    "best_timing_band": null,
    "timing_confidence": "low"
  },
  "video_scores": [],
  "outliers": {
    "breakout_videos": [],
    "high_performers": [],
    "typical_videos": [],
    "soft_underperformers": [],
    "underperformers": [],
    "distribution_note": "No recent videos available."
  },
  "subscriber_drivers": {
    "top_videos": [],
    "median_subs_per_1k": 0.0,
    "insight": "No recent videos available."
  },
  "timing_patterns": {
    "best_day": null,
    "best_hour_band": null,
    "best_day_score": 0.0,
    "best_hour_band_score": 0.0,
    "confidence": "low",
    "upload_spacing_signal": "No recent videos available.",
    "day_breakdown": [],
    "hour_band_breakdown": []
  },
  "insights": []
})";
    // An empty list and a list holding nothing readable have to give the same snapshot.
    for (const auto& input : {Videos{}, Videos{VideoRecord{}, video("bad", "not a date", 5)}}) {
        EXPECT_EQ(to_json(compute_video_intelligence_snapshot(input, LAG_DAYS, NOW)).dump(2), expected)
            << input.size() << " videos";
    }
}

TEST(VideoSnapshot, ScoredVideoJsonKeepsKeyOrderTypesAndNulls)
{
    const auto entry = video("id1", "2024-05-01", 500, std::nullopt, 4, 1);
    const auto s = compute_video_intelligence_snapshot(Videos{entry}, LAG_DAYS, utc("2024-05-08T12:00:00Z"));
    const auto j = to_json(s);
    ASSERT_EQ(j["video_scores"].size(), 1u);
    const auto& v = j["video_scores"][0];
    std::vector<std::string> keys;
    // The order checked here is not alphabetical, which is how a plain `nlohmann::json` object
    // would sort its keys. The result therefore has to stay an insertion-ordered type.
    for (const auto& item : v.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"video_id",
                                              "title",
                                              "published_at",
                                              "age_days_exact",
                                              "age_days",
                                              "effective_age_days",
                                              "is_mature",
                                              "freshness_label",
                                              "views",
                                              "likes",
                                              "comments",
                                              "subscribers_gained",
                                              "views_per_day",
                                              "subs_per_1k_views",
                                              "subscriber_sample_label",
                                              "engagement_per_1k_views",
                                              "publish_day_name",
                                              "publish_hour",
                                              "publish_hour_band",
                                              "score",
                                              "score_confidence",
                                              "score_tier",
                                              "views_component",
                                              "subscriber_component",
                                              "engagement_component"}));
    EXPECT_EQ(v["title"], "Video id1");
    EXPECT_TRUE(v["subscribers_gained"].is_null());
    EXPECT_TRUE(v["subs_per_1k_views"].is_null());
    EXPECT_TRUE(v["publish_hour"].is_null());
    // Integer and floating-point numbers are told apart because they print differently: a score of
    // 35 held as a double is written `35.0`, an integer is not.
    EXPECT_TRUE(v["age_days"].is_number_integer());
    EXPECT_TRUE(v["views"].is_number_integer());
    EXPECT_TRUE(v["age_days_exact"].is_number_float());
    EXPECT_TRUE(v["score"].is_number_float());
    // Age 7.5 less 3 is 4.5 effective days, and 500 / 4.5 = 111.11 after rounding to two decimals.
    EXPECT_DOUBLE_EQ(v["views_per_day"].get<double>(), 111.11);
    EXPECT_DOUBLE_EQ(v["engagement_per_1k_views"].get<double>(), 10.0);

    std::vector<std::string> top_keys;
    for (const auto& item : j.items()) {
        top_keys.push_back(item.key());
    }
    EXPECT_EQ(top_keys, (std::vector<std::string>{"summary", "video_scores", "outliers", "subscriber_drivers",
                                                  "timing_patterns", "insights"}));
    // A lone video sits on its own medians, so views give 50 * 0.55 = 27.5 and engagement 50 *
    // 0.15 = 7.5. Unknown subscribers add 0, which makes 35.0.
    EXPECT_EQ(j["outliers"]["breakout_videos"][0].dump(),
              R"({"video_id":"id1","title":"Video id1","score":35.0,"percentile":100.0,"label":"Breakout"})");
}

TEST(VideoSnapshot, NullTitleStaysNull)
{
    auto entry = video("id1", MATURE_DATE, 700);
    entry.title = std::nullopt;
    const auto s = compute_video_intelligence_snapshot(Videos{entry}, LAG_DAYS, NOW);
    ASSERT_EQ(s.video_scores.size(), 1u);
    EXPECT_EQ(s.video_scores[0].title, std::nullopt);
    // The summary copies the missing title of the best video as null and puts no placeholder or id
    // in its place.
    EXPECT_EQ(s.summary.best_video_title, std::nullopt);
}

TEST(VideoSnapshot, LagMovesEffectiveAgeAndFreshness)
{
    const auto entry = video("x", "2024-05-01", 700);
    const auto at = utc("2024-05-08T12:00:00Z");
    // Copies the scored video, because the snapshot is a temporary that is destroyed at the end of
    // the statement and a reference into it would dangle.
    const auto lag3 = compute_video_intelligence_snapshot(Videos{entry}, 3, at).video_scores[0];
    const auto lag5 = compute_video_intelligence_snapshot(Videos{entry}, 5, at).video_scores[0];
    EXPECT_DOUBLE_EQ(lag3.effective_age_days, 4.5);
    EXPECT_EQ(lag3.freshness_label, "mature");
    EXPECT_DOUBLE_EQ(lag5.effective_age_days, 2.5);
    EXPECT_FALSE(lag5.is_mature);
    // The age is 7.5 in both runs, so the label follows the effective age and not the plain one.
    EXPECT_EQ(lag5.freshness_label, "early");
    // The longer lag also raises the rate: 700 / 2.5 = 280, where a lag of 3 would give 700 / 4.5,
    // about 155.6.
    EXPECT_DOUBLE_EQ(lag5.views_per_day, 280.0);
}

}  // namespace
}  // namespace kavro::engines
