/*
 * Condenses a daily series of views and subscribers into a snapshot of three readings, one
 * headline insight and four short signals. The public computations start, directly or through the
 * snapshot, with complete_days, which cuts off the newest days and gives up when fewer than 14
 * remain, so that later steps can count back two weeks from the end. Snapshot and insight work out
 * their figures separately with the same helpers, while the signals are read from the finished
 * snapshot and so use its rounded figures. Nothing is kept between calls.
 */
#include "engines/channel_insights_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/json_fields.h"
#include "base/number_format.h"
#include "base/statistics.h"

namespace kavro::engines {

namespace {

using Counts = std::vector<std::int64_t>;
using Chunks = std::array<std::int64_t, 4>;

// Two full weeks, the least that delta_of needs. It is counted after the lag is cut, so with
// LAG_DAYS at 3 a series must bring 17 days.
constexpr std::size_t MIN_COMPLETE_DAYS = 14;
// Also a marker: compute_recent_signals compares classifications with this text, so it has to stay
// equal to what an empty reading carries.
constexpr const char* INSUFFICIENT = "Insufficient Data";

// The range excludes `end` and is clipped to the data: asking for days 21 to 28 of a 25-day series
// sums the 4 that exist, and a range wholly past the end gives 0.
std::int64_t sum_range(const Counts& xs, std::size_t begin, std::size_t end)
{
    std::int64_t total = 0;
    for (std::size_t i = begin; i < end && i < xs.size(); ++i) {
        total = base::saturating_add(total, xs[i]);
    }
    return total;
}

std::int64_t sum_of(const Counts& xs) { return sum_range(xs, 0, xs.size()); }

Counts drop_lag(const Counts& xs)
{
    // Without this return the end iterator below would move before the beginning.
    if (xs.size() <= static_cast<std::size_t>(LAG_DAYS)) {
        return {};
    }
    return Counts(xs.begin(), xs.end() - static_cast<std::ptrdiff_t>(LAG_DAYS));
}

// Each column is cut by its own length and only views is held to the minimum, so gained and lost
// may be shorter or even empty.
struct CompleteDays
{
    Counts views;
    Counts gained;
    Counts lost;
};

// The days whose analytics are final, or nothing when too few of them remain.
std::optional<CompleteDays> complete_days(const DailySeries& normalized)
{
    if (normalized.views.empty() || normalized.views.size() <= static_cast<std::size_t>(LAG_DAYS)) {
        return std::nullopt;
    }
    CompleteDays days{drop_lag(normalized.views), drop_lag(normalized.subs_gained), drop_lag(normalized.subs_lost)};
    if (days.views.size() < MIN_COMPLETE_DAYS) {
        return std::nullopt;
    }
    return days;
}

Counts positives(const Counts& xs)
{
    Counts out;
    std::copy_if(xs.begin(), xs.end(), std::back_inserter(out), [](std::int64_t x) { return x > 0; });
    return out;
}

double mean_of(const Counts& xs)
{
    return xs.empty() ? 0.0 : static_cast<double>(sum_of(xs)) / static_cast<double>(xs.size());
}

// Taken by value because the sort must not disturb the caller's day order, on which the streak and
// the weekly sums depend.
std::int64_t top3_sum(Counts xs)
{
    std::sort(xs.begin(), xs.end(), std::greater<>());
    return sum_range(xs, 0, 3);
}

std::vector<std::int64_t> daily_net(const Counts& gained, const Counts& lost)
{
    // Days are paired by index, and those without a partner in the other column are left out.
    const std::size_t n = std::min(gained.size(), lost.size());
    Counts out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = base::saturating_sub(gained[i], lost[i]);
    }
    return out;
}

// Four weekly sums from the first complete day; the fourth week is short unless 28 days remain.
Chunks weekly_chunks(const Counts& views)
{
    // A 28-day series leaves 25 complete days, so the last sum covers 4 of them: at 100 views a
    // day the result is 700, 700, 700, 400.
    return {sum_range(views, 0, 7), sum_range(views, 7, 14), sum_range(views, 14, 21), sum_range(views, 21, 28)};
}

using u128 = unsigned __int128;

int bit_length(u128 x)
{
    int bits = 0;
    while (x != 0) {
        x >>= 1;
        ++bits;
    }
    return bits;
}

// Sign of m^2 * den - num, exactly; m is positive with at most 55 significant bits.
int compare_square(long double m, u128 num, std::uint64_t den)
{
    int exponent = 0;
    // frexp gives a fraction from 0.5 up to 1 and a power of two. Scaled by 2^55 the fraction
    // becomes a whole number without loss, so m equals mantissa * 2^(exponent - 55).
    const long double fraction = std::frexp(m, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 55));
    // The square takes up to 110 bits. The divisor of 12 that sample_stdev passes adds 4, which
    // fits in 128; a divisor of more than 18 bits could overflow.
    const u128 lhs = static_cast<u128>(mantissa) * mantissa * den;
    const int shift = 2 * (exponent - 55);
    const int lhs_bits = bit_length(lhs) + shift;
    const int rhs_bits = bit_length(num);
    // Unequal bit lengths already decide the order. Only equal ones reach the shifts below, where
    // the shifted side grows exactly to the length of the other and so loses no bits.
    if (lhs_bits != rhs_bits) {
        return lhs_bits > rhs_bits ? 1 : -1;
    }
    const u128 a = shift >= 0 ? lhs << shift : lhs;
    const u128 b = shift >= 0 ? num : num << -shift;
    return a == b ? 0 : (a > b ? 1 : -1);
}

