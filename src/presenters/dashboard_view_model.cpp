/*
 * Turns the cached channel days into the dashboard's texts, colours and bars, and keeps the state
 * they are shown from. build_dashboard_update() produces a partial update whose optional blocks
 * may be absent, and DashboardViewState::apply() merges it into what is already shown. Applying
 * updates in sequence therefore matters: a missing block or colour leaves the earlier one
 * standing. The report runs the same path on a fresh state and writes it as JSON.
 */
#include "presenters/dashboard_view_model.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/count_math.h"
#include "base/number_format.h"
#include "engines/insights_engine.h"
#include "store/cache_payload.h"

namespace kavro::presenters {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::int64_t MICROS_PER_MINUTE = 60'000'000;
constexpr std::int64_t MICROS_PER_HOUR = 60 * MICROS_PER_MINUTE;
constexpr std::int64_t MICROS_PER_DAY = 24 * MICROS_PER_HOUR;

// Gives the time since the cache was saved, or nothing when that time is not a string or cannot be
// parsed. The type is tested first because get<std::string>() throws on any other JSON type. A
// saved time without an offset is read as local time.
std::optional<std::int64_t> age_microseconds(const store::CachePayload& cache, const base::Now& now)
{
    if (!cache.updated_at.is_string()) {
        return std::nullopt;
    }
    const auto saved = base::parse_iso_moment(cache.updated_at.get<std::string>(), base::NoOffset::Local);
    if (!saved || !saved->at.isValid()) {
        return std::nullopt;
    }
    return base::age_microseconds(*saved, base::current_moment(now));
}

BreakdownView breakdown_view(const engines::BreakdownCard& card)
{
    return BreakdownView{card.text, card.score, card.color};
}

ordered_json optional_text(const std::optional<std::string>& text)
{
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json to_json(const BreakdownView& view)
{
    ordered_json out = ordered_json::object();
    out["value"] = view.value;
    out["bar"] = view.bar ? ordered_json(*view.bar) : ordered_json(nullptr);
    out["color"] = optional_text(view.color);
    return out;
}

}  // namespace

// The ranges include both ends, and the hours from 23 to 4 fall through to "Welcome back".
std::string greeting_for_hour(int hour)
{
    if (hour >= 5 && hour <= 11) {
        return "Good morning";
    }
    if (hour >= 12 && hour <= 17) {
        return "Good afternoon";
    }
    if (hour >= 18 && hour <= 22) {
        return "Good evening";
    }
    return "Welcome back";
}

std::string main_window_title(const std::string& channel_name)
{
    const std::string base = "Project Kavro - YouTube Data Manager";
    return channel_name.empty() ? base : base + " - " + channel_name;
}

std::string greeting_text(int hour, const std::string& channel_name)
{
    const std::string base = greeting_for_hour(hour);
    return channel_name.empty() ? base + "." : base + ", " + channel_name + ".";
}

// Levels without a branch, such as the "info" that freshness_status() returns, keep the default
// colour and weight.
std::string status_style(const std::string& level)
{
    std::string color = "rgba(255,255,255,0.85)";
    std::string weight = "normal";
    if (level == "progress") {
        color = "rgba(255,255,255,0.92)";
        weight = "600";
    } else if (level == "success") {
        color = "rgba(120,220,140,0.95)";
        weight = "600";
    } else if (level == "warning") {
        color = "rgba(255,180,80,0.95)";
        weight = "600";
    } else if (level == "error") {
        color = "#FF8E8E";
        weight = "700";
    }
    return "border: none; background: transparent; font-size: 13px; color: " + color + "; font-weight: " + weight + ";";
}

// A negative age, from a saved time ahead of the clock, counts as zero. Divisions drop the
// remainder, so 59 minutes 59 seconds reads "59 min ago", 60 minutes reads "1h old" and 47 hours
// reads "1d old".
StatusLine freshness_status(std::int64_t age)
{
    age = std::max<std::int64_t>(age, 0);
    if (age < MICROS_PER_HOUR) {
        return {"\u2705 Cache is fresh (" + base::format_int(age / MICROS_PER_MINUTE) + " min ago)", "success"};
    }
    if (age < MICROS_PER_DAY) {
        return {"\U0001F550 Cache is " + base::format_int(age / MICROS_PER_HOUR) + "h old", "info"};
    }
    return {"\u26A0\uFE0F Cache is " + base::format_int(age / MICROS_PER_DAY) +
                "d old \u2014 click Refresh Now to update",
            "warning"};
}

// Compares the latest day that has any activity with the day before it. Fewer than two days or two
// view counts give no result, which leaves the block unset in the update.
std::optional<LatestDelta> compute_latest_delta(const engines::DailySeries& series)
{
    const std::size_t n = series.size();
    if (n < 2 || series.views.size() < 2) {
        return std::nullopt;
    }
    // Columns may be shorter than the series, and a missing entry counts as 0.
    const auto at = [](const std::vector<std::int64_t>& values, std::size_t i) -> std::int64_t {
        return i < values.size() ? values[i] : 0;
    };
    const auto net = [&](std::size_t i) {
        return base::saturating_sub(at(series.subs_gained, i), at(series.subs_lost, i));
    };

    // Walks back over trailing days where views, gains and losses are all 0. With views of 100,
    // 150, 0 and no subscriber changes, the latest day is the second one and the views delta is
    // +50. If no day has activity, the last day stays selected. The decrement inside the condition
    // lets the unsigned index stop after 0.
    std::size_t latest = n - 1;
    for (std::size_t i = n; i-- > 0;) {
        if (at(series.views, i) != 0 || at(series.subs_gained, i) != 0 || at(series.subs_lost, i) != 0) {
            latest = i;
            break;
        }
    }
    // When activity is found just on the first day, it is compared with itself, so the index
    // cannot wrap and both deltas are 0.
    const std::size_t previous = latest == 0 ? 0 : latest - 1;

    LatestDelta delta;
    delta.title = "Latest delta | " + engines::mmdd_label(series.dates[latest]) + " vs " +
                  engines::mmdd_label(series.dates[previous]);
    // The subscriber delta is a difference of net figures: 5 gained and 2 lost after a day of 4
    // gained and 0 lost gives 3 - 4 = -1.
    delta.value = "Views " +
                  base::format_signed_int(base::saturating_sub(at(series.views, latest), at(series.views, previous))) +
                  " | Subs " + base::format_signed_int(base::saturating_sub(net(latest), net(previous)));
    return delta;
}

// Has three outcomes. Without a usable cache the blocks are overwritten with "-"; with a dated
// cache but no days or views just the greeting and status are set; otherwise the figures are
// computed from the series.
DashboardUpdate build_dashboard_update(const std::optional<store::ChannelDaysCache>& cache,
                                       const std::string& channel_name, const base::Now& now)
{
    DashboardUpdate update;
    update.greeting = greeting_text(base::current_moment(now).at.time().hour(), channel_name);

    // A cache whose saved time cannot be read has no age, and is treated below like a missing
    // cache even if it holds days.
    const std::optional<std::int64_t> age = cache ? age_microseconds(*cache, now) : std::nullopt;
    if (!age) {
        update.no_cache = true;
        update.status = {DASHBOARD_NO_CACHE_STATUS, "warning"};
        update.totals = Totals{"-", "-"};
        update.latest_delta = LatestDelta{"Latest delta | - vs -", "-"};
        // The empty colours do not reset anything: apply() keeps the colours last shown beside the
        // "-" texts.
        update.performance = PerformanceRow{"-", "-", "-", "-", std::nullopt, std::nullopt};
        const BreakdownView empty{"-", std::nullopt, std::nullopt};
        update.breakdown = Breakdown{empty, empty, empty, empty};
        return update;
    }
    update.status = freshness_status(*age);

    const engines::DailySeries& series = cache->series;
    // The unset blocks make apply() keep the figures already on screen, under the new status.
    if (series.dates.empty() || series.views.empty()) {
        return update;
    }

    // The sums run over the whole series, whatever its length. Saturating arithmetic holds an
    // extreme total at the limit of the type, where plain signed overflow would be undefined.
    std::int64_t views = 0;
    std::int64_t net = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        views = base::saturating_add(views, i < series.views.size() ? series.views[i] : 0);
        net = base::saturating_add(net, base::saturating_sub(i < series.subs_gained.size() ? series.subs_gained[i] : 0,
                                                             i < series.subs_lost.size() ? series.subs_lost[i] : 0));
    }
    update.totals = Totals{base::format_int(views), base::format_int(net)};

