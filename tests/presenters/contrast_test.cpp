/*
 * Checks the contrast calculation, the parser for style sheet colours and the blending of
 * translucent layers against known numbers. Colours are written as CSS text and go through the
 * parser first, so a parser fault can also show up as a wrong ratio.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "presenters/contrast.h"

namespace kavro::presenters {
namespace {

// Text that does not parse fails the test but still returns a default Colour, so the remaining
// checks run.
Colour css(const char* text)
{
    const auto colour = parse_css_colour(text);
    EXPECT_TRUE(colour) << text;
    return colour.value_or(Colour{});
}

struct RatioCase
{
    const char* name;
    const char* text;
    const char* background;
    double ratio;
};

void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }

class ContrastRatio : public ::testing::TestWithParam<RatioCase>
{
};

// Known values of the WCAG formula, and the program's own shades before and after.
TEST_P(ContrastRatio, FollowsTheWcagFormula)
{
    const RatioCase& c = GetParam();
    EXPECT_NEAR(contrast_ratio(css(c.text), css(c.background)), c.ratio, 0.01);
    // The formula does not care which of the two is the lighter.
    if (css(c.text).alpha == 1.0) {
        // Swapped only for opaque text, because a translucent colour is blended over the other one
        // and the two roles are then not equal.
        EXPECT_NEAR(contrast_ratio(css(c.background), css(c.text)), c.ratio, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ContrastRatio,
                         ::testing::Values(RatioCase{"BlackOnWhite", "#000000", "#FFFFFF", 21.0},
                                           RatioCase{"SameColour", "#7E3FF2", "#7E3FF2", 1.0},
                                           RatioCase{"GreyOnWhite", "#777777", "#FFFFFF", 4.48},
                                           RatioCase{"AccentOnCard", "#7E3FF2", "#1E1E1E", 3.08},
                                           RatioCase{"FaintLabelOnPanel", "rgba(255,255,255,0.36)", "#1A1A1A", 3.34},
                                           RatioCase{"TransparentTextIsTheBackground", "rgba(255, 255, 255, 0)",
                                                     "#1E1E1E", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CssColour, ReadsTheStyleSheetsForms)
{
    const Colour hex = css("#7e3FF2");
    EXPECT_EQ(hex.r, 126);
    EXPECT_EQ(hex.g, 63);
    EXPECT_EQ(hex.b, 242);
    EXPECT_EQ(hex.alpha, 1.0);
    const Colour rgba = css(" rgba(126, 63, 242, 0.14) ");
    EXPECT_EQ(rgba.b, 242);
    EXPECT_DOUBLE_EQ(rgba.alpha, 0.14);
    EXPECT_EQ(css("rgb(1,2,3)").g, 2);
    // The number of values must fit the function name, so rgba with three is refused, as are
    // colour names.
    for (const char* bad : {"", "#12345", "#GG0000", "rgba(1, 2, 3)", "rgb(1, 2, x)", "hsl(1, 2, 3)", "red"}) {
        EXPECT_FALSE(parse_css_colour(bad)) << bad;
    }
}

TEST(CssColour, PaintsLayersOverOneAnother)
{
    const Colour panel = painted_over(css("rgba(255,255,255,0.035)"), css("#121212"));
    // 255 * 0.035 + 18 * 0.965 = 26.3: channels keep their fraction after blending.
    EXPECT_NEAR(panel.r, 26.3, 0.1);
    EXPECT_EQ(panel.alpha, 1.0);
    EXPECT_EQ(painted_over(css("#FF0000"), css("#00FF00")).r, 255);
}

}  // namespace
}  // namespace kavro::presenters
