/*
 * Turns ISO 8601 text into a Moment and a Moment into a local stamp. Parsing runs one Cursor
 * through parse_date, parse_time and parse_offset in that order, each taking up where the last one
 * stopped and giving nothing on a mismatch; parse_iso_moment then insists that the whole text was
 * used. QDateTime stops at milliseconds, so a Moment carries the remaining microseconds
 * separately, and age calculation and formatting join the two again.
 */
#include "base/timestamps.h"

#include <chrono>

#include <fmt/format.h>

#include <QTime>

namespace kavro::base {

namespace {

// Rounds towards minus infinity where plain division rounds towards zero: -1500 by 1000 gives -2,
// not -1. The divisor must be positive.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// A forward-only reader over text it does not own, so the text must outlive it. There is no way
// back: digits that were read before a mismatch stay consumed, and the parsers give up at that
// point.
class Cursor
{
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
    bool peek_digit() const { return !at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9'; }

    bool take(char c)
    {
        // peek gives '\0' at the end, so the at_end test tells the end from a real NUL in the
        // text.
        if (peek() != c || at_end()) {
            return false;
        }
        ++m_pos;
        return true;
    }

    // Reads exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!peek_digit()) {
                return std::nullopt;
            }
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        return value;
    }

    // Skips one UTF-8 encoded character; false at the end.
    bool skip_character()
    {
        if (at_end()) {
            return false;
        }
        ++m_pos;
        while (!at_end() && (static_cast<unsigned char>(m_text[m_pos]) & 0xC0U) == 0x80U) {
            ++m_pos;
        }
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// January 4 always lies in ISO week 1, so the Monday on or before it starts the week count. For
// 2024-W18-3 that Monday is January 1, and 17 * 7 + 2 = 121 days later is May 1.
QDate iso_week_date(int year, int week, int weekday)
{
    const QDate jan4(year, 1, 4);
    const QDate monday_of_week1 = jan4.addDays(1 - jan4.dayOfWeek());
    const QDate date = monday_of_week1.addDays(static_cast<qint64>(week - 1) * 7 + (weekday - 1));
    int week_year = 0;
    // Asking the result for its own week catches weeks the year lacks: 2024-W53-1 lands on
    // December 30, which is week 1 of 2025.
    if (week < 1 || weekday < 1 || weekday > 7 || date.weekNumber(&week_year) != week || week_year != year) {
        return {};
    }
    return date;
}

std::optional<QDate> parse_date(Cursor& c)
{
    const auto year = c.digits(4);
    if (!year || *year == 0) {
        return std::nullopt;
    }
    // The first hyphen settles the form for the whole date, so "2024-0501" is refused.
    const bool extended = c.take('-');
    if (c.take('W')) {
        const auto week = c.digits(2);
        if (!week) {
            return std::nullopt;
        }
        // A week without a day means its Monday.
        int weekday = 1;
        if (extended ? c.take('-') : c.peek_digit()) {
            const auto day = c.digits(1);
            if (!day) {
                return std::nullopt;
            }
            weekday = *day;
        }
        const QDate date = iso_week_date(*year, *week, weekday);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    const auto month = c.digits(2);
    if (!month || (extended && !c.take('-'))) {
        return std::nullopt;
    }
    const auto day = c.digits(2);
    if (!day || !QDate::isValid(*year, *month, *day)) {
        return std::nullopt;
    }
    return QDate(*year, *month, *day);
}

struct TimeOfDay
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// The hour alone is enough. A colon after it commits the rest to the extended form, otherwise a
// following digit means the basic one; whatever is left is for parse_offset to accept or refuse.
std::optional<TimeOfDay> parse_time(Cursor& c)
{
    TimeOfDay t;
    const auto hour = c.digits(2);
    if (!hour) {
        return std::nullopt;
    }
    t.hour = *hour;
    const bool extended = c.take(':');
    if (extended || c.peek_digit()) {
        const auto minute = c.digits(2);
        if (!minute) {
            return std::nullopt;
        }
        t.minute = *minute;
        if (extended ? c.take(':') : c.peek_digit()) {
            const auto second = c.digits(2);
            if (!second) {
                return std::nullopt;
            }
            t.second = *second;
            if (c.take('.') || c.take(',')) {
                if (!c.peek_digit()) {
                    return std::nullopt;
                }
                // Digits beyond the sixth are below what a stamp can hold and are dropped.
                int scale = 100000;
                // The first digit counts 100000, so ".5" gives 500000. After six digits scale is
                // 0, and further ones are consumed without adding anything.
                while (c.peek_digit()) {
                    const int digit = *c.digits(1);
                    t.microsecond += digit * scale;
                    scale /= 10;
                }
            }
        }
    }
    // Checked once for all parts; 24:00 and a leap second (":60") are refused.
    if (t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

// Seconds east of UTC; nothing when malformed.
std::optional<int> parse_offset(Cursor& c)
{
    if (c.take('Z')) {
        return 0;
    }
    int sign = 1;
    if (c.take('-')) {
        sign = -1;
    } else if (!c.take('+')) {
        return std::nullopt;
    }
    const auto hours = c.digits(2);
    if (!hours) {
        return std::nullopt;
    }
    int minutes = 0;
    int seconds = 0;
    const bool extended = c.take(':');
    if (extended || c.peek_digit()) {
        const auto m = c.digits(2);
        if (!m) {
            return std::nullopt;
        }
        minutes = *m;
        if (extended ? c.take(':') : c.peek_digit()) {
            const auto s = c.digits(2);
            if (!s) {
                return std::nullopt;
            }
            seconds = *s;
        }
    }
    if (*hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    // The sign covers all parts: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return sign * (*hours * 3600 + minutes * 60 + seconds);
}

}  // namespace

// Counts from the epoch whatever offset the moment is kept in, so moments from different zones can
// be compared directly.
std::int64_t Moment::microseconds_since_epoch() const
{
    return static_cast<std::int64_t>(at.toMSecsSinceEpoch()) * 1000 + extra_microseconds;
}

std::int64_t age_microseconds(const Moment& saved, const Moment& now)
{
    const std::int64_t from = saved.microseconds_since_epoch();
    const std::int64_t to = now.microseconds_since_epoch();
    return to > from ? to - from : 0;
}

std::optional<Moment> parse_iso_moment(std::string_view text, NoOffset no_offset)
{
    Cursor c(text);
    const auto date = parse_date(c);
    if (!date) {
        return std::nullopt;
    }
    // With a date alone, t stays at midnight and offset stays empty.
    TimeOfDay t;
    std::optional<int> offset;
    if (!c.at_end()) {
        c.skip_character();  // the date/time separator, "T" by convention
        const auto time = parse_time(c);
        if (!time) {
            return std::nullopt;
        }
        t = *time;
        if (!c.at_end()) {
            offset = parse_offset(c);
            if (!offset || !c.at_end()) {
                return std::nullopt;
            }
        }
    }
    // A fraction of .123456 is split into 123 ms here and 456 extra microseconds below.
    const QTime time(t.hour, t.minute, t.second, t.microsecond / 1000);
    Moment moment;
    if (!offset) {
        moment.at = QDateTime(*date, time, no_offset == NoOffset::Local ? Qt::LocalTime : Qt::UTC);
    } else if (*offset == 0) {
        // "+00:00" ends up the same as "Z".
        moment.at = QDateTime(*date, time, Qt::UTC);
    } else {
        moment.at = QDateTime(*date, time, Qt::OffsetFromUTC, *offset);
    }
    if (!moment.at.isValid()) {
        return std::nullopt;
    }
    moment.extra_microseconds = t.microsecond % 1000;
    return moment;
}

Moment current_moment(const Now& now)
{
    if (now) {
        return Moment{*now, 0};
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Flooring keeps the extra part within 0-999 even before 1970: -1500 us becomes -2 ms and 500
    // us.
    const std::int64_t ms = floor_div(us, 1000);
    return Moment{QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), static_cast<int>(us - ms * 1000)};
}

Moment add_local_days(const Moment& moment, int days)
{
    // Days are added to the local calendar date, not as 24-hour spans, so a daylight saving change
    // in between does not shift the clock time.
    return Moment{moment.at.toLocalTime().addDays(days), moment.extra_microseconds};
}

std::string format_local_timestamp(const Moment& moment)
{
    const QDateTime local = moment.at.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", d.year(), d.month(), d.day(), t.hour(),
                                   t.minute(), t.second());
    // Ranges over 0-999999, so six digits hold it; the zero padding matters, as 5 ms must read
    // ".005000".
    const int micro = t.msec() * 1000 + moment.extra_microseconds;
    if (micro != 0) {
        text += fmt::format(".{:06d}", micro);
    }
    return text;
}

std::string local_timestamp(const Now& now) { return format_local_timestamp(current_moment(now)); }

}  // namespace kavro::base
