/*
 * Checks how an upload's views are judged against earlier uploads at the same age, how title
 * changes and their pace are found, and how a channel's daily figures are summed up. Most growth
 * tests build their points by hand, with age in hours and views chosen so that the expected
 * results can be worked out on paper. The snapshot test instead starts from stored records and
 * local stamps, the form from which build_video_growth derives those ages. The percentile,
 * interpolation, rank and verdict functions are tested alone as well as through compare_growth.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "base/timestamps.h"
#include "engines/channel_history.h"
#include "engines/growth_history.h"
#include "support/growth_fixtures.h"

using namespace kavro::engines;
using kavro::model::ChannelLifetimeDay;
using kavro::model::VideoRecord;
using kavro::model::VideoSnapshot;

namespace {

// A local stamp as the store writes it, for a moment given in UTC.
std::string local_stamp(const QString& utc)
{
    // Converting to the machine's own zone keeps the expected ages the same wherever the test
    // runs.
    const QDateTime at = QDateTime::fromString(utc, Qt::ISODate).toTimeZone(QTimeZone::utc()).toLocalTime();
    return kavro::base::format_local_timestamp(kavro::base::Moment{at, 0});
}

// Each point is an age in hours, a view count, an optional title and the snapshot's stamp.
// `published_hour` places the upload in time relative to the others, which decides whether it
// counts as earlier.
VideoGrowth upload(const std::string& id, std::int64_t published_hour, std::vector<GrowthPoint> points)
{
    return kavro::test::growth_upload(id, published_hour, std::move(points));
}

// An upload with views = rate * age, snapshotted at ages 0 and 100.
VideoGrowth steady(const std::string& id, std::int64_t published_hour, std::int64_t rate)
{
    // Two points are enough because views between them are interpolated linearly: a rate of 3
    // gives 150 views at 50 hours.
    return upload(id, published_hour, {{0.0, 0, "t", ""}, {100.0, 100 * rate, "t", ""}});
}

struct PercentileCase
{
    const char* name;
    std::vector<double> values;
    double percent;
    double expected;
};

class Percentile : public ::testing::TestWithParam<PercentileCase>
{
};

// The wanted position is percent / 100 * (n - 1) in the sorted values, with linear interpolation
// between neighbours. For eight values at 75 that is 5.25, so a quarter of the way from 6 to 7, or
// 6.25. Input need not be sorted, and an empty list gives 0.
TEST_P(Percentile, MatchesNumpyLinear)
{
    EXPECT_DOUBLE_EQ(linear_percentile(GetParam().values, GetParam().percent), GetParam().expected);
}

// Expected values from numpy.percentile(values, percent).
INSTANTIATE_TEST_SUITE_P(Values, Percentile,
                         ::testing::Values(PercentileCase{"QuarterOfFour", {1, 2, 3, 4}, 25, 1.75},
                                           PercentileCase{"MedianOfFour", {4, 1, 3, 2}, 50, 2.5},
                                           PercentileCase{"ThreeQuartersOfFour", {1, 2, 3, 4}, 75, 3.25},
                                           PercentileCase{"Unsorted", {10, 0, 20}, 25, 5},
                                           PercentileCase{"One", {7}, 75, 7},
                                           PercentileCase{"EightValues", {1, 2, 3, 4, 5, 6, 7, 100}, 75, 6.25},
                                           PercentileCase{"None", {}, 50, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AgeCase
{
    const char* name;
    double age;
    std::optional<double> expected;
};

class ViewsAtAge : public ::testing::TestWithParam<AgeCase>
{
};

TEST_P(ViewsAtAge, InterpolatesBetweenBracketingSnapshots)
{
    // Age 3 is halfway from 100 to 300 views, so 200; age 7 is halfway from 300 to 360, so 330.
    // Outside the first and last snapshot there is no value, as nothing is extrapolated.
    const std::vector<GrowthPoint> points{{2.0, 100, {}, ""}, {4.0, 300, {}, ""}, {10.0, 360, {}, ""}};
    EXPECT_EQ(views_at_age(points, GetParam().age), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ages, ViewsAtAge,
                         ::testing::Values(AgeCase{"ExactlyAtFirst", 2.0, 100.0}, AgeCase{"Between", 3.0, 200.0},
                                           AgeCase{"ExactlyInside", 4.0, 300.0}, AgeCase{"LaterGap", 7.0, 330.0},
                                           AgeCase{"ExactlyAtLast", 10.0, 360.0},
                                           AgeCase{"BeforeFirst", 1.0, std::nullopt},
                                           AgeCase{"AfterLast", 10.5, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GrowthComparison, BandVerdictAndRankFromTheLastTwentyComparableUploads)
{
    std::vector<VideoGrowth> all;
    // 22 older uploads reaching 50 hours, rates 1..22 (older = lower rate), plus two that stop
    // short of the age and one published later, none of which may count.
    for (int i = 1; i <= 22; ++i) {
        all.push_back(steady("old" + std::to_string(i), i, i));
    }
    all.push_back(upload("short", 30, {{0.0, 0, {}, ""}, {10.0, 99999, {}, ""}}));
    // Its first snapshot is at 60 hours, so its views at 50 hours are unknown; counting its 99999
    // would distort the band.
    all.push_back(upload("late-start", 31, {{60.0, 99999, {}, ""}, {90.0, 99999, {}, ""}}));
    all.push_back(steady("newer", 50, 1000));
    all.push_back(upload("new", 40, {{10.0, 100, "Old title", ""}, {50.0, 900, "Old title", ""}}));

    const GrowthComparison result = compare_growth(all.back(), all);
    // Comparable: rates 3..22 at 50 h, views 150..1100 in steps of 50.
    EXPECT_EQ(result.comparable, 20U);
    // Stops the test here if there is no band, since the next lines dereference it.
    ASSERT_TRUE(result.typical);
    // Twenty values put the 25th percentile at position 0.25 * 19 = 4.75, and 150 + 4.75 * 50 =
    // 387.5.
    EXPECT_DOUBLE_EQ(result.typical->p25, 387.5);
    EXPECT_DOUBLE_EQ(result.typical->median, 625.0);
    EXPECT_DOUBLE_EQ(result.typical->p75, 862.5);
    EXPECT_EQ(result.verdict, Verdict::Above);
    // Among itself and rates 14..22 (700..1100 views): four of them have more.
    EXPECT_EQ(result.rank_of_10, 5);
    EXPECT_DOUBLE_EQ(result.age_hours, 50.0);
    EXPECT_EQ(result.views, 900);
    // From the last two snapshots: (900 - 100) views over (50 - 10) hours.
    EXPECT_EQ(result.recent_views_per_hour, 20.0);
}

TEST(GrowthComparison, TiesShareTheBetterRank)
{
    // The rank is one more than the number of strictly greater values, so equals do not push each
    // other down.
    EXPECT_EQ(rank_among(500, {500, 500, 400}), 1);
    EXPECT_EQ(rank_among(500, {600, 500, 500, 700}), 3);
    EXPECT_EQ(rank_among(100, {}), 1);
}

TEST(GrowthComparison, ThinComparisonsAreTooEarlyAndUnranked)
{
    struct Case
    {
        int earlier;
        Verdict verdict;
        bool band;
        bool rank;
    };
    // Eight earlier uploads are the least that give a band and a verdict; a rank among ten needs
    // nine, as the upload itself is the tenth. At 50 hours each earlier upload has 500 views
    // against 2 for the new one, so the verdict is Below as soon as there is a band.
    for (const Case c : {Case{7, Verdict::TooEarly, false, false}, Case{8, Verdict::Below, true, false},
                         Case{9, Verdict::Below, true, true}}) {
        std::vector<VideoGrowth> all;
        for (int i = 1; i <= c.earlier; ++i) {
            all.push_back(steady("old" + std::to_string(i), i, 10));
        }
        all.push_back(upload("new", 100, {{5.0, 1, {}, ""}, {50.0, 2, {}, ""}}));
        const auto result = compare_growth(all.back(), all);
        SCOPED_TRACE(c.earlier);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.typical.has_value(), c.band);
        EXPECT_EQ(result.rank_of_10.has_value(), c.rank);
    }
}

TEST(GrowthComparison, VerdictBoundariesAreExclusive)
{
    const TypicalBand band{100.0, 150.0, 200.0, 8};
    EXPECT_EQ(verdict_for(200.0, band), Verdict::Within);
    EXPECT_EQ(verdict_for(200.5, band), Verdict::Above);
    EXPECT_EQ(verdict_for(100.0, band), Verdict::Within);
    EXPECT_EQ(verdict_for(99.0, band), Verdict::Below);
    EXPECT_EQ(verdict_for(1e9, std::nullopt), Verdict::TooEarly);
    EXPECT_EQ(verdict_key(Verdict::TooEarly), "too_early");
}

TEST(GrowthComparison, OneSnapshotHasNoPace)
{
    const auto video = upload("v", 0, {{3.0, 10, {}, ""}});
    // The list holds the video itself, which must not be compared with itself, so nothing is
    // comparable.
    const auto result = compare_growth(video, {video});
    EXPECT_FALSE(result.recent_views_per_hour);
    EXPECT_EQ(result.comparable, 0U);
}

TEST(Retitles, FoundWithTheirPaceOnEachSide)
{
    // The snapshot without a title at s3 is no change in itself; A to B is dated s4, where B is
    // first seen. The pace before it is (1200 - 1000) / 20 and after it (1500 - 1200) / 30, both
    // 10. Including the 9000 views at 200 hours would raise the latter to 97.5.
    const std::vector<GrowthPoint> points{
        {0.0, 0, "A", "s0"},      {10.0, 100, "A", "s1"},   {100.0, 1000, "A", "s2"}, {110.0, 1100, std::nullopt, "s3"},
        {120.0, 1200, "B", "s4"}, {150.0, 1500, "B", "s5"}, {200.0, 9000, "C", "s6"},
    };
    const auto retitles = find_retitles(points);
    ASSERT_EQ(retitles.size(), 2U);
    EXPECT_EQ(retitles[0].at, "s4");
    EXPECT_EQ(retitles[0].from, "A");
    EXPECT_EQ(retitles[0].to, "B");
    // Before: from the snapshot at 100 h (the first within 72 h); after: up to 150 h (200 h is beyond 72).
    EXPECT_EQ(retitles[0].views_per_hour_before, 10.0);
    EXPECT_EQ(retitles[0].views_per_hour_after, 10.0);
    EXPECT_EQ(retitles[1].from, "B");
    EXPECT_EQ(retitles[1].to, "C");
    EXPECT_FALSE(retitles[1].views_per_hour_after);
}

TEST(VideoGrowthFromSnapshots, AgesCountFromPublicationInHours)
{
    VideoRecord full;
    full.video_id = "full";
    full.publish_date = "2024-05-01";
    full.published_at = "2024-05-01T10:30:00Z";
    VideoRecord dated;
    dated.video_id = "dated";
    dated.publish_date = "2024-05-01";
    // The later snapshot of "full" comes first on purpose: its points must come out by rising age,
    // 12 then 24 hours, and its title from the newest snapshot. The entry whose stamp cannot be
    // read is dropped, leaving "dated" with one point.
    std::vector<VideoSnapshot> snapshots{
        {local_stamp("2024-05-02T10:30:00Z"), full},
        {local_stamp("2024-05-01T22:30:00Z"), full},
        {local_stamp("2024-05-02T06:00:00Z"), dated},
        {"not a time", dated},
    };
    snapshots[0].video.views = 240;
    snapshots[1].video.views = 120;
    snapshots[0].video.title = "Newest";

    const auto growth = build_video_growth(snapshots);
    ASSERT_EQ(growth.size(), 2U);
    EXPECT_EQ(growth[0].video_id, "full");  // published later: newest first
    ASSERT_EQ(growth[0].points.size(), 2U);
    EXPECT_DOUBLE_EQ(growth[0].points[0].age_hours, 12.0);
    EXPECT_DOUBLE_EQ(growth[0].points[1].age_hours, 24.0);
    EXPECT_EQ(growth[0].title, "Newest");
    // No full moment: 00:00 UTC of the date.
    ASSERT_EQ(growth[1].points.size(), 1U);
    EXPECT_DOUBLE_EQ(growth[1].points[0].age_hours, 30.0);
    EXPECT_EQ(growth[1].published_at, "2024-05-01");
}

ChannelLifetimeDay day(const std::string& date, std::int64_t views, std::int64_t gained, std::int64_t lost)
{
    return ChannelLifetimeDay{date, views, gained, lost, std::nullopt, std::nullopt, std::nullopt};
}

TEST(ChannelHistory, SummaryRunningTotalsAndMonths)
{
    // Net subscribers per day are 2, -2, 5 and 0, which gives the running totals 2, 0, 5, 5 and a
    // January net of 0. Two days tie at 50 views to test which one is named best.
    const std::vector<ChannelLifetimeDay> days{day("2024-01-30", 10, 3, 1), day("2024-01-31", 50, 2, 4),
                                               day("2024-02-01", 50, 5, 0), day("2024-02-02", 20, 1, 1)};
    const auto summary = summarize_channel_days(days);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->first_day, "2024-01-30");
    EXPECT_EQ(summary->last_day, "2024-02-02");
    EXPECT_EQ(summary->days, 4);
    EXPECT_EQ(summary->views, 130);
    EXPECT_EQ(summary->net_subscribers, 5);
    EXPECT_EQ(summary->best_day.date, "2024-01-31");  // the first of the tied best
    EXPECT_FALSE(summarize_channel_days({}));

    const auto rows = history_day_rows(days);
    std::vector<std::int64_t> running;
    for (const auto& row : rows) {
        running.push_back(row.running_net);
    }
    EXPECT_EQ(running, (std::vector<std::int64_t>{2, 0, 5, 5}));

    const auto months = history_month_rows(days);
    ASSERT_EQ(months.size(), 2U);
    EXPECT_EQ(months[0].month, "2024-01");
    EXPECT_EQ(months[0].views, 60);
    EXPECT_EQ(months[0].net, 0);
    EXPECT_EQ(months[1].views, 70);
    EXPECT_EQ(months[1].days, 2);
}

TEST(ChannelHistory, TrailingAverageShortensAtTheStart)
{
    // Early entries average just the days there are: 2, then (2 + 4) / 2 = 3, and full windows of
    // three after that.
    EXPECT_EQ(trailing_average({2, 4, 6, 8}, 3), (std::vector<double>{2, 3, 4, 6}));
    EXPECT_EQ(last_days({day("a", 1, 0, 0), day("b", 2, 0, 0), day("c", 3, 0, 0)}, 2).front().date, "b");
}

}  // namespace
