/*
 * Turns daily view and watch-time rows into a summary, progress toward the partner program, and
 * estimated dates for the next milestones. Both compute_watch_time overloads reduce their input to
 * WatchDay rows and share summarize, which adds up slices of them through totals_of. Milestones go
 * from a GrowthPeriod to a daily rate, and from two rates to a range of dates. An unknown figure
 * travels as an empty optional up to the JSON, where it becomes null, so a gap in the data isn't
 * mistaken for zero. The functions keep no state between calls.
 */
#include "engines/watch_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/number_format.h"

namespace kavro::engines {

namespace {

using ordered_json = nlohmann::ordered_json;

// One day as the summary reads it: its views and its watch time.
struct WatchDay
{
    std::int64_t views = 0;
    model::WatchTime watch;
};

// A zero base has no ratio, so the result is 0 when both values are zero and a flat 100 otherwise:
// 0 to 7 gives 100, while 40 to 50 gives (50 - 40) / 40 * 100 = 25.
double pct_change(double new_value, double old_value)
{
    if (old_value == 0.0) {
        return new_value == 0.0 ? 0.0 : 100.0;
    }
    return (new_value - old_value) / old_value * 100.0;
}

// Sums over a slice of days. Once a flag is false, the sums it covers are partial and must not be
// used.
struct Totals
{
    double minutes = 0.0;
    double views = 0.0;
    // Each day's average times its views. 100 s at 30 views and 200 s at 10 views give 5000 / 40 =
    // 125 s, where a plain mean would say 150.
    double duration_by_views = 0.0;
    double percentage_by_views = 0.0;
    bool minutes_known = true;
    bool averages_known = true;
};

// Sums the days from begin up to, but not including, end; the caller keeps end within days.size().
// An empty or viewless slice leaves averages_known true, so callers check the views as well before
// they divide.
Totals totals_of(const std::vector<WatchDay>& days, std::size_t begin, std::size_t end)
{
    Totals totals;
    for (std::size_t i = begin; i < end; ++i) {
        const WatchDay& day = days[i];
        const auto views = static_cast<double>(day.views);
        totals.views += views;
        if (day.watch.minutes_watched) {
            totals.minutes += static_cast<double>(*day.watch.minutes_watched);
        } else {
            // One day without minutes makes the slice's minutes unknown, even if that day had no
            // views.
            totals.minutes_known = false;
        }
        // A day without views adds nothing to a weighted average, known or not.
        if (day.views == 0) {
            continue;
        }
        // Both averages share one flag, so a day that has just one of them makes both unknown.
        if (day.watch.avg_view_duration_s && day.watch.avg_view_percentage) {
            totals.duration_by_views += static_cast<double>(*day.watch.avg_view_duration_s) * views;
            totals.percentage_by_views += *day.watch.avg_view_percentage * views;
        } else {
            totals.averages_known = false;
        }
    }
    return totals;
}

std::optional<double> per_view(const Totals& totals)
{
    if (!totals.minutes_known || totals.views <= 0.0) {
        return std::nullopt;
    }
    return totals.minutes / totals.views;
}

// Each figure has its own condition, so unknown minutes don't hide known averages, nor the other
// way round.
WatchTimeSummary summarize(const std::vector<WatchDay>& days)
{
    WatchTimeSummary summary;
    const std::size_t n = days.size();
    if (n == 0) {
        return summary;
    }
    const Totals all = totals_of(days, 0, n);
    if (all.minutes_known) {
        summary.hours_28d = all.minutes / 60.0;
    }
    if (all.averages_known && all.views > 0.0) {
        summary.avg_view_duration_s = all.duration_by_views / all.views;
        summary.avg_view_percentage = all.percentage_by_views / all.views;
    }
    summary.minutes_per_view = per_view(all);
    // The first and the last 14 days of the 28; halves of a shorter window.
    const std::size_t half = std::min<std::size_t>(14, n / 2);
    // A single day has no halves to compare. With n = 9 half is 4: days 0 to 3 stand against days
    // 5 to 8, and the middle day counts in neither.
    if (half == 0) {
        return summary;
    }
    const Totals first = totals_of(days, 0, half);
    const Totals last = totals_of(days, n - half, n);
    if (first.minutes_known && last.minutes_known) {
        // Both halves have the same number of days, so their sums compare directly, and minutes
        // give the same percentage as hours would.
        summary.hours_change_pct = pct_change(last.minutes, first.minutes);
    }
    const auto first_per_view = per_view(first);
    const auto last_per_view = per_view(last);
    if (first_per_view && last_per_view) {
        summary.minutes_per_view_change_pct = pct_change(*last_per_view, *first_per_view);
    }
    return summary;
}

// Both branches are wrapped because the conditional operator needs one common type for a number
// and null.
ordered_json rounded_or_null(const std::optional<double>& value, int decimals)
{
    return value ? ordered_json(base::round_to(*value, decimals)) : ordered_json(nullptr);
}

ordered_json whole_or_null(const std::optional<double>& value)
{
    return value ? ordered_json(base::round_half_even(*value)) : ordered_json(nullptr);
}

ordered_json date_or_null(const std::optional<QDate>& date)
{
    return date ? ordered_json(date_text(*date)) : ordered_json(nullptr);
}

// A century of days: a date further away says nothing a creator can plan by.
constexpr double MAX_ESTIMATE_DAYS = 36525.0;

// Rounds the days up, since the count is reached during the last, partial day: 250 remaining at 40
// a day is 6.25, so the date is 7 days from today.
std::optional<QDate> date_at_rate(double remaining, double rate, const QDate& today)
{
    if (rate <= 0.0) {
        return std::nullopt;
    }
    const double days = std::ceil(remaining / rate);
    // Must come before the cast below: converting a non-finite or far too large double to an
    // integer is undefined behaviour.
    if (!std::isfinite(days) || days > MAX_ESTIMATE_DAYS) {
        return std::nullopt;
    }
    return today.addDays(static_cast<qint64>(days));
}

ordered_json to_json(const MilestoneEstimate& estimate)
{
    ordered_json out = ordered_json::object();
    out["next"] = estimate.next ? ordered_json(*estimate.next) : ordered_json(nullptr);
    out["earliest"] = date_or_null(estimate.earliest);
    out["latest"] = date_or_null(estimate.latest);
    return out;
}

// Copies the rows without dropping those outside first to last; average_daily_growth filters them
// later. The value callable must accept each index below series.size().
template <typename Value>
GrowthPeriod growth_of(const DailySeries& series, const QDate& first, const QDate& last, const Value& value)
{
    GrowthPeriod period{first, last, {}};
    for (std::size_t i = 0; i < series.size(); ++i) {
        period.daily.emplace_back(series.dates[i], value(i));
    }
    return period;
}

}  // namespace

// The watch column may be shorter than the series; days past its end get a default WatchTime
// instead of an out-of-range read.
WatchTimeSummary compute_watch_time(const DailySeries& series)
{
    std::vector<WatchDay> days;
    days.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        days.push_back({series.views[i], i < series.watch.size() ? series.watch[i] : model::WatchTime{}});
    }
    return summarize(days);
}

