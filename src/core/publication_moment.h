#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The video engine's own reader of publication times, kept apart while it is compared with
// the one in base/timestamps.h.
namespace kavro::core::publication {

// A publication moment as written: its wall-clock fields in its own offset, and the
// absolute instant.
struct Moment
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    int offset_seconds = 0;
    std::int64_t utc_micros = 0;
};

// ISO 8601 date, optionally followed by 'T' (or a blank) and a time of day with an
// optional UTC offset. A value without an offset is UTC.
std::optional<Moment> parse_iso_moment(std::string_view text);

}  // namespace kavro::core::publication
