/*
 * Decides which days of a channel's life to fetch, and whether rows already fetched for a window
 * can serve instead. lifetime_query_for chooses between the whole life and its recent end;
 * lifetime_days_from_window accepts rows only if they cover that query day by day. A process-wide
 * atomic flag remembers a request for the whole life until it is cleared.
 */
#include "app/lifetime_days.h"

#include <algorithm>
#include <atomic>

#include "base/timestamps.h"

namespace kavro::app {

namespace {

// Text that is no ISO date gives an invalid QDate, which the callers test for.
QDate day_of(const std::string& text) { return QDate::fromString(QString::fromStdString(text), Qt::ISODate); }

std::atomic<bool>& whole_request()
{
    static std::atomic<bool> requested{false};
    return requested;
}

}  // namespace

std::optional<LifetimeQuery> lifetime_query_for(const std::string& created_at, const QDate& window_end,
                                                const store::ChannelDaysExtent& stored, bool whole_requested)
{
    const auto created_moment = base::parse_iso_moment(created_at, base::NoOffset::Utc);
    if (!created_moment || !window_end.isValid()) {
        return std::nullopt;
    }
    const QDate created = created_moment->at.toUTC().date();
    if (created > window_end) {
        return std::nullopt;
    }
    const QDate first = day_of(stored.first_day);
    const QDate last = day_of(stored.last_day);
    // Stored days must reach back to the creation day without a gap. 1 to 10 March spans 9 + 1 =
    // 10 days; with only 9 stored, everything is fetched again.
    const bool whole = whole_requested || stored.days == 0 || !first.isValid() || !last.isValid() || first > created ||
                       stored.days != first.daysTo(last) + 1;
    if (whole) {
        return LifetimeQuery{created, window_end};
    }
    // If REVISED_DAYS were 3 and the window ended on 20 March, the start would be 18 March with
    // days stored up to the 19th, but 11 March with days stored up to the 10th.
    const QDate start = std::max(created, std::min(last.addDays(1), window_end.addDays(1 - REVISED_DAYS)));
    return LifetimeQuery{start, window_end};
}

std::optional<std::vector<model::ChannelLifetimeDay>>
lifetime_days_from_window(const LifetimeQuery& query, const std::vector<model::ChannelDayRow>& window_rows)
{
    std::vector<model::ChannelLifetimeDay> days;
    QDate expected = query.start;
    for (const auto& row : window_rows) {
        const QDate date = day_of(row.date);
        if (!date.isValid() || date < query.start || date > query.end) {
            continue;
        }
        // A gap, a duplicate or a row out of order rejects the whole set.
        if (date != expected) {
            return std::nullopt;
        }
        expected = expected.addDays(1);
        // A missing value stays missing instead of becoming 0.
        const auto real = [](const auto& value) -> std::optional<double> {
            return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
        };
        days.push_back({row.date, row.views, row.subs_gained, row.subs_lost, real(row.watch.minutes_watched),
                        real(row.watch.avg_view_duration_s), row.watch.avg_view_percentage});
    }
    // Rows that end before query.end leave `expected` short of the day after it.
    if (days.empty() || expected != query.end.addDays(1)) {
        return std::nullopt;
    }
    return days;
}

void request_whole_lifetime() { whole_request() = true; }

bool whole_lifetime_requested() { return whole_request().load(); }

// Until this is called the request stands, so it outlasts a fetch that fails.
void whole_lifetime_stored() { whole_request() = false; }

}  // namespace kavro::app
