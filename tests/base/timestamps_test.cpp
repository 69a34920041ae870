/*
 * Checks how ISO 8601 texts become moments and how moments are written back as local timestamps. A
 * moment is a QDateTime, exact to the millisecond, plus the microseconds left over, so the tests
 * look at both parts. Two tables drive the parser: one compares each accepted form with a
 * QDateTime built by hand, the other reads each text under both rules for a missing offset and
 * compares the results. The remaining tests cover writing, round trips and adding days.
 */
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "base/timestamps.h"
#include "support/test_support.h"

using kavro::base::format_local_timestamp;
using kavro::base::Moment;
using kavro::base::NoOffset;
using kavro::base::parse_iso_moment;

namespace {

// Wall-clock fields in whatever zone the test process runs in; the parts left out are zero, so a
// date alone means midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// The expected moment is split as the parser splits it: a fraction of .123456 is 123 ms inside
// `expected` and 456 in `extra_microseconds`.
struct ParseCase
{
    const char* name;
    const char* text;
    QDateTime expected;
    int extra_microseconds;
};

// GoogleTest finds this by argument-dependent lookup and shows the text in place of the struct's
// raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name << " (\"" << c.text << "\")"; }

class ParseIsoMoment : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseIsoMoment, ReadsTheMoment)
{
    const auto& c = GetParam();
    const auto moment = parse_iso_moment(c.text, NoOffset::Local);
    // An assertion that stops the test, since the lines below dereference the optional.
    ASSERT_TRUE(moment.has_value()) << c.text;
    EXPECT_EQ(moment->at, c.expected) << c.text << " gave " << moment->at.toString(Qt::ISODateWithMs).toStdString();
    // QDateTime compares instants, so 10:20:30Z would equal 12:20:30+02:00; the kind of zone needs
    // a check of its own.
    EXPECT_EQ(moment->at.timeSpec(), c.expected.timeSpec());
    EXPECT_EQ(moment->extra_microseconds, c.extra_microseconds);
}