// Looks at the last bit of the 53-bit mantissa, the tie-break of rounding half to even, which is
// the IEEE 754 default.
bool even_mantissa(double x)
{
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    return static_cast<std::uint64_t>(std::ldexp(fraction, 53)) % 2 == 0;
}

// The correctly rounded square root of num / den, so that the figures agree to the last bit
// with any other exact computation of the same statistics.
double sqrt_of_ratio(u128 num, std::uint64_t den)
{
    // compare_square needs positive midpoints, so zero is answered before the search.
    if (num == 0) {
        return 0.0;
    }
    // Only a first estimate: the conversion to long double, the division, the root and the
    // narrowing to double can each round. The loop then moves it to the right neighbour.
    double root = static_cast<double>(std::sqrt(static_cast<long double>(num) / static_cast<long double>(den)));
    for (int step = 0; step < 8; ++step) {
        const double up = std::nextafter(root, std::numeric_limits<double>::infinity());
        const double down = std::nextafter(root, 0.0);
        // The two midpoints enclose the values that round to root. A midpoint needs one bit more
        // than a double holds, hence long double.
        const long double upper_mid = (static_cast<long double>(root) + up) / 2.0L;
        const long double lower_mid = (static_cast<long double>(root) + down) / 2.0L;
        const int above = compare_square(upper_mid, num, den);
        const int below = compare_square(lower_mid, num, den);
        // An upper midpoint still below the true root means that the nearest double lies higher; a
        // lower midpoint above it means the opposite.
        if (above < 0) {
            root = up;
        } else if (below > 0) {
            root = down;
        } else if (above == 0) {
            // The true root is exactly halfway between two doubles, so the one with the even
            // mantissa wins.
            return even_mantissa(root) ? root : up;
        } else if (below == 0) {
            return even_mantissa(root) ? root : down;
        } else {
            return root;
        }
    }
    return root;
}

// Sample standard deviation (divisor n - 1) of the weekly sums.
double sample_stdev(const Chunks& xs)
{
    // Below 2^60 each, four values sum to less than 2^62, and both the squared sum and n times the
    // sum of squares stay under 2^124, within 128 bits.
    constexpr std::int64_t exact_limit = std::int64_t{1} << 60;
    const bool exact = std::all_of(xs.begin(), xs.end(),
                                   [](std::int64_t x) { return x > -exact_limit && x < exact_limit; });
    const auto n = static_cast<std::int64_t>(xs.size());
    if (exact) {
        // The exact variance is (n * sum(x^2) - sum(x)^2) / (n * (n - 1)).
        __int128 sum = 0;
        u128 squares = 0;
        for (std::int64_t x : xs) {
            sum += x;
            squares += static_cast<u128>(static_cast<__int128>(x) * x);
        }
        const u128 sum_squared = static_cast<u128>(sum * sum);
        // For 700, 700, 700, 400 this is 4 * 1630000 - 2500^2 = 270000; divided by 12 it is 22500,
        // a deviation of 150. The squared sum never exceeds n times the sum of squares, so the
        // unsigned subtraction cannot wrap.
        const u128 numerator = static_cast<u128>(n) * squares - sum_squared;
        return sqrt_of_ratio(numerator, static_cast<std::uint64_t>(n * (n - 1)));
    }
    // Sums too large for the exact path are handled in floating point, where rounding in the last
    // digits is accepted.
    double mean = 0.0;
    for (std::int64_t x : xs) {
        mean += static_cast<double>(x);
    }
    mean /= static_cast<double>(n);
    double deviations = 0.0;
    for (std::int64_t x : xs) {
        deviations += (static_cast<double>(x) - mean) * (static_cast<double>(x) - mean);
    }
    return std::sqrt(deviations / static_cast<double>(n - 1));
}

