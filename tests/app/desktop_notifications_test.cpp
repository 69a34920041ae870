/*
 * Checks which notifications go out after a refresh or a failure, what text they carry, and what
 * happens when no service answers. PrivateBus points the process at its own daemon; start_service
 * then puts a StandInService on it, and tests that leave that call out get a bus where nobody owns
 * the name. The seeded tests write history and cache first, call tell_after_refresh or
 * tell_after_failure, and compare the returned count with received(). Others hand one event
 * straight to send_notifications to look at its text.
 */
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

#include "app/desktop_notifications.h"
#include "app/refresh_command.h"
#include "app/window_title.h"
#include "auth/auth_cache.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/fake_google_fixture.h"
#include "support/log_capture.h"

// The notifications against a real bus: a private dbus-daemon and a stand-in for the desktop's
// notification service on it, which records every Notify call. Skipped where dbus-daemon is
// missing or cannot start.
namespace kavro::app {
namespace {

struct Received
{
    QString app_name;
    QString icon;
    QString summary;
    QString body;
    QString desktop_entry;
};

// org.freedesktop.Notifications, answering Notify with a fresh id.
class StandInService : public QDBusVirtualObject
{
public:
    explicit StandInService(QStringList capabilities)
        : m_capabilities(std::move(capabilities))
    {
    }

