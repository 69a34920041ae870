#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engines/daily_series.h"
#include "store/data_manager.h"

// The eight cards of the Channel Insights view, computed without widgets.
namespace kavro::presenters {

inline constexpr const char* INSIGHTS_INSUFFICIENT = "Insufficient Data";
inline constexpr const char* SIGNAL_BAR_COLOR = "rgba(126, 63, 242, 0.65)";
inline constexpr std::size_t INSIGHT_CARD_COUNT = 8;

struct InsightCard
{
    std::string title;
    std::string value;
    std::string subtitle;       // lines joined by "\n"; empty hides the label
    std::optional<double> bar;  // signal score x 100; nothing: the bar is hidden
    std::string bar_color;      // for a shown bar
};

struct ChannelInsightsView
{
    bool no_data = false;
    // Structural Insight, Momentum (7v7), Volatility, Conversion, Concentration,
    // Performance Shape, Subscriber Efficiency, Momentum Intensity.
    std::array<InsightCard, INSIGHT_CARD_COUNT> cards;
};

// The card titles in grid order.
const std::array<const char*, INSIGHT_CARD_COUNT>& insight_card_titles();
// What each card's "?" shows, in grid order. Not part of the report: the texts explain the view.
const std::array<const char*, INSIGHT_CARD_COUNT>& insight_card_help_texts();

// Every card from the series.
ChannelInsightsView build_channel_insights_view(const engines::DailySeries& series);
// From the cache as loaded: the no-data state without one.
ChannelInsightsView build_channel_insights_view(const std::optional<store::ChannelDaysCache>& cache);

// {"cards": [{"title", "value", "subtitle", "bar"}, ...8]}
nlohmann::ordered_json to_json(const ChannelInsightsView& view);

}  // namespace kavro::presenters
