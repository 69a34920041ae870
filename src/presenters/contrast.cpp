/*
 * Reads colours from style sheet text and computes how well a text stands out from its background.
 * Parsing gives an optional colour; the ratio first flattens the text colour onto an opaque
 * ground, then compares the two luminances. The functions hold no state.
 */
#include "presenters/contrast.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace kavro::presenters {

namespace {

// Undoes the sRGB curve for a 0-255 channel and returns 0 to 1. Channels up to 10 take the linear
// branch, since 10 / 255 is about 0.039; 11 already takes the power branch.
double channel_luminance(double value)
{
    const double c = std::clamp(value, 0.0, 255.0) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Accepts a number with spaces around it and nothing else: " 12 " passes, "12px" does not. stod()
// throws on empty or out-of-range text, which becomes an empty result.
std::optional<double> number(std::string_view text)
{
    const std::string s(text);
    std::size_t used = 0;
    try {
        const double value = std::stod(s, &used);
        for (std::size_t i = used; i < s.size(); ++i) {
            if (std::isspace(static_cast<unsigned char>(s[i])) == 0) {
                return std::nullopt;
            }
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Colour> parse_css_colour(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    if (text.size() == 7 && text.front() == '#') {
        Colour colour;
        double* channels[] = {&colour.r, &colour.g, &colour.b};
        for (int i = 0; i < 3; ++i) {
            // The digits are checked first because stoi() would accept a sign, as in "+5", or stop
            // quietly at a bad second character.
            const std::string hex(text.substr(1 + 2 * static_cast<std::size_t>(i), 2));
            if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
                return std::nullopt;
            }
            *channels[i] = static_cast<double>(std::stoi(hex, nullptr, 16));
        }
        return colour;
    }
    const auto open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') {
        return std::nullopt;
    }
    const std::string_view name = text.substr(0, open);
    std::vector<double> values;
    // Both brackets are known to be there, so the length cannot wrap below zero.
    std::string_view rest = text.substr(open + 1, text.size() - open - 2);
    while (true) {
        const auto comma = rest.find(',');
        const auto value = number(rest.substr(0, comma));
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    // The number of values must fit the name. Alpha is clamped here, while the channels are kept
    // as written until the luminance is taken.
    if ((name == "rgb" && values.size() == 3) || (name == "rgba" && values.size() == 4)) {
        return Colour{values[0], values[1], values[2], values.size() == 4 ? std::clamp(values[3], 0.0, 1.0) : 1.0};
    }
    return std::nullopt;
}

Colour painted_over(const Colour& top, const Colour& below)
{
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    return Colour{top.r * a + below.r * (1 - a), top.g * a + below.g * (1 - a), top.b * a + below.b * (1 - a), 1.0};
}

double relative_luminance(const Colour& colour)
{
    return 0.2126 * channel_luminance(colour.r) + 0.7152 * channel_luminance(colour.g) +
           0.0722 * channel_luminance(colour.b);
}

double contrast_ratio(const Colour& text, const Colour& background)
{
    // Luminance ignores alpha, so the ground is made opaque and the text blended onto it before
    // either is measured.
    const Colour ground{background.r, background.g, background.b, 1.0};
    const double a = relative_luminance(painted_over(text, ground));
    const double b = relative_luminance(ground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace kavro::presenters