    // Returning false leaves the message to Qt, which answers it with a D-Bus error, so a Notify
    // with the wrong number of arguments fails at the caller and is not recorded.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(m_capabilities)));
            return true;
        }
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) {
            return false;
        }
        const auto args = message.arguments();
        std::lock_guard lock(m_mutex);
        // Notify takes app name, id to replace, icon, summary, body, actions, hints and timeout,
        // so positions 1, 5 and 7 are skipped. The hints arrive still marshalled as a
        // QDBusArgument, which is why they go through qdbus_cast before the lookup.
        m_received.push_back({args[0].toString(), args[2].toString(), args[3].toString(), args[4].toString(),
                              qdbus_cast<QVariantMap>(args[6]).value(QStringLiteral("desktop-entry")).toString()});
        // The size after the push serves as the id: 1 for the first call, 2 for the second.
        // Counting before the push would give 0, which the specification rules out as an id.
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(m_received.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<Received> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    const QStringList m_capabilities;
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

// A private session bus for the test, this process pointed at it.
class PrivateBus
{
public:
    // A missing or silent daemon is not a test failure here; it leaves a reason in why_not(),
    // which the caller has to look at before using the bus.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            m_why_not = "dbus-daemon is not installed";
            return;
        }
        m_process.start(daemon,
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_process.waitForStarted(5000)) {
            // The address is complete only once its newline has come, so this goes on past partial
            // reads. It also ends when five seconds pass without output or the process exits; the
            // empty address below is then the sign of failure.
            while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
            }
        }
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
        if (m_address.isEmpty()) {
            m_why_not = "dbus-daemon did not start";
            return;
        }
        // Before the first use of the session bus in this process, which Qt keeps for good.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateBus()
    {
        stop_service();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& why_not() const { return m_why_not; }

    // The stand-in on a connection and a thread of its own: the code under test blocks this
    // one while it waits for the answer.
    StandInService& start_service(const QStringList& capabilities = {QStringLiteral("body")})
    {
        m_thread.start();
        m_service = std::make_unique<StandInService>(capabilities);
        // A QObject can be moved only by the thread it lives in and only without a parent, so the
        // service is made here, parentless, and then handed to the thread whose event loop runs
        // its calls.
        m_service->moveToThread(&m_thread);
        auto connection = QDBusConnection::connectToBus(m_address, QStringLiteral("kavro-test-stand-in"));
        // The object is registered before the name, so whoever sees the name owned finds something
        // at the path.
        EXPECT_TRUE(connection.registerVirtualObject(QString::fromLatin1(NOTIFICATIONS_PATH), m_service.get()));
        EXPECT_TRUE(connection.registerService(QString::fromLatin1(NOTIFICATIONS_SERVICE)));
        return *m_service;
    }

private:
    // The order matters: disconnecting stops new calls, quit and wait end the event loop, and only
    // then is the service destroyed, with no thread left that could be inside handleMessage. The
    // connection name must be the one start_service used.
    void stop_service()
    {
        if (m_service) {
            QDBusConnection::disconnectFromBus(QStringLiteral("kavro-test-stand-in"));
            m_thread.quit();
            m_thread.wait();
            m_service.reset();
        }
    }

    QProcess m_process;
    QString m_address;
    std::string m_why_not;
    QThread m_thread;
    std::unique_ptr<StandInService> m_service;
};

model::VideoRecord upload(const std::string& id, const std::string& published_at, std::int64_t views)
{
    model::VideoRecord video;
    video.video_id = id;
    video.title = "Upload " + id;
    video.views = views;
    video.published_at = published_at;
    video.publish_date = published_at.substr(0, 10);
    return video;
}

// A folder holding one of each event: an upload above the usual at 30 hours (ten earlier ones
// to compare with), the channel past 1,000 subscribers since its snapshot before, and uploads
// whose best is a breakout.
void seed_one_of_each()
{
    const auto stamp = [](const QDateTime& at) {
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    };
    std::vector<model::VideoSnapshot> snapshots;
    std::vector<model::VideoRecord> cached;
    for (int i = 1; i <= 10; ++i) {
        const QDateTime published(QDate(2024, 4, 1), QTime(i, 0), Qt::UTC);
        const std::string id = "old" + std::to_string(i);
        const std::string published_at = stamp(published) + "Z";
        // Two points per upload, 0 views at publishing and 3000 * i after 300 hours, put it at 300
        // * i after 30 hours on a straight line: 300 for the first, 3000 for the tenth.
        snapshots.push_back({stamp(published), upload(id, published_at, 0)});
        snapshots.push_back({stamp(published.addSecs(300 * 3600)), upload(id, published_at, 3000 * i)});
        // The cache holds other figures, 1000 to 10000 here, against which the 50000 of "new"
        // below stands out as the breakout.
        cached.push_back(upload(id, published_at, 1000 * i));
    }
    // From midnight to six the next morning is 30 hours; 5000 views by then lie above the 3000 of
    // the best earlier upload.
    snapshots.push_back({"2024-04-21T06:00:00", upload("new", "2024-04-20T00:00:00Z", 5000)});
    store::append_video_snapshots(snapshots, std::nullopt);
    cached.push_back(upload("new", "2024-04-20T00:00:00Z", 50000));
    store::save_recent_videos_cache(cached);

    model::ChannelTotals before;
    before.subscribers = "950";
    before.views = "100";
    model::ChannelTotals after = before;
    after.subscribers = "1010";
    after.views = "200";
    store::append_channel_snapshot({"2024-04-21T05:00:00", before}, std::nullopt);
    store::append_channel_snapshot({"2024-04-21T06:00:00", after}, std::nullopt);
}

std::map<QString, int> summaries(const std::vector<Received>& received)
{
    std::map<QString, int> counts;
    for (const auto& one : received) {
        ++counts[one.summary];
    }
    return counts;
}

// Cached uploads before the refresh, none of them a breakout.
const Breakouts NONE_BEFORE = std::unordered_set<std::string>{};

const QString QUOTA_REPORT = QStringLiteral("HttpError: 403 quotaExceeded: The request cannot be completed");

class DesktopNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests use bus without
        // asking again.
        if (!bus.why_not().empty()) {
            GTEST_SKIP() << bus.why_not();
        }
    }

    PrivateBus bus;
    test::ScopedHome home;
    // Snapshot times are written without a zone while publish times end in Z. With UTC as local
    // time both mean the same clock, and the 30 hours of the seeded upload stay 30.
    test::ScopedTimeZone zone{"UTC"};
};