double weekly_volatility(const Chunks& chunks)
{
    std::int64_t total = 0;
    for (std::int64_t c : chunks) {
        total = base::saturating_add(total, c);
    }
    const double mean = static_cast<double>(total) / static_cast<double>(chunks.size());
    // Deviation relative to the mean: 150 / 625 = 0.24 for the weeks 700, 700, 700, 400. Without a
    // positive mean a small constant stands in, above zero so that intensity_of can still divide
    // by it.
    return mean > 0.0 ? sample_stdev(chunks) / mean : 0.01;
}

// Last 7 complete days against the 7 before them, as a fraction; the whole 0 without a base.
Figure delta_of(const Counts& views)
{
    // Needs at least 14 entries, because n - 14 is unsigned and would wrap around. With 1200 views
    // after 1000 the result is 0.2.
    const std::size_t n = views.size();
    const std::int64_t last7 = sum_range(views, n - 7, n);
    const std::int64_t previous7 = sum_range(views, n - 14, n - 7);
    if (previous7 > 0) {
        return Figure::real(base::real_difference(last7, previous7) / static_cast<double>(previous7));
    }
    return Figure{};
}

Figure intensity_of(const Figure& delta, double volatility)
{
    // The size of the change in units of the usual weekly swing, without its sign: 0.2 over 0.24
    // is about 0.83. Four equal weeks have no volatility and give the whole 0 instead of a
    // division by zero.
    if (volatility > 0.0) {
        return Figure::real(std::abs(delta.value) / volatility);
    }
    return Figure{};
}

Figure rounded(const Figure& figure, int decimals)
{
    // A whole figure passes through untouched, so that to_json still writes it as an integer.
    return figure.whole ? figure : Figure::real(base::round_to(figure.value, decimals));
}

double _clamp01(double x) { return std::max(0.0, std::min(1.0, x)); }

std::string _classify_shape(double concentration)
{
    // The lower bound belongs to the higher class: exactly 0.25 is already "Concentrated" and
    // exactly 0.4 "Burst-Driven".
    if (concentration < 0.25) {
        return "Balanced";
    }
    if (concentration < 0.4) {
        return "Concentrated";
    }
    return "Burst-Driven";
}

std::int64_t _longest_below_median_streak(const Counts& views, double median_value)
{
    std::int64_t longest = 0;
    std::int64_t current = 0;
    for (std::int64_t v : views) {
        // A day equal to the median ends the streak. The caller's median comes from days with
        // views only, so zero-view days count as below it: 10, 0, 0, 8, 12 has the median 10 and a
        // streak of 3.
        if (static_cast<double>(v) < median_value) {
            ++current;
            longest = std::max(longest, current);
        } else {
            current = 0;
        }
    }
    return longest;
}

PerformanceShape _shape_empty() { return PerformanceShape{}; }

PerformanceShape _compute_performance_shape(const Counts& views)
{
    const std::int64_t total = sum_of(views);
    if (total == 0) {
        return _shape_empty();
    }
    const double concentration = static_cast<double>(top3_sum(views)) / static_cast<double>(total);
    // The mean covers all days but the median only those with views, so idle days pull the ratio
    // down: 10, 0, 0, 8, 12 gives 6 / 10 = 0.6.
    const double mean_daily = mean_of(views);
    const double median_daily = base::median_of_counts(positives(views));
    const Figure mean_median = median_daily > 0.0 ? Figure::real(mean_daily / median_daily) : Figure{};

    PerformanceShape shape;
    shape.classification = _classify_shape(concentration);
    shape.concentration_ratio = Figure::real(base::round_to(concentration, 3));
    shape.mean_median_ratio = rounded(mean_median, 3);
    shape.longest_below_median_streak = _longest_below_median_streak(views, median_daily);
    return shape;
}