// Rows are taken in the order given, without sorting or filling missing dates, so they should come
// oldest first for the halves in summarize to mean earlier and later.
WatchTimeSummary compute_watch_time(const std::vector<model::VideoDayRow>& rows)
{
    std::vector<WatchDay> days;
    days.reserve(rows.size());
    for (const auto& row : rows) {
        days.push_back({row.views, row.watch});
    }
    return summarize(days);
}

nlohmann::ordered_json to_json(const WatchTimeSummary& summary)
{
    ordered_json out = ordered_json::object();
    out["hours_28d"] = rounded_or_null(summary.hours_28d, 1);
    out["avg_view_duration_s"] = whole_or_null(summary.avg_view_duration_s);
    out["avg_view_percentage"] = rounded_or_null(summary.avg_view_percentage, 1);
    return out;
}

// Needs two passes: the year is anchored on the latest valid date in the data, not on today, and
// that is known only after all rows are read. Rows may come in any order, and those whose date
// doesn't parse are skipped.
PartnerProgramProgress compute_partner_program(const std::optional<std::int64_t>& subscribers,
                                               const std::vector<model::WatchMinutesDay>& year)
{
    PartnerProgramProgress progress;
    progress.subscribers = subscribers;
    std::optional<QDate> last;
    for (const auto& day : year) {
        const QDate date = QDate::fromString(QString::fromStdString(day.date), Qt::ISODate);
        if (date.isValid() && (!last || date > *last)) {
            last = date;
        }
    }
    if (last) {
        // Both ends count, so going back 364 days spans 365; in the same way the 30 leaving days
        // end at first + 29.
        const QDate first = last->addDays(-364);
        const QDate leaving_end = first.addDays(PARTNER_PROGRAM_LEAVING_DAYS - 1);
        std::int64_t minutes = 0;
        std::int64_t leaving = 0;
        for (const auto& day : year) {
            const QDate date = QDate::fromString(QString::fromStdString(day.date), Qt::ISODate);
            // No upper check is needed, as last is the maximum of these same dates.
            if (!date.isValid() || date < first) {
                continue;
            }
            minutes = base::saturating_add(minutes, day.minutes_watched);
            if (date <= leaving_end) {
                leaving = base::saturating_add(leaving, day.minutes_watched);
            }
        }
        progress.watch_hours_365d = static_cast<double>(minutes) / 60.0;
        progress.watch_hours_leaving_30d = static_cast<double>(leaving) / 60.0;
    }
    if (progress.subscribers && progress.watch_hours_365d) {
        // Meeting a threshold exactly is enough: 1000 subscribers with 240000 minutes, which is
        // 4000.0 hours, give true.
        progress.reached = *progress.subscribers >= PARTNER_PROGRAM_SUBSCRIBERS &&
                           *progress.watch_hours_365d >= PARTNER_PROGRAM_WATCH_HOURS;
    }
    return progress;
}

