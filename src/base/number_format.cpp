#include "base/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

namespace kavro::base {

namespace {

std::string group_digits(const std::string& digits)
{
    std::string out;
    const auto n = digits.size();
    out.reserve(n + n / 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

// Splits "-1234.50" into sign, integer digits and the rest, and groups the integer part.
std::string group_fixed_text(const std::string& text)
{
    std::size_t start = 0;
    std::string sign;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text.substr(0, 1);
        start = 1;
    }
    const auto dot = text.find('.', start);
    const std::string int_part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const std::string rest = dot == std::string::npos ? std::string() : text.substr(dot);
    return sign + group_digits(int_part) + rest;
}

}  // namespace

std::int64_t round_half_even(double x)
{
    if (!std::isfinite(x)) {
        return 0;
    }
    // nearbyint honours the default FE_TONEAREST mode, which is ties-to-even.
    const double r = std::nearbyint(x);
    if (r >= 9.2e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (r <= -9.2e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(r);
}

std::string format_fixed(double x, int decimals)
{
    if (std::isnan(x)) {
        return "nan";
    }
    if (std::isinf(x)) {
        return x > 0 ? "inf" : "-inf";
    }
    // printf rounds the exact binary value with ties to even, as the rest of the program expects.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, x);
    return buf;
}

double round_to_reference(double x, int decimals)
{
    if (!std::isfinite(x)) {
        return x;
    }
    const std::string text = format_fixed(x, decimals);
    return std::strtod(text.c_str(), nullptr);
}

double round_to(double x, int decimals)
{
    if (!std::isfinite(x)) {
        return x;
    }
    const int places = decimals < 0 ? 0 : decimals;
    // The engines round tens of thousands of values per run; printing and reading each one
    // back is most of their time. For moderate magnitudes the same result comes from exact
    // arithmetic: fma gives the product x * 10^places as hi + lo with no error, the integer
    // nearest to that exact product is found from hi and the sign of lo, and dividing it by
    // the (exact) power of ten rounds once, as strtod does.
    static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (places < static_cast<int>(std::size(POWERS))) {
        const double scale = POWERS[places];
        const double hi = x * scale;
        if (std::fabs(hi) < 0x1p51) {
            const double lo = std::fma(x, scale, -hi);
            double n = std::nearbyint(hi);   // keeps the sign of a negative value that rounds to zero
            const double fraction = hi - n;  // exact: n is within 0.5 of hi
            // hi and n are multiples of hi's unit in the last place and |lo| is at most half
            // of it, so only an exact half in hi can be moved across the tie by lo.
            if (fraction == 0.5 && lo > 0) {
                n += 1;
            } else if (fraction == -0.5 && lo < 0) {
                n -= 1;
            }
            return n / scale;
        }
    }
    return round_to_reference(x, decimals);
}

std::string format_signed(double x, int decimals)
{
    std::string text = format_fixed(x, decimals);
    // A change that rounds to zero is no change either way: "0.0", never "-0.0" or "+0.0".
    if (text.find_first_not_of("-0.") == std::string::npos) {
        return text[0] == '-' ? text.substr(1) : text;
    }
    if (!text.empty() && text[0] != '-') {
        text.insert(text.begin(), '+');
    }
    return text;
}

std::string format_int(std::int64_t n)
{
    if (n < 0) {
        // Unsigned arithmetic keeps INT64_MIN representable.
        const auto magnitude = static_cast<std::uint64_t>(-(n + 1)) + 1U;
        return "-" + group_digits(std::to_string(magnitude));
    }
    return group_digits(std::to_string(n));
}

std::string format_count(std::int64_t n, const std::string& singular, const std::string& plural)
{
    return format_int(n) + " " + (n == 1 ? singular : plural);
}

std::string format_signed_int(std::int64_t n) { return n < 0 ? format_int(n) : "+" + format_int(n); }

std::string format_grouped(double x) { return format_int(round_half_even(x)); }

std::string format_grouped_fixed(double x, int decimals) { return group_fixed_text(format_fixed(x, decimals)); }

std::string format_shortest(double x)
{
    if (std::isnan(x)) {
        return "nan";
    }
    if (std::isinf(x)) {
        return x > 0 ? "inf" : "-inf";
    }
    if (x == 0.0) {
        return std::signbit(x) ? "-0.0" : "0.0";
    }
    // Shortest round-trip digits in scientific form, then laid out the way a reader of
    // JSON or a terminal expects: plain notation for exponents -4..15, else d.ddde+XX.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);
    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + ebuf;
    }
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
        return sign + digits + std::string(int_len - digits.size(), '0') + ".0";
    }
    return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

}  // namespace kavro::base
