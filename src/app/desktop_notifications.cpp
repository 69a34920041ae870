/*
 * Turns what the stored data say after a refresh into desktop notifications. A successful refresh
 * goes through tell_after_refresh, which gathers the events, claims them in the history database
 * and sends those that are switched on; a failed one goes through tell_after_failure, which makes
 * at most one event and takes the same path. Breakouts need a call to cached_breakouts before the
 * refresh, whose result is handed back afterwards for comparison. The two tell functions log
 * exceptions and return 0 instead of passing them on.
 */
#include "app/desktop_notifications.h"

#include <atomic>
#include <exception>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QStringList>
#include <QVariantMap>

#include "app/refresh_job.h"
#include "app/window_title.h"
#include "base/text_escape.h"
#include "base/timestamps.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "engines/analytics_lag.h"
#include "engines/growth_history.h"
#include "engines/video_intelligence_engine.h"
#include "presenters/history_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"

namespace kavro::app {

namespace {

// Fetched at the first use rather than while the program loads; the static keeps the handle for
// later calls.
auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

// The kind travels as its text key, which claim turns back with event_kind_of_key, so the two
// mappings must stay inverse to each other.
std::vector<store::ToldEvent> as_told(const std::vector<presenters::NotificationEvent>& events)
{
    std::vector<store::ToldEvent> told;
    told.reserve(events.size());
    for (const auto& event : events) {
        told.push_back({event.key, std::string(presenters::event_kind_key(event.kind)), event.at, event.text});
    }
    return told;
}

// The claimed events whose kind the creator wants told, in their order.
std::vector<presenters::NotificationEvent> claim(const std::vector<presenters::NotificationEvent>& events)
{
    // The claim covers all the events before any switch is looked at. An event of a switched-off
    // kind is therefore used up too, and does not appear later when the kind is switched on.
    const auto claimed = store::claim_untold_events(as_told(events), std::nullopt);
    std::vector<presenters::NotificationEvent> wanted;
    for (const auto& told : claimed) {
        const auto kind = presenters::event_kind_of_key(told.kind);
        if (!kind) {
            continue;
        }
        // NOTIFY silences everything, notification_enabled one kind.
        if (!config::settings().NOTIFY || !config::notification_enabled(told.kind)) {
            logger().info("Event not sent as a notification (switched off): {}", told.key);
            continue;
        }
        wanted.push_back({*kind, told.key, told.at, told.text});
    }
    return wanted;
}

// The service's bus name is also its interface name, hence the same constant twice.
QDBusMessage notifications_call(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(NOTIFICATIONS_SERVICE),
                                          QString::fromLatin1(NOTIFICATIONS_PATH),
                                          QString::fromLatin1(NOTIFICATIONS_SERVICE), method);
}

int claim_and_send(const std::vector<presenters::NotificationEvent>& events)
{
    if (events.empty()) {
        return 0;
    }
    return send_notifications(claim(events));
}

}  // namespace

namespace {

// Used both before and after a refresh, so the two sets of breakouts come from the same scoring
// and the same lag. Gives nothing when there is no cache or the cache has no video list.
std::optional<engines::VideoIntelligenceSnapshot> score_cached_uploads()
{
    const auto cache = store::load_recent_videos_cache();
    if (!cache || !cache->videos) {
        return std::nullopt;
    }
    return engines::compute_video_intelligence_snapshot(*cache->videos, engines::LAG_DAYS);
}

}  // namespace

Breakouts cached_breakouts()
{
    try {
        const auto scored = score_cached_uploads();
        // An empty set and no set differ: the empty set means that uploads were scored and none
        // was a breakout, so a later one counts as new, while no set makes current_events skip
        // breakouts altogether.
        return scored ? Breakouts(presenters::breakout_ids(scored->outliers)) : std::nullopt;
    } catch (const std::exception& error) {
        logger().error("The breakouts before the refresh could not be read: {}", error.what());
    }
    // After an error there is nothing to compare with, so the coming refresh tells no breakouts
    // rather than all of them as new.
    return {};
}

