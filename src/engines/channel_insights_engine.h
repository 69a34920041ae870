/*
 * Declares the result structs of the channel analysis, the functions that fill them from a
 * DailySeries, and the overloads that turn them into JSON. A series goes in by const reference and
 * a struct comes back by value, ready to hand to the matching to_json. The overview structs start
 * out as "Insufficient Data" with zero figures, so a default-constructed one already reads as the
 * answer for too little data.
 */
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engines/analytics_lag.h"
#include "engines/daily_series.h"

// The channel's structure over its complete days: the overview readings, the structural
// insight and the four recent signals.
namespace kavro::engines {

// A figure of the overview. Empty or undefined readings hold the whole number 0, which prints
// as an integer; computed figures are reals.
struct Figure
{
    double value = 0.0;
    bool whole = true;

    // Clears the flag even when x is 0.0, so a computed zero stays distinct from a missing
    // reading.
    static Figure real(double x) { return Figure{x, false}; }
    // Lets a Figure stand in arithmetic and comparisons as a plain number; the whole flag is lost
    // on the way.
    operator double() const { return value; }
    // Compares the flag too: Figure{} and Figure::real(0.0) are unequal although both convert to
    // 0.0.
    bool operator==(const Figure&) const = default;
};

struct PerformanceShape
{
    std::string classification = "Insufficient Data";
    Figure concentration_ratio;
    Figure mean_median_ratio;
    std::int64_t longest_below_median_streak = 0;
};

struct SubscriberEfficiency
{
    std::string classification = "Insufficient Data";
    Figure efficiency_per_1k;
    Figure positive_day_ratio;
    std::int64_t churn_spike_days = 0;
};

struct MomentumIntensity
{
    std::string classification = "Insufficient Data";
    Figure delta_7v7;
    Figure intensity;
};

struct ChannelOverviewSnapshot
{
    PerformanceShape performance_shape;
    SubscriberEfficiency subscriber_efficiency;
    MomentumIntensity momentum_intensity;
};

struct StructuralInsight
{
    std::string label;
    std::string severity;
    double confidence = 0.0;
    std::string explanation;
};

struct RecentSignal
{
    std::string value;
    std::string subtitle;
    double score = 0.0;
};

struct RecentSignals
{
    RecentSignal momentum;
    RecentSignal volatility;
    RecentSignal conversion;
    RecentSignal concentration;
};

ChannelOverviewSnapshot compute_channel_overview_snapshot(const DailySeries& normalized);
StructuralInsight compute_structural_insight(const DailySeries& normalized);
RecentSignals compute_recent_signals(const DailySeries& normalized);

// Only the forward declarations of the JSON library are included above, so a caller that uses the
// returned object has to include the full nlohmann header itself.
nlohmann::ordered_json to_json(const Figure& figure);
nlohmann::ordered_json to_json(const PerformanceShape& shape);
nlohmann::ordered_json to_json(const SubscriberEfficiency& efficiency);
nlohmann::ordered_json to_json(const MomentumIntensity& momentum);
nlohmann::ordered_json to_json(const ChannelOverviewSnapshot& snapshot);
nlohmann::ordered_json to_json(const StructuralInsight& insight);
nlohmann::ordered_json to_json(const RecentSignal& signal);
nlohmann::ordered_json to_json(const RecentSignals& recent);

}  // namespace kavro::engines
