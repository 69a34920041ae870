#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDate>

#include "engines/daily_series.h"
#include "model/youtube_records.h"

// Watch time over the 28-day window, progress toward the Partner Program over the rolling
// year, and the next milestones with the dates they may be reached. New readings beside the
// Kavro Rating: nothing here feeds a score, a tier or an insight.
namespace kavro::engines {

// Nothing wherever the window has a day whose watch time is unknown (a file of an earlier
// version), or no views to average over: such a figure is shown "–", never 0.
struct WatchTimeSummary
{
    std::optional<double> hours_28d;
    // The window's last 14 days against its first 14 (halves of a shorter window), in percent.
    std::optional<double> hours_change_pct;
    // The days' averages weighted by their views: the window's average view.
    std::optional<double> avg_view_duration_s;
    std::optional<double> avg_view_percentage;
    // Minutes watched per view, over the window and the change of its last 14 days against its
    // first 14.
    std::optional<double> minutes_per_view;
    std::optional<double> minutes_per_view_change_pct;
};

WatchTimeSummary compute_watch_time(const DailySeries& series);

// The same reading of one video's days (the per-video days cache).
WatchTimeSummary compute_watch_time(const std::vector<model::VideoDayRow>& rows);

// {"hours_28d", "avg_view_duration_s", "avg_view_percentage"}: hours and the percentage with
// one decimal, the duration in whole seconds, null where unknown.
nlohmann::ordered_json to_json(const WatchTimeSummary& summary);

inline constexpr std::int64_t PARTNER_PROGRAM_SUBSCRIBERS = 1000;
inline constexpr double PARTNER_PROGRAM_WATCH_HOURS = 4000.0;
inline constexpr int PARTNER_PROGRAM_LEAVING_DAYS = 30;

struct PartnerProgramProgress
{
    std::optional<std::int64_t> subscribers;
    std::optional<double> watch_hours_365d;
    // The hours of the year's first 30 days, which leave the rolling year within 30 days.
    std::optional<double> watch_hours_leaving_30d;
    // Nothing unless both counts are known.
    std::optional<bool> reached;
};

// The year is the 365 days that end with the latest day given; days outside it are left out.
// No days: the hours are unknown.
PartnerProgramProgress compute_partner_program(const std::optional<std::int64_t>& subscribers,
                                               const std::vector<model::WatchMinutesDay>& year);

// {"subscribers", "watch_hours_365d", "watch_hours_leaving_30d", "reached"}
nlohmann::ordered_json to_json(const PartnerProgramProgress& progress);

// The smallest milestone above `current`: 100, 500, 1,000, 5,000, 10,000, 50,000, 100,000,
// 500,000, then every million.
std::int64_t next_subscriber_milestone(std::int64_t current);
// The smallest of 1,000, 2,500, 5,000, 10,000, 25,000, … (each power of ten from 1,000 and
// its 2.5 and 5 times) above `current`; nothing beyond the largest count there is.
std::optional<std::int64_t> next_views_milestone(std::int64_t current);

// A period's daily net growth: one value per dated row (days may be missing).
struct GrowthPeriod
{
    QDate first;
    QDate last;
    std::vector<std::pair<QDate, std::int64_t>> daily;
};

// The sum of the rows inside the period divided by its number of days, a day without a row
// counting as zero; 0 for an empty or reversed period.
double average_daily_growth(const GrowthPeriod& period);

struct MilestoneEstimate
{
    std::optional<std::int64_t> next;
    std::optional<QDate> earliest;
    std::optional<QDate> latest;
    // The window's rate is zero or negative: no date.
    bool not_growing = false;
};

// Counted from `today`: the earliest date by the faster of the two rates, the latest by the
// slower, each rounded up to whole days. The window's rate (`recent`) not positive: no date.
// The longer period's rate not positive while the window's is: the earliest date only. A date
// more than a century away is left out.
MilestoneEstimate estimate_milestone(std::int64_t current, std::optional<std::int64_t> next, double recent_rate,
                                     double longer_rate, const QDate& today);

struct Milestones
{
    MilestoneEstimate subscribers;
    MilestoneEstimate views;
};

// The growth periods of a channel series: the analytics window (its first to its last day).
GrowthPeriod subscriber_growth(const DailySeries& series, const QDate& first, const QDate& last);
GrowthPeriod view_growth(const DailySeries& series, const QDate& first, const QDate& last);

// From the two periods of each count: the analytics window's 28 days (`recent_*`) and the 90
// days that end with it (`longer_*`). Unknown totals give no milestone.
Milestones compute_milestones(const std::optional<std::int64_t>& subscribers, const std::optional<std::int64_t>& views,
                              const GrowthPeriod& recent_subscribers, const GrowthPeriod& longer_subscribers,
                              const GrowthPeriod& recent_views, const GrowthPeriod& longer_views, const QDate& today);

// {"subscribers": {"next", "earliest", "latest"}, "views": {…}}, dates "YYYY-MM-DD" or null.
nlohmann::ordered_json to_json(const Milestones& milestones);

}  // namespace kavro::engines
