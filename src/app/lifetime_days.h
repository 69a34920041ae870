#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QDate>

#include "api/youtube_api.h"
#include "auth/credentials.h"
#include "base/timestamps.h"
#include "model/youtube_records.h"
#include "store/history_database.h"

// The channel's every day since it was made, kept in the history database: one Analytics query
// of the whole life when days are missing (after a sign-in: all of them), and from then on only
// the days after the last one stored, with the last 28 again since Google revises them.
namespace kavro::app {

inline constexpr int REVISED_DAYS = 28;

struct LifetimeQuery
{
    QDate start;
    QDate end;
};

// The days to ask for, given when the channel was made (ISO 8601; its UTC date is the first
// day), the analytics window's end and what is stored; nothing when the creation is unknown
// or after the window's end.
std::optional<LifetimeQuery> lifetime_query_for(const std::string& created_at, const QDate& window_end,
                                                const store::ChannelDaysExtent& stored);

// Asks for the days lifetime_query_for names and stores them; the days stored, 0 when there
// was nothing to ask. Throws what the API and the store throw.
std::size_t update_lifetime_days(auth::Credentials& credentials, const model::ChannelTotals& channel,
                                 const api::AnalyticsWindow& window, const base::Now& now = std::nullopt);

}  // namespace kavro::app
