#pragma once

#include <cstdint>
#include <string>

// The one place where numbers become text. Qt's formatting rounds exact ties away from
// zero; everything the user sees must round them to even, so nothing else formats numbers.
namespace kavro::base {

// Whole number, ties to even: 42.5 -> 42, 43.5 -> 44, -42.5 -> -42.
std::int64_t round_half_even(double x);

// The double nearest to the correctly rounded decimal of x with `decimals` places
// (exact ties to even): round_to(2.675, 2) == 2.67 because 2.675 is stored below the tie.
double round_to(double x, int decimals);

// round_to by its definition: print the correctly rounded decimal and read it back. Slow;
// round_to gives the same result faster.
double round_to_reference(double x, int decimals);

// Fixed notation with exactly `decimals` places; a negative value that rounds to zero
// keeps its sign ("-0.0").
std::string format_fixed(double x, int decimals);

// As format_fixed, with the sign shown on every value that does not round to zero: "+12.3",
// "-4.0", and "0.0" for 0.0, 0.04 and -0.04 alike.
std::string format_signed(double x, int decimals);

// A comma every three digits: -1204 -> "-1,204".
std::string format_int(std::int64_t n);

// A count with its unit, singular for one: "1 day", "0 days", "1,109 days".
std::string format_count(std::int64_t n, const std::string& singular, const std::string& plural);

// As format_int, with the sign always shown: "+1,204", "+0", "-3".
std::string format_signed_int(std::int64_t n);

// Rounded half to even, then grouped: 1234.5 -> "1,234".
std::string format_grouped(double x);

// Grouped with `decimals` places: 1234.567, 1 -> "1,234.6".
std::string format_grouped_fixed(double x, int decimals);

// The shortest text that reads back as the same double, with ".0" on whole values and
// an exponent only for very large or small magnitudes: 2.0, 1.75, 2.02, 1e-05, 1e+16.
std::string format_shortest(double x);

}  // namespace kavro::base