TEST_F(DesktopNotifications, EachEventReachesTheServiceOnceWithKavrosNameAndTheViewToLookAt)
{
    StandInService& service = bus.start_service();
    seed_one_of_each();

    EXPECT_GE(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 3);
    const auto first = service.received();
    const auto counts = summaries(first);
    EXPECT_EQ(counts.at(QString::fromStdString(presenters::event_kind_title(presenters::EventKind::AboveUsual))), 1);
    EXPECT_EQ(counts.at(QString::fromStdString(presenters::event_kind_title(presenters::EventKind::Milestone))), 1);
    EXPECT_GE(counts.at(QString::fromStdString(presenters::event_kind_title(presenters::EventKind::Breakout))), 1);
    for (const auto& one : first) {
        SCOPED_TRACE(one.body.toStdString());
        EXPECT_EQ(one.app_name, QStringLiteral("Kavro"));
        EXPECT_EQ(one.icon, QStringLiteral("kavro"));
        EXPECT_EQ(one.desktop_entry, QStringLiteral("kavro"));
        EXPECT_TRUE(one.body.contains(QStringLiteral("Open Kavro \u2192 ")));
    }

    // Nothing on a second refresh; a failure told once for its streak, again after a success.
    EXPECT_EQ(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 0);
    EXPECT_EQ(tell_after_failure(QUOTA_REPORT), 1);
    EXPECT_EQ(tell_after_failure(QUOTA_REPORT), 0);
    // The repeated failure sent nothing, so the last entry is the first failure. Its body has to
    // say "quota is used up", words the report itself does not contain, so the text is made from
    // the error and not copied.
    const auto failure = service.received().back();
    EXPECT_EQ(failure.summary,
              QString::fromStdString(presenters::event_kind_title(presenters::EventKind::RefreshFailed)));
    EXPECT_TRUE(failure.body.contains(QStringLiteral("quota is used up"))) << failure.body.toStdString();
    EXPECT_EQ(service.received().size(), first.size() + 1);

    // No network is news only from the third run in a row.
    const QString offline = QStringLiteral("TransportError: Cannot reach Google: Host not found");
    // A success in between ends the quota streak. Without it the offline runs would follow two
    // failures, one of them already told, and the count to three would not start at zero.
    EXPECT_EQ(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 0);
    EXPECT_EQ(tell_after_failure(offline), 0);
    EXPECT_EQ(tell_after_failure(offline), 0);
    EXPECT_EQ(tell_after_failure(offline), 1);
    EXPECT_EQ(service.received().size(), first.size() + 2);
}

TEST_F(DesktopNotifications, NothingReachesTheServiceWhenSwitchedOffYetTheEventsAreKept)
{
    StandInService& service = bus.start_service();
    seed_one_of_each();
    home.settings().NOTIFY = false;  // PROJECT_KAVRO_NOTIFY=0
    home.apply();
    EXPECT_EQ(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 0);
    EXPECT_TRUE(service.received().empty());
    EXPECT_GE(store::read_told_events_in_place("").size(), 3U);

    // One kind off in the preferences: the others are still told.
    home.settings().NOTIFY = true;
    home.apply();
    config::set_notification_enabled("refresh_failed", false);
    EXPECT_EQ(tell_after_failure(QUOTA_REPORT), 0);
    config::set_notification_enabled("refresh_failed", true);
    config::set_notification_enabled("milestone", false);
    model::ChannelTotals more;
    more.subscribers = "5200";
    more.views = "200";
    store::append_channel_snapshot({"2024-04-21T07:00:00", more}, std::nullopt);
    // Zero covers two things: the step from 1010 to 5200 is a milestone and that kind is off, and
    // the events seeded above were recorded while notifications were off, so switching them on
    // does not bring them up late.
    EXPECT_EQ(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 0);
    EXPECT_TRUE(service.received().empty());
}

