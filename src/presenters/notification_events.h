#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engines/growth_history.h"
#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"

// What a refresh has to tell the creator, as plain records: the desktop notifications, and the
// events of `kavro report`. Each event has a key that names it for good, so that the history
// database can keep what was told and nothing is told twice.
namespace kavro::presenters {

enum class EventKind { AboveUsual, Milestone, Breakout, RefreshFailed };

inline constexpr std::array<EventKind, 4> EVENT_KINDS{EventKind::AboveUsual, EventKind::Milestone, EventKind::Breakout,
                                                      EventKind::RefreshFailed};

// "above_usual", "milestone", "breakout", "refresh_failed": the report's `kind` and the
// preference's name.
std::string_view event_kind_key(EventKind kind);
std::optional<EventKind> event_kind_of_key(std::string_view key);
// The switch's label in Settings and the notification's summary.
std::string event_kind_title(EventKind kind);

struct NotificationEvent
{
    EventKind kind = EventKind::AboveUsual;
    std::string key;   // unique for good: "above_usual:<video id>", "milestone:subscribers:1000", …
    std::string at;    // a local stamp, as the histories write them
    std::string text;  // one line, ending with the view to look at
};

// Uploads younger than 7 days at their latest snapshot whose verdict is above the usual.
std::vector<NotificationEvent> above_usual_events(const std::vector<engines::VideoGrowth>& growth,
                                                  const std::string& at);

// The highest subscriber and views milestones crossed from `before` to `after`; nothing without
// an earlier snapshot (a first refresh has nothing to compare with) or when a count is unreadable.
std::vector<NotificationEvent> milestone_events(const std::optional<model::ChannelTotals>& before,
                                                const model::ChannelSnapshot& after);

// The ids of the breakouts.
std::unordered_set<std::string> breakout_ids(const engines::VideoOutliers& outliers);

// The uploads among the breakouts that were not among them before the refresh (`before`, as
// breakout_ids gave it): an upload that has long been one is no news.
std::vector<NotificationEvent> breakout_events(const engines::VideoOutliers& outliers,
                                               const std::unordered_set<std::string>& before, const std::string& at);

// Why a refresh without a window failed, as far as what to do about it goes.
enum class FailureCause { SignInEnded, QuotaUsedUp, NoNetwork, Other };

// `message` is the status line's; `failed_in_row` counts this run, and `streak_started` is the
// stamp of the first failure of the streak, so that one streak tells one event. No network is
// told only from the third failed run in a row: a laptop offline for one run is no news.
std::optional<NotificationEvent> refresh_failure_event(FailureCause cause, const std::string& message,
                                                       int failed_in_row, const std::string& streak_started,
                                                       const std::string& at);

}  // namespace kavro::presenters