    const engines::PerformanceSnapshot performance = engines::compute_performance_snapshot(series);
    // The values are matched to the fields by position, so their order here has to follow the
    // struct.
    update.performance = PerformanceRow{
        base::format_int(performance.kavro), performance.tier,       performance.trend_label,
        performance.consistency_grade,       performance.tier_color, performance.trend_color};

    const engines::KavroBreakdownSnapshot breakdown = engines::compute_kavro_breakdown_snapshot(series);
    update.breakdown = Breakdown{breakdown_view(breakdown.streak), breakdown_view(breakdown.peak),
                                 breakdown_view(breakdown.floor), breakdown_view(breakdown.stability)};

    update.latest_delta = compute_latest_delta(series);
    return update;
}

// Greeting and status are replaced unconditionally, while the other blocks change just when the
// update carries them.
void DashboardViewState::apply(const DashboardUpdate& update)
{
    greeting = update.greeting;
    status = update.status;
    if (update.totals) {
        totals = *update.totals;
    }
    if (update.latest_delta) {
        latest_delta = *update.latest_delta;
    }
    if (update.performance) {
        const PerformanceRow& row = *update.performance;
        performance.score = row.score;
        performance.tier = row.tier;
        performance.trend = row.trend;
        performance.grade = row.grade;
        if (row.tier_color) {
            performance.tier_color = row.tier_color;
        }
        if (row.trend_color) {
            performance.trend_color = row.trend_color;
        }
    }
    if (update.breakdown) {
        // Text and bar are replaced even by an empty bar, which clears the one shown, whereas an
        // absent colour keeps the previous one.
        const auto merge = [](BreakdownView& shown, const BreakdownView& written) {
            shown.value = written.value;
            shown.bar = written.bar;
            if (written.color) {
                shown.color = written.color;
            }
        };
        merge(breakdown.streak, update.breakdown->streak);
        merge(breakdown.peak, update.breakdown->peak);
        merge(breakdown.floor, update.breakdown->floor);
        merge(breakdown.stability, update.breakdown->stability);
    }
    // build_dashboard_update() writes no growth block of its own, so a refresh of the other
    // figures leaves the shown growth alone.
    if (update.growth) {
        growth = *update.growth;
    }
}

