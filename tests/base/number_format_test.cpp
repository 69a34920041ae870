/*
 * Pins down how numbers are rounded and turned into text: fixed decimals, thousands separators,
 * counts with a noun, explicit signs and the shortest form. Rounding works on the double as
 * stored, and exact ties go to the even digit. Tables and single examples fix the expected text,
 * while round_to is also compared bit for bit with round_to_reference over a large generated set.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/number_format.h"

namespace kavro::base {
namespace {

struct FixedCase
{
    const char* name;
    double value;
    int decimals;
    const char* text;
};

// Seventeen significant digits identify a double uniquely, so a failure shows that 2.675 is really
// stored a little lower.
void PrintTo(const FixedCase& c, std::ostream* os)
{
    *os << c.name << " (" << std::setprecision(17) << c.value << ", " << c.decimals << " decimals)";
}

class FormatFixed : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(FormatFixed, RoundsTheStoredDoubleTiesToEven)
{
    EXPECT_EQ(base::format_fixed(GetParam().value, GetParam().decimals), GetParam().text);
}

// Only values a double holds exactly can tie: 0.125 goes to 0.12 and 0.375 to 0.38, both ending in
// an even digit. 2.675 and 1.005 are stored slightly below their decimal form, so they round down
// without being ties.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatFixed,
    ::testing::Values(FixedCase{"ExactTieDown", 0.125, 2, "0.12"}, FixedCase{"ExactTieUp", 0.375, 2, "0.38"},
                      FixedCase{"StoredBelowTie", 2.675, 2, "2.67"}, FixedCase{"QuarterToOneDecimal", 0.25, 1, "0.2"},
                      FixedCase{"NegativeZeroKept", -0.04, 1, "-0.0"}, FixedCase{"WholeTieEven", 12.5, 0, "12"},
                      FixedCase{"WholeTieOdd", 13.5, 0, "14"}, FixedCase{"OnePointOhFive", 1.005, 2, "1.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    EXPECT_EQ(base::round_half_even(42.5), 42);
    EXPECT_EQ(base::round_half_even(43.5), 44);
    EXPECT_EQ(base::round_half_even(-42.5), -42);
    EXPECT_EQ(base::round_half_even(2.5), 2);
    EXPECT_EQ(base::round_half_even(2.51), 3);
    EXPECT_EQ(base::round_half_even(-0.4), 0);
}

TEST(RoundTo, GivesTheDoubleOfTheCorrectlyRoundedDecimal)
{
    EXPECT_DOUBLE_EQ(base::round_to(2.675, 2), 2.67);
    EXPECT_DOUBLE_EQ(base::round_to(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(base::round_to(1.23456, 3), 1.235);
    // The sign bit is tested directly because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(base::round_to(-0.0001, 2)));
}

// The fast path must be the printed-and-read-back definition bit for bit, sign of zero
// included, for the values the engines round and for the awkward ones around them.
TEST(RoundTo, AgreesWithTheTextDefinitionOnEveryKindOfDouble)
{
    // The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 60);
    std::uniform_int_distribution<std::int64_t> whole(-2'000'000, 2'000'000);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.125,
                                  0.375,
                                  2.675,
                                  1.005,
                                  0.045,
                                  1e15,
                                  2.251799813685248e15,
                                  4.5e15,
                                  9.007199254740993e15,
                                  1e300,
                                  -1e300,
                                  5e-324,
                                  -5e-324,
                                  std::nextafter(0.5, 0.0),
                                  std::nextafter(0.5, 1.0),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min()};
    for (int i = 0; i < 40'000; ++i) {
        switch (i % 5) {
        case 0:
            // The scale runs from 10^-3 to 10^6.
            values.push_back(unit(rng) * std::pow(10.0, exponent(rng) / 10.0));
            break;  // engine-sized
        case 1:
            values.push_back(static_cast<double>(whole(rng)) / 1000.0 + 0.0005);
            break;  // near ties
        case 2:
            // Eighths are exact in binary, so an odd numerator gives a true tie at two decimals,
            // as 3 / 8 = 0.375 does.
            values.push_back(static_cast<double>(whole(rng)) / 8.0);
            break;  // exact ties
        case 3: {
            const double v = static_cast<double>(whole(rng)) / 100.0 + 0.005;
            // Bit 3 of i picks the direction: i = 3 steps down, i = 8 steps up. The targets lie
            // far outside the values, which stay within about 20,000 of zero.
            values.push_back(std::nextafter(v, (i & 8) != 0 ? 1e9 : -1e9));  // one step off a tie
            break;
        }
        default: {
            const double v = std::bit_cast<double>(bits(rng));
            // Random bits can form an infinity or a NaN. Those are replaced here and checked on
            // their own after the loop, since the bits of a NaN are no fair thing to compare.
            values.push_back(std::isfinite(v) ? v : 1.0);
        }
        }
    }
    for (const double v : values) {
        // 10^22 is the largest power of ten a double holds exactly, so 22 and 23 stand on either
        // side of that edge.
        for (int decimals : {0, 1, 2, 3, 4, 6, 15, 22, 23, -1}) {
            const double fast = base::round_to(v, decimals);
            const double slow = base::round_to_reference(v, decimals);
            // Comparing bits catches a lost sign of zero, which == would let through. The first
            // mismatch ends the test, out of 40,024 values times 10 settings.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(slow))
                << std::hexfloat << v << " to " << decimals << " places: " << fast << " vs " << slow;
        }
    }
    // A NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(base::round_to(std::nan(""), 2)));
    EXPECT_EQ(base::round_to(-std::numeric_limits<double>::infinity(), 1), -std::numeric_limits<double>::infinity());
}

TEST(Grouping, PutsACommaEveryThreeDigits)
{
    EXPECT_EQ(base::format_int(0), "0");
    EXPECT_EQ(base::format_int(999), "999");
    EXPECT_EQ(base::format_int(1000), "1,000");
    EXPECT_EQ(base::format_int(-1204), "-1,204");
    EXPECT_EQ(base::format_int(1234567), "1,234,567");
    // Both are exact ties and go to the even whole number: 1234.5 down, 1235.5 up.
    EXPECT_EQ(base::format_grouped(1234.5), "1,234");
    EXPECT_EQ(base::format_grouped(1235.5), "1,236");
    EXPECT_EQ(base::format_grouped_fixed(1234567.891, 2), "1,234,567.89");
    EXPECT_EQ(base::format_grouped_fixed(-1234.5, 1), "-1,234.5");
    EXPECT_EQ(base::format_signed_int(1204), "+1,204");
    // Unlike format_signed, which leaves zero bare, the integer form puts a plus on it.
    EXPECT_EQ(base::format_signed_int(0), "+0");
}

TEST(Count, SingularForOneAndGroupedDigits)
{
    EXPECT_EQ(base::format_count(1, "churn spike day", "churn spike days"), "1 churn spike day");
    EXPECT_EQ(base::format_count(0, "day", "days"), "0 days");
    EXPECT_EQ(base::format_count(4, "day", "days"), "4 days");
    EXPECT_EQ(base::format_count(1109, "day", "days"), "1,109 days");
    // Only exactly 1 takes the singular; 0 and -1 take the plural.
    EXPECT_EQ(base::format_count(-1, "day", "days"), "-1 days");
}

TEST(Signed, AlwaysShowsTheSign)
{
    EXPECT_EQ(base::format_signed(12.34, 1), "+12.3");
    // A change that rounds to zero takes no sign either way.
    EXPECT_EQ(base::format_signed(0.0, 1), "0.0");
    // The sign follows the rounded value, not the input. format_fixed keeps "-0.0" for this same
    // number.
    EXPECT_EQ(base::format_signed(-0.04, 1), "0.0");
    EXPECT_EQ(base::format_signed(-0.4, 0), "0");
    EXPECT_EQ(base::format_signed(0.04, 1), "0.0");
    EXPECT_EQ(base::format_signed(-0.06, 1), "-0.1");
    EXPECT_EQ(base::format_signed(-4.0, 1), "-4.0");
    EXPECT_EQ(base::format_signed(0.25, 1), "+0.2");
    // Not a tie: 0.35 is stored just below its decimal form and rounds down, whereas 0.25 above is
    // exact and goes to the even 2.
    EXPECT_EQ(base::format_signed(0.35, 1), "+0.3");
}

struct ShortestCase
{
    const char* name;
    double value;
    const char* text;
};

void PrintTo(const ShortestCase& c, std::ostream* os)
{
    *os << c.name << " (" << std::setprecision(17) << c.value << ")";
}

class Shortest : public ::testing::TestWithParam<ShortestCase>
{
};

TEST_P(Shortest, ReadsBackAsTheSameDouble) { EXPECT_EQ(base::format_shortest(GetParam().value), GetParam().text); }

// Whole values keep a trailing ".0". The rows also mark where the notation changes: 1e15 is
// written out and 1e16 takes an exponent, and at the small end 0.0001 is written out while 1e-05
// is not.
INSTANTIATE_TEST_SUITE_P(
    Table, Shortest,
    ::testing::Values(ShortestCase{"Whole", 2.0, "2.0"}, ShortestCase{"Quarter", 1.75, "1.75"},
                      ShortestCase{"TwoDigits", 2.02, "2.02"}, ShortestCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
                      ShortestCase{"Small", 0.0001, "0.0001"}, ShortestCase{"Tiny", 1e-05, "1e-05"},
                      ShortestCase{"Large", 1e16, "1e+16"}, ShortestCase{"BelowExponent", 1e15, "1000000000000000.0"},
                      ShortestCase{"NegativeZero", -0.0, "-0.0"}, ShortestCase{"Negative", -12.5, "-12.5"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::base
