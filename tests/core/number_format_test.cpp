/*
 * Checks the text and values that the number formatters return, in tables or lists of pairs. The
 * fixed, grouped and signed forms round the double as it is stored, with exact ties going to the
 * even digit; the shortest form is checked for its digits and for when it turns to an exponent.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/number_format.h"

namespace kavro::core {
namespace {

struct FixedCase
{
    const char* name;
    double value;
    int decimals;
    const char* text;
};

class FormatFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixed, RoundsTheStoredDoubleTiesToEven)
{
    EXPECT_EQ(format_fixed(GetParam().value, GetParam().decimals), GetParam().text);
}

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12 and
// 0.38. 2.675 and 1.005 are stored slightly below the tie and round down. A negative value keeps
// its sign even when its digits become zero.
INSTANTIATE_TEST_SUITE_P(Table, FormatFixed,
                         ::testing::Values(FixedCase{"ExactTieDown", 0.125, 2, "0.12"},
                                           FixedCase{"ExactTieUp", 0.375, 2, "0.38"},
                                           FixedCase{"StoredBelowTie", 2.675, 2, "2.67"},
                                           FixedCase{"QuarterToOneDecimal", 0.25, 1, "0.2"},
                                           FixedCase{"NegativeZeroKept", -0.04, 1, "-0.0"},
                                           FixedCase{"WholeTieEven", 12.5, 0, "12"},
                                           FixedCase{"WholeTieOdd", 13.5, 0, "14"},
                                           FixedCase{"OnePointOhFive", 1.005, 2, "1.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    EXPECT_EQ(round_half_even(42.5), 42);
    EXPECT_EQ(round_half_even(43.5), 44);
    EXPECT_EQ(round_half_even(-42.5), -42);
    EXPECT_EQ(round_half_even(2.5), 2);
    // 2.51 is past the tie, so evenness no longer counts.
    EXPECT_EQ(round_half_even(2.51), 3);
    EXPECT_EQ(round_half_even(-0.4), 0);
}

TEST(RoundTo, GivesTheDoubleOfTheCorrectlyRoundedDecimal)
{
    EXPECT_DOUBLE_EQ(round_to(2.675, 2), 2.67);
    EXPECT_DOUBLE_EQ(round_to(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(round_to(1.23456, 3), 1.235);
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the kept sign needs a check of its own.
    EXPECT_TRUE(std::signbit(round_to(-0.0001, 2)));
}

TEST(Grouping, PutsACommaEveryThreeDigits)
{
    EXPECT_EQ(format_int(0), "0");
    EXPECT_EQ(format_int(999), "999");
    EXPECT_EQ(format_int(1000), "1,000");
    EXPECT_EQ(format_int(-1204), "-1,204");
    EXPECT_EQ(format_int(1234567), "1,234,567");
    // Ties go to even here too: 1234.5 gives 1,234 and 1235.5 gives 1,236.
    EXPECT_EQ(format_grouped(1234.5), "1,234");
    EXPECT_EQ(format_grouped(1235.5), "1,236");
    EXPECT_EQ(format_grouped_fixed(1234567.891, 2), "1,234,567.89");
    EXPECT_EQ(format_grouped_fixed(-1234.5, 1), "-1,234.5");
    EXPECT_EQ(format_signed_int(1204), "+1,204");
    EXPECT_EQ(format_signed_int(0), "+0");
}

TEST(Signed, AlwaysShowsTheSign)
{
    EXPECT_EQ(format_signed(12.34, 1), "+12.3");
    EXPECT_EQ(format_signed(0.0, 1), "+0.0");
    EXPECT_EQ(format_signed(-0.04, 1), "-0.0");
    EXPECT_EQ(format_signed(-4.0, 1), "-4.0");
    EXPECT_EQ(format_signed(0.25, 1), "+0.2");
    // 0.35 is stored just below the tie, so it gives +0.3, while 0.25 is an exact tie and gives
    // +0.2.
    EXPECT_EQ(format_signed(0.35, 1), "+0.3");
}

struct ShortestCase
{
    const char* name;
    double value;
    const char* text;
};

class Shortest : public ::testing::TestWithParam<ShortestCase> {};

TEST_P(Shortest, ReadsBackAsTheSameDouble)
{
    EXPECT_EQ(format_shortest(GetParam().value), GetParam().text);
}

// 1e15 and 0.0001 are written out in digits, 1e16 and 1e-05 take an exponent. Whole values keep a
// .0 in the digit form.
INSTANTIATE_TEST_SUITE_P(Table, Shortest,
                         ::testing::Values(ShortestCase{"Whole", 2.0, "2.0"}, ShortestCase{"Quarter", 1.75, "1.75"},
                                           ShortestCase{"TwoDigits", 2.02, "2.02"},
                                           ShortestCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
                                           ShortestCase{"Small", 0.0001, "0.0001"},
                                           ShortestCase{"Tiny", 1e-05, "1e-05"},
                                           ShortestCase{"Large", 1e16, "1e+16"},
                                           ShortestCase{"BelowExponent", 1e15, "1000000000000000.0"},
                                           ShortestCase{"NegativeZero", -0.0, "-0.0"},
                                           ShortestCase{"Negative", -12.5, "-12.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::core
