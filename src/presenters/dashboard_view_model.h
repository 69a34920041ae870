#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "base/timestamps.h"
#include "engines/daily_series.h"
#include "presenters/watch_time_view_model.h"
#include "store/data_manager.h"

// Every text, level, colour and bar value the Dashboard shows, computed without widgets.
// The view applies an update; `kavro report` prints what a freshly built view shows.
namespace kavro::presenters {

inline constexpr const char* DASHBOARD_NO_CACHE_STATUS =
    "\u26A0\uFE0F No cache yet \u2014 click Refresh to fetch data.";
inline constexpr const char* DASHBOARD_INITIAL_STATUS = "Data freshness: (unknown)";
inline constexpr const char* LATEST_DELTA_TITLE = "Latest Delta";

// "Good morning" (5-11), "Good afternoon" (12-17), "Good evening" (18-22), else "Welcome back".
std::string greeting_for_hour(int hour);
// The greeting label: "Good evening, Studio North." or "Good evening." without a name.
std::string greeting_text(int hour, const std::string& channel_name);
// The main window's title, naming the channel signed in to once it is known, so that a
// creator with several channels (Brand Accounts) sees which one this is.
std::string main_window_title(const std::string& channel_name);

struct StatusLine
{
    std::string text;
    std::string level;  // "info", "progress", "success", "warning", "error"
};

// The status line's style sheet for a level; an unknown level takes the "info" style.
std::string status_style(const std::string& level);

// The freshness line for a cache saved `age_microseconds` ago: minutes under an hour,
// hours under a day, days otherwise (each rounded down).
StatusLine freshness_status(std::int64_t age_microseconds);

struct Totals
{
    std::string views_28d;
    std::string net_subs_28d;
};

struct LatestDelta
{
    std::string title;  // before the card's upper-casing
    std::string value;
};

// The latest active day against the day before it; nothing with fewer than two days.
std::optional<LatestDelta> compute_latest_delta(const engines::DailySeries& series);

struct PerformanceRow
{
    std::string score;
    std::string tier;
    std::string trend;
    std::string grade;
    // Nothing leaves the label's colour as it is (the no-cache state writes only the texts).
    std::optional<std::string> tier_color;
    std::optional<std::string> trend_color;
};

struct BreakdownView
{
    std::string value;
    std::optional<std::int64_t> bar;   // nothing: the bar is hidden
    std::optional<std::string> color;  // nothing: the colour is not changed
};

struct Breakdown
{
    BreakdownView streak;
    BreakdownView peak;
    BreakdownView floor;
    BreakdownView stability;
};

// What one refresh_from_cache writes. A section left empty keeps what the widget showed.
struct DashboardUpdate
{
    std::string greeting;
    StatusLine status;
    bool no_cache = false;
    std::optional<Totals> totals;
    std::optional<LatestDelta> latest_delta;
    std::optional<PerformanceRow> performance;
    std::optional<Breakdown> breakdown;
    // The watch hours, the Partner Program and the milestones (compute_watch_time_readings).
    std::optional<GrowthCards> growth;
};

// From the channel's 28-day cache as loaded, at `now`, with the channel name known so far.
DashboardUpdate build_dashboard_update(const std::optional<store::ChannelDaysCache>& cache,
                                       const std::string& channel_name, const base::Now& now = std::nullopt);

// What the view shows: its initial texts with `update` written over them.
struct DashboardViewState
{
    std::string greeting;
    StatusLine status{DASHBOARD_INITIAL_STATUS, "info"};
    Totals totals{"-", "-"};
    LatestDelta latest_delta{LATEST_DELTA_TITLE, "-"};
    PerformanceRow performance{"-", "-", "-", "-", std::nullopt, std::nullopt};
    Breakdown breakdown{{"-", std::nullopt, std::nullopt},
                        {"-", std::nullopt, std::nullopt},
                        {"-", std::nullopt, std::nullopt},
                        {"-", std::nullopt, std::nullopt}};
    GrowthCards growth;

    void apply(const DashboardUpdate& update);
};

// The report's "views.dashboard": a freshly built view after one refresh, no name known; the
// watch-time cards follow the others as "watch_hours", "partner_program" and "milestones".
nlohmann::ordered_json to_json(const DashboardViewState& state);
nlohmann::ordered_json dashboard_report_view(const std::optional<store::ChannelDaysCache>& cache, const QDateTime& now);

}  // namespace kavro::presenters
