/*
 * Declares the colour tables, the plain records for the cards and the functions that fill them
 * from one daily series. Colours travel inside the records as hex strings beside the text, so
 * whoever reads a record or its JSON needs no table.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "engines/daily_series.h"

// Display-ready records behind the Dashboard's Performance Rating and score-breakdown cards.
namespace kavro::engines {

inline constexpr const char* ACCENT_PURPLE = "#7E3FF2";

// Looked up by exact upper-case name. A tier added to the scoring needs a row here, or its card
// falls back to ACCENT_PURPLE.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> TIER_COLORS{{
    {"DIAMOND", "#4DE3FF"},
    {"PLATINUM", "#D7DCE5"},
    {"GOLD", "#F5C542"},
    {"SILVER", "#BFC7D5"},
    {"BRONZE", "#D48A5C"},
}};

// Serves both the trend label and the heat colours of the breakdown scores.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> TREND_COLORS{{
    {"UP", "#3DDC84"},
    {"DOWN", "#FF5C5C"},
    {"FLAT", "#AAAAAA"},
}};

struct PerformanceSnapshot
{
    std::int64_t kavro = 0;
    std::string tier;
    std::string tier_color;
    std::string trend_label;
    std::string trend_color;
    std::string consistency_grade;
};

struct BreakdownCard
{
    std::string title;
    // Plain text shown as it stands; the streak card puts the baseline in it.
    std::string subtitle;
    std::string text;
    // From 0 to 100, while `text` may show another quantity, such as days.
    std::int64_t score = 0;
    std::string color;
};

struct KavroBreakdownSnapshot
{
    BreakdownCard streak;
    BreakdownCard peak;
    BreakdownCard floor;
    BreakdownCard stability;
};

PerformanceSnapshot compute_performance_snapshot(const DailySeries& normalized_28d);
KavroBreakdownSnapshot compute_kavro_breakdown_snapshot(const DailySeries& normalized_28d);

nlohmann::ordered_json to_json(const PerformanceSnapshot& snapshot);
nlohmann::ordered_json to_json(const BreakdownCard& card);
nlohmann::ordered_json to_json(const KavroBreakdownSnapshot& snapshot);

}  // namespace kavro::engines
