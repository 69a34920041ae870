#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QString>

#include "presenters/notification_events.h"
#include "store/history_database.h"

// The desktop notifications after a refresh: what is new is computed from the stored data by
// the presenters' functions, kept as told in the history database, and sent to the freedesktop
// notification service over the session bus. Nothing here fails or holds up a refresh.
namespace kavro::app {

inline constexpr const char* NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
// Per call: a service that is slow to answer (or a bus starting one) costs a refresh at most this.
inline constexpr int NOTIFY_TIMEOUT_MS = 500;

// The breakouts of the cached uploads as they are now: read before a refresh, so that after it
// only the uploads that became breakouts are told. Nothing without cached uploads: a first
// refresh has nothing to compare with, and tells no breakout.
using Breakouts = std::optional<std::unordered_set<std::string>>;
Breakouts cached_breakouts();

// The events the stored data hold now: the uploads above the usual, the milestones crossed
// between the last two channel snapshots, the breakouts of the cached uploads not in
// `breakouts_before`, each stamped `at`.
std::vector<presenters::NotificationEvent> current_events(const Breakouts& breakouts_before, const std::string& at);

// Why the report of a failed refresh failed, by the same readings as the status line.
presenters::FailureCause failure_cause(const QString& report);

// Sends each event as one notification ("Kavro", its icon, the kind as the summary, the text
// as the body); returns how many the service took. Without a session bus or a service, each
// event is logged at INFO instead, and the first call that finds none ends the sending.
int send_notifications(const std::vector<presenters::NotificationEvent>& events);

// After a refresh that succeeded: the new events claimed in the history database and those
// whose kind is switched on sent (none with PROJECT_KAVRO_NOTIFY=0). `timer` says the refresh
// ran without a window, which ends a streak of failures. Never throws; returns the events sent.
int tell_after_refresh(bool timer, const Breakouts& breakouts_before);
// After a refresh without a window that failed with `report`: the failure counted and, when it
// is news, told.
int tell_after_failure(const QString& report);

}  // namespace kavro::app
