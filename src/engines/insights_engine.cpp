/*
 * Turns a series of daily views into display-ready cards of text, colours and 0-100 scores. Both
 * public functions recompute the channel metrics from the series they are given: the first sends
 * them through score_metrics for rating, tier and trend, the second scales four of the metrics
 * itself. Colours are found by exact key in the header's tables, so the upper-case tier and the
 * arrow inside the trend label link the scoring result to its colour. Nothing is kept between
 * calls.
 */
#include "engines/insights_engine.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/number_format.h"
#include "engines/metrics.h"
#include "engines/scoring.h"

namespace kavro::engines {

namespace {

// The match is exact and case-sensitive, and the table is searched in order; a key without a row
// gives `fallback`.
template <std::size_t N>
std::string lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table, const std::string& key,
                   std::string_view fallback)
{
    for (const auto& [name, color] : table) {
        if (name == key) {
            return std::string(color);
        }
    }
    return std::string(fallback);
}

double _clamp(double x, double lo, double hi) { return std::max(lo, std::min(hi, x)); }

// Reads the direction back from the arrow that scoring puts in the label. The two must use the
// same characters: with other arrows there, each trend would come out as "FLAT" here.
std::string _trend_key(const std::string& trend_label)
{
    if (trend_label.find("\U0001F4C8") != std::string::npos) {
        return "UP";
    }
    if (trend_label.find("\U0001F4C9") != std::string::npos) {
        return "DOWN";
    }
    return "FLAT";
}

// Both bounds are inclusive: 70 already takes the "UP" colour, 40 still the "DOWN" one, and 41 to
// 69 the "FLAT" one.
std::string _scaled_heat_color(std::int64_t score)
{
    if (score >= 70) {
        return lookup(TREND_COLORS, "UP", "");
    }
    if (score <= 40) {
        return lookup(TREND_COLORS, "DOWN", "");
    }
    return lookup(TREND_COLORS, "FLAT", "");
}

std::string _scaled_purple(std::int64_t score)
{
    if (score >= 70) {
        return "#9B6BFF";
    }
    if (score <= 40) {
        return "#5E2DB5";
    }
    return ACCENT_PURPLE;
}

// Clamped before rounding, so the whole number cannot leave 0 to 100.
std::int64_t clamped_score(double x) { return base::round_half_even(_clamp(x, 0.0, 100.0)); }

std::string to_upper_ascii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

}  // namespace

PerformanceSnapshot compute_performance_snapshot(const DailySeries& normalized_28d)
{
    const ChannelMetrics metrics = compute_channel_metrics(normalized_28d);
    const ScoreResult score = score_metrics(metrics);

    PerformanceSnapshot snapshot;
    snapshot.kavro = score.kavro;
    // The keys of TIER_COLORS are upper case, so the tier is raised before it is looked up.
    snapshot.tier = to_upper_ascii(score.tier);
    snapshot.tier_color = lookup(TIER_COLORS, snapshot.tier, ACCENT_PURPLE);
    snapshot.trend_label = score.trend_label.empty() ? "\u2796 0.0%" : score.trend_label;
    snapshot.trend_color = lookup(TREND_COLORS, _trend_key(snapshot.trend_label), ACCENT_PURPLE);
    snapshot.consistency_grade = score.consistency_grade.empty() ? "-" : score.consistency_grade;
    return snapshot;
}

KavroBreakdownSnapshot compute_kavro_breakdown_snapshot(const DailySeries& normalized_28d)
{
    const ChannelMetrics metrics = compute_channel_metrics(normalized_28d);

    constexpr double streak_cap_days = 14.0;
    // Linear up to the cap: a 7-day streak scores 50, and 14 days or more score 100.
    const std::int64_t streak_score = clamped_score(static_cast<double>(metrics.activity_streak_days) /
                                                    std::max(1.0, streak_cap_days) * 100.0);

    const double peak_ratio = metrics.peak_power_ratio;
    // A ratio of 1, a peak no higher than the baseline, scores 0; 3 scores 50 and 5 or more scores
    // 100. A ratio of 0 stands for no baseline and also scores 0.
    const std::int64_t peak_score = peak_ratio > 0.0 ? clamped_score((peak_ratio - 1.0) / 4.0 * 100.0) : 0;

    const std::int64_t floor_score = clamped_score(metrics.floor_strength_pct);
    // Less variation scores higher: a CV of 0 gives 100, 0.75 gives 50, and 1.5 or more gives 0.
    const std::int64_t stability_score = clamped_score((1.5 - metrics.consistency_cv) / 1.5 * 100.0);

    const double baseline = metrics.baseline_median_views;
    const std::string baseline_text = baseline != 0.0 ? base::format_grouped(baseline) : "0";

    KavroBreakdownSnapshot snapshot;
    snapshot.streak = {"Streak", "Days \u2265 baseline (" + baseline_text + ")",
                       base::format_int(metrics.activity_streak_days) + "d", streak_score,
                       _scaled_heat_color(streak_score)};
    snapshot.peak = {"Peak Power", "Max vs baseline",
                     peak_ratio != 0.0 ? base::format_fixed(peak_ratio, 2) + "x" : "0.00x", peak_score,
                     _scaled_heat_color(peak_score)};
    snapshot.floor = {"Floor", "Days with views > 0", base::format_int(floor_score) + "%", floor_score,
                      _scaled_heat_color(floor_score)};
    snapshot.stability = {"Stability", "Consistency CV", base::format_int(stability_score), stability_score,
                          _scaled_purple(stability_score)};
    return snapshot;
}

KAVRO_ORDERED_JSON_FIELDS(PerformanceSnapshot, kavro, tier, tier_color, trend_label, trend_color, consistency_grade)

KAVRO_ORDERED_JSON_FIELDS(BreakdownCard, title, subtitle, text, score, color)

KAVRO_ORDERED_JSON_FIELDS(KavroBreakdownSnapshot, streak, peak, floor, stability)

}  // namespace kavro::engines
