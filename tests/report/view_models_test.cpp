/*
 * Checks what the dashboard and the channel insights show for a given cache and moment, calling
 * the presenters directly without the report command. Helpers build caches in memory, mostly from
 * a flat series whose totals are easy to predict, and single tests then alter a few days. Tables
 * of cases cover the limits of the greeting, of the freshness line and of the latest-delta card.
 * The dashboard is tested at two levels: build_dashboard_update gives the changes for one moment,
 * and DashboardViewState applies them in turn and keeps what an update leaves out.
 */
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "presenters/channel_insights_view_model.h"
#include "presenters/dashboard_view_model.h"
#include "store/cache_payload.h"

namespace kavro::report {
namespace {

using ordered_json = nlohmann::ordered_json;

// Ages are counted in microseconds, so a minute is 60 million. The constants have to stay in the
// unit that freshness_status takes.
constexpr std::int64_t MINUTE = 60'000'000;
constexpr std::int64_t HOUR = 60 * MINUTE;

// No time zone is given, so this is local time, like the cache stamps without an offset that it is
// compared with.
QDateTime at(int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2024, 5, 8), QTime(hour, minute, second));
}

// 28 days ending 2024-05-02 of 100 views, 1 subscriber gained and none lost.
engines::DailySeries flat_days(std::size_t days = 28)
{
    engines::DailySeries series;
    // The start is fixed, so a shorter series ends earlier: 28 days end on 2024-05-02, but 5 days
    // end on 2024-04-09.
    const QDate first(2024, 4, 5);
    for (std::size_t i = 0; i < days; ++i) {
        series.dates.push_back(first.addDays(static_cast<int>(i)));
        series.views.push_back(100);
        series.subs_gained.push_back(1);
        series.subs_lost.push_back(0);
    }
    return series;
}

// The stamp is a JSON value and not a string, so that tests can also pass null or text that is no
// date.
store::ChannelDaysCache cache_saved_at(ordered_json updated_at, engines::DailySeries series = flat_days())
{
    store::ChannelDaysCache cache;
    cache.updated_at = std::move(updated_at);
    cache.series = std::move(series);
    return cache;
}

// The dates run from 2024-05-01, one for each entry of views. The other two lists must be just as
// long, because nothing here pads or checks them.
engines::DailySeries series_of(const std::vector<std::int64_t>& views, const std::vector<std::int64_t>& gained,
                               const std::vector<std::int64_t>& lost)
{
    engines::DailySeries s;
    for (std::size_t i = 0; i < views.size(); ++i) {
        s.dates.push_back(QDate(2024, 5, 1).addDays(static_cast<int>(i)));
    }
    s.views = views;
    s.subs_gained = gained;
    s.subs_lost = lost;
    return s;
}

struct GreetingCase
{
    const char* name;
    int hour;
    int minute;
    // Holds the words alone. The test adds a full stop when there is no channel name, and a comma,
    // the name and a full stop when there is one.
    const char* expected;
};

void PrintTo(const GreetingCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.hour << ":" << (c.minute < 10 ? "0" : "") << c.minute << ")";
}

class Greeting : public ::testing::TestWithParam<GreetingCase>
{
};

TEST_P(Greeting, FollowsTheHour)
{
    const auto& c = GetParam();
    const presenters::DashboardUpdate update = presenters::build_dashboard_update(std::nullopt, "",
                                                                                  at(c.hour, c.minute));
    EXPECT_EQ(update.greeting, std::string(c.expected) + ".");
    EXPECT_EQ(presenters::build_dashboard_update(std::nullopt, "Studio North", at(c.hour, c.minute)).greeting,
              std::string(c.expected) + ", Studio North.");
}

