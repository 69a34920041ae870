/*
 * Builds the short texts that stand in for what a view shows: descriptions of cards, bars and
 * charts, the file name of a picture, and a label followed by its keys. The functions are
 * independent and keep no state, so they can be called in any order. Those that take a ready-made
 * value share one test for a missing value, which turns an empty text or "-" into "no data" or
 * drops it from a list.
 */
#include "presenters/accessible_text.h"

#include <algorithm>
#include <cctype>

#include "base/number_format.h"

namespace kavro::presenters {

namespace {

bool is_placeholder(std::string_view text) { return text.empty() || text == "-"; }

// A word with a capital after its first character ("CV", "28D", "YouTube") keeps its case.
bool keeps_case(std::string_view word)
{
    // The start moves past the first character, but not for an empty word, where begin() + 1 would
    // lie beyond the end.
    return std::any_of(word.begin() + (word.empty() ? 0 : 1), word.end(),
                       [](unsigned char c) { return std::isupper(c) != 0; });
}

}  // namespace

std::string spoken_title(std::string_view title)
{
    std::string out;
    out.reserve(title.size());
    bool first_word = true;
    std::size_t at = 0;
    while (at < title.size()) {
        // Spaces are copied one at a time, so runs of them survive and the result is as long as
        // the title.
        if (title[at] == ' ') {
            out.push_back(' ');
            ++at;
            continue;
        }
        // For the last word find() gives npos, which min() cuts back to the end of the title.
        const std::size_t end = std::min(title.find(' ', at), title.size());
        const std::string_view word = title.substr(at, end - at);
        if (first_word || keeps_case(word)) {
            out.append(word);
        } else {
            for (const char c : word) {
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        first_word = false;
        at = end;
    }
    return out;
}

std::string kpi_card_description(std::string_view title, std::string_view value)
{
    return spoken_title(title) + ": " + (is_placeholder(value) ? std::string("no data") : std::string(value));
}

std::string mini_bar_description(std::string_view name, int value)
{
    // A value outside the scale is pulled to its nearest end: 130 reads "100 of 100", -5 reads "0
    // of 100".
    return std::string(name) + ": " + std::to_string(std::clamp(value, 0, 100)) + " of 100";
}

std::string chart_description(std::string_view title, const std::vector<std::int64_t>& values)
{
    std::string out(title);
    out += ": ";
    if (values.empty()) {
        return out + "no data";
    }
    // Both iterators are dereferenced below, so the empty series has to be gone by now.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (*low == *high) {
        return out + base::format_int(*low) + " on every day";
    }
    return out + "from " + base::format_int(*low) + " to " + base::format_int(*high);
}

std::string chart_point_reading(const QDate& date, std::int64_t value, std::string_view unit)
{
    std::string plural(unit);
    std::string singular = plural;
    if (!singular.empty() && singular.back() == 's') {
        singular.pop_back();
    }
    // English month names whatever the locale: the rest of the program's texts are English.
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid date has month 0, which would index before the table, so validity is tested
    // first.
    const std::string day = date.isValid() ? std::string(MONTHS[date.month() - 1]) + " " + std::to_string(date.day())
                                           : std::string("Unknown day");
    return day + ": " + (plural.empty() ? base::format_int(value) : base::format_count(value, singular, plural));
}

std::string card_reading(std::string_view title, std::string_view value)
{
    return std::string(title) + ": " + (is_placeholder(value) ? std::string("no data") : std::string(value));
}

std::string joined_readings(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts) {
        if (is_placeholder(part)) {
            continue;
        }
        if (!out.empty()) {
            out += ", ";
        }
        out += part;
    }
    return out.empty() ? std::string("no data") : out;
}

std::string picture_file_name(std::string_view view_name, const QDate& date)
{
    std::string slug;
    for (const char c : view_name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are refused before isalnum(), whose answer for them depends on the
        // locale.
        if (u < 0x80 && std::isalnum(u) != 0) {
            slug.push_back(static_cast<char>(std::tolower(u)));
        } else if (!slug.empty() && slug.back() != '-') {
            // A run of other characters gives one dash, and none at the start: "Momentum (7v7)"
            // becomes "momentum-7v7-", and the loop below trims the end.
            slug.push_back('-');
        }
    }
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    std::string name = "kavro-";
    if (!slug.empty()) {
        name += slug + "-";
    }
    return name + date.toString(Qt::ISODate).toStdString() + ".png";
}

std::string text_with_keys(std::string_view text, const std::vector<std::string>& keys)
{
    std::string out(text);
    if (keys.empty()) {
        return out;
    }
    out += " (";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += keys[i];
    }
    return out + ")";
}

}  // namespace kavro::presenters
