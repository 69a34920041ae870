#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/youtube_records.h"

// The channel's every day since it began, as the lifetime Analytics query stored them: totals,
// the best day and month, the running total of net subscribers and the 7-day averages.
namespace kavro::engines {

struct BestDay
{
    std::string date;
    std::int64_t views = 0;
};

struct ChannelDaysSummary
{
    std::string first_day;
    std::string last_day;
    std::int64_t days = 0;
    std::int64_t views = 0;
    std::int64_t net_subscribers = 0;
    BestDay best_day;
};

// Nothing without days. `days` are by date, oldest first; the best day is the first with the
// most views.
std::optional<ChannelDaysSummary> summarize_channel_days(const std::vector<model::ChannelLifetimeDay>& days);

struct HistoryDayRow
{
    std::string date;
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    std::int64_t subs_lost = 0;
    std::int64_t net = 0;
    std::int64_t running_net = 0;  // net subscribers from the first stored day to this one
};

// The days with their net and running total, oldest first (as given).
std::vector<HistoryDayRow> history_day_rows(const std::vector<model::ChannelLifetimeDay>& days);

struct HistoryMonthRow
{
    std::string month;  // "YYYY-MM"
    std::int64_t views = 0;
    std::int64_t subs_gained = 0;
    std::int64_t subs_lost = 0;
    std::int64_t net = 0;
    std::int64_t days = 0;
};

// Totals per calendar month, oldest first.
std::vector<HistoryMonthRow> history_month_rows(const std::vector<model::ChannelLifetimeDay>& days);

// The mean of each value and up to `window - 1` before it (fewer at the start).
std::vector<double> trailing_average(const std::vector<double>& values, std::size_t window);

// The last `count` days (all when `count` is 0 or more than there are).
std::vector<model::ChannelLifetimeDay> last_days(const std::vector<model::ChannelLifetimeDay>& days, std::size_t count);

}  // namespace kavro::engines
