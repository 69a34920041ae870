#pragma once

#include <cstdint>
#include <limits>

// Counts come from files and answers that anyone could have written, so a count may sit at the
// 64-bit limit. Their sums and differences stop at the limit instead of wrapping round (which is
// undefined and turned a huge total into a negative one).
namespace kavro::base {

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > max - b) {
        return max;
    }
    if (b < 0 && a < min - b) {
        return min;
    }
    return a + b;
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (b < 0 && a > max + b) {
        return max;
    }
    if (b > 0 && a < min + b) {
        return min;
    }
    return a - b;
}

// A real number as a whole count, stopping at the 64-bit limits instead of overflowing
// (undefined for values beyond them). Truncates toward zero.
constexpr std::int64_t saturating_from_real(double x)
{
    if (x >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(x);
}

// The difference as a real number, for ratios: exact wherever a double is, never undefined.
constexpr double real_difference(std::int64_t a, std::int64_t b)
{
    return static_cast<double>(a) - static_cast<double>(b);
}

}  // namespace kavro::base
