/*
 * Checks the texts and numbers that the growth and history presenters hand to the screen. The
 * tests build uploads or stored days in memory, pass them to a presenter function and compare
 * finished strings, percentiles and averages. The growth tests mostly place one new upload in a
 * fixture channel, so their expected values depend on the earlier uploads which that fixture
 * supplies.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presenters/history_view_model.h"
#include "support/growth_fixtures.h"

using namespace kavro::presenters;
using kavro::engines::GrowthPoint;
using kavro::engines::VideoGrowth;

namespace {

using kavro::test::channel_with;

VideoGrowth upload(const std::string& id, std::int64_t published_hour, std::vector<GrowthPoint> points)
{
    return kavro::test::growth_upload(id, published_hour, std::move(points));
}

TEST(GrowthBadges, OnlyUploadsYoungerThanSevenDaysCarryOne)
{
    struct Case
    {
        double age;
        std::int64_t views;
        const char* badge;  // nullptr: none
    };
    // The age limit is exclusive at 7 x 24 = 168 h: at 167.9 h the upload still has a badge, at
    // 168.0 h its id is missing from the result.
    for (const Case c :
         {Case{10.0, 5000, "Above your usual"}, Case{10.0, 400, "Within your usual"}, Case{10.0, 1, "Below your usual"},
          Case{167.9, 1, "Below your usual"}, Case{168.0, 1, nullptr}}) {
        SCOPED_TRACE(c.age);
        const auto badges = growth_badges(channel_with(upload("new", 100, {{c.age, c.views, "t", ""}})));
        const auto found = badges.find("new");
        if (c.badge == nullptr) {
            EXPECT_EQ(found, badges.end());
        } else {
            ASSERT_NE(found, badges.end());
            EXPECT_EQ(found->second, c.badge);
        }
    }
    // Too few earlier uploads to compare.
    const auto alone = growth_badges({upload("new", 100, {{3.0, 10, "t", ""}})});
    EXPECT_EQ(alone.at("new"), "Too early to compare");
}

TEST(GrowthView, ChartBandVerdictRankPaceAndRetitleNotes)
{
    // The title differs between the two points, which yields the one retitle note. The pace is
    // (300 - 100) / (8 - 4) = 50 views per hour.
    const auto all = channel_with(upload("new", 100, {{4.0, 100, "First", ""}, {8.0, 300, "Second", ""}}));
    const GrowthView view = build_growth_view("new", all);
    ASSERT_FALSE(view.empty_state);
    EXPECT_EQ(view.ages, (std::vector<double>{4.0, 8.0}));
    EXPECT_EQ(view.band_ages.size(), 2U);
    // At 8 h the ten earlier have 80 ... 800 views.
    EXPECT_DOUBLE_EQ(view.band_p25.back(), 260.0);
    // Quartiles interpolate between sorted neighbours: p25 is 240 + 0.25 x 80 = 260 and p75 is 560
    // + 0.75 x 80 = 620, so 300 views lie within the band.
    EXPECT_DOUBLE_EQ(view.band_p75.back(), 620.0);
    EXPECT_EQ(view.verdict, "Within your usual");
    // Of the nine before it (160 ... 800 at 8 h), seven have more than its 300.
    EXPECT_EQ(view.rank, "8 of 10");
    EXPECT_EQ(view.pace, "50.0 views/hour");
    EXPECT_EQ(view.typical, "Usual at 8.0 h: 260 to 620 views (median 440, 10 uploads)");
    ASSERT_EQ(view.retitles.size(), 1U);
    EXPECT_EQ(view.retitles[0].note, "Retitled at 8.0 h: \u201cFirst\u201d \u2192 \u201cSecond\u201d; 50.0 views/hour "
                                     "in the 72 h before, no snapshot after");

    const GrowthView none = build_growth_view("unknown", all);
    EXPECT_TRUE(none.empty_state);
    EXPECT_EQ(none.empty_text, "Refresh a few times over the first days of an upload to see how it compares");
}

TEST(HistoryViewText, SummaryAndChartRangeWithAveragesReachingBeforeIt)
{
    std::vector<kavro::model::ChannelLifetimeDay> days;
    for (int i = 1; i <= 40; ++i) {
        days.push_back(
            {"2024-01-" + std::string(i < 10 ? "0" : "") + std::to_string(std::min(i, 31)), i, 2, 1, {}, {}, {}});
    }
    // Rows 31 to 40 all got the date 2024-01-31. Cutting to 31 leaves one row per date, with views
    // 1 ... 31 that sum to 496.
    days.resize(31);
    const HistoryView view = build_history_view(days, HistoryRange::Days28);
    EXPECT_FALSE(view.empty_state);
    EXPECT_EQ(view.summary, "31 days from 2024-01-01 to 2024-01-31: 496 views, +31 net subscribers");
    EXPECT_EQ(view.chart.dates.size(), 28U);
    EXPECT_EQ(view.chart.dates.front(), "2024-01-04");
    // The first day shown averages it with the three stored before it (1 ... 4 views), not 4 alone.
    EXPECT_DOUBLE_EQ(view.chart.views_average.front(), 2.5);
    // The last average spans seven days: 25 ... 31 views have the mean 28.
    EXPECT_DOUBLE_EQ(view.chart.views_average.back(), 28.0);
    // The table runs newest first, so its front row carries the running total of all 31 days at +1
    // each.
    EXPECT_EQ(view.days.front().date, "2024-01-31");
    EXPECT_EQ(view.days.front().running, "+31");
    EXPECT_EQ(history_hover_text("2024-05-04", 1234.0), "Sat 2024-05-04: 1,234");
}

}  // namespace
