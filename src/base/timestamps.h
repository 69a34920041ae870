#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>

// Reading and writing the time stamps kept in Kavro's files. Stamps are local wall-clock
// times without a zone, to the microsecond; the reader takes any ISO 8601 date or date-time.
namespace kavro::base {

// "Now" for one call: the given local time, or the wall clock when empty. Lets the report's
// --as-of and the tests fix the clock.
using Now = std::optional<QDateTime>;

// A moment to the microsecond; QDateTime alone keeps milliseconds.
struct Moment
{
    QDateTime at;                // to the millisecond, in the offset the text named (UTC for "Z")
    int extra_microseconds = 0;  // 0-999, below the millisecond

    std::int64_t microseconds_since_epoch() const;
};

// How a text without an offset is read. Kavro's own stamps are local wall-clock times; a
// publication time without one is taken as UTC, as Google writes them.
enum class NoOffset {
    Utc,
    Local,  // Moment::at in local time; nothing for a time the clocks skip
};

// ISO 8601 date ("2024-05-01", "20240501", "2024-W18-3"; midnight) or date-time, with the
// date and time separated by any one character, "HH", "HH:MM", "HH:MM:SS" or their basic
// forms, a fraction of any length after "." or ",", and an optional "Z" or +/-HH[:MM[:SS]].
// Nothing for any other text, surrounding blanks included.
std::optional<Moment> parse_iso_moment(std::string_view text, NoOffset no_offset);

// The moment `now` names, or the wall clock's current moment (to the microsecond).
Moment current_moment(const Now& now = std::nullopt);

// Whole microseconds from `saved` to `now`, never below zero: a stamp in the future (the clock
// was moved back since) reads as just saved.
std::int64_t age_microseconds(const Moment& saved, const Moment& now);

// The same local wall-clock time `days` days later (earlier when negative).
Moment add_local_days(const Moment& moment, int days);

// Local "YYYY-MM-DDTHH:MM:SS.ffffff", the fraction left out when it is zero.
std::string format_local_timestamp(const Moment& moment);

// format_local_timestamp(current_moment(now)).
std::string local_timestamp(const Now& now = std::nullopt);

}  // namespace kavro::base
