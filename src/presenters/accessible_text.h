#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QDate>

// What screen readers hear of the widgets that carry a value, and the file names offered for
// pictures of the views: plain texts, so that they are tested without a screen.
namespace kavro::presenters {

// A title as it is spoken in a sentence: the first word as written, later words in lower case
// unless they are abbreviations written in capitals ("28D Net Subs" -> "28D net subs",
// "Momentum (7v7)" stays, "CV Score" -> "CV score").
std::string spoken_title(std::string_view title);

// "28D views: 29,550"; a card without a value yet ("-" or empty) reads "28D views: no data".
std::string kpi_card_description(std::string_view title, std::string_view value);

// "Stability: 88 of 100".
std::string mini_bar_description(std::string_view name, int value);

// "Views (last 28 days): from 0 to 1,240"; with one distinct value "…: 40 on every day";
// without values "…: no data".
std::string chart_description(std::string_view title, const std::vector<std::int64_t>& values);

// What a chart's point cursor reads: "Dec 12: 391 views", "Dec 13: 1 view". `unit` is the
// plural in lower case ("views"); its singular drops the final "s".
std::string chart_point_reading(const QDate& date, std::int64_t value, std::string_view unit);

// A card of a figure as a reader names it: "Best Video Score: 86.5"; without a value yet,
// "Best Video Score: no data".
std::string card_reading(std::string_view title, std::string_view value);

// The joined non-empty parts that are not the "-" placeholder: "72, Gold, Rising, B", or
// "no data" when none is left.
std::string joined_readings(const std::vector<std::string>& parts);

// The file name proposed for a picture of a view: "kavro-dashboard-2026-12-21.png" for
// "Dashboard". Anything but ASCII letters and digits becomes one dash, so the name is safe
// in any folder whatever the view's name holds.
std::string picture_file_name(std::string_view view_name, const QDate& date);

// "Refresh Now (F5, Ctrl+R)": a tooltip that names the keys of what it triggers.
std::string text_with_keys(std::string_view text, const std::vector<std::string>& keys);

}  // namespace kavro::presenters
