#include <string>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "base/timestamps.h"

using kavro::core::format_local_timestamp;
using kavro::core::Moment;
using kavro::core::parse_iso_moment;

namespace {

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

struct ParseCase
{
    const char* name;
    const char* text;
    QDateTime expected;
    int extra_microseconds;
};

class ParseIsoMoment : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseIsoMoment, ReadsTheMoment)
{
    const auto& c = GetParam();
    const auto moment = parse_iso_moment(c.text);
    ASSERT_TRUE(moment.has_value()) << c.text;
    EXPECT_EQ(moment->at, c.expected) << c.text << " gave " << moment->at.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(moment->at.timeSpec(), c.expected.timeSpec());
    EXPECT_EQ(moment->extra_microseconds, c.extra_microseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIsoMoment,
    ::testing::Values(
        ParseCase{"DateAloneIsMidnight", "2024-05-01", local(2024, 5, 1), 0},
        ParseCase{"BasicDate", "20240501", local(2024, 5, 1), 0},
        ParseCase{"WeekDate", "2024-W18-3", local(2024, 5, 1), 0},
        ParseCase{"WeekWithoutDayIsMonday", "2024W18", local(2024, 4, 29), 0},
        ParseCase{"Seconds", "2024-05-01T10:20:30", local(2024, 5, 1, 10, 20, 30), 0},
        ParseCase{"Microseconds", "2024-05-01T10:20:30.123456", local(2024, 5, 1, 10, 20, 30, 123), 456},
        ParseCase{"ShortFraction", "2024-05-01T10:20:30.5", local(2024, 5, 1, 10, 20, 30, 500), 0},
        ParseCase{"LongFractionIsCut", "2024-05-01T10:20:30,0000019", local(2024, 5, 1, 10, 20, 30), 1},
        ParseCase{"BlankSeparator", "2024-05-01 10:20", local(2024, 5, 1, 10, 20), 0},
        ParseCase{"HourOnly", "2024-05-01T10", local(2024, 5, 1, 10), 0},
        ParseCase{"BasicTime", "20240501T102030", local(2024, 5, 1, 10, 20, 30), 0},
        ParseCase{"Utc", "2024-05-01T10:20:30Z", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC), 0},
        ParseCase{"Offset", "2024-05-01T10:20:30+02:00",
                  QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::OffsetFromUTC, 7200), 0},
        ParseCase{"NegativeBasicOffset", "2024-05-01T10:20-0530",
                  QDateTime(QDate(2024, 5, 1), QTime(10, 20), Qt::OffsetFromUTC, -19800), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseIsoMoment, RejectsWhatIsNoIsoDateTime)
{
    for (const char* text : {"", "2024-13-01", "2024-02-30", "2024-05-01T24:00", "2024-05-01T10:60",
                             "May 1, 2024", " 2024-05-01", "2024-05-01 ", "2024-05-01 hello", "2024-05",
                             "2024-05-01T", "2024-05-01T10:20:30+25:00", "2024-05-01T10:20:30.", "2023-W53-1",
                             "0000-01-01", "10:20:30"}) {
        EXPECT_FALSE(parse_iso_moment(text).has_value()) << '"' << text << '"';
    }
}

TEST(FormatLocalTimestamp, SixDigitFractionDroppedWhenZero)
{
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7), 0}), "2024-01-15T09:05:07");
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7), 1}), "2024-01-15T09:05:07.000001");
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7, 120), 0}), "2024-01-15T09:05:07.120000");
}

TEST(FormatLocalTimestamp, WritesOffsetTimesInLocalTime)
{
    const QDateTime utc(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const auto text = format_local_timestamp(Moment{utc, 0});
    const auto back = parse_iso_moment(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back->at.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
}

TEST(CurrentMoment, ReadsBackToTheMicrosecond)
{
    const auto now = kavro::core::current_moment();
    const auto back = parse_iso_moment(format_local_timestamp(now));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->microseconds_since_epoch(), now.microseconds_since_epoch());
}

TEST(AddLocalDays, KeepsTheWallClockTime)
{
    const Moment start{local(2024, 6, 15, 10, 0), 7};
    const auto earlier = kavro::core::add_local_days(start, -28);
    EXPECT_EQ(earlier.at, local(2024, 5, 18, 10, 0));
    EXPECT_EQ(earlier.extra_microseconds, 7);
}

}  // namespace