// Week 18 of 2024 starts on Monday 29 April, so its day 3 is Wednesday 1 May. The offset -0530 is
// -(5 * 3600 + 30 * 60) = -19800 seconds. Digits past the sixth are cut, not rounded: ,0000019
// gives 1 microsecond, not 2.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIsoMoment,
    ::testing::Values(ParseCase{"DateAloneIsMidnight", "2024-05-01", local(2024, 5, 1), 0},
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
                      ParseCase{"Utc", "2024-05-01T10:20:30Z", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC),
                                0},
                      ParseCase{"Offset", "2024-05-01T10:20:30+02:00",
                                QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::OffsetFromUTC, 7200), 0},
                      ParseCase{"NegativeBasicOffset", "2024-05-01T10:20-0530",
                                QDateTime(QDate(2024, 5, 1), QTime(10, 20), Qt::OffsetFromUTC, -19800), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test can share the name, because the parameterised suite is registered as
// Forms/ParseIsoMoment. Here the whole text must match: a blank at either end, a bare "T" or a
// point without digits is refused, as is week 53 of 2023, a year with 52 weeks.
TEST(ParseIsoMoment, RejectsWhatIsNoIsoDateTime)
{
    for (const char* text :
         {"", "2024-13-01", "2024-02-30", "2024-05-01T24:00", "2024-05-01T10:60", "May 1, 2024", " 2024-05-01",
          "2024-05-01 ", "2024-05-01 hello", "2024-05", "2024-05-01T", "2024-05-01T10:20:30+25:00",
          "2024-05-01T10:20:30.", "2023-W53-1", "0000-01-01", "10:20:30"}) {
        EXPECT_FALSE(parse_iso_moment(text, NoOffset::Local).has_value()) << '"' << text << '"';
    }
}

// Both rules over one table: a text with an offset or "Z" reads the same either way; one
// without differs only in the zone its wall-clock fields are taken in.
struct RuleRow
{
    const char* text;
    const char* written;        // the wall-clock fields as read, to the microsecond; nullptr: rejected
    std::optional<int> offset;  // seconds east of UTC the text named
};

void PrintTo(const RuleRow& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// 19800 seconds, the offset of the zone that NoOffsetRule sets; the two must change together.
constexpr int LOCAL_OFFSET = 5 * 3600 + 1800;

// Test names may hold only letters, digits and underscores and must be unique. Replacing other
// characters can make two texts alike, so the index keeps them apart: the first row becomes
// Row0_2024_05_01T10_20_30Z.
std::string row_name(const RuleRow& row, std::size_t index)
{
    std::string name = "Row" + std::to_string(index) + "_";
    for (const char* c = row.text; *c != '\0'; ++c) {
        // std::isalnum is undefined for negative values, which a plain char can have.
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return name;
}

// Reads the fields in the moment's own zone, without converting, so the result can be compared
// with the text that was parsed. 123 ms and 456 extra microseconds give 123 * 1000 + 456, written
// as .123456.
std::string written(const Moment& moment)
{
    const QDate d = moment.at.date();
    const QTime t = moment.at.time();
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:06d}", d.year(), d.month(), d.day(), t.hour(),
                       t.minute(), t.second(), t.msec() * 1000 + moment.extra_microseconds);
}

// Local time 05:30 east of UTC all year, so that the two rules give different instants.
class NoOffsetRule : public ::testing::TestWithParam<RuleRow>
{
    // A member, so the zone is set before each test body and lasts until the fixture is destroyed.
    kavro::test::ScopedTimeZone m_zone{"Asia/Kolkata"};
};

TEST_P(NoOffsetRule, MattersOnlyForATimeWithoutOffset)
{
    const auto& row = GetParam();
    const auto utc = parse_iso_moment(row.text, NoOffset::Utc);
    const auto local = parse_iso_moment(row.text, NoOffset::Local);
    // A text that is malformed must fail under both rules; the choice of zone cannot rescue it.
    if (row.written == nullptr) {
        EXPECT_FALSE(utc.has_value());
        EXPECT_FALSE(local.has_value());
        return;
    }
    ASSERT_TRUE(utc.has_value());
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(written(*utc), row.written);
    EXPECT_EQ(written(*local), row.written);
    // The same wall-clock time comes earlier in a zone east of UTC: 10:00 at +05:30 is 04:30 UTC.
    // Reading it as UTC therefore gives the later instant, and the difference is positive.
    const std::int64_t difference = utc->microseconds_since_epoch() - local->microseconds_since_epoch();
    // Tests whether an offset was named, not its value: a "Z" row holds 0 and still belongs in
    // this branch.
    if (row.offset) {
        EXPECT_EQ(utc->at.offsetFromUtc(), *row.offset);
        EXPECT_EQ(local->at.offsetFromUtc(), *row.offset);
        EXPECT_EQ(difference, 0);
    } else {
        EXPECT_EQ(utc->at.timeSpec(), Qt::UTC);
        EXPECT_EQ(local->at.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(difference, std::int64_t{LOCAL_OFFSET} * 1'000'000);
    }
}

// The first group keeps the fields as written even where UTC would leave the year range:
// 0001-01-01T00:00+01:00 is still in year 0 there, and 9999-12-31T23:59:59-23:00 already in year
// 10000. Different single characters may separate date and time, but basic and extended forms may
// not mix within a part, so 2024-0501 and T10:2030 are refused. A fraction needs seconds before
// it, and an offset needs a time.
INSTANTIATE_TEST_SUITE_P(
    Table, NoOffsetRule,
    ::testing::Values(
        // With an offset or "Z".
        RuleRow{"2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000000", 0},
        RuleRow{"2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30.000000", 7200},
        RuleRow{"2024-05-01T10:20-0530", "2024-05-01T10:20:00.000000", -19800},
        RuleRow{"2024-05-01T10+01", "2024-05-01T10:00:00.000000", 3600},
        RuleRow{"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30.000000", 0},
        RuleRow{"2024-05-01T10:20:30+23:59:59", "2024-05-01T10:20:30.000000", 86399},
        RuleRow{"2024-05-08T05:00:00.5+05:30", "2024-05-08T05:00:00.500000", 19800},
        RuleRow{"2024-05-01t10:20:30Z", "2024-05-01T10:20:30.000000", 0},
        RuleRow{"2024-05-01 10:20:30+01:00", "2024-05-01T10:20:30.000000", 3600},
        RuleRow{"2024-05-01_10:20:30Z", "2024-05-01T10:20:30.000000", 0},
        RuleRow{"20240501T102030Z", "2024-05-01T10:20:30.000000", 0},
        RuleRow{"2024W183T10:00Z", "2024-05-01T10:00:00.000000", 0},
        RuleRow{"2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123456", 0},
        RuleRow{"2024-05-01T10:20:30,25Z", "2024-05-01T10:20:30.250000", 0},
        RuleRow{"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000000", 0},
        RuleRow{"0001-01-01T00:00:00+01:00", "0001-01-01T00:00:00.000000", 3600},
        RuleRow{"9999-12-31T23:59:59.999999-23:00", "9999-12-31T23:59:59.999999", -82800},
        // Without one.
        RuleRow{"2024-05-01", "2024-05-01T00:00:00.000000", std::nullopt},
        RuleRow{"20240501", "2024-05-01T00:00:00.000000", std::nullopt},
        RuleRow{"2024-W18-3", "2024-05-01T00:00:00.000000", std::nullopt},
        RuleRow{"2024-05-01T10", "2024-05-01T10:00:00.000000", std::nullopt},
        RuleRow{"2024-05-01T10:20", "2024-05-01T10:20:00.000000", std::nullopt},
        RuleRow{"2024-05-01x10:20", "2024-05-01T10:20:00.000000", std::nullopt},
        RuleRow{"2024-05-01T10:20:30.000001", "2024-05-01T10:20:30.000001", std::nullopt},
        RuleRow{"2024-05-01 10:00:00", "2024-05-01T10:00:00.000000", std::nullopt},
        RuleRow{"20240501T1020", "2024-05-01T10:20:00.000000", std::nullopt},
        RuleRow{"2000-02-29T23:59:59", "2000-02-29T23:59:59.000000", std::nullopt},
        // Neither rule reads these.
        RuleRow{"", nullptr, std::nullopt}, RuleRow{"2024-13-01", nullptr, std::nullopt},
        RuleRow{"2023-02-29", nullptr, std::nullopt}, RuleRow{"1900-02-29", nullptr, std::nullopt},
        RuleRow{"2024-04-31", nullptr, std::nullopt}, RuleRow{"0000-01-01", nullptr, std::nullopt},
        RuleRow{"2024-05", nullptr, std::nullopt}, RuleRow{"2024-0501", nullptr, std::nullopt},
        RuleRow{"202405-01", nullptr, std::nullopt}, RuleRow{" 2024-05-01", nullptr, std::nullopt},
        RuleRow{"2024-05-01 ", nullptr, std::nullopt}, RuleRow{"2024-05-01T", nullptr, std::nullopt},
        RuleRow{"2024-05-01T1", nullptr, std::nullopt}, RuleRow{"2024-05-01T24:00", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:60", nullptr, std::nullopt}, RuleRow{"2024-05-01T23:59:60Z", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:3", nullptr, std::nullopt}, RuleRow{"2024-05-01T10:2030", nullptr, std::nullopt},
        RuleRow{"2024-05-01T1020:30", nullptr, std::nullopt}, RuleRow{"2024-05-01T10.5", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30.", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30+24:00", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30+2", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30+02:5", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30+02:30.5", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30ZZ", nullptr, std::nullopt},
        RuleRow{"2024-05-01T10:20:30 Z", nullptr, std::nullopt}, RuleRow{"2024-05-01Z", nullptr, std::nullopt},
        RuleRow{"May 1, 2024", nullptr, std::nullopt}, RuleRow{"10:20:30", nullptr, std::nullopt},
        RuleRow{"2023-W53-1", nullptr, std::nullopt}),
    [](const auto& info) { return row_name(info.param, info.index); });

// The fraction covers both parts of the moment and is left out only when both are zero. 120 ms
// with nothing extra still prints all six digits, .120000.
TEST(FormatLocalTimestamp, SixDigitFractionDroppedWhenZero)
{
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7), 0}), "2024-01-15T09:05:07");
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7), 1}), "2024-01-15T09:05:07.000001");
    EXPECT_EQ(format_local_timestamp(Moment{local(2024, 1, 15, 9, 5, 7, 120), 0}), "2024-01-15T09:05:07.120000");
}

