#pragma once

#include <optional>
#include <string_view>

// Contrast of a text against its background, by the WCAG 2 formula: (L1 + 0.05) / (L2 + 0.05)
// of the relative luminances, lighter over darker, from 1 (none) to 21 (black on white).
namespace kavro::presenters {

// An sRGB colour of 0-255 channels; alpha 1 is opaque.
struct Colour
{
    double r = 0;
    double g = 0;
    double b = 0;
    double alpha = 1;
};

// "#RRGGBB", "rgb(r, g, b)" or "rgba(r, g, b, a)" as the style sheets write them; none for
// anything else.
std::optional<Colour> parse_css_colour(std::string_view text);

// `top` painted over `below` (whose own alpha is ignored): what the screen shows.
Colour painted_over(const Colour& top, const Colour& below);

double relative_luminance(const Colour& colour);

// The ratio of `text` painted over the opaque `background`.
double contrast_ratio(const Colour& text, const Colour& background);

// WCAG's AA level for body text; the program holds every text to it, large ones included.
inline constexpr double MIN_TEXT_CONTRAST = 4.5;

}  // namespace kavro::presenters