std::string _classify_efficiency(double eff)
{
    // Here the bounds belong to the lower class: exactly 1.0 is "Underperforming". A net loss of
    // subscribers makes the figure negative and ends in the last class.
    if (eff > 2.0) {
        return "High Conversion";
    }
    if (eff > 1.0) {
        return "Effective";
    }
    if (eff > 0.3) {
        return "Underperforming";
    }
    return "Low Conversion";
}

std::int64_t _detect_churn_spikes(const Counts& lost)
{
    if (lost.empty()) {
        return 0;
    }
    // The spike itself raises the mean it is measured against: losses of 2, 2, 2, 10 have the mean
    // 4 and the threshold 6, which leaves one spike day.
    const double threshold = 1.5 * mean_of(lost);
    return std::count_if(lost.begin(), lost.end(),
                         [threshold](std::int64_t x) { return static_cast<double>(x) > threshold && x > 0; });
}

SubscriberEfficiency _compute_subscriber_efficiency(const Counts& views, const Counts& gained, const Counts& lost)
{
    const std::int64_t net = base::saturating_sub(sum_of(gained), sum_of(lost));
    const std::int64_t total = sum_of(views);
    const Figure efficiency = total > 0 ? Figure::real(static_cast<double>(net) / static_cast<double>(total) * 1000.0)
                                        : Figure{};

    const Counts nets = daily_net(gained, lost);
    const auto growing = std::count_if(nets.begin(), nets.end(), [](std::int64_t x) { return x > 0; });
    const Figure positive_ratio = nets.empty()
                                      ? Figure{}
                                      : Figure::real(static_cast<double>(growing) / static_cast<double>(nets.size()));

    SubscriberEfficiency reading;
    // Classified before rounding, so 1.004 is "Effective" although the record shows 1.0.
    reading.classification = _classify_efficiency(efficiency.value);
    reading.efficiency_per_1k = rounded(efficiency, 2);
    reading.positive_day_ratio = rounded(positive_ratio, 2);
    reading.churn_spike_days = _detect_churn_spikes(lost);
    return reading;
}

std::string _classify_momentum(double delta, double intensity)
{
    // Tested first, so a change under 5% is stable however high its intensity. High intensity in
    // turn hides the direction of the change.
    if (std::abs(delta) < 0.05) {
        return "Stable Flow";
    }
    if (intensity > 1.4) {
        return "High Volatility";
    }
    if (delta > 0.0) {
        return "Building Momentum";
    }
    return "Losing Momentum";
}

MomentumIntensity _momentum_empty() { return MomentumIntensity{}; }

MomentumIntensity _compute_momentum_intensity(const Counts& views)
{
    // Guards the unsigned subtractions in delta_of, whoever calls this.
    if (views.size() < MIN_COMPLETE_DAYS) {
        return _momentum_empty();
    }
    const Figure delta = delta_of(views);
    const Figure intensity = intensity_of(delta, weekly_volatility(weekly_chunks(views)));

    MomentumIntensity reading;
    reading.classification = _classify_momentum(delta.value, intensity.value);
    reading.delta_7v7 = rounded(delta, 3);
    reading.intensity = rounded(intensity, 2);
    return reading;
}

ChannelOverviewSnapshot _empty_snapshot()
{
    return ChannelOverviewSnapshot{_shape_empty(), SubscriberEfficiency{}, _momentum_empty()};
}

StructuralInsight _insight_empty()
{
    return StructuralInsight{INSUFFICIENT, "neutral", 0.0, "Not enough complete days yet (Analytics lags ~3 days)."};
}

RecentSignal insufficient_signal() { return RecentSignal{INSUFFICIENT, "", 0.0}; }

}  // namespace

ChannelOverviewSnapshot compute_channel_overview_snapshot(const DailySeries& normalized)
{
    const auto days = complete_days(normalized);
    if (!days) {
        return _empty_snapshot();
    }
    return ChannelOverviewSnapshot{_compute_performance_shape(days->views),
                                   _compute_subscriber_efficiency(days->views, days->gained, days->lost),
                                   _compute_momentum_intensity(days->views)};
}

