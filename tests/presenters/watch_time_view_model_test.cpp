/*
 * Checks the texts that the watch-time cards show: durations, grouped hours, signed changes,
 * progress bars and milestone dates, with an en dash where a figure is unknown. The earlier tests
 * pass hand-made values straight to the formatting functions. The last one starts from the caches:
 * compute_watch_time_readings turns them and a given day into readings, and growth_cards turns
 * those into cards, so its expected texts cover the arithmetic as well as the wording.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDate>

#include "engines/watch_time.h"
#include "presenters/watch_time_view_model.h"
#include "store/cache_payload.h"

namespace kavro::presenters {
namespace {

TEST(WatchTimeTexts, DurationsAreMinutesAndSecondsRoundedHalfToEven)
{
    // The two ties tell the rounding rules apart: 59.5 goes up to 60 and 60.5 goes down to 60,
    // both even, where rounding half up would give 1:01. Negative input is held at 0:00, and hours
    // appear only from 3600 seconds on.
    const std::pair<double, const char*> cases[] = {{221.0, "3:41"},     {59.5, "1:00"}, {60.5, "1:00"},
                                                    {0.0, "0:00"},       {-3.0, "0:00"}, {3600.0, "1:00:00"},
                                                    {3723.4, "1:02:03"}, {9.0, "0:09"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(duration_text(seconds), text) << seconds;
    }
}

TEST(WatchTimeTexts, TheWatchHoursCardAndUnknownFigures)
{
    // A default summary has no figures set, so the average view is a bare dash without its "avg.
    // view" words.
    engines::WatchTimeSummary summary;
    WatchHoursCard card = watch_hours_card(summary);
    EXPECT_EQ(card.hours, "\u2013");
    EXPECT_EQ(card.change, "\u2013");
    EXPECT_EQ(card.avg_view, "\u2013");

    summary.hours_28d = 1234.56;
    // -4.25 is exact in binary and therefore a true tie, which goes to the even digit: -4.2, not
    // -4.3.
    summary.hours_change_pct = -4.25;
    summary.avg_view_duration_s = 220.6;
    card = watch_hours_card(summary);
    EXPECT_EQ(card.hours, "1,234.6");
    EXPECT_EQ(card.change, "-4.2%");
    EXPECT_EQ(card.avg_view, "3:41 avg. view");

    EXPECT_EQ(watch_per_view_lines(engines::WatchTimeSummary{}),
              "\u2013 watched per view\n\u2013 watch time per view, last 14 vs first 14 days");
    // 2.5 minutes are 150 seconds, shown as 2:30. A rise carries an explicit plus sign.
    summary.minutes_per_view = 2.5;
    summary.minutes_per_view_change_pct = 12.0;
    EXPECT_EQ(watch_per_view_lines(summary),
              "2:30 watched per view\n+12.0% watch time per view, last 14 vs first 14 days");
}

TEST(WatchTimeTexts, PartnerProgramCard)
{
    // The bars are whole percentages cut down, not rounded: 1234.5 of 4000 is 30.86 and gives 30.
    // The text of the leaving hours does round, with 98.25 as a tie going to 98.2.
    engines::PartnerProgramProgress progress{640, 1234.5, 98.25, false};
    PartnerProgramCard card = partner_program_card(progress);
    EXPECT_EQ(card.subscribers.text, "640 / 1,000 subscribers");
    EXPECT_EQ(card.subscribers.bar, 64);
    EXPECT_EQ(card.watch_hours.text, "1,234.5 / 4,000 watch hours");
    EXPECT_EQ(card.watch_hours.bar, 30);
    EXPECT_EQ(card.leaving, "98.2 watch hours leave the 365-day window in the next 30 days");
    EXPECT_EQ(card.status, "");

    // 2500 of 1000 and 9000 of 4000 would be 250 and 225 percent, so both bars stop at 100.
    card = partner_program_card({2500, 9000.0, 700.0, true});
    EXPECT_EQ(card.subscribers.bar, 100);
    EXPECT_EQ(card.watch_hours.bar, 100);
    EXPECT_EQ(card.status, "Partner Program thresholds reached");

    // Unknown progress keeps the thresholds in the text, but the line about leaving hours is
    // dropped altogether instead of showing a dash.
    card = partner_program_card({});
    EXPECT_EQ(card.subscribers.text, "\u2013 / 1,000 subscribers");
    EXPECT_EQ(card.watch_hours.text, "\u2013 / 4,000 watch hours");
    EXPECT_EQ(card.leaving, "");
    EXPECT_NE(std::string(partner_program_help_text()).find("estimate"), std::string::npos);
}

TEST(WatchTimeTexts, MilestoneLines)
{
    const QDate day(2027, 2, 3);
    const struct
    {
        // Holds the target, the earliest and latest dates and the flag for no growth, in that
        // order. Equal dates collapse into one, and a missing latest date leaves the range open
        // with "from".
        engines::MilestoneEstimate estimate;
        const char* title;
        const char* dates;
    } cases[] = {
        {{1000, day, day.addDays(36), false}, "Next: 1,000 subscribers", "Est. 2027-02-03 to 2027-03-11"},
        {{1000, day, day, false}, "Next: 1,000 subscribers", "Est. 2027-02-03"},
        {{1000, day, std::nullopt, false}, "Next: 1,000 subscribers", "Est. from 2027-02-03"},
        {{1000, std::nullopt, std::nullopt, true}, "Next: 1,000 subscribers", "Not growing over the last 28 days"},
        {{std::nullopt, std::nullopt, std::nullopt, false}, "Next: \u2013 subscribers", "\u2013"},
    };
    for (const auto& c : cases) {
        const MilestoneLine line = milestone_line(c.estimate, "subscribers");
        EXPECT_EQ(line.title, c.title);
        EXPECT_EQ(line.dates, c.dates);
    }
}

// The cards from the caches: the milestones counted from today by the window's growth.
TEST(WatchTimeTexts, ReadingsFromTheCaches)
{
    store::ChannelDaysCache channel;
    const QDate first(2026, 11, 21);
    // The days run from 2026-11-21 to 2026-12-18, each with a net +2 subscribers, 100 views and
    // 300 minutes. That makes 28 * 300 / 60 = 140.0 hours, and equal halves make the change 0.0%.
    for (int i = 0; i < 28; ++i) {
        channel.series.dates.push_back(first.addDays(i));
        channel.series.views.push_back(100);
        channel.series.subs_gained.push_back(3);
        channel.series.subs_lost.push_back(1);
        channel.series.watch.push_back({300, 180, 45.0});
    }
    store::ChannelYearCache year;
    // Both totals are five days short of a milestone: 10 subscribers at 2 a day and 500 views at
    // 100 a day, which lead from 2026-12-21 to 2026-12-26.
    year.subscribers = 990;
    year.views = 24500;
    // 6000 minutes make the 100.0 hours of the Partner Program card, independent of the 28-day
    // series.
    year.days = {{"2026-12-18", 6000}};
    const QDate today(2026, 12, 21);
    const GrowthCards cards = growth_cards(compute_watch_time_readings(channel, year, today));
    EXPECT_EQ(cards.watch_hours.hours, "140.0");
    EXPECT_EQ(cards.watch_hours.change, "0.0%");
    EXPECT_EQ(cards.watch_hours.avg_view, "3:00 avg. view");
    EXPECT_EQ(cards.partner_program.watch_hours.text, "100.0 / 4,000 watch hours");
    EXPECT_EQ(cards.subscriber_milestone.title, "Next: 1,000 subscribers");
    EXPECT_EQ(cards.subscriber_milestone.dates, "Est. 2026-12-26");
    EXPECT_EQ(cards.views_milestone.title, "Next: 25,000 views");
    EXPECT_EQ(cards.views_milestone.dates, "Est. 2026-12-26");

    // The channel's stored days make the longer period the 90 days ending with the window: 28
    // days of +2 among 90 give 56 / 90 a day, 17 days for the last 10. A stored day before the
    // 90 does not count, nor one missing from them (zero).
    std::vector<model::ChannelLifetimeDay> stored{{"2026-09-01", 0, 10000, 0, {}, {}, {}}};
    // The 90 days start on 2026-09-20, so the row of 2026-09-01 above falls outside. Its 10000
    // gained subscribers would pull the latest date far forward if it were counted.
    for (int i = 0; i < 28; ++i) {
        stored.push_back({first.addDays(i).toString(Qt::ISODate).toStdString(), 100, 3, 1, {}, {}, {}});
    }
    // 10 / (56 / 90) is 16.07 days, rounded up to 17, hence 2027-01-07. The window's own faster
    // rate still sets the earliest date.
    const WatchTimeReadings longer = compute_watch_time_readings(channel, year, today, stored);
    EXPECT_EQ(longer.milestones.subscribers.earliest, QDate(2026, 12, 26));
    EXPECT_EQ(longer.milestones.subscribers.latest, QDate(2027, 1, 7));
    // Without a stored day among the 90, the window stands for both periods.
    EXPECT_EQ(compute_watch_time_readings(channel, year, today, {stored.front()}).milestones.subscribers.latest,
              QDate(2026, 12, 26));

    // No year cache: the totals are unknown, so is the milestone.
    const GrowthCards without = growth_cards(compute_watch_time_readings(channel, std::nullopt, today));
    EXPECT_EQ(without.subscriber_milestone.title, "Next: \u2013 subscribers");
    EXPECT_EQ(without.partner_program.subscribers.text, "\u2013 / 1,000 subscribers");
}

}  // namespace
}  // namespace kavro::presenters
