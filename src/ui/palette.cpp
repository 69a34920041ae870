/*
 * Lists the interface's text colours with the backgrounds they stand on, and works out the
 * contrast of each pair. The report runs every pair of the table through the contrast calculation
 * and gives one line for each, which can then be written to a file. A pair added to the table
 * therefore appears in the report without further changes.
 */
#include "ui/palette.h"

#include <QSaveFile>
#include <QStringList>

#include "base/path_text.h"
#include "presenters/contrast.h"

namespace kavro::ui {

namespace {

// WINDOW and CARD are opaque and can stand alone as a background; the rgba colours let the layer
// beneath show through, so they are listed after WINDOW.
constexpr const char* WINDOW = "#121212";
constexpr const char* CARD = "#1E1E1E";
constexpr const char* PANEL = "rgba(255,255,255,0.035)";
constexpr const char* CHIP = "rgba(126, 63, 242, 0.14)";
constexpr const char* LAB_NOTES = "rgba(80, 200, 120, 0.04)";

}  // namespace

const std::vector<TextOnBackground>& text_palette()
{
    // Disabled controls and the Dashboard's "|" separators are left out: neither is text
    // a creator reads.
    static const std::vector<TextOnBackground> pairs{
        {"Figures on a card", TEXT_PURPLE, {CARD}},
        {"Figures on the window", TEXT_PURPLE, {WINDOW}},
        {"Card titles", "rgba(255,255,255,0.80)", {CARD}},
        {"Card subtitles", "rgba(255,255,255,0.75)", {CARD}},
        {"Insight texts", "rgba(255,255,255,0.78)", {CARD}},
        {"Action Board labels", ACTION_LABEL_TEXT, {WINDOW, PANEL}},
        {"Action Board icons", "rgba(255,255,255,0.55)", {WINDOW, PANEL}},
        {"Action Board actions", "rgba(255,255,255,0.82)", {WINDOW, PANEL}},
        {"Panel titles", "rgba(255,255,255,0.84)", {WINDOW, PANEL}},
        {"Panel lines", "rgba(255,255,255,0.74)", {WINDOW, PANEL}},
        {"Chips", "rgba(255,255,255,0.92)", {WINDOW, PANEL, CHIP}},
        {"Lab Notes", "rgba(160, 220, 160, 0.85)", {WINDOW, LAB_NOTES}},
        {"Counts and notes below the list", "rgba(255,255,255,0.65)", {WINDOW}},
        {"Empty list", "#B8B8B8", {WINDOW}},
        {"Bronze tier", "#D48A5C", {CARD}},
        {"Flat trend", "#AAAAAA", {CARD}},
        {"Falling trend", "#FF5C5C", {CARD}},
        {"Rising trend", "#3DDC84", {CARD}},
        {"Errors", "#FF8E8E", {WINDOW}},
    };
    return pairs;
}

double contrast_of(const TextOnBackground& pair)
{
    // Layers are painted from first to last, so the order in the table matters. White at 0.035
    // over #121212 lifts each channel from 18 to about 26.
    presenters::Colour ground{0, 0, 0, 1};
    for (const char* layer : pair.background) {
        ground = presenters::painted_over(presenters::parse_css_colour(layer).value_or(presenters::Colour{}), ground);
    }
    // A text colour that can't be parsed takes the ground's colour, which gives the lowest ratio,
    // 1, instead of a flattering one.
    const presenters::Colour text = presenters::parse_css_colour(pair.text).value_or(ground);
    return presenters::contrast_ratio(text, ground);
}

QString contrast_report()
{
    QString out;
    for (const auto& pair : text_palette()) {
        QStringList layers;
        for (const char* layer : pair.background) {
            layers << QString::fromLatin1(layer);
        }
        // Four fields separated by tabs: the ratio with two decimals, the name, the text colour
        // and the layers, such as "#121212 + rgba(255,255,255,0.035)".
        out += QString::number(contrast_of(pair), 'f', 2) + QLatin1Char('\t') + QString::fromUtf8(pair.name) +
               QLatin1Char('\t') + QString::fromLatin1(pair.text) + QLatin1Char('\t') +
               layers.join(QStringLiteral(" + ")) + QLatin1Char('\n');
    }
    return out;
}

bool write_contrast_report(const std::filesystem::path& path)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier report as it was.
    QSaveFile file(base::path_to_qstring(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = contrast_report().toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace kavro::ui