StructuralInsight compute_structural_insight(const DailySeries& normalized)
{
    const auto days = complete_days(normalized);
    if (!days) {
        return _insight_empty();
    }
    const Counts& views = days->views;
    const std::int64_t total = sum_of(views);
    const Counts active = positives(views);
    // Keeps the divisions by total below from meeting zero.
    if (total <= 0 || active.empty()) {
        return _insight_empty();
    }

    const double top3_share = static_cast<double>(top3_sum(views)) / static_cast<double>(total);
    const double median_active = base::median_of_counts(active);
    const double mean_median = median_active > 0.0 ? mean_of(views) / median_active : 0.0;
    const double efficiency = static_cast<double>(sum_of(days->gained) - sum_of(days->lost)) /
                              static_cast<double>(total) * 1000.0;
    const Counts nets = daily_net(days->gained, days->lost);
    const auto growing = std::count_if(nets.begin(), nets.end(), [](std::int64_t x) { return x > 0; });
    const double positive_ratio = nets.empty() ? 0.0 : static_cast<double>(growing) / static_cast<double>(nets.size());
    // Unlike the signals, the insight tests unrounded figures, so a value close to a threshold may
    // look equal to it in the text.
    const double delta = delta_of(views).value;
    const double intensity = intensity_of(Figure::real(delta), weekly_volatility(weekly_chunks(views))).value;

    const std::string d_text = base::format_signed(delta * 100.0, 0);
    const std::string e_text = base::format_fixed(efficiency, 2);
    const std::string t_text = base::format_fixed(top3_share * 100.0, 0);

    // The first matching case wins, so the order ranks the labels. Confidence grows with both
    // figures up to 0.9: delta 0.2 and intensity 1.5 give 0.55 + 0.16 + 0.1 = 0.81. Intensity
    // above 2 adds nothing more.
    if (delta > 0.15 && intensity > 1.15 && efficiency >= 1.0) {
        const double confidence = 0.55 + std::min(0.35, delta * 0.8 + (std::min(intensity, 2.0) - 1.0) * 0.2);
        return StructuralInsight{"Acceleration Phase", "positive", _clamp01(confidence),
                                 "Momentum " + d_text + "% (7v7), intensity " + base::format_fixed(intensity, 2) +
                                     "\u00D7, conversion holding (" + e_text + "/1k)."};
    }
    // Comes before the conversion case, so a channel that falls by 20% at 0.5 subscribers per 1000
    // views is reported as decaying, not as converting badly. A delta of -0.3 gives 0.55 + 0.24 =
    // 0.79.
    if (delta < -0.15 && efficiency < 1.0) {
        const double confidence = 0.55 + std::min(0.35, std::abs(delta) * 0.8);
        return StructuralInsight{"Momentum Decay", "warning", _clamp01(confidence),
                                 "Momentum " + d_text + "% (7v7) with weak conversion (" + e_text + "/1k)."};
    }
    // Both tests must hold. A share of 0.6 with a ratio of 2.0 gives 0.5 + 0.12 + 0.1 = 0.72.
    if (top3_share > 0.5 && mean_median > 1.6) {
        const double confidence = 0.5 + std::min(0.4, (top3_share - 0.5) * 1.2 + (mean_median - 1.6) * 0.25);
        return StructuralInsight{"High Burst Dependency", "warning", _clamp01(confidence),
                                 "Top 3 days drive " + t_text +
                                     "% of views; performance is spike-weighted (mean/median " +
                                     base::format_fixed(mean_median, 2) + ")."};
    }
    // An efficiency of 0.5 with 40% growing days gives 0.5 + 0.18 + 0.08 = 0.76; a negative
    // efficiency pushes it further towards the cap of 0.9.
    if (efficiency < 0.8 && positive_ratio < 0.5) {
        const double confidence = 0.5 + std::min(0.4, (0.8 - efficiency) * 0.6 + (0.5 - positive_ratio) * 0.8);
        return StructuralInsight{"Conversion Weakness", "warning", _clamp01(confidence),
                                 "Low subscriber conversion (" + e_text + "/1k) with only " +
                                     base::format_fixed(positive_ratio * 100.0, 0) + "% positive growth days."};
    }
    // The fallback when no case above matches, with a fixed confidence because no threshold was
    // passed.
    return StructuralInsight{"Structural Stability", "neutral", _clamp01(0.6),
                             "Performance is holding steady: top-3 share " + t_text + "%, conversion " + e_text +
                                 "/1k, momentum " + d_text + "% (7v7)."};
}