nlohmann::ordered_json to_json(const PartnerProgramProgress& progress)
{
    ordered_json out = ordered_json::object();
    out["subscribers"] = progress.subscribers ? ordered_json(*progress.subscribers) : ordered_json(nullptr);
    out["watch_hours_365d"] = rounded_or_null(progress.watch_hours_365d, 1);
    out["watch_hours_leaving_30d"] = rounded_or_null(progress.watch_hours_leaving_30d, 1);
    out["reached"] = progress.reached ? ordered_json(*progress.reached) : ordered_json(nullptr);
    return out;
}

// The comparison is strict, so a count standing on a step gets the next one: 1000 gives 5000. The
// steps must stay ascending, because the first one above current wins.
std::int64_t next_subscriber_milestone(std::int64_t current)
{
    static constexpr std::int64_t STEPS[] = {100, 500, 1000, 5000, 10000, 50000, 100000, 500000};
    for (const std::int64_t step : STEPS) {
        if (current < step) {
            return step;
        }
    }
    constexpr std::int64_t MILLION = 1000000;
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // Beyond this the multiplication below would overflow. The limit divided by a million is
    // 9223372036854, so counts from 9223372036854000000 up get the maximum itself.
    if (current / MILLION >= MAX / MILLION) {
        return MAX;
    }
    // Integer division drops the rest: 2300000 gives (2 + 1) * 1000000 = 3000000, and so does an
    // exact 2000000.
    return (current / MILLION + 1) * MILLION;
}

