/*
 * Turns an ISO 8601 text into its wall-clock fields and an absolute instant in microseconds since
 * 1970 UTC. parse_iso_moment goes through the text once from left to right, and the position
 * inside its IsoReader is the one piece of state that the steps share. The date comes first, then
 * read_clock takes the time of day and is used again for the offset, which has the same shape.
 * Ranges are checked before the calendar arithmetic runs, because days_from_civil and
 * days_in_month rely on a valid month.
 */
#include "core/publication_moment.h"

#include <array>
#include <cstddef>

namespace kavro::core::publication {

namespace {

constexpr std::int64_t MICROS_PER_SECOND = 1'000'000;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;

// Days from 1970-01-01 in the Gregorian calendar, negative before it. For 1970-01-01 the year
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 gives 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March here, so the leap day falls at the very end of a year and the
    // month formula needs no leap case.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap_year(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be within 1 to 12, as it indexes the table directly.
int days_in_month(int y, int m)
{
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : lengths[static_cast<std::size_t>(m - 1)];
}

class IsoReader
{
public:
    explicit IsoReader(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos >= m_text.size(); }
    std::size_t pos() const { return m_pos; }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
    void skip(std::size_t n = 1) { m_pos += n; }
    std::size_t digits_ahead() const
    {
        std::size_t n = 0;
        while (m_pos + n < m_text.size() && m_text[m_pos + n] >= '0' && m_text[m_pos + n] <= '9') {
            ++n;
        }
        return n;
    }
    // Reads exactly `count` digits.
    std::optional<int> number(std::size_t count)
    {
        // On failure the position stays where it was, which read_clock uses to tell a missing part
        // from a broken one.
        if (digits_ahead() < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value = value * 10 + (m_text[m_pos + i] - '0');
        }
        m_pos += count;
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// hh[:mm[:ss[.ffffff]]] or the basic hh[mm[ss[.ffffff]]]; extra fraction digits are dropped.
bool read_clock(IsoReader& in, int& hour, int& minute, int& second, int* microsecond)
{
    const auto h = in.number(2);
    if (!h) {
        return false;
    }
    hour = *h;
    minute = 0;
    second = 0;
    if (microsecond) {
        *microsecond = 0;
    }
    // The character after the hour settles the style for the whole clock, so a mix such as 10:3045
    // leaves text over and is refused by the caller.
    const bool extended = in.peek() == ':';
    auto read_part = [&](int& field) {
        if (extended) {
            if (in.peek() != ':') {
                return false;
            }
            in.skip();
        } else if (in.digits_ahead() < 2) {
            return false;
        }
        const auto v = in.number(2);
        if (!v) {
            return false;
        }
        field = *v;
        return true;
    };
    // A part that fails without moving the reader is simply absent: "10" is a full clock with
    // minute 0. In "10:" the colon has been consumed, so the position differs and the clock is
    // refused.
    const auto before_minute = in.pos();
    if (!read_part(minute)) {
        return in.pos() == before_minute;
    }
    const auto before_second = in.pos();
    if (!read_part(second)) {
        return in.pos() == before_second;
    }
    if (microsecond && (in.peek() == '.' || in.peek() == ',')) {
        in.skip();
        const auto n = in.digits_ahead();
        if (n == 0) {
            return false;
        }
        int value = 0;
        // Six rounds scale short fractions up to microseconds: ".5" becomes 500000 and ".000123"
        // becomes 123.
        for (std::size_t i = 0; i < 6; ++i) {
            value *= 10;
            if (i < n) {
                value += *in.number(1);
            }
        }
        if (n > 6) {
            in.skip(n - 6);
        }
        *microsecond = value;
    }
    return true;
}

}  // namespace

std::optional<Moment> parse_iso_moment(std::string_view text)
{
    IsoReader in(text);
    Moment m;
    const auto year = in.number(4);
    if (!year) {
        return std::nullopt;
    }
    const bool extended = in.peek() == '-';
    if (extended) {
        in.skip();
    }
    const auto month = in.number(2);
    if (!month) {
        return std::nullopt;
    }
    if (extended) {
        if (in.peek() != '-') {
            return std::nullopt;
        }
        in.skip();
    }
    const auto day = in.number(2);
    if (!day) {
        return std::nullopt;
    }
    m.year = *year;
    m.month = *month;
    m.day = *day;
    // The month test stands before days_in_month, so short-circuiting keeps a month of 0 or 13
    // away from its table.
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > days_in_month(m.year, m.month)) {
        return std::nullopt;
    }
    if (!in.at_end()) {
        const char sep = in.peek();
        if (sep != 'T' && sep != 't' && sep != ' ') {
            return std::nullopt;
        }
        in.skip();
        if (!read_clock(in, m.hour, m.minute, m.second, &m.microsecond)) {
            return std::nullopt;
        }
        if (m.hour > 23 || m.minute > 59 || m.second > 59) {
            return std::nullopt;
        }
        if (!in.at_end()) {
            const char sign = in.peek();
            if (sign != '+' && sign != '-') {
                return std::nullopt;
            }
            in.skip();
            int oh = 0;
            int om = 0;
            int os = 0;
            if (!read_clock(in, oh, om, os, nullptr) || om > 59 || os > 59) {
                return std::nullopt;
            }
            const int offset = oh * 3600 + om * 60 + os;
            // Two digits allow hours up to 99, so the total is held below one day here.
            if (offset >= SECONDS_PER_DAY) {
                return std::nullopt;
            }
            m.offset_seconds = sign == '-' ? -offset : offset;
        }
        if (!in.at_end()) {
            return std::nullopt;
        }
    }
    const std::int64_t local_seconds = days_from_civil(m.year, static_cast<unsigned>(m.month),
                                                       static_cast<unsigned>(m.day)) *
                                           SECONDS_PER_DAY +
                                       m.hour * 3600 + m.minute * 60 + m.second;
    // The offset is subtracted because local time runs ahead of UTC by it: 02:00 at +02:00 is
    // midnight UTC.
    m.utc_micros = (local_seconds - m.offset_seconds) * MICROS_PER_SECOND + m.microsecond;
    return m;
}

}  // namespace kavro::core::publication
