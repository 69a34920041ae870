/*
 * Turns a list of stored channel days into one summary, per-day and per-month rows, and trailing
 * averages. No function keeps state, so they can be called in any order. The summary's end dates,
 * the running total and the month grouping rely on days sorted by date; nothing here sorts or
 * checks them.
 */
#include "engines/channel_history.h"

namespace kavro::engines {

std::optional<ChannelDaysSummary> summarize_channel_days(const std::vector<model::ChannelLifetimeDay>& days)
{
    if (days.empty()) {
        return std::nullopt;
    }
    ChannelDaysSummary summary;
    summary.first_day = days.front().date;
    summary.last_day = days.back().date;
    summary.days = static_cast<std::int64_t>(days.size());
    // Seeded from the first day, so a history of nothing but zero-view days still names a date.
    summary.best_day = BestDay{days.front().date, days.front().views};
    for (const auto& day : days) {
        summary.views += day.views;
        summary.net_subscribers += day.subs_gained - day.subs_lost;
        if (day.views > summary.best_day.views) {
            summary.best_day = BestDay{day.date, day.views};
        }
    }
    return summary;
}

std::vector<HistoryDayRow> history_day_rows(const std::vector<model::ChannelLifetimeDay>& days)
{
    std::vector<HistoryDayRow> rows;
    rows.reserve(days.size());
    std::int64_t running = 0;
    for (const auto& day : days) {
        const std::int64_t net = day.subs_gained - day.subs_lost;
        running += net;
        rows.push_back(HistoryDayRow{day.date, day.views, day.subs_gained, day.subs_lost, net, running});
    }
    return rows;
}

std::vector<HistoryMonthRow> history_month_rows(const std::vector<model::ChannelLifetimeDay>& days)
{
    std::vector<HistoryMonthRow> months;
    for (const auto& day : days) {
        const std::string month = day.date.substr(0, 7);
        // Only the last row is compared, so the days of one month must stand together:
        // "2024-05-31" then "2024-06-01" opens a second row.
        if (months.empty() || months.back().month != month) {
            months.push_back(HistoryMonthRow{month, 0, 0, 0, 0, 0});
        }
        HistoryMonthRow& row = months.back();
        row.views += day.views;
        row.subs_gained += day.subs_gained;
        row.subs_lost += day.subs_lost;
        row.net += day.subs_gained - day.subs_lost;
        ++row.days;
    }
    return months;
}

std::vector<double> trailing_average(const std::vector<double>& values, std::size_t window)
{
    std::vector<double> averages;
    averages.reserve(values.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        sum += values[i];
        // Subtracting the value that leaves the window avoids summing it anew: 2, 4, 6 with a
        // window of 2 gives 2, 3, 5. A window of 0 averages everything so far.
        if (window > 0 && i >= window) {
            sum -= values[i - window];
        }
        const std::size_t count = window == 0 ? i + 1 : std::min(i + 1, window);
        averages.push_back(sum / static_cast<double>(count));
    }
    return averages;
}

std::vector<model::ChannelLifetimeDay> last_days(const std::vector<model::ChannelLifetimeDay>& days, std::size_t count)
{
    // Also keeps the iterator below from reaching before the first day.
    if (count == 0 || count >= days.size()) {
        return days;
    }
    return {days.end() - static_cast<std::ptrdiff_t>(count), days.end()};
}

}  // namespace kavro::engines
