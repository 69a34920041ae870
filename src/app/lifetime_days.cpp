#include "app/lifetime_days.h"

#include <algorithm>

#include "config/app_logging.h"

namespace kavro::app {

namespace {

QDate day_of(const std::string& text) { return QDate::fromString(QString::fromStdString(text), Qt::ISODate); }

}  // namespace

std::optional<LifetimeQuery> lifetime_query_for(const std::string& created_at, const QDate& window_end,
                                                const store::ChannelDaysExtent& stored)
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
    const bool whole = stored.days == 0 || !first.isValid() || !last.isValid() || first > created ||
                       stored.days != first.daysTo(last) + 1;
    if (whole) {
        return LifetimeQuery{created, window_end};
    }
    const QDate start = std::max(created, std::min(last.addDays(1), window_end.addDays(1 - REVISED_DAYS)));
    return LifetimeQuery{start, window_end};
}

std::size_t update_lifetime_days(auth::Credentials& credentials, const model::ChannelTotals& channel,
                                 const api::AnalyticsWindow& window, const base::Now& now)
{
    const auto query = lifetime_query_for(channel.created_at, window.end, store::stored_channel_days_extent());
    if (!query) {
        return 0;
    }
    const auto days = api::get_channel_lifetime_days(credentials, query->start, query->end);
    store::save_channel_days(days, now);
    return days.size();
}

}  // namespace kavro::app
