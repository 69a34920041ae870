/*
 * Runs one table of ISO texts through two readers, the base one and the video engine's, and checks
 * that they agree except where the table says otherwise. The texts are read under a fixed local
 * zone, and the earlier zone is restored after each one. A row's outcome decides the checks: which
 * reader accepts the text and, where both do, how fields, offset and instant must relate.
 */
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QDateTime>

#include "base/timestamps.h"
#include "core/publication_moment.h"

namespace {

// What the two readers make of one text.
enum class Outcome {
    Same,         // both read it, to the same instant and the same wall-clock fields
    NoOffsetRule, // both read it to the same wall-clock fields; the video engine takes UTC, base local time
    OnlyBase,     // base reads it, the video engine's reader does not
    Neither,
};

struct Row
{
    const char* text;
    Outcome outcome;
};

// The video engine's reader gets "Z" written as "+00:00", as the engine's caller passes it.
std::string as_the_engine_passes_it(std::string text)
{
    // Only a final capital Z is replaced, so a text ending in ZZ keeps one Z before the +00:00.
    if (!text.empty() && text.back() == 'Z') {
        text.replace(text.size() - 1, 1, "+00:00");
    }
    return text;
}

// googletest takes only letters, digits and underscores in a parameter name and wants it unique.
// Other characters become underscores, and the index keeps texts apart that differ in punctuation
// alone: row 0 is Row0_2024_05_01T10_20_30Z.
std::string row_name(const Row& row, std::size_t index)
{
    std::string name = "Row" + std::to_string(index) + "_";
    for (const char* c = row.text; *c != '\0'; ++c) {
        // isalnum is undefined for a negative char, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return name;
}

// Local time 05:30 east of UTC all year, so that local and UTC readings differ.
class IsoReaders : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        m_saved_tz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Asia/Kolkata", 1);
        // Makes the C library take over the changed TZ.
        tzset();
    }
    void TearDown() override
    {
        // A variable that was not set before is removed again instead of left at the test's zone.
        if (m_saved_tz) {
            setenv("TZ", m_saved_tz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> m_saved_tz;
};

TEST_P(IsoReaders, AgreeExceptForTheNoOffsetRule)
{
    const auto& row = GetParam();
    const auto base = kavro::core::parse_iso_moment(row.text);
    const auto engine = kavro::core::publication::parse_iso_moment(as_the_engine_passes_it(row.text));
    switch (row.outcome) {
    case Outcome::Neither:
        EXPECT_FALSE(base.has_value());
        EXPECT_FALSE(engine.has_value());
        return;
    case Outcome::OnlyBase:
        EXPECT_TRUE(base.has_value());
        EXPECT_FALSE(engine.has_value());
        return;
    case Outcome::Same:
    case Outcome::NoOffsetRule:
        break;
    }
    // The lines below dereference both results, so a missing one has to end the test.
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(engine.has_value());
    const QDate date = base->at.date();
    const QTime time = base->at.time();
    EXPECT_EQ(date, QDate(engine->year, engine->month, engine->day));
    // QTime stops at milliseconds, so the engine's microseconds are split: 999999 gives 999 ms
    // here and 999 left over for extra_microseconds.
    EXPECT_EQ(time, QTime(engine->hour, engine->minute, engine->second, engine->microsecond / 1000));
    EXPECT_EQ(base->extra_microseconds, engine->microsecond % 1000);
    // Without a written offset, base must report the zone's own, 5 * 3600 + 1800 = 19800 seconds.
    EXPECT_EQ(base->at.offsetFromUtc(), row.outcome == Outcome::Same ? engine->offset_seconds : 5 * 3600 + 1800);
    // The same wall-clock fields read as UTC. For 2024-05-01 that is midnight UTC, while base's
    // local midnight is 18:30 UTC on April 30.
    const std::int64_t as_utc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() * 1000 + base->extra_microseconds;
    EXPECT_EQ(engine->utc_micros, row.outcome == Outcome::Same ? base->microseconds_since_epoch() : as_utc);
    if (row.outcome == Outcome::NoOffsetRule) {
        // A fixed offset of 19800 seconds would pass the offset check above, but not this one.
        EXPECT_EQ(base->at.timeSpec(), Qt::LocalTime);
    }
}

// Many rows sit on the edge of a rule. 2000 was a leap year and 1900 wasn't; an offset may reach
// 23:59:59 but not 24:00; 2023 has no week 53. The rows in years 1 and 9999 carry offsets that
// push the UTC moment out of that range of years. Basic and extended forms may not be mixed within
// the date or within the time.
INSTANTIATE_TEST_SUITE_P(
    Table, IsoReaders,
    ::testing::Values(
        // With an offset or "Z".
        Row{"2024-05-01T10:20:30Z", Outcome::Same}, Row{"2024-05-01T10:20:30+02:00", Outcome::Same},
        Row{"2024-05-01T10:20-0530", Outcome::Same}, Row{"2024-05-01T10+01", Outcome::Same},
        Row{"2024-05-01T10:20:30-00:00", Outcome::Same}, Row{"2024-05-01T10:20:30+23:59:59", Outcome::Same},
        Row{"2024-05-01T23:30:00-05:00", Outcome::Same}, Row{"2024-05-08T05:00:00.5+05:30", Outcome::Same},
        Row{"2024-05-01t10:20:30Z", Outcome::Same}, Row{"2024-05-01 10:20:30+01:00", Outcome::Same},
        Row{"20240501T102030Z", Outcome::Same}, Row{"2024-05-01T10:20:30.1234567Z", Outcome::Same},
        Row{"2024-05-01T10:20:30,25Z", Outcome::Same}, Row{"2024-02-29T12:00:00Z", Outcome::Same},
        Row{"0001-01-01T00:00:00+01:00", Outcome::Same}, Row{"9999-12-31T23:59:59.999999-23:00", Outcome::Same},
        // Without one.
        Row{"2024-05-01", Outcome::NoOffsetRule}, Row{"20240501", Outcome::NoOffsetRule},
        Row{"2024-05-01T10", Outcome::NoOffsetRule}, Row{"2024-05-01T10:20", Outcome::NoOffsetRule},
        Row{"2024-05-01T10:20:30.000001", Outcome::NoOffsetRule}, Row{"2024-05-01 10:00:00", Outcome::NoOffsetRule},
        Row{"20240501T1020", Outcome::NoOffsetRule}, Row{"2000-02-29T23:59:59", Outcome::NoOffsetRule},
        // Week dates and separators other than "T", "t" and a blank.
        Row{"2024-W18-3", Outcome::OnlyBase}, Row{"2024W183T10:00Z", Outcome::OnlyBase},
        Row{"2024-05-01x10:20", Outcome::OnlyBase}, Row{"2024-05-01_10:20:30Z", Outcome::OnlyBase},
        // Neither.
        Row{"", Outcome::Neither}, Row{"2024-13-01", Outcome::Neither}, Row{"2023-02-29", Outcome::Neither},
        Row{"1900-02-29", Outcome::Neither}, Row{"2024-04-31", Outcome::Neither}, Row{"0000-01-01", Outcome::Neither},
        Row{"2024-05", Outcome::Neither}, Row{"2024-0501", Outcome::Neither}, Row{"202405-01", Outcome::Neither},
        Row{" 2024-05-01", Outcome::Neither}, Row{"2024-05-01 ", Outcome::Neither}, Row{"2024-05-01T", Outcome::Neither},
        Row{"2024-05-01T1", Outcome::Neither}, Row{"2024-05-01T24:00", Outcome::Neither},
        Row{"2024-05-01T10:60", Outcome::Neither}, Row{"2024-05-01T23:59:60Z", Outcome::Neither},
        Row{"2024-05-01T10:3", Outcome::Neither}, Row{"2024-05-01T10:2030", Outcome::Neither},
        Row{"2024-05-01T1020:30", Outcome::Neither}, Row{"2024-05-01T10.5", Outcome::Neither},
        Row{"2024-05-01T10:20:30.", Outcome::Neither}, Row{"2024-05-01T10:20:30+24:00", Outcome::Neither},
        Row{"2024-05-01T10:20:30+2", Outcome::Neither}, Row{"2024-05-01T10:20:30+02:5", Outcome::Neither},
        Row{"2024-05-01T10:20:30+02:30.5", Outcome::Neither}, Row{"2024-05-01T10:20:30ZZ", Outcome::Neither},
        Row{"2024-05-01T10:20:30 Z", Outcome::Neither}, Row{"2024-05-01Z", Outcome::Neither},
        Row{"May 1, 2024", Outcome::Neither}, Row{"10:20:30", Outcome::Neither}, Row{"2023-W53-1", Outcome::Neither}),
    [](const auto& info) { return row_name(info.param, info.index); });

}  // namespace