TEST_F(DesktopNotifications, WithoutAServiceTheEventIsLoggedAndNothingWaits)
{
    seed_one_of_each();
    const test::LogCapture logs({"kavro"});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(tell_after_refresh(/*timer=*/true, NONE_BEFORE), 0);
    // Far below the 25 seconds D-Bus usually allows for a reply, so a call left to time out would
    // be caught here.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_NE(logs.text().find("[info] kavro: No desktop notification service"), std::string::npos) << logs.text();
    EXPECT_NE(logs.text().find("[info] kavro: Event (not shown, no notification service): "), std::string::npos);
    // Told all the same: a service that comes later does not bring them back.
    EXPECT_GE(store::read_told_events_in_place("").size(), 3U);
}

// A service that reads markup gets a title's "&" and "<" as text; one that does not, as they are.
TEST_F(DesktopNotifications, ATitleIsEscapedOnlyForAServiceThatReadsMarkup)
{
    StandInService& service = bus.start_service({QStringLiteral("body"), QStringLiteral("body-markup")});
    const presenters::NotificationEvent event{presenters::EventKind::Breakout, "breakout:x", "2024-04-21T06:00:00",
                                              "\u201cQ&A <b>live</b>\u201d is a breakout."};
    EXPECT_EQ(send_notifications({event}), 1);
    ASSERT_EQ(service.received().size(), 1U);
    // Each character is escaped exactly once, so the ampersand that begins an escape is not
    // escaped again. The curly quotes mean nothing in markup and pass through.
    EXPECT_EQ(service.received()[0].body, QStringLiteral("\u201cQ&amp;A &lt;b&gt;live&lt;/b&gt;\u201d is a breakout."));
}

// The demo's notifications are about a made-up channel and say so, as its windows do.
TEST_F(DesktopNotifications, TheDemosNotificationsSayTheyAreTheDemos)
{
    StandInService& service = bus.start_service();
    set_window_title_suffix(QStringLiteral(" (Demo)"));
    // A failed ASSERT leaves the test body early; the guard takes the suffix back on that way out
    // as well, so it does not reach a later test.
    const auto restore = qScopeGuard([] { set_window_title_suffix(QString()); });
    const presenters::NotificationEvent event{presenters::EventKind::Breakout, "breakout:x", "2024-04-21T06:00:00",
                                              "A breakout."};
    EXPECT_EQ(send_notifications({event}), 1);
    ASSERT_EQ(service.received().size(), 1U);
    EXPECT_EQ(service.received()[0].app_name, QStringLiteral("Kavro (Demo)"));
}

TEST_F(DesktopNotifications, ATitleIsSentAsItIsToAServiceWithoutMarkup)
{
    StandInService& service = bus.start_service();
    const presenters::NotificationEvent event{presenters::EventKind::Breakout, "breakout:x", "2024-04-21T06:00:00",
                                              "Q&A <b>"};
    EXPECT_EQ(send_notifications({event}), 1);
    ASSERT_EQ(service.received().size(), 1U);
    EXPECT_EQ(service.received()[0].body, QStringLiteral("Q&A <b>"));
}

// The whole `kavro refresh` against the fake Google, with a bus that has no service.
class RefreshWithoutService : public test::FakeGoogleTest
{
};

TEST_F(RefreshWithoutService, SucceedsAndSaysSoInTheLog)
{
    // Comes before run_refresh, so that the session bus is not opened with another address first.
    PrivateBus bus;
    if (!bus.why_not().empty()) {
        GTEST_SKIP() << bus.why_not();
    }
    auth::save_creds(issued_credentials());
    const test::LogCapture logs({"kavro"});
    std::ostringstream out;
    std::ostringstream err;
    RefreshCommandOptions options;
    options.show_progress = false;
    options.show_summary = false;
    EXPECT_EQ(run_refresh(options, out, err), REFRESH_EXIT_OK) << err.str();
    EXPECT_EQ(run_refresh(options, out, err), REFRESH_EXIT_OK) << err.str();
    EXPECT_EQ(logs.text().find("could not be told"), std::string::npos) << logs.text();
}

}  // namespace
}  // namespace kavro::app
