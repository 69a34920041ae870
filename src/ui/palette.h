#pragma once

#include <filesystem>
#include <vector>

#include <QString>

// The shades of text the views paint, each with the backgrounds it stands on, so that their
// contrast is measured where the colours are chosen (the picture check reads the same list).
namespace kavro::ui {

// The accent's shade for text and figures: the accent itself (#7E3FF2) measures 3.1:1 on the
// cards; this one, the focus ring's, 4.7:1 and up.
inline constexpr const char* TEXT_PURPLE = "#9D6BFF";
// The Action Board's row labels ("DO MORE OF"): quieter than the actions, yet readable.
inline constexpr const char* ACTION_LABEL_TEXT = "rgba(255,255,255,0.48)";

// One text shade on its background, the background given as its layers from the bottom
// ("#121212", then a panel's translucent fill).
struct TextOnBackground
{
    const char* name;
    const char* text;
    std::vector<const char*> background;
};

const std::vector<TextOnBackground>& text_palette();

// The measured ratio of one entry.
double contrast_of(const TextOnBackground& pair);

// "4.75<TAB>Figures on a card<TAB>#9D6BFF<TAB>#1E1E1E", a line per entry: what the picture
// check holds to 4.5:1 beside the pictures.
QString contrast_report();
// The report into a file beside the pictures; false when it cannot be written.
bool write_contrast_report(const std::filesystem::path& path);

}  // namespace kavro::ui
