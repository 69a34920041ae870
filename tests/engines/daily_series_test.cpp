/*
 * Feeds loosely typed JSON to the functions that turn it into counts, dates, labels and a
 * DailySeries, and pins what comes out. The table suites send one value per case through a single
 * call. The series tests parse a whole document, either a list of row objects or one object of
 * column arrays, and compare the four parallel vectors of the result. An unreadable date costs
 * just its own day, while an unreadable count throws WholeNumberError and yields no series.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/daily_series.h"

using kavro::engines::DailySeries;
using kavro::engines::iso_to_date;
using kavro::engines::iso_to_dt;
using kavro::engines::mmdd_label;
using kavro::engines::normalize_channel_28d_data;
using kavro::engines::to_whole_number;
using kavro::engines::WholeNumberError;
using json = nlohmann::ordered_json;

namespace {

struct CountCase
{
    // GoogleTest takes the test's name suffix from this, so it must be unique in the suite and
    // hold just letters, digits or underscores.
    const char* name;
    json value;
    std::int64_t expected;
};

// Found by argument-dependent lookup, so it must stay in CountCase's namespace; without it a
// failure would print the struct as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name << " (" << c.value.dump() << ")"; }

class WholeNumber : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(WholeNumber, Converts) { EXPECT_EQ(to_whole_number(GetParam().value), GetParam().expected); }

// Fractions are cut toward zero, so -7.9 gives -7 and not -8.
INSTANTIATE_TEST_SUITE_P(Values, WholeNumber,
                         ::testing::Values(CountCase{"Null", nullptr, 0}, CountCase{"False", false, 0},
                                           CountCase{"True", true, 1}, CountCase{"EmptyText", "", 0},
                                           CountCase{"EmptyList", json::array(), 0}, CountCase{"Integer", 42, 42},
                                           CountCase{"Negative", -3, -3}, CountCase{"FractionTruncated", 7.9, 7},
                                           CountCase{"NegativeFraction", -7.9, -7}, CountCase{"Text", "15", 15},
                                           CountCase{"TextWithSignAndBlanks", "  +120 ", 120},
                                           CountCase{"Int64Max", json::parse("9223372036854775807"), INT64_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeNumber, ThrowsForWhatIsNoWholeNumber)
{
    // These sit close to accepted values: a lone blank throws though empty text is 0, the text
    // "12.5" throws though the number 7.9 becomes 7, and [1] throws though [] is 0. The last two
    // numbers exceed a signed 64-bit integer and must throw, not wrap.
    for (const json& value : {json("abc"), json("12.5"), json("1e3"), json(" "), json::parse("[1]"),
                              json::parse("{\"a\": 1}"), json::parse("18446744073709551615"), json(1e300)}) {
        EXPECT_THROW(to_whole_number(value), WholeNumberError) << value.dump();
    }
}

void expect_series(const DailySeries& s, const std::vector<QDate>& dates, const std::vector<std::int64_t>& views,
                   const std::vector<std::int64_t>& gained, const std::vector<std::int64_t>& lost)
{
    EXPECT_EQ(s.dates, dates);
    EXPECT_EQ(s.views, views);
    EXPECT_EQ(s.subs_gained, gained);
    EXPECT_EQ(s.subs_lost, lost);
}

TEST(NormalizeChannel28dData, AnythingButRowsOrColumnsIsEmpty)
{
    for (const json& raw : {json(nullptr), json(5), json("2024-05-01"), json(true), json::array(), json::object()}) {
        EXPECT_TRUE(normalize_channel_28d_data(raw).empty()) << raw.dump();
    }
}

TEST(NormalizeChannel28dData, RowsKeepTheirOrderAndDropUnreadableDates)
{
    // Two of the five rows survive, unsorted, with May 2 still before May 1. In the first, null
    // views become 0, "15" becomes 15 and 7.9 becomes 7; in the last, the time is dropped and the
    // absent subscriber counts are 0.
    const auto raw = json::parse(R"([
        {"date": "2024-05-02", "views": null, "subs_gained": "15", "subs_lost": 7.9},
        {"date": "not a date", "views": 99},
        "a stray text",
        {"views": 5},
        {"date": "2024-05-01T10:00:00", "views": 3}
    ])");
    expect_series(normalize_channel_28d_data(raw), {QDate(2024, 5, 2), QDate(2024, 5, 1)}, {0, 3}, {15, 0}, {7, 0});
}

TEST(NormalizeChannel28dData, ColumnsPadShortCountsWithZero)
{
    // The third day has no views entry and `subs_lost` is absent altogether; both are filled with
    // 0 to the length of the dates.
    const auto raw = json::parse(R"({"dates": ["2024-05-01", "2024-05-02", "2024-05-03"],
                                     "views": [10, 20], "subs_gained": [1, 2, 3]})");
    expect_series(normalize_channel_28d_data(raw), {QDate(2024, 5, 1), QDate(2024, 5, 2), QDate(2024, 5, 3)},
                  {10, 20, 0}, {1, 2, 3}, {0, 0, 0});
}

TEST(NormalizeChannel28dData, ColumnsSkipUnreadableDatesButKeepPositions)
{
    // Dropping "junk" must drop the 20 at the same index too, or May 3 would be given 20 instead
    // of its own 30.
    const auto raw = json::parse(R"({"dates": ["2024-05-01", "junk", "2024-05-03"], "views": [10, 20, 30]})");
    expect_series(normalize_channel_28d_data(raw), {QDate(2024, 5, 1), QDate(2024, 5, 3)}, {10, 30}, {0, 0}, {0, 0});
}

TEST(NormalizeChannel28dData, BadCountReachesTheCaller)
{
    EXPECT_THROW(normalize_channel_28d_data(json::parse(R"([{"date": "2024-05-01", "views": "many"}])")),
                 WholeNumberError);
    // Counts beyond the dates are converted too.
    EXPECT_THROW(normalize_channel_28d_data(json::parse(R"({"dates": ["2024-05-01"], "views": [1, "x"]})")),
                 WholeNumberError);
}

TEST(DailySeriesJson, DatesAsText)
{
    DailySeries s;
    s.dates = {QDate(2024, 5, 1)};
    s.views = {10};
    s.subs_gained = {2};
    s.subs_lost = {1};
    // Comparing the dumped text also pins the key order, which a comparison of parsed objects
    // could miss.
    EXPECT_EQ(to_json(s).dump(), R"({"dates":["2024-05-01"],"views":[10],"subs_gained":[2],"subs_lost":[1]})");
}

struct DateCase
{
    const char* name;
    json value;
    std::optional<QDate> expected;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name << " (" << c.value.dump() << ")"; }

class IsoToDate : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(IsoToDate, Reads) { EXPECT_EQ(iso_to_date(GetParam().value), GetParam().expected); }

// The date is read from the first ten characters as written, with no shift to UTC: 23:30 at -05:00
// is already May 2 in UTC but stays May 1. Those characters must still form a real date, so month
// 13 gives none.
INSTANTIATE_TEST_SUITE_P(
    Values, IsoToDate,
    ::testing::Values(DateCase{"Date", "2024-05-01", QDate(2024, 5, 1)},
                      DateCase{"DateTime", "2024-05-01T10:00:00", QDate(2024, 5, 1)},
                      DateCase{"DateTimeWithOffsetKeepsWrittenDate", "2024-05-01T23:30:00-05:00", QDate(2024, 5, 1)},
                      DateCase{"FirstTenCharacters", "2024-05-01 and then some words", QDate(2024, 5, 1)},
                      DateCase{"MonthInWords", "May 1, 2024", std::nullopt},
                      DateCase{"DashesButNoDate", "2024-13-45 x", std::nullopt}, DateCase{"Empty", "", std::nullopt},
                      DateCase{"Null", nullptr, std::nullopt}, DateCase{"Number", 20240501, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoToDt, DateAloneIsMidnightOtherValuesNone)
{
    EXPECT_EQ(iso_to_dt("2024-05-01"), QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(iso_to_dt("2024-05-01T10:20:30.250"),
              QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 250), Qt::LocalTime));
    // Stricter than iso_to_date, which accepts a date followed by words.
    EXPECT_FALSE(iso_to_dt("2024-05-01 and words").has_value());
    EXPECT_FALSE(iso_to_dt(nullptr).has_value());
    EXPECT_FALSE(iso_to_dt(false).has_value());
    EXPECT_FALSE(iso_to_dt(1714557600).has_value());
}

struct LabelCase
{
    const char* name;
    json value;
    const char* expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name << " (" << c.value.dump() << ")"; }

class MmddLabel : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(MmddLabel, Labels) { EXPECT_EQ(mmdd_label(GetParam().value), GetParam().expected); }

// Dashed text gives its characters 5 to 9 with no check that they form a date, hence "13-45". In
// the accented case each of the four leading letters takes two bytes, so counting bytes would
// start the cut inside the third letter. Text with no date in it comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Values, MmddLabel,
    ::testing::Values(LabelCase{"Date", "2024-05-01", "05-01"},
                      LabelCase{"TakenWithoutChecking", "2024-13-45", "13-45"},
                      LabelCase{"CountsCharactersNotBytes", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-ab-cdefg", "ab-cd"},
                      LabelCase{"BasicDate", "20240501", "05-01"}, LabelCase{"NoDate", "yesterday", "yesterday"},
                      LabelCase{"Number", 12, "12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MmddLabel, DatesAndDateTimes)
{
    EXPECT_EQ(mmdd_label(QDate(2024, 1, 9)), "01-09");
    EXPECT_EQ(mmdd_label(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), "12-31");
}

}  // namespace