// The zone of the test machine is not fixed here, so the text itself cannot be compared; reading
// it back must give the same instant instead.
TEST(FormatLocalTimestamp, WritesOffsetTimesInLocalTime)
{
    const QDateTime utc(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const auto text = format_local_timestamp(Moment{utc, 0});
    const auto back = parse_iso_moment(text, NoOffset::Local);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back->at.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
}

// The clock's microseconds must survive the text, so the comparison uses the full count and not
// the milliseconds of `at` alone.
TEST(CurrentMoment, ReadsBackToTheMicrosecond)
{
    const auto now = kavro::base::current_moment();
    const auto back = parse_iso_moment(format_local_timestamp(now), NoOffset::Local);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->microseconds_since_epoch(), now.microseconds_since_epoch());
}

// 28 days before 15 June is 18 May, still at 10:00. The 7 microseconds live outside the QDateTime,
// so they have to be carried over separately.
TEST(AddLocalDays, KeepsTheWallClockTime)
{
    const Moment start{local(2024, 6, 15, 10, 0), 7};
    const auto earlier = kavro::base::add_local_days(start, -28);
    EXPECT_EQ(earlier.at, local(2024, 5, 18, 10, 0));
    EXPECT_EQ(earlier.extra_microseconds, 7);
}

}  // namespace
