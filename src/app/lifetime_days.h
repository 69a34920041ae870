#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QDate>

#include "model/youtube_records.h"
#include "store/history_database.h"

// The channel's every day since it was made, kept in the history database: one Analytics query
// of the whole life when days are missing (after a sign-in: all of them), and from then on only
// the days after the last one stored, with the last 28 again since Google revises them. Those
// last 28 are the analytics window's own rows, so a refresh that finds nothing else missing
// sends no query of its own for them.

namespace kavro::app {

inline constexpr int REVISED_DAYS = 28;

struct LifetimeQuery
{
    QDate start;
    QDate end;
};

// The days to ask for, given when the channel was made (ISO 8601; its UTC date is the first
// day), the analytics window's end and what is stored; nothing when the creation is unknown
// or after the window's end. With `whole`, the whole life whatever is stored.
std::optional<LifetimeQuery> lifetime_query_for(const std::string& created_at, const QDate& window_end,
                                                const store::ChannelDaysExtent& stored, bool whole = false);

// The days of `query` from the analytics window's rows, when they hold all of them: the window's
// query asks for the same metrics, so a lifetime that only needs its last days again costs no
// request of its own. Nothing when the rows do not reach back to the query's start.
std::optional<std::vector<model::ChannelLifetimeDay>>
lifetime_days_from_window(const LifetimeQuery& query, const std::vector<model::ChannelDayRow>& window_rows);

// After a browser sign-in (perhaps to another channel) the next refresh that stores the days
// asks for the whole life again; the request lasts, in this process, until one has.
void request_whole_lifetime();
bool whole_lifetime_requested();
void whole_lifetime_stored();

}  // namespace kavro::app