std::optional<std::int64_t> next_views_milestone(std::int64_t current)
{
    // 10^3 … 10^18 and their 2.5 and 5 times, while they fit.
    for (std::int64_t power = 1000; power <= 1000000000000000000LL; power *= 10) {
        // Half the power times 5 is 2.5 times the power in whole numbers, exact because each power
        // here is even. The list ascends, so 2600 passes over 1000 and 2500 and gets 5000.
        for (const std::int64_t step : {power, power / 2 * 5, power * 5}) {
            if (step > 0 && current < step) {
                return step;
            }
        }
        // Leaves at 10^18, before the loop's own multiplication by ten would overflow.
        if (power > std::numeric_limits<std::int64_t>::max() / 10) {
            break;
        }
    }
    return std::nullopt;
}

double average_daily_growth(const GrowthPeriod& period)
{
    if (!period.first.isValid() || !period.last.isValid() || period.last < period.first) {
        return 0.0;
    }
    // daysTo leaves out one end, hence the + 1; after the check above the divisor is at least 1.
    // Rows of 30 and 60 in a 3-day period give 90 / 3 = 30 a day, not 45.
    const auto days = static_cast<double>(period.first.daysTo(period.last) + 1);
    double sum = 0.0;
    for (const auto& [date, value] : period.daily) {
        if (date >= period.first && date <= period.last) {
            sum += static_cast<double>(value);
        }
    }
    return sum / days;
}

MilestoneEstimate estimate_milestone(std::int64_t current, std::optional<std::int64_t> next, double recent_rate,
                                     double longer_rate, const QDate& today)
{
    MilestoneEstimate estimate;
    estimate.next = next;
    // Tested before next, so a count that isn't growing is flagged even when no milestone is left.
    if (recent_rate <= 0.0) {
        estimate.not_growing = true;
        return estimate;
    }
    if (!next) {
        return estimate;
    }
    const double remaining = base::real_difference(*next, current);
    // Either rate may be the faster one. The larger is positive here, while the smaller may not
    // be, and date_at_rate then leaves latest empty. With 700 to go at rates of 100 and 50, the
    // dates are 7 and 14 days away.
    estimate.earliest = date_at_rate(remaining, std::max(recent_rate, longer_rate), today);
    estimate.latest = date_at_rate(remaining, std::min(recent_rate, longer_rate), today);
    return estimate;
}

// A day that loses more than it gains is negative and pulls the average down.
GrowthPeriod subscriber_growth(const DailySeries& series, const QDate& first, const QDate& last)
{
    return growth_of(series, first, last, [&series](std::size_t i) {
        return base::saturating_sub(series.subs_gained[i], series.subs_lost[i]);
    });
}

GrowthPeriod view_growth(const DailySeries& series, const QDate& first, const QDate& last)
{
    return growth_of(series, first, last, [&series](std::size_t i) { return series.views[i]; });
}

// An unknown total leaves its estimate at the defaults, with not_growing false, so it can't be
// read as a stalled count.
Milestones compute_milestones(const std::optional<std::int64_t>& subscribers, const std::optional<std::int64_t>& views,
                              const GrowthPeriod& recent_subscribers, const GrowthPeriod& longer_subscribers,
                              const GrowthPeriod& recent_views, const GrowthPeriod& longer_views, const QDate& today)
{
    Milestones milestones;
    if (subscribers) {
        milestones.subscribers = estimate_milestone(*subscribers, next_subscriber_milestone(*subscribers),
                                                    average_daily_growth(recent_subscribers),
                                                    average_daily_growth(longer_subscribers), today);
    }
    if (views) {
        milestones.views = estimate_milestone(*views, next_views_milestone(*views), average_daily_growth(recent_views),
                                              average_daily_growth(longer_views), today);
    }
    return milestones;
}

nlohmann::ordered_json to_json(const Milestones& milestones)
{
    ordered_json out = ordered_json::object();
    out["subscribers"] = to_json(milestones.subscribers);
    out["views"] = to_json(milestones.views);
    return out;
}

}  // namespace kavro::engines