std::vector<presenters::NotificationEvent> current_events(const Breakouts& breakouts_before, const std::string& at)
{
    std::vector<presenters::NotificationEvent> events;
    engines::GrowthCollector growth;
    // Snapshots go one by one into the collector, without a list of them being built first.
    store::for_each_young_video_snapshot(presenters::BADGE_SNAPSHOT_DAYS,
                                         [&growth](const model::VideoSnapshot& snapshot) { growth.add(snapshot); });
    for (auto& event : presenters::above_usual_events(growth.finish(), at)) {
        events.push_back(std::move(event));
    }

    std::optional<model::ChannelSnapshot> before;
    std::optional<model::ChannelSnapshot> latest;
    // Keeps the last two snapshots of the walk: after A, B and C, `before` is B and `latest` is C.
    // This needs the store to deliver them from oldest to newest. With a single snapshot `before`
    // stays empty, and milestone_events is told so.
    store::for_each_channel_snapshot(
        [&](const model::ChannelSnapshot& snapshot) { before = std::exchange(latest, snapshot); });
    if (latest) {
        const auto channel_before = before ? std::optional<model::ChannelTotals>(before->channel) : std::nullopt;
        for (auto& event : presenters::milestone_events(channel_before, *latest)) {
            events.push_back(std::move(event));
        }
    }

    // The scoring is skipped when there is no earlier set to compare with.
    const auto scored = breakouts_before ? score_cached_uploads() : std::nullopt;
    if (scored) {
        for (auto& event : presenters::breakout_events(scored->outliers, *breakouts_before, at)) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

presenters::FailureCause failure_cause(const QString& report)
{
    // Tested first and on the whole report; the tests below look only at how the extracted message
    // begins.
    if (ends_sign_in(report)) {
        return presenters::FailureCause::SignInEnded;
    }
    // The quota test below drops the last character of the sentence it compares with, so a message
    // that continues differently from that point still matches.
    const QString message = refresh_error_message(report);
    // Without a zone the quota's text is its first sentence alone, which every quota message begins with.
    if (message.startsWith(quota_used_up_message(QDateTime(), QTimeZone()).chopped(1))) {
        return presenters::FailureCause::QuotaUsedUp;
    }
    // Matched by wording: if the message is reworded where it is made, this failure falls to
    // Other.
    if (message.startsWith(QStringLiteral("Cannot reach Google"))) {
        return presenters::FailureCause::NoNetwork;
    }
    return presenters::FailureCause::Other;
}

int send_notifications(const std::vector<presenters::NotificationEvent>& events)
{
    if (events.empty()) {
        return 0;
    }
    int sent = 0;
    // A connection of its own, closed again: Qt keeps the shared session bus for the life of the
    // process, and a window open for weeks outlives the bus it found at its start.
    static std::atomic<unsigned> sequence{0};
    // connectToBus returns the existing connection when a name is already in use, so each call
    // takes a new number. The counter is atomic so that calls on different threads do not share
    // one.
    const QString name = QStringLiteral("kavro-notifications-%1").arg(sequence++);
    // Runs on every way out of the function. Being declared before `bus`, it closes the connection
    // after that handle has been destroyed.
    const auto close = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    // The address as the environment gives it now (Qt keeps the first one it read); without one,
    // D-Bus's own default for the session (/run/user/<uid>/bus under systemd).
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                            : QDBusConnection::connectToBus(address, name);
    bool reachable = bus.isConnected();
    bool markup = false;
    if (!reachable) {
        logger().info("No session bus for desktop notifications ({})", bus.lastError().message().toStdString());
    } else {
        // A service that reads markup in the body would take a title's "&" or "<" for markup.
        const QDBusMessage capabilities = bus.call(notifications_call(QStringLiteral("GetCapabilities")), QDBus::Block,
                                                   NOTIFY_TIMEOUT_MS);
        // Any other error, such as a service that does not know the method, leaves `reachable`
        // true: the events are still sent, with the body as plain text.
        if (capabilities.type() == QDBusMessage::ReplyMessage) {
            markup = capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
        } else if (capabilities.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                   capabilities.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            logger().info("No desktop notification service ({})", capabilities.errorMessage().toStdString());
            reachable = false;
        }
    }
    // Once a call fails, the remaining events are only logged. With five events and a service that
    // has stopped answering, one Notify call waits out its 500 ms, not five.
    for (const auto& event : events) {
        if (reachable) {
            // The arguments must follow the order and D-Bus types of Notify. The unsigned 0
            // replaces no earlier notification, the empty list offers no actions, and -1 leaves
            // the display time to the service.
            QDBusMessage call = notifications_call(QStringLiteral("Notify"));
            const QString body = QString::fromStdString(event.text);
            QVariantMap hints;
            hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kavro"));
            // The demo's events are about a made-up channel: its name says so, as its windows do.
            call << window_title(QStringLiteral("Kavro")) << 0U << QStringLiteral("kavro")
                 << QString::fromStdString(presenters::event_kind_title(event.kind))
                 << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << -1;
            const QDBusMessage reply = bus.call(call, QDBus::Block, NOTIFY_TIMEOUT_MS);
            if (reply.type() == QDBusMessage::ReplyMessage) {
                ++sent;
                logger().info("Notification sent: {}", base::escape_control_characters(event.key));
                continue;
            }
            logger().info("No desktop notification service ({})", reply.errorMessage().toStdString());
            // Control falls through to the log line below, so the event whose call failed is
            // recorded as well.
            reachable = false;
        }
        logger().info("Event (not shown, no notification service): {}", base::escape_control_characters(event.text));
    }
    return sent;
}

int tell_after_refresh(bool timer, const Breakouts& breakouts_before)
{
    try {
        // One timestamp serves the recorded outcome and the events, so they agree.
        const std::string at = base::local_timestamp();
        if (timer) {
            // Recorded before the events are gathered, so an error there does not lose the success
            // that ends the streak.
            store::record_refresh_outcome(false, at, std::nullopt);
        }
        return claim_and_send(current_events(breakouts_before, at));
    } catch (const std::exception& error) {
        logger().error("The events of this refresh could not be told: {}", error.what());
    } catch (...) {
        // Catches what does not derive from std::exception, so nothing thrown here reaches the
        // refresh.
        logger().error("The events of this refresh could not be told");
    }
    return 0;
}

int tell_after_failure(const QString& report)
{
    try {
        const std::string at = base::local_timestamp();
        // The failure is recorded first because the event is built from the streak this call
        // returns.
        const auto streak = store::record_refresh_outcome(true, at, std::nullopt);
        const auto event = presenters::refresh_failure_event(
            failure_cause(report), refresh_error_message(report).toStdString(), streak.runs, streak.started, at);
        // No event means the failure is not news; it has been counted all the same.
        return event ? claim_and_send({*event}) : 0;
    } catch (const std::exception& error) {
        logger().error("The failed refresh could not be told: {}", error.what());
    } catch (...) {
        logger().error("The failed refresh could not be told");
    }
    return 0;
}

}  // namespace kavro::app
