/*
 * Pins the strings the presenter helpers return for spoken titles, value readings, chart ranges,
 * picture file names and shortcut hints. The tests share no state: they pass literals and compare
 * the whole result, so a change in wording, spacing or punctuation fails here.
 */
#include "presenters/accessible_text.h"

#include <gtest/gtest.h>

namespace kavro::presenters {
namespace {

TEST(SpokenTitle, LowersLaterWordsButKeepsAbbreviations)
{
    // The first word keeps its case and later words are lowered, except forms such as CV and 7v7.
    // Runs of spaces survive unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"28D Views", "28D views"},
        {"28D Net Subs", "28D net subs"},
        {"Stability", "Stability"},
        {"Momentum (7v7)", "Momentum (7v7)"},
        {"Peak Power", "Peak power"},
        {"Subscriber Efficiency CV", "Subscriber efficiency CV"},
        {"", ""},
        {"  Two  Spaces ", "  Two  spaces "},
    };
    for (const auto& [title, spoken] : cases) {
        EXPECT_EQ(spoken_title(title), spoken) << title;
    }
}

TEST(ValueDescriptions, ReadTheValueOrSayThereIsNone)
{
    EXPECT_EQ(kpi_card_description("28D Views", "29,550"), "28D views: 29,550");
    EXPECT_EQ(kpi_card_description("28D Net Subs", "-"), "28D net subs: no data");
    EXPECT_EQ(kpi_card_description("Floor", ""), "Floor: no data");

    EXPECT_EQ(mini_bar_description("Stability", 88), "Stability: 88 of 100");
    // Values outside 0 to 100 are clamped before they are read out: 140 becomes 100 and -3 becomes
    // 0.
    EXPECT_EQ(mini_bar_description("Stability", 140), "Stability: 100 of 100");
    EXPECT_EQ(mini_bar_description("Stability", -3), "Stability: 0 of 100");

    // Placeholders are dropped together with their separators, so no stray commas are left.
    EXPECT_EQ(joined_readings({"72", "-", "Gold", "", "B"}), "72, Gold, B");
    EXPECT_EQ(joined_readings({"-", "-"}), "no data");
}

TEST(ChartDescription, ReadsTheRangeOfTheValues)
{
    // The range is the minimum and maximum, not the first and last value: this list starts at 340
    // and still reads from 0 to 1,204.
    EXPECT_EQ(chart_description("Daily Views", {340, 12, 1204, 0}), "Daily Views: from 0 to 1,204");
    EXPECT_EQ(chart_description("Net Subs", {-4, 3}), "Net Subs: from -4 to 3");
    EXPECT_EQ(chart_description("Daily Views", {40, 40}), "Daily Views: 40 on every day");
    EXPECT_EQ(chart_description("Daily Views", {}), "Daily Views: no data");
}

TEST(PictureFileName, NamesTheViewAndTheDateSafely)
{
    const QDate day(2026, 12, 21);
    EXPECT_EQ(picture_file_name("Dashboard", day), "kavro-dashboard-2026-12-21.png");
    EXPECT_EQ(picture_file_name("Channel Insights", day), "kavro-channel-insights-2026-12-21.png");
    // A run of replaced characters gives one hyphen, so abc_-1 becomes abc-1.
    EXPECT_EQ(picture_file_name("Video abc_-1", day), "kavro-video-abc-1-2026-12-21.png");
    // Separators and parent references never reach the name.
    EXPECT_EQ(picture_file_name("../../etc/x\\y", day), "kavro-etc-x-y-2026-12-21.png");
    // The escapes are the UTF-8 bytes of an accented e on both sides of a t. They are dropped and
    // leave no hyphen at either end.
    EXPECT_EQ(picture_file_name("\xC3\xA9t\xC3\xA9", day), "kavro-t-2026-12-21.png");
    EXPECT_EQ(picture_file_name("", day), "kavro-2026-12-21.png");
}

TEST(TextWithKeys, NamesEveryKeyInBrackets)
{
    EXPECT_EQ(text_with_keys("Refresh Now", {"F5", "Ctrl+R"}), "Refresh Now (F5, Ctrl+R)");
    EXPECT_EQ(text_with_keys("Dashboard", {"Ctrl+1"}), "Dashboard (Ctrl+1)");
    EXPECT_EQ(text_with_keys("Plain", {}), "Plain");
}

}  // namespace
}  // namespace kavro::presenters