// Both sides of each limit are listed, to the minute. "Welcome back" covers the night from 23:00
// to 04:59, so its range passes midnight and cannot be tested as one plain interval of hours.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Greeting,
    ::testing::Values(GreetingCase{"Midnight", 0, 0, "Welcome back"}, GreetingCase{"At0459", 4, 59, "Welcome back"},
                      GreetingCase{"At0500", 5, 0, "Good morning"}, GreetingCase{"At1159", 11, 59, "Good morning"},
                      GreetingCase{"At1200", 12, 0, "Good afternoon"}, GreetingCase{"At1759", 17, 59, "Good afternoon"},
                      GreetingCase{"At1800", 18, 0, "Good evening"}, GreetingCase{"At2259", 22, 59, "Good evening"},
                      GreetingCase{"At2300", 23, 0, "Welcome back"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FreshnessCase
{
    const char* name;
    // In microseconds; negative when the cache stamp lies in the future.
    std::int64_t age;
    const char* text;
    const char* level;
};

void PrintTo(const FreshnessCase& c, std::ostream* os) { *os << c.name << " (" << c.age << " us)"; }

class Freshness : public ::testing::TestWithParam<FreshnessCase>
{
};

TEST_P(Freshness, ByAge)
{
    const auto& c = GetParam();
    const presenters::StatusLine status = presenters::freshness_status(c.age);
    EXPECT_EQ(status.text, c.text);
    EXPECT_EQ(status.level, c.level);
}

// Under an hour the age is shown in minutes, under 24 hours in hours, and from then on in days.
// The number is cut and not rounded: one microsecond short of an hour is still 59 minutes, and 47
// hours is one day. Negative ages, however large, count as 0 minutes.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Freshness,
    ::testing::Values(
        FreshnessCase{"JustSaved", 0, "\u2705 Cache is fresh (0 min ago)", "success"},
        FreshnessCase{"At59m59s", 59 * MINUTE + 59'000'000, "\u2705 Cache is fresh (59 min ago)", "success"},
        FreshnessCase{"JustUnderAnHour", HOUR - 1, "\u2705 Cache is fresh (59 min ago)", "success"},
        FreshnessCase{"At60m", HOUR, "\U0001F550 Cache is 1h old", "info"},
        FreshnessCase{"At23h59m", 23 * HOUR + 59 * MINUTE, "\U0001F550 Cache is 23h old", "info"},
        FreshnessCase{"At24h", 24 * HOUR, "\u26A0\uFE0F Cache is 1d old \u2014 click Refresh Now to update", "warning"},
        FreshnessCase{"At47h", 47 * HOUR, "\u26A0\uFE0F Cache is 1d old \u2014 click Refresh Now to update", "warning"},
        FreshnessCase{"At48h", 48 * HOUR, "\u26A0\uFE0F Cache is 2d old \u2014 click Refresh Now to update", "warning"},
        FreshnessCase{"ThirtySecondsAhead", -30'000'000, "\u2705 Cache is fresh (0 min ago)", "success"},
        FreshnessCase{"YearsAhead", -251'604'479'280'000'000, "\u2705 Cache is fresh (0 min ago)", "success"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DashboardFreshness, AgeIsTakenFromTheCacheStampToTheMicrosecond)
{
    // The stamp is one microsecond less than an hour old. Dropping the fraction would make it
    // exactly an hour, which is the next level, as the following check shows.
    const auto update = presenters::build_dashboard_update(cache_saved_at("2024-05-08T13:00:00.000001"), "", at(14));
    EXPECT_EQ(update.status.text, "\u2705 Cache is fresh (59 min ago)");
    EXPECT_EQ(presenters::build_dashboard_update(cache_saved_at("2024-05-08T13:00:00"), "", at(14)).status.level,
              "info");
    // A clock moved back leaves the stamp in the future: no negative age on screen.
    EXPECT_EQ(presenters::build_dashboard_update(cache_saved_at("2032-05-08T13:00:00"), "", at(14)).status.text,
              "\u2705 Cache is fresh (0 min ago)");
}

// Daily figures and the card they should give. The three lists need the same length, and title and
// value are either both set or both absent, because the test reads the value whenever the title is
// there.
struct DeltaCase
{
    const char* name;
    std::vector<std::int64_t> views;
    std::vector<std::int64_t> gained;
    std::vector<std::int64_t> lost;
    std::optional<std::string> title;
    std::optional<std::string> value;
};

void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class LatestDeltaCases : public ::testing::TestWithParam<DeltaCase>
{
};

TEST_P(LatestDeltaCases, ComparesTheLatestActiveDay)
{
    const auto& c = GetParam();
    const auto delta = presenters::compute_latest_delta(series_of(c.views, c.gained, c.lost));
    // Stops the test on a mismatch, so an absent expected title is not read below.
    ASSERT_EQ(delta.has_value(), c.title.has_value());
    if (delta) {
        EXPECT_EQ(delta->title, *c.title);
        EXPECT_EQ(delta->value, *c.value);
    }
}

// The later day is the last one with views, gains or losses, and it is compared with the day
// before it. In the first case, views go from 2,250 to 250, hence -2,000, and net subscribers from
// 3 - 1 = 2 to 2 - 2 = 0, hence -2. If no day is active the last two are compared. If only the
// first is, it has no day before it and is compared with itself, giving zeros. A single day gives
// no card.
INSTANTIATE_TEST_SUITE_P(Cases, LatestDeltaCases,
                         ::testing::Values(DeltaCase{"LastTwoDays",
                                                     {1000, 2250, 250},
                                                     {5, 3, 2},
                                                     {0, 1, 2},
                                                     "Latest delta | 05-03 vs 05-02",
                                                     "Views -2,000 | Subs -2"},
                                           DeltaCase{"TrailingQuietDaysSkipped",
                                                     {10, 1260, 0, 0},
                                                     {0, 4, 0, 0},
                                                     {3, 0, 0, 0},
                                                     "Latest delta | 05-02 vs 05-01",
                                                     "Views +1,250 | Subs +7"},
                                           DeltaCase{"OnlyALossCountsAsActivity",
                                                     {5, 9, 0},
                                                     {0, 0, 0},
                                                     {0, 0, 1},
                                                     "Latest delta | 05-03 vs 05-02",
                                                     "Views -9 | Subs -1"},
                                           DeltaCase{"AllZeroComparesTheLastTwoDays",
                                                     {0, 0, 0},
                                                     {0, 0, 0},
                                                     {0, 0, 0},
                                                     "Latest delta | 05-03 vs 05-02",
                                                     "Views +0 | Subs +0"},
                                           DeltaCase{"OnlyTheFirstDayActiveComparesItWithItself",
                                                     {7, 0, 0},
                                                     {1, 0, 0},
                                                     {0, 0, 0},
                                                     "Latest delta | 05-01 vs 05-01",
                                                     "Views +0 | Subs +0"},
                                           DeltaCase{"OneDayLeavesTheCard", {7}, {1}, {0}, std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DashboardView, FlatSeriesShowsTheReportExample)
{
    // The stamp is five minutes before the moment of the view, which gives "5 min ago". The totals
    // are 28 times 100 views and 28 times one subscriber.
    const ordered_json view = presenters::dashboard_report_view(cache_saved_at("2024-05-08T18:55:00"), at(19));
    EXPECT_EQ(view["greeting"], "Good evening.");
    EXPECT_EQ(view["status"], ordered_json({{"text", "\u2705 Cache is fresh (5 min ago)"}, {"level", "success"}}));
    EXPECT_EQ(view["views_28d"], "2,800");
    EXPECT_EQ(view["net_subs_28d"], "28");
    EXPECT_EQ(view["latest_delta"],
              ordered_json({{"title", "Latest delta | 05-02 vs 05-01"}, {"value", "Views +0 | Subs +0"}}));
    EXPECT_EQ(view["performance"], ordered_json({{"score", "51"},
                                                 {"tier", "BRONZE"},
                                                 {"trend", "\u2796 0.0%"},
                                                 {"grade", "A"},
                                                 {"tier_color", "#D48A5C"},
                                                 {"trend_color", "#AAAAAA"}}));
    EXPECT_EQ(view["breakdown"]["streak"], ordered_json({{"value", "28d"}, {"bar", 100}, {"color", "#3DDC84"}}));
    for (const char* key : {"peak", "floor", "stability"}) {
        // Bars must be written as JSON integers here; a real such as 100.0 would fail.
        EXPECT_TRUE(view["breakdown"][key]["bar"].is_number_integer()) << key;
        EXPECT_TRUE(view["breakdown"][key]["color"].is_string()) << key;
    }
}

TEST(DashboardView, NegativeNetSubsKeepTheirSign)
{
    engines::DailySeries days = flat_days();
    // The 28 gained stay as they are, so the net is 28 - 1,232 = -1,204. That also needs the
    // thousands separator to work with a minus sign.
    days.subs_lost[0] = 1232;
    const auto update = presenters::build_dashboard_update(cache_saved_at("2024-05-08T18:55:00", days), "", at(19));
    ASSERT_TRUE(update.totals);
    EXPECT_EQ(update.totals->net_subs_28d, "-1,204");
}

// Counts at the 64-bit limit, as a broken or hostile file may hold: sums stop at the limit
// instead of wrapping round to a negative total.
TEST(DashboardView, HugeCountsSaturateInsteadOfWrapping)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    engines::DailySeries days = flat_days();
    // Each count fits in 64 bits, but adding the second one already goes past the limit.
    days.views.assign(days.size(), max - 3);
    days.subs_gained.assign(days.size(), max);
    // The last day has no views but still has gains, so it counts as active and the delta has to
    // subtract max - 3 from 0.
    days.views[27] = 0;
    const auto update = presenters::build_dashboard_update(cache_saved_at("2024-05-08T18:55:00", days), "", at(19));
    ASSERT_TRUE(update.totals);
    EXPECT_EQ(update.totals->views_28d, "9,223,372,036,854,775,807");
    EXPECT_EQ(update.totals->net_subs_28d, "9,223,372,036,854,775,807");
    EXPECT_TRUE(update.latest_delta);

    days.subs_gained.assign(days.size(), 0);
    days.subs_lost.assign(days.size(), max);
    const auto losses = presenters::build_dashboard_update(cache_saved_at("2024-05-08T18:55:00", days), "", at(19));
    // The lower limit is one further from zero than the upper. Adding up the losses first,
    // stopping at the upper limit and then negating would end in 807, so the net total itself has
    // to run down to the limit.
    EXPECT_EQ(losses.totals->net_subs_28d, "-9,223,372,036,854,775,808");
    // The same extreme days also go through the insight engines, which must still give cards.
    const auto insights = presenters::build_channel_insights_view(
        std::optional(cache_saved_at("2024-05-08T18:55:00", days)));
    EXPECT_FALSE(insights.no_data);
}

TEST(DashboardView, NoCacheState)
{
    const ordered_json expected_breakdown = {{"value", "-"}, {"bar", nullptr}, {"color", nullptr}};
    // A missing cache, a stamp that is no date and a null stamp all count as no cache. The last
    // two hold 28 good days, so without a readable stamp the days are not shown at all.
    for (const std::optional<store::ChannelDaysCache>& cache :
         {std::optional<store::ChannelDaysCache>{}, std::optional(cache_saved_at("yesterday")),
          std::optional(cache_saved_at(nullptr))}) {
        const ordered_json view = presenters::dashboard_report_view(cache, at(9));
        EXPECT_EQ(view["greeting"], "Good morning.");
        EXPECT_EQ(view["status"]["text"], presenters::DASHBOARD_NO_CACHE_STATUS);
        EXPECT_EQ(view["status"]["level"], "warning");
        EXPECT_EQ(view["views_28d"], "-");
        EXPECT_EQ(view["net_subs_28d"], "-");
        EXPECT_EQ(view["latest_delta"], ordered_json({{"title", "Latest delta | - vs -"}, {"value", "-"}}));
        EXPECT_EQ(view["performance"]["score"], "-");
        EXPECT_TRUE(view["performance"]["tier_color"].is_null());
        EXPECT_EQ(view["breakdown"]["stability"], expected_breakdown);
    }
}

// A readable stamp without days is not the no-cache state. The update carries the freshness line
// but none of the other parts, so a view that already shows figures is told nothing new about
// them.
TEST(DashboardView, AnEmptySeriesShowsOnlyTheFreshnessLine)
{
    const auto update = presenters::build_dashboard_update(
        cache_saved_at("2024-05-08T18:00:00", engines::DailySeries{}), "", at(19));
    EXPECT_FALSE(update.no_cache);
    EXPECT_EQ(update.status.text, "\U0001F550 Cache is 1h old");
    EXPECT_FALSE(update.totals || update.performance || update.breakdown || update.latest_delta);

    presenters::DashboardViewState state;
    state.apply(update);
    const ordered_json view = to_json(state);
    // The title is the one a new state starts with, because the update had no delta to apply. In
    // the no-cache state it reads "Latest delta | - vs -" instead.
    EXPECT_EQ(view["latest_delta"], ordered_json({{"title", "Latest Delta"}, {"value", "-"}}));
    EXPECT_EQ(view["views_28d"], "-");
}

// The two updates go to one state object, in this order, since what is tested is what survives the
// second. Texts are replaced by dashes and bars are removed, but colours stay as the first update
// set them. A state that never had data has no colours, as the null values in NoCacheState show.
TEST(DashboardViewState, NoCacheAfterDataKeepsColoursAndHidesBars)
{
    presenters::DashboardViewState state;
    state.apply(presenters::build_dashboard_update(cache_saved_at("2024-05-08T18:55:00"), "", at(19)));
    state.apply(presenters::build_dashboard_update(std::nullopt, "", at(19)));
    EXPECT_EQ(state.performance.tier, "-");
    EXPECT_EQ(state.performance.tier_color, std::optional<std::string>("#D48A5C"));
    EXPECT_EQ(state.breakdown.streak.bar, std::nullopt);
    EXPECT_EQ(state.breakdown.streak.color, std::optional<std::string>("#3DDC84"));
}

TEST(ChannelInsightsView, FlatSeriesCards)
{
    const auto view = presenters::build_channel_insights_view(std::optional(cache_saved_at("2024-05-08T18:55:00")));
    ASSERT_FALSE(view.no_data);
    struct Expected
    {
        const char* title;
        const char* value;
        const char* subtitle;
        // Absent for a card that has no bar, which is not the same as a bar at zero.
        std::optional<double> bar;
    };
    // The rows follow the order of the cards, which are matched by position. "Top 3 days: 12.0%"
    // is 300 of 2,500 views, so 25 of the 28 days are counted; all 28 would give 10.7%. A change
    // of 0% puts the momentum bar in the middle at 50, while zero intensity fills the volatility
    // bar. One subscriber per 100 views is 10.00 per thousand.
    const Expected expected[] = {
        {"Structural Insight", "Structural Stability", "", std::nullopt},
        {"Momentum (7v7)", "0.0%", "Last 7 days vs previous 7", 50.0},
        {"Volatility", "Low", "Intensity 0.00\u00D7", 100.0},
        {"Conversion", "10.00/1k", "High Conversion", 100.0},
        {"Concentration", "12%", "Balanced", 100.0 * (1.0 - 0.2 / 0.28)},
        {"Performance Shape", "Balanced",
         "Top 3 days: 12.0% of views\nMean / Median ratio: 1.00\nBelow-median streak: 0 days", std::nullopt},
        {"Subscriber Efficiency", "High Conversion",
         "10.00 subs per 1k views\n100% positive growth days\n0 churn spike days\n"
         "\u2013 watched per view\n\u2013 watch time per view, last 14 vs first 14 days",
         std::nullopt},
        {"Momentum Intensity", "Stable Flow", "0.0% vs previous 7 days\nIntensity: 0.00\u00D7 baseline", std::nullopt},
    };
    // The bound is the number of cards and not of rows, so a new card needs a row in the table
    // above; otherwise the loop reads past its end.
    for (std::size_t i = 0; i < presenters::INSIGHT_CARD_COUNT; ++i) {
        const presenters::InsightCard& card = view.cards[i];
        EXPECT_EQ(card.title, expected[i].title);
        EXPECT_EQ(card.value, expected[i].value) << card.title;
        EXPECT_EQ(card.subtitle, expected[i].subtitle) << card.title;
        // Has to stop the test on a mismatch, because the comparison below reads both values.
        ASSERT_EQ(card.bar.has_value(), expected[i].bar.has_value()) << card.title;
        if (card.bar) {
            EXPECT_NEAR(*card.bar, *expected[i].bar, 1e-9) << card.title;
        }
    }
    EXPECT_EQ(view.cards[1].bar_color, "#7E3FF2");
    EXPECT_EQ(view.cards[2].bar_color, presenters::SIGNAL_BAR_COLOR);
}

// Each card's "?" explains that card: its text opens with the card's title (less any
// parenthesis) and then a verb, so texts shifted by a card or swapped between the two
// Momentum cards show.
TEST(ChannelInsightsView, EachHelpTextExplainsItsOwnCard)
{
    const auto& titles = presenters::insight_card_titles();
    const auto& help_texts = presenters::insight_card_help_texts();
    for (std::size_t i = 0; i < presenters::INSIGHT_CARD_COUNT; ++i) {
        const std::string title(titles[i]);
        // Cuts "Momentum (7v7)" down to "Momentum". For a title without a parenthesis find gives
        // npos, and substr then returns the whole title.
        const std::string subject = title.substr(0, title.find(" ("));
        const std::string help(help_texts[i]);
        // Guarantees that the character after the space exists before it is read below.
        ASSERT_GT(help.size(), subject.size() + 1) << title;
        EXPECT_EQ(help.substr(0, subject.size() + 1), subject + " ") << title;
        // The lower-case letter is what tells the two Momentum cards apart: a text starting with
        // "Momentum Intensity" also begins with "Momentum ", but goes on with a capital. The cast
        // is needed because islower is undefined for negative char values.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(help[subject.size() + 1])) != 0) << title << ": " << help;
    }
}

// Sets two kinds of missing data apart. Without a cache the cards have no subtitle and a null bar.
// With only five days no_data stays false, and the momentum bar is present at 0.
TEST(ChannelInsightsView, NoCacheAndThinCache)
{
    const ordered_json none = to_json(
        presenters::build_channel_insights_view(std::optional<store::ChannelDaysCache>{}));
    ASSERT_EQ(none["cards"].size(), 8u);
    for (const auto& card : none["cards"]) {
        EXPECT_EQ(card["value"], "Insufficient Data");
        EXPECT_EQ(card["subtitle"], "");
        EXPECT_TRUE(card["bar"].is_null());
    }
    EXPECT_EQ(none["cards"][7]["title"], "Momentum Intensity");

    // Too few complete days: the engines' empty results, signal bars shown at 0.
    const auto thin = presenters::build_channel_insights_view(
        std::optional(cache_saved_at("2024-05-08T18:55:00", flat_days(5))));
    EXPECT_FALSE(thin.no_data);
    EXPECT_EQ(thin.cards[1].value, "Insufficient Data");
    EXPECT_EQ(thin.cards[1].subtitle, "");
    EXPECT_EQ(thin.cards[1].bar, std::optional<double>(0.0));
    EXPECT_EQ(thin.cards[7].value, "Insufficient Data");
    // This card keeps its subtitle with zero figures although its value says that there is not
    // enough data, while the subtitle of the Momentum (7v7) card is empty.
    EXPECT_EQ(thin.cards[7].subtitle, "0.0% vs previous 7 days\nIntensity: 0.00\u00D7 baseline");
}

}  // namespace
}  // namespace kavro::report
