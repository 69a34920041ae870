/*
 * Reduces a series of daily views, oldest day first, to the nine numbers that scoring and the
 * cards build on. Totals and trends come from saturating integer sums over windows at the end of
 * the list, spread from the mean and deviation of all days, and the baseline from the median of
 * days with views. Streak, peak ratio and floor strength then follow from that baseline and the
 * active days. Each ratio has a fixed result for a zero divisor.
 */
#include "engines/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/count_math.h"
#include "base/json_fields.h"
#include "base/statistics.h"

namespace kavro::engines {

namespace {

double _safe_mean(const std::vector<double>& xs)
{
    if (xs.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double x : xs) {
        sum += x;
    }
    return sum / static_cast<double>(xs.size());
}

// Population standard deviation, in two passes over the values.
double _safe_std(const std::vector<double>& xs)
{
    if (xs.empty()) {
        return 0.0;
    }
    const double mean = _safe_mean(xs);
    double squares = 0.0;
    for (double x : xs) {
        squares += (x - mean) * (x - mean);
    }
    return std::sqrt(squares / static_cast<double>(xs.size()));
}

// Growth from zero has no ratio, so a rise from 0 to 5 and one from 0 to 5000 both count as 100.
// Otherwise 150 after 100 gives 50.
double _pct_change(std::int64_t new_value, std::int64_t old_value)
{
    if (old_value == 0) {
        return new_value == 0 ? 0.0 : 100.0;
    }
    return base::real_difference(new_value, old_value) / static_cast<double>(old_value) * 100.0;
}

double _median(std::vector<std::int64_t> xs) { return base::median_of_counts(std::move(xs)); }

// Adds the days from `begin` up to but not including `end`, which is cut to the length of the
// list. The sum stops at the integer limit instead of wrapping.
std::int64_t sum_range(const std::vector<std::int64_t>& xs, std::size_t begin, std::size_t end)
{
    std::int64_t total = 0;
    for (std::size_t i = begin; i < end && i < xs.size(); ++i) {
        total = base::saturating_add(total, xs[i]);
    }
    return total;
}

// Sums of the latest `window` days and of the `window` days before them; a series too short
// for two windows compares the latest days with the first half of the list instead.
std::pair<std::int64_t, std::int64_t> window_sums(const std::vector<std::int64_t>& views, std::size_t window)
{
    const std::size_t n = views.size();
    const std::int64_t last = n >= window ? sum_range(views, n - window, n) : sum_range(views, 0, n);
    // With a window of 7 and only 10 days, the latest sum covers days 3 to 9 and the earlier one
    // days 0 to 4, so the two overlap. The minimum of 1 makes a one-day series compare the day
    // with itself, which gives 0%.
    const std::int64_t previous = n >= 2 * window ? sum_range(views, n - 2 * window, n - window)
                                                  : sum_range(views, 0, std::max<std::size_t>(1, n / 2));
    return {last, previous};
}

}  // namespace

ChannelMetrics compute_channel_metrics(const DailySeries& normalized_28d)
{
    const std::vector<std::int64_t>& views = normalized_28d.views;
    if (views.empty()) {
        return ChannelMetrics{};
    }
    const std::size_t n = views.size();
    const double days = static_cast<double>(std::max<std::size_t>(1, n));

    const std::int64_t total = sum_range(views, 0, n);
    const double avg_views = static_cast<double>(total) / days;

    const auto [last7, previous7] = window_sums(views, 7);
    const double trend_pct = _pct_change(last7, previous7);
    const auto [last3, previous3] = window_sums(views, 3);
    const double momentum_pct = _pct_change(last3, previous3);

    std::vector<double> as_floats(views.begin(), views.end());
    const double mean = _safe_mean(as_floats);
    const double std_dev = _safe_std(as_floats);
    const double consistency_cv = mean == 0.0 ? 0.0 : std_dev / mean;

    std::vector<std::int64_t> active;
    for (std::int64_t v : views) {
        if (v > 0) {
            active.push_back(v);
        }
    }
    // Days without views do not pull the baseline down: 0, 0, 10, 20, 30 gives 20, where the
    // median of all five would be 10. With no active day it is the median of the whole list.
    const double baseline = active.empty() ? _median(views) : _median(active);
    const double floor_strength_pct = static_cast<double>(active.size()) / days * 100.0;

    std::int64_t streak = 0;
    if (baseline > 0.0) {
        // Walks back from the newest day and stops at the first one below the baseline: 5, 20, 30
        // has a baseline of 20 and a streak of 2.
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            if (static_cast<double>(*it) < baseline) {
                break;
            }
            ++streak;
        }
    }

    // Dereferencing is valid because an empty list has already returned.
    const double peak = static_cast<double>(*std::max_element(views.begin(), views.end()));
    const double peak_power_ratio = baseline > 0.0 ? peak / baseline : 0.0;

    // Filled by position, so the order must follow the declaration of ChannelMetrics; two swapped
    // doubles would still compile.
    return ChannelMetrics{total,    avg_views, trend_pct,        consistency_cv,    momentum_pct,
                          baseline, streak,    peak_power_ratio, floor_strength_pct};
}

KAVRO_ORDERED_JSON_FIELDS(ChannelMetrics, total_views_28d, avg_views, trend_pct, consistency_cv, momentum_pct,
                          baseline_median_views, activity_streak_days, peak_power_ratio, floor_strength_pct)

}  // namespace kavro::engines