// Writes the whole state with a fixed key order; absent colours and bars become null.
ordered_json to_json(const DashboardViewState& state)
{
    ordered_json out = ordered_json::object();
    out["greeting"] = state.greeting;
    out["status"] = {{"text", state.status.text}, {"level", state.status.level}};
    out["views_28d"] = state.totals.views_28d;
    out["net_subs_28d"] = state.totals.net_subs_28d;
    out["latest_delta"] = {{"title", state.latest_delta.title}, {"value", state.latest_delta.value}};
    ordered_json performance = ordered_json::object();
    performance["score"] = state.performance.score;
    performance["tier"] = state.performance.tier;
    performance["trend"] = state.performance.trend;
    performance["grade"] = state.performance.grade;
    performance["tier_color"] = optional_text(state.performance.tier_color);
    performance["trend_color"] = optional_text(state.performance.trend_color);
    out["performance"] = performance;
    ordered_json breakdown = ordered_json::object();
    breakdown["streak"] = to_json(state.breakdown.streak);
    breakdown["peak"] = to_json(state.breakdown.peak);
    breakdown["floor"] = to_json(state.breakdown.floor);
    breakdown["stability"] = to_json(state.breakdown.stability);
    out["breakdown"] = breakdown;
    const ordered_json growth = to_json(state.growth);
    // The growth entries are copied to the top level beside the other keys. A growth key with the
    // same name as one above would replace its value.
    for (auto it = growth.begin(); it != growth.end(); ++it) {
        out[it.key()] = it.value();
    }
    return out;
}

// Starts from a default state, so nothing from an earlier update can carry over. The empty channel
// name gives the greeting without a name, for example "Good morning." at 9 o'clock.
ordered_json dashboard_report_view(const std::optional<store::ChannelDaysCache>& cache, const QDateTime& now)
{
    DashboardViewState state;
    state.apply(build_dashboard_update(cache, std::string(), now));
    return to_json(state);
}

}  // namespace kavro::presenters