RecentSignals compute_recent_signals(const DailySeries& normalized)
{
    const ChannelOverviewSnapshot overview = compute_channel_overview_snapshot(normalized);
    const PerformanceShape& shape = overview.performance_shape;
    const SubscriberEfficiency& efficiency = overview.subscriber_efficiency;
    const MomentumIntensity& momentum = overview.momentum_intensity;
    // All or nothing: one reading without data blanks all four signals.
    if (shape.classification == INSUFFICIENT || efficiency.classification == INSUFFICIENT ||
        momentum.classification == INSUFFICIENT) {
        return RecentSignals{insufficient_signal(), insufficient_signal(), insufficient_signal(),
                             insufficient_signal()};
    }

    RecentSignals recent;

    const double d = momentum.delta_7v7.value;
    // The score is 0.5 without change and bends towards 0 or 1 as the change grows: +0.25 gives
    // 0.75 and -0.25 gives 0.25.
    recent.momentum = {base::format_signed(d * 100.0, 1) + "%", "Last 7 days vs previous 7",
                       _clamp01(0.5 + 0.5 * d / (std::abs(d) + 0.25))};

    const double i = momentum.intensity.value;
    const char* level = i < 0.9 ? "Low" : (i < 1.4 ? "Normal" : "Elevated");
    // A calm channel scores high: intensity up to 0.6 gives 1, 1.55 gives 0.5, and 2.5 or more
    // gives 0.
    recent.volatility = {level, "Intensity " + base::format_fixed(i, 2) + "\u00D7",
                         _clamp01(1.0 - (std::min(std::max(i, 0.6), 2.5) - 0.6) / 1.9)};

    const double e = efficiency.efficiency_per_1k.value;
    // Full score from 3 net subscribers per 1000 views; a net loss is clamped to 0.
    recent.conversion = {base::format_fixed(e, 2) + "/1k", efficiency.classification, _clamp01(e / 3.0)};

    const double c = shape.concentration_ratio.value;
    // The score peaks at a top-3 share of 0.32 and falls evenly on both sides, reaching 0 at 0.04
    // and 0.60; a share of 0.39 gives 0.75.
    recent.concentration = {base::format_fixed(c * 100.0, 0) + "%", shape.classification,
                            _clamp01(1.0 - std::abs(c - 0.32) / 0.28)};
    return recent;
}

nlohmann::ordered_json to_json(const Figure& figure)
{
    // Keeps the two kinds of zero apart in the output: a whole figure is written as 0, a real one
    // as 0.0.
    if (figure.whole) {
        return static_cast<std::int64_t>(figure.value);
    }
    return figure.value;
}

nlohmann::ordered_json to_json(const PerformanceShape& shape)
{
    // ordered_json keeps the order of insertion, so the order of these assignments is the order of
    // the keys in the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["classification"] = shape.classification;
    out["concentration_ratio"] = to_json(shape.concentration_ratio);
    out["mean_median_ratio"] = to_json(shape.mean_median_ratio);
    out["longest_below_median_streak"] = shape.longest_below_median_streak;
    return out;
}

nlohmann::ordered_json to_json(const SubscriberEfficiency& efficiency)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["classification"] = efficiency.classification;
    out["efficiency_per_1k"] = to_json(efficiency.efficiency_per_1k);
    out["positive_day_ratio"] = to_json(efficiency.positive_day_ratio);
    out["churn_spike_days"] = efficiency.churn_spike_days;
    return out;
}

nlohmann::ordered_json to_json(const MomentumIntensity& momentum)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["classification"] = momentum.classification;
    out["delta_7v7"] = to_json(momentum.delta_7v7);
    out["intensity"] = to_json(momentum.intensity);
    return out;
}

nlohmann::ordered_json to_json(const ChannelOverviewSnapshot& snapshot)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["performance_shape"] = to_json(snapshot.performance_shape);
    out["subscriber_efficiency"] = to_json(snapshot.subscriber_efficiency);
    out["momentum_intensity"] = to_json(snapshot.momentum_intensity);
    return out;
}

KAVRO_ORDERED_JSON_FIELDS(StructuralInsight, label, severity, confidence, explanation)

KAVRO_ORDERED_JSON_FIELDS(RecentSignal, value, subtitle, score)

KAVRO_ORDERED_JSON_FIELDS(RecentSignals, momentum, volatility, conversion, concentration)

}  // namespace kavro::engines
