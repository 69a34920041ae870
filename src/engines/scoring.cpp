/*
 * Maps channel metrics to one 0-100 score with a tier, a trend label and a consistency grade. Four
 * metrics are each stretched to 0-100 and clamped, then joined by fixed weights; the tier follows
 * from the rounded score, the label and grade straight from their metrics.
 */
#include "engines/scoring.h"

#include <algorithm>
#include <cmath>

#include "base/json_fields.h"
#include "base/number_format.h"

namespace kavro::engines {

namespace {

double _clamp(double x, double lo, double hi) { return std::max(lo, std::min(hi, x)); }

// The arrow follows the unrounded trend, so +0.5 exactly stays flat.
std::string _trend_label(double trend_pct)
{
    std::string arrow;
    if (trend_pct > 0.5) {
        arrow = "\U0001F4C8 ";
    } else if (trend_pct < -0.5) {
        arrow = "\U0001F4C9 ";
    } else {
        arrow = "\u2796 ";
    }
    return arrow + base::format_signed(trend_pct, 1) + "%";
}

std::string _consistency_grade(double cv)
{
    if (cv <= 0.35) {
        return "A";
    }
    if (cv <= 0.55) {
        return "B";
    }
    if (cv <= 0.8) {
        return "C";
    }
    if (cv <= 1.1) {
        return "D";
    }
    if (cv <= 1.5) {
        return "E";
    }
    return "F";
}

// Takes the rounded score, so a weighted 89.6 becomes 90 and is already DIAMOND.
std::string _tier_from_kavro(std::int64_t kavro)
{
    if (kavro >= 90) {
        return "DIAMOND";
    }
    if (kavro >= 80) {
        return "PLATINUM";
    }
    if (kavro >= 70) {
        return "GOLD";
    }
    if (kavro >= 55) {
        return "SILVER";
    }
    return "BRONZE";
}

}  // namespace

ScoreResult score_metrics(const ChannelMetrics& metrics)
{
    // A trend of -50% or worse scores 0, +25% scores 50, and +100% or better scores 100.
    const double trend = _clamp((metrics.trend_pct + 50.0) / 150.0 * 100.0, 0.0, 100.0);
    // Same idea on a narrower range: -30% scores 0 and +100% scores 100.
    const double momentum = _clamp((metrics.momentum_pct + 30.0) / 130.0 * 100.0, 0.0, 100.0);
    const double consistency = _clamp((1.5 - metrics.consistency_cv) / 1.5 * 100.0, 0.0, 100.0);
    // The power flattens growth: an average of 100 views a day gives about 53, and the cap of 100
    // is reached a little above 600.
    const double scale = _clamp(std::pow(metrics.avg_views, 0.35) * 10.5, 0.0, 100.0);

    // The weights add up to 1, which keeps the sum on the 0-100 scale of its parts.
    const double weighted = 0.45 * trend + 0.25 * consistency + 0.15 * momentum + 0.15 * scale;
    const std::int64_t kavro = base::round_half_even(_clamp(weighted, 0.0, 100.0));

    return ScoreResult{kavro, _tier_from_kavro(kavro), _trend_label(metrics.trend_pct),
                       _consistency_grade(metrics.consistency_cv)};
}

KAVRO_ORDERED_JSON_FIELDS(ScoreResult, kavro, tier, trend_label, consistency_grade)

}  // namespace kavro::engines
