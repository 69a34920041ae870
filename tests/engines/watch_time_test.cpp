/*
 * Checks watch-time summaries, partner-program progress and milestone estimates against
 * hand-worked numbers. The watch-time tests pair daily views with daily watch figures, summarise
 * the series and compare both the raw values and the JSON text. The other groups pass dated
 * minutes, counts or growth rates straight to the compute functions. A recurring rule is that an
 * unknown count or watch time gives an empty optional, written as null in JSON, and not a zero.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/daily_series.h"
#include "engines/watch_time.h"
#include "series_fixtures.h"

namespace kavro::engines {
namespace {

using nlohmann::ordered_json;

// The two lists pair up by index, so entry i of watch belongs to the day of views[i]; callers pass
// lists of equal length.
DailySeries watched_series(const std::vector<std::int64_t>& views, const std::vector<model::WatchTime>& watch)
{
    DailySeries series = test::make_series(views);
    series.watch = watch;
    return series;
}

TEST(WatchTime, SumsTheHoursAndWeighsTheAveragesByViews)
{
    // 28 days: the first 14 at 60 minutes a day, the last 14 at 90; one day of 100 views at
    // 2:00 and 40%, the rest of 10 views at 3:00 and 60%.
    std::vector<std::int64_t> views(28, 10);
    std::vector<model::WatchTime> watch(28, model::WatchTime{60, 180, 60.0});
    for (std::size_t i = 14; i < 28; ++i) {
        watch[i].minutes_watched = 90;
    }
    views[0] = 100;
    // The busy day gets averages unlike the rest, so a plain mean over days would be caught: it
    // gives about 178 s, where weighting by views gives 163.8 s.
    watch[0] = {60, 120, 40.0};
    const WatchTimeSummary summary = compute_watch_time(watched_series(views, watch));
    ASSERT_TRUE(summary.hours_28d);
    EXPECT_DOUBLE_EQ(*summary.hours_28d, (14 * 60 + 14 * 90) / 60.0);
    EXPECT_DOUBLE_EQ(*summary.hours_change_pct, 50.0);
    // (100 x 120 + 27 x 10 x 180) / 370 views, and the same weights for the percentage.
    EXPECT_DOUBLE_EQ(*summary.avg_view_duration_s, (100.0 * 120 + 270.0 * 180) / 370.0);
    EXPECT_DOUBLE_EQ(*summary.avg_view_percentage, (100.0 * 40 + 270.0 * 60) / 370.0);
    EXPECT_DOUBLE_EQ(*summary.minutes_per_view, 2100.0 / 370.0);
    // Per view: 840 / 230 in the first half, 1260 / 140 in the second.
    EXPECT_NEAR(*summary.minutes_per_view_change_pct, (9.0 / (840.0 / 230.0) - 1.0) * 100.0, 1e-9);

    // The JSON is rounded, the optionals above are not: 60600 / 370 = 163.78 becomes 164 and 20200
    // / 370 = 54.59 becomes 54.6.
    const ordered_json json = to_json(summary);
    EXPECT_EQ(json.dump(), R"({"hours_28d":35.0,"avg_view_duration_s":164,"avg_view_percentage":54.6})");
}

TEST(WatchTime, ADayOfUnknownWatchTimeLeavesTheFiguresUnknownNotZero)
{
    std::vector<model::WatchTime> watch(4, model::WatchTime{30, 120, 50.0});
    // An empty entry means unknown, unlike the explicit zero minutes of a day without views in the
    // next test; one such day in four is enough to blank the totals.
    watch[2] = {};  // a row of a file of an earlier version
    const WatchTimeSummary summary = compute_watch_time(watched_series({10, 10, 10, 10}, watch));
    EXPECT_EQ(summary.hours_28d, std::nullopt);
    EXPECT_EQ(summary.avg_view_duration_s, std::nullopt);
    EXPECT_EQ(summary.minutes_per_view, std::nullopt);
    EXPECT_EQ(summary.hours_change_pct, std::nullopt);
    EXPECT_EQ(to_json(summary).dump(), R"({"hours_28d":null,"avg_view_duration_s":null,"avg_view_percentage":null})");

    // A series without any watch time (older caches) reads the same.
    EXPECT_EQ(compute_watch_time(test::make_series({5, 6, 7})).hours_28d, std::nullopt);
}

TEST(WatchTime, ADayWithoutViewsNeedsNoAverages)
{
    // A day the answer had no row for: no minutes, nothing to average.
    std::vector<model::WatchTime> watch = {{40, 240, 50.0}, {0, std::nullopt, std::nullopt}};
    // The second day has no views and so no weight, which is why its missing averages do no harm:
    // 240 x 10 / 10 = 240.
    const WatchTimeSummary summary = compute_watch_time(watched_series({10, 0}, watch));
    ASSERT_TRUE(summary.avg_view_duration_s);
    EXPECT_DOUBLE_EQ(*summary.avg_view_duration_s, 240.0);
    EXPECT_DOUBLE_EQ(*summary.hours_28d, 40.0 / 60.0);

    // With no views at all the weights sum to zero, and the average is unknown instead of a
    // division by zero.
    EXPECT_EQ(compute_watch_time(watched_series({0, 0}, {{0, {}, {}}, {0, {}, {}}})).avg_view_duration_s, std::nullopt);
}

// Runs from the oldest day to last, both included, so front() is last minus (days - 1) and back()
// is last; the tests edit entries by those positions.
std::vector<model::WatchMinutesDay> year_of(const QDate& last, int days, std::int64_t minutes_a_day)
{
    std::vector<model::WatchMinutesDay> year;
    for (int i = days - 1; i >= 0; --i) {
        year.push_back({date_text(last.addDays(-i)), minutes_a_day});
    }
    return year;
}

TEST(PartnerProgram, CountsTheYearEndingWithTheLatestDayAndItsFirstThirtyDays)
{
    const QDate last(2026, 12, 18);
    auto year = year_of(last, 365, 60);  // one hour a day
    // Days before the year (an older file's leftovers) count for nothing.
    year.insert(year.begin(), {date_text(last.addDays(-365)), 600000});
    // Index 0 is now the stray day, one before the 365-day range. The total is 364 x 60 + 120 =
    // 21960 minutes or 366 hours, and the first thirty days hold 29 x 60 + 120 = 1860 minutes or
    // 31 hours.
    year[1].minutes_watched = 120;  // the year's first day
    const PartnerProgramProgress progress = compute_partner_program(640, year);
    EXPECT_DOUBLE_EQ(*progress.watch_hours_365d, 366.0);
    EXPECT_DOUBLE_EQ(*progress.watch_hours_leaving_30d, 31.0);
    EXPECT_EQ(progress.reached, false);
    EXPECT_EQ(to_json(progress).dump(),
              R"({"subscribers":640,"watch_hours_365d":366.0,"watch_hours_leaving_30d":31.0,"reached":false})");
}

TEST(PartnerProgram, IsReachedAtBothThresholdsAndUnknownWithoutEitherCount)
{
    const QDate last(2026, 12, 18);
    const auto year = year_of(last, 365, 0);
    auto exact = year;
    exact.back().minutes_watched = 4000 * 60;
    EXPECT_EQ(compute_partner_program(1000, exact).reached, true);
    EXPECT_EQ(compute_partner_program(999, exact).reached, false);
    // One minute short of 4000 hours must not be rounded up to the threshold.
    exact.back().minutes_watched -= 1;
    EXPECT_EQ(compute_partner_program(1000, exact).reached, false);

    const PartnerProgramProgress no_year = compute_partner_program(1500, {});
    EXPECT_EQ(no_year.watch_hours_365d, std::nullopt);
    EXPECT_EQ(no_year.reached, std::nullopt);
    // The hours are still a minute short here, yet a missing subscriber count gives unknown and
    // not false.
    EXPECT_EQ(compute_partner_program(std::nullopt, exact).reached, std::nullopt);
}

TEST(Milestones, NextSubscriberAndViewMilestones)
{
    // The next milestone lies strictly above the count: 100 leads to 500, not to itself. The steps
    // are 1 and 5 in each power of ten up to a million, then whole millions, and a negative count
    // gets the first milestone.
    const std::pair<std::int64_t, std::int64_t> subscribers[] = {
        {0, 100},          {99, 100},          {100, 500},         {640, 1000},      {1000, 5000},
        {9999, 10000},     {10000, 50000},     {99999, 100000},    {100000, 500000}, {500000, 1000000},
        {999999, 1000000}, {1000000, 2000000}, {2500000, 3000000}, {-5, 100}};
    for (const auto& [current, next] : subscribers) {
        EXPECT_EQ(next_subscriber_milestone(current), next) << current;
    }
    // No higher milestone fits the type, so the largest value comes back instead of an overflow.
    EXPECT_EQ(next_subscriber_milestone(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());

    const std::pair<std::int64_t, std::int64_t> views[] = {
        {0, 1000},         {999, 1000},        {1000, 2500},        {2500, 5000},
        {4999, 5000},      {5000, 10000},      {24999, 25000},      {31000, 50000},
        {999999, 1000000}, {2500000, 5000000}, {7000000, 10000000}, {4999999999LL, 5000000000LL}};
    for (const auto& [current, next] : views) {
        EXPECT_EQ(next_views_milestone(current), next) << current;
    }
    // The step after 5 x 10^18 would be 10^19, beyond a signed 64-bit integer, so there is none.
    EXPECT_EQ(next_views_milestone(5000000000000000000LL), std::nullopt);
}

TEST(Milestones, AveragesAPeriodOverAllItsDaysAndCountsAMissingDayAsZero)
{
    const QDate first(2026, 11, 21);
    // Both ends count, so the period is 28 days long. The nine rows inside it sum to 252, and 252
    // / 28 = 9; dividing by the days that have rows would give 28.
    GrowthPeriod period{first, first.addDays(27), {}};
    // Ten days of rows, one of them outside the period.
    for (int i = 0; i < 9; ++i) {
        period.daily.emplace_back(first.addDays(i * 3), 28);
    }
    period.daily.emplace_back(first.addDays(-1), 1000);
    EXPECT_DOUBLE_EQ(average_daily_growth(period), 9.0);
    // An end one day before the start makes a period of no days, which averages to zero.
    EXPECT_DOUBLE_EQ(average_daily_growth(GrowthPeriod{first, first.addDays(-1), period.daily}), 0.0);
}

TEST(Milestones, DatesRoundUpByTheFasterAndTheSlowerRate)
{
    const QDate today(2027, 1, 2);
    // 360 to go at 10 and at 7 a day: 36 days and ceil(51.43) = 52.
    MilestoneEstimate estimate = estimate_milestone(640, 1000, 7.0, 10.0, today);
    EXPECT_EQ(estimate.earliest, today.addDays(36));
    EXPECT_EQ(estimate.latest, today.addDays(52));
    EXPECT_FALSE(estimate.not_growing);
    // The order of the periods does not matter: the faster one gives the earlier date.
    EXPECT_EQ(estimate_milestone(640, 1000, 10.0, 7.0, today).earliest, today.addDays(36));

    // A zero or negative first rate rules out both dates, even with 10 a day as the other rate;
    // the next milestone is still reported.
    for (const double rate : {0.0, -3.5}) {
        estimate = estimate_milestone(640, 1000, rate, 10.0, today);
        EXPECT_TRUE(estimate.not_growing) << rate;
        EXPECT_EQ(estimate.earliest, std::nullopt);
        EXPECT_EQ(estimate.latest, std::nullopt);
        EXPECT_EQ(estimate.next, 1000);
    }
    // Growing in the window, shrinking over the longer period: no later bound.
    estimate = estimate_milestone(640, 1000, 10.0, -1.0, today);
    EXPECT_EQ(estimate.earliest, today.addDays(36));
    EXPECT_EQ(estimate.latest, std::nullopt);
    // A date over a century away says nothing.
    EXPECT_EQ(estimate_milestone(0, 1000000000, 0.01, 0.01, today).earliest, std::nullopt);
}

TEST(Milestones, FromTheWindowsDailyNetGrowth)
{
    // 28 days of +3 net subscribers and 100 views a day, read as both periods.
    const DailySeries series = test::make_series(std::vector<std::int64_t>(28, 100), std::vector<std::int64_t>(28, 4),
                                                 std::vector<std::int64_t>(28, 1));
    const QDate first = series.dates.front();
    const QDate last = series.dates.back();
    const auto subscribers = subscriber_growth(series, first, last);
    const auto views = view_growth(series, first, last);
    const QDate today(2024, 5, 1);
    // 30 subscribers to go at 3 a day take 10 days, and 600 views at 100 a day take 6. Both
    // periods are the same, so the earliest and latest dates agree.
    const Milestones milestones = compute_milestones(970, 4400, subscribers, subscribers, views, views, today);
    EXPECT_EQ(milestones.subscribers.next, 1000);
    EXPECT_EQ(milestones.subscribers.earliest, today.addDays(10));
    EXPECT_EQ(milestones.views.next, 5000);
    EXPECT_EQ(milestones.views.latest, today.addDays(6));
    EXPECT_EQ(to_json(milestones).dump(),
              R"({"subscribers":{"next":1000,"earliest":"2024-05-11","latest":"2024-05-11"},)"
              R"("views":{"next":5000,"earliest":"2024-05-07","latest":"2024-05-07"}})");

    const Milestones unknown = compute_milestones(std::nullopt, std::nullopt, subscribers, subscribers, views, views,
                                                  today);
    EXPECT_EQ(to_json(unknown).dump(), R"({"subscribers":{"next":null,"earliest":null,"latest":null},)"
                                       R"("views":{"next":null,"earliest":null,"latest":null}})");
}

}  // namespace
}  // namespace kavro::engines
