#include <memory>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "data/data_manager.h"
#include "presenters/video_intelligence_view_model.h"
#include "ui/loading_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_views.h"
#include "app/refresh_job.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/video_intelligence.h"
#include "app/workers.h"
#include "ui/fault_injection_support.h"
#include "ui/main_window_support.h"

namespace app = kavro::app;

// Every request of a load-more failed in turn, six ways each, against the fake Google
// service, with the real views in the window.

using kavro::test::FakeEnvironment;

// The faults are scheduled by the order in which requests arrive, which only a fetch of one
// request at a time fixes; the concurrent fetch gives the same outcome (its own tests).
constexpr int ONE_REQUEST_AT_A_TIME = 1;
using kavro::ui::LoadingDialog;
using kavro::ui::MainWindow;
using app::Worker;

namespace {

constexpr int JOB_TIMEOUT_MS = 30000;
constexpr int BUTTON_IDLE_TIMEOUT_MS = 6000;

const QString LOAD_MORE_FAILED = QString::fromUtf8(kavro::presenters::LOAD_MORE_FAILED_PREFIX);
const QString IDLE_TEXT = QString::fromUtf8("\U0001F504 Refresh Now");
const QString LOADING_MORE_TEXT = QString::fromUtf8(kavro::presenters::LOAD_MORE_LOADING_TEXT);

// A window over caches of one earlier refresh, shown, with its start-up fetches over.
struct OpenWindow
{
    explicit OpenWindow(FakeEnvironment& env)
    {
        app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        window = std::make_unique<MainWindow>(env.creds, kavro::ui::default_main_window_views());
        video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window->video_intelligence_tab);
        window->bootstrap();
    }

    bool settled() const
    {
        return video_tab != nullptr && window->isVisible() && !window->dashboard_tab->channel_name().isEmpty() &&
               Worker::alive_count() == 0 && video_tab->load_more_button()->isEnabled();
    }

    std::unique_ptr<MainWindow> window;
    kavro::ui::VideoIntelligenceTab* video_tab = nullptr;
};

int loading_dialogs(const MainWindow& window) { return static_cast<int>(window.findChildren<LoadingDialog*>().size()); }

}  // namespace

class FaultInjectionLoadMoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
    }

    void load_more_survives_each_failing_request_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        const std::pair<const char*, const char*> requests[] = {{"/youtube/v3/channels", "channels.list"},
                                                                {"/youtube/v3/playlistItems", "playlistItems.list"},
                                                                {"/youtube/v3/videos", "videos.list"},
                                                                {"/v2/reports", "reports.query"}};
        for (const auto& [path, call] : requests) {
            for (const char* kind : kavro::test::FAULT_KINDS) {
                QTest::addRow("%s, %s", call, kind)
                    << QString::fromLatin1(path) << QString::fromLatin1(call) << QString::fromLatin1(kind);
            }
        }
    }

    void load_more_survives_each_failing_request()
    {
        QFETCH(QString, path);
        QFETCH(QString, call);
        QFETCH(QString, kind);

        FakeEnvironment env(ONE_REQUEST_AT_A_TIME);
        const kavro::test::ShortNetworkTimeout short_timeout;
        OpenWindow open(env);
        QTRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        QPushButton* load_more = open.video_tab->load_more_button();
        const QString idle_text = load_more->text();

        const auto before = kavro::test::snapshot_data_files();
        env.fake.add_fault(path, kavro::test::make_fault(kind), kavro::fake_google::ALWAYS);
        load_more->click();
        QCOMPARE(load_more->text(), LOADING_MORE_TEXT);
        QVERIFY(!load_more->isEnabled());
        QCOMPARE(loading_dialogs(window), 1);

        const QString dashboard_status = window.dashboard_tab->status_label->text();
        QPointer<LoadingDialog> dialog = window.findChildren<LoadingDialog*>().front();
        // The dialog tells the failure, never "Done!".
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->failed(), JOB_TIMEOUT_MS);
        QVERIFY(dialog);
        QVERIFY(dialog->status_label()->text().startsWith(LOAD_MORE_FAILED));
        QVERIFY(dialog->progress_bar()->value() < 100);

        // Then the view where the user clicked tells it, in its own words.
        QLabel* error = open.video_tab->load_more_error_label();
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), JOB_TIMEOUT_MS);
        QVERIFY(error->text().startsWith(LOAD_MORE_FAILED));
        const QString shown = error->text().mid(LOAD_MORE_FAILED.size());
        QVERIFY2(kavro::test::expected_status_line(kind, call).match(shown).hasMatch(), qPrintable(shown));
        QCOMPARE(load_more->text(), idle_text);
        QVERIFY(load_more->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(loading_dialogs(window), 0, JOB_TIMEOUT_MS);
        // The Dashboard was not asked for anything: no refresh failed.
        QCOMPARE(window.dashboard_tab->status_label->text(), dashboard_status);
        QCOMPARE(window.dashboard_tab->refresh_button->text(), IDLE_TEXT);
        QVERIFY(window.dashboard_tab->refresh_button->isEnabled());
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Idle);
        QTRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);

        // A load-more writes only when its page has arrived.
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
        QCOMPARE(open.video_tab->card_count(), kavro::config::video_page_size());
    }

    // "cancelled" lasts until the next refresh; a load-more in the meantime still reports.
    void load_more_failure_after_a_cancelled_refresh_is_shown()
    {
        FakeEnvironment env(ONE_REQUEST_AT_A_TIME);
        OpenWindow open(env);
        QTRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        env.fake.set_latency(std::chrono::milliseconds(20));
        window.dashboard_tab->refresh_button->click();
        QPointer<LoadingDialog> refresh_dialog = window.refresh_dialog();
        QVERIFY(refresh_dialog);
        QTRY_VERIFY_WITH_TIMEOUT(refresh_dialog->progress_bar()->value() >= 10, JOB_TIMEOUT_MS);
        refresh_dialog->reject();
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(open.video_tab->load_more_button()->isEnabled(), JOB_TIMEOUT_MS);

        env.fake.set_latency(std::chrono::milliseconds(0));
        env.fake.add_fault(QStringLiteral("/youtube/v3/playlistItems"), kavro::test::make_fault(QStringLiteral("500")),
                           kavro::fake_google::ALWAYS);
        const auto before = kavro::test::snapshot_data_files();
        open.video_tab->load_more_button()->click();
        QLabel* error = open.video_tab->load_more_error_label();
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), 10000);
        QCOMPARE(error->text(), LOAD_MORE_FAILED + QStringLiteral("HttpError: 500 backendError: Backend Error"));
        QVERIFY(open.video_tab->load_more_button()->text() != LOADING_MORE_TEXT);
        QVERIFY(open.video_tab->load_more_button()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), IDLE_TEXT, BUTTON_IDLE_TIMEOUT_MS);
        // The cancelled run stays cancelled: its late signals are still ignored.
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Cancelled);
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
    }

    // Closing a load-more's dialog stops nothing and frees the Refresh button; the load-more
    // failing while that refresh runs must not turn the refresh into a failure.
    void load_more_failure_during_a_refresh_leaves_the_refresh_alone()
    {
        FakeEnvironment env(ONE_REQUEST_AT_A_TIME);
        const kavro::test::ShortNetworkTimeout short_timeout;
        OpenWindow open(env);
        QTRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        const QString playlist = QStringLiteral("/youtube/v3/playlistItems");
        env.fake.clear_requests();
        // Only the load-more's page request stalls; the refresh's requests are slow enough
        // for the load-more's time-out (and its 700 ms close) to come while the refresh runs,
        // even with a refresh that needs only a few requests on a busy machine.
        env.fake.add_fault(playlist, kavro::test::make_fault(QStringLiteral("time-out")), 1);
        env.fake.set_latency(std::chrono::milliseconds(300));
        open.video_tab->load_more_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(env.fake.count_requests(playlist), 1, JOB_TIMEOUT_MS);
        const auto dialogs = window.findChildren<LoadingDialog*>();
        QCOMPARE(dialogs.size(), 1);
        dialogs.front()->reject();

        window.dashboard_tab->refresh_button->click();
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QPointer<LoadingDialog> refresh_dialog = window.refresh_dialog();
        QLabel* error = open.video_tab->load_more_error_label();
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), JOB_TIMEOUT_MS);
        QVERIFY2(refresh_dialog && refresh_dialog->progress_bar()->value() < 100, "the refresh ended too early");
        QVERIFY(!refresh_dialog->failed());
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QCOMPARE(error->text(),
                 LOAD_MORE_FAILED + QStringLiteral("TransportError: no answer from 127.0.0.1 within 1 s"));
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u23F3 Refreshing\u2026"));

        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u2705 Done"),
                                  JOB_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), MainWindow::RefreshState::Idle, JOB_TIMEOUT_MS);
        QVERIFY(window.dashboard_tab->status_label->text().startsWith(QString::fromUtf8("\u2705 Cache is fresh")));
        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), IDLE_TEXT, BUTTON_IDLE_TIMEOUT_MS);
        QVERIFY(open.video_tab->load_more_button()->isEnabled());
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(FaultInjectionLoadMoreTest)
#include "fault_injection_load_more_test.moc"
