/*
 * Runs the main window through startup, refresh, cancel, failure, load-more, clearing of data and
 * resizing, with a fake Google service behind it. Each window test creates its FakeEnvironment
 * first and the window after it, so the window reads the scratch settings and is destroyed before
 * the environment waits for running jobs and stops the service. Jobs end in the background, so the
 * tests let the event loop run until a log line, a call counter, a label or the refresh state
 * shows how far things have come. Checks made without such a wait are deliberate: they hold that
 * the window reacts within the call itself.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "api/youtube_api.h"
#include "app/load_more_merge.h"
#include "app/refresh_job.h"
#include "app/workers.h"
#include "base/errors.h"
#include "config/config.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "ui/app_style.h"
#include "ui/components/kpi_card.h"
#include "ui/components/scroll_away_header.h"
#include "ui/helpers.h"
#include "ui/loading_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/settings_dialog.h"
#include "ui/tabs/channel_insights.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/strategy_lab.h"
#include "ui/tabs/strategy_panel.h"
#include "ui/tabs/video_card_grid.h"
#include "ui/tabs/video_intelligence.h"

namespace app = kavro::app;

using kavro::app::Worker;
using kavro::test::FakeEnvironment;
using kavro::test::LogLines;
using kavro::test::ViewCalls;
using kavro::ui::LoadingDialog;
using kavro::ui::MainWindow;
using ordered_json = nlohmann::ordered_json;
using RefreshState = MainWindow::RefreshState;

namespace {

// The QTRY_* macros go on as soon as their condition holds, so this generous limit costs time only
// when a job hangs.
constexpr int JOB_TIMEOUT_MS = 30000;

// Compared in full right after a cancel and again once the dropped result has arrived, so a late
// redraw of the status line would be noticed.
const QString CANCEL_TEXT = QString::fromUtf8("\u26A0\uFE0F Refresh cancelled. Click Refresh Now to try again.");

// One change of the bar, with the status text as it stood at that moment.
struct Step
{
    int percent;
    QString status;
};

// Every bar value the dialog shows, with the status line shown beside it.
std::shared_ptr<std::vector<Step>> record_progress(LoadingDialog* dialog)
{
    // The slot and the test share ownership of the list: the test can still read it after the
    // dialog is deleted, and a test that returns early leaves no dangling reference in the slot.
    auto steps = std::make_shared<std::vector<Step>>();
    QObject::connect(dialog->progress_bar(), &QProgressBar::valueChanged, dialog, [steps, dialog](int value) {
        // The label is read while the bar's signal is being delivered, so a pair matches only if
        // the dialog sets its text before its value. QProgressBar stays silent when the value is
        // unchanged, so a new text at the same percentage adds no step.
        steps->push_back({value, dialog->status_label()->text()});
    });
    return steps;
}

// Percentage and text must match in the same step. The position in the list is not looked at; the
// bootstrap test checks the order on its own.
bool has_step(const std::vector<Step>& steps, int percent, const QString& status)
{
    for (const auto& step : steps) {
        if (step.percent == percent && step.status == status) {
            return true;
        }
    }
    return false;
}

// As the launcher hands its dialog over.
LoadingDialog* launcher_dialog()
{
    // Created without a parent. The tests pass it to attach_loading_dialog() and hold it in a
    // QPointer, which turns null once the dialog is deleted.
    auto* dialog = new LoadingDialog(QStringLiteral("Loading Project Kavro\u2026"));
    // Callers connect record_progress() after this returns, so the 10 is not in their lists and
    // the first recorded step is the window's own 35.
    dialog->handle_progress(kavro::app::ProgressPayload(10, QStringLiteral("Opening main window\u2026")));
    dialog->show();
    return dialog;
}

bool file_exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

}  // namespace

// QtTest runs the private slots as tests in the order of declaration, with initTestCase() once
// before them and cleanup() after each one.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes QtTest run none of the tests, so nothing goes on to
        // write without a valid scratch directory.
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    // QtTest calls this after the test function has returned, so its window and FakeEnvironment
    // are already destroyed and the environment has done its own wait of up to 30 seconds. A job
    // still counted here fails the test that started it.
    void cleanup()
    {
        // No test may leave a job behind for the next one.
        QTRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
    }

    // The window is never shown here: button clicks and tab changes work on hidden widgets too.
    void navigation_keeps_one_button_checked()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        QCOMPARE(window.windowTitle(), QStringLiteral("Project Kavro - YouTube Data Manager"));
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        // isHidden() tells that the tab bar was hidden explicitly. isVisible() would be false in
        // any case, as the window itself is not shown.
        QVERIFY(window.tabs->tabBar()->isHidden());
        QStringList texts;
        for (int i = 0; i < window.tabs->count(); ++i) {
            texts << window.tabs->tabText(i);
        }
        QCOMPARE(texts,
                 (QStringList{"Dashboard", "Channel Insights", "Video Intelligence", "Strategy Lab", "History"}));
        QVERIFY(window.nav_buttons[0]->isChecked());

        // The second round clicks a button that is already checked; it must stay checked and not
        // toggle off, which would leave no button checked.
        for (int click = 0; click < 2; ++click) {
            window.nav_buttons[3]->click();
            QCOMPARE(window.tabs->currentIndex(), 3);
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(window.nav_buttons[static_cast<std::size_t>(i)]->isChecked(), i == 3);
            }
        }
        // The other direction: a tab changed by code, not by a click, must move the checked button
        // as well.
        window.tabs->setCurrentIndex(1);
        QVERIFY(window.nav_buttons[1]->isChecked());
        QVERIFY(!window.nav_buttons[3]->isChecked());

        // Construction asks the Strategy Lab at once and the video list from the event loop.
        QCOMPARE(calls->strategy_refresh, 1);
        // Holds because nothing since the construction has run the event loop; click() calls its
        // slots directly. The QTRY_COMPARE after it runs the loop and lets the queued load
        // through.
        QCOMPARE(calls->load_videos, 0);
        QTRY_COMPARE(calls->load_videos, 1);
    }

    void bootstrap_with_fresh_caches_shows_at_once()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        // Attached before the window is built, so records written by the constructor are caught
        // too.
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        // The spy has to exist before bootstrap(), which emits the signal before it returns.
        QSignalSpy shown(&window, &MainWindow::shown);

        QPointer<LoadingDialog> dialog = launcher_dialog();
        const auto steps = record_progress(dialog);
        window.attach_loading_dialog(dialog);
        window.bootstrap();

        QVERIFY(window.isVisible());
        QCOMPARE(shown.count(), 1);
        // A single step shows that a fresh start closes the dialog from 35 without running the bar
        // up to 100.
        QCOMPARE(steps->size(), std::size_t{1});
        QCOMPARE(steps->front().percent, 35);
        QCOMPARE(steps->front().status, QString::fromUtf8("Main window ready \u2014 checking cache\u2026"));
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(log.contains("Bootstrap cache staleness: ch28=False, rv=False"));
        QVERIFY(log.contains("Cache fresh \u2014 closing dialog and showing MainWindow"));
        QVERIFY(!log.contains("refresh_all_background"));
        QCOMPARE(window.refresh_state(), RefreshState::Idle);
        // 28 cached days of 100 views each: 28 * 100 = 2,800.
        QCOMPARE(window.dashboard_tab->views_card->value_label->text(), QStringLiteral("2,800"));
        // Gives a request started by mistake the time to reach the service; counting at once could
        // miss it.
        QTest::qWait(100);
        QCOMPARE(env.fake.count_requests(QStringLiteral("/youtube/v3/playlistItems")), 0);
        QCOMPARE(env.fake.count_requests(QStringLiteral("/v2/reports")), 0);
    }

    void bootstrap_with_a_missing_cache_refreshes_before_showing()
    {
        FakeEnvironment env;
        kavro::store::save_channel_28d_cache(kavro::test::flat_channel_rows());  // no recent-videos cache
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        // Built with the default timings, unlike the other bootstrap tests, because the real pause
        // at 100 % is measured below.
        MainWindow window(env.creds, kavro::test::counting_views(calls));
        // Lets the load queued by the constructor run first, so that the second call counted below
        // can only come from the refresh.
        QTRY_COMPARE(calls->load_videos, 1);

        QPointer<LoadingDialog> dialog = launcher_dialog();
        const auto steps = record_progress(dialog);
        QElapsedTimer since_full;
        // Marks the moment the bar reaches 100; the timer stays invalid if it never does, which is
        // checked before the elapsed time is used.
        connect(dialog->progress_bar(), &QProgressBar::valueChanged, this, [&since_full](int value) {
            if (value == 100) {
                since_full.start();
            }
        });
        window.attach_loading_dialog(dialog);
        window.bootstrap();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.refresh_state(), RefreshState::Running);
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u23F3 Refreshing\u2026"));

        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), JOB_TIMEOUT_MS);
        QVERIFY(since_full.isValid());
        // The log names a pause of 900 ms. The 50 ms of slack allow for a timer that fires
        // slightly early; there is no upper limit, since a busy machine may take longer.
        QVERIFY2(since_full.elapsed() >= 850, "the window shows only after the pause at 100 %");

        // 35 (taken over) back to 5, the per-video stages, 80 and 100.
        QVERIFY(steps->size() > 5);
        QCOMPARE((*steps)[0].percent, 35);
        QCOMPARE((*steps)[1].percent, 5);
        QCOMPARE((*steps)[1].status, QString::fromUtf8("Fetching channel totals\u2026"));
        QVERIFY(has_step(*steps, 10, QString::fromUtf8("Fetching 10 recent videos\u2026")));
        // The per-video stages spread evenly from 10 to 75: video 4 of 10 stands at 10 + 65 * 4 /
        // 10 = 36, and video 10 of 10 at 10 + 65 = 75.
        QVERIFY(has_step(*steps, 36, QString::fromUtf8("Fetching video 4/10\u2026")));
        QVERIFY(has_step(*steps, 75, QString::fromUtf8("Fetching video 10/10\u2026")));
        QVERIFY(has_step(*steps, 80, QString::fromUtf8("Fetching 28-day analytics\u2026")));
        QCOMPARE(steps->back().percent, 100);
        QCOMPARE(steps->back().status, QStringLiteral("Done!"));
        // Starts at 2 because the step from 35 down to 5 is the one drop allowed; from the 5
        // onwards the bar may not go back.
        for (std::size_t i = 2; i < steps->size(); ++i) {
            QVERIFY((*steps)[i].percent >= (*steps)[i - 1].percent);
        }

        // The views re-read the caches the job wrote, once.
        QCOMPARE(calls->load_videos, 2);
        // One call from the construction and one from the refresh, as for the video list.
        QCOMPARE(calls->strategy_refresh, 2);
        const auto recent = kavro::store::load_recent_videos_cache();
        QVERIFY(recent && recent->videos);
        QCOMPARE(recent->videos->size(), std::size_t{10});
        QVERIFY(recent->next_page_token);
        // The environment's directory started without a history, so these are the rows of this one
        // run: one for each video and one for the channel.
        QCOMPARE(kavro::store::load_video_history().size(), std::size_t{10});
        QCOMPARE(kavro::store::load_channel_history().size(), std::size_t{1});
        QVERIFY(window.dashboard_tab->greeting_label->text().contains(env.fake.channel().title));
        // The window names the channel signed in to.
        QVERIFY2(window.windowTitle().endsWith(QStringLiteral(" - ") + env.fake.channel().title),
                 qPrintable(window.windowTitle()));
        QVERIFY(window.dashboard_tab->status_label->text().startsWith(QString::fromUtf8("\u2705 Cache is fresh")));
        // Read before waiting for the dialog to go, since this look lasts for a limited time.
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u2705 Done"));
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(window.refresh_state(), RefreshState::Idle);
        // Checks that each line is present, not the order in which they came.
        for (const char* line :
             {"refresh_all_background starting (dialog=attached, show_after=True)",
              "refresh: target_video_count=10 (existing=0, page_size=10)", "_on_finish entered (state=running)",
              "_on_finish: scheduling _finalize in 900ms", "_finalize entered", "_finalize: result applied",
              "_finalize: showing MainWindow (bootstrap path)", "_finalize: hiding + scheduling deleteLater on dialog",
              "_finalize: DONE (state=idle)"}) {
            // The line doubles as the failure message, so the report names the one that is
            // missing.
            QVERIFY2(log.contains(line), line);
        }
    }

    void cancel_during_the_bootstrap_refresh()
    {
        FakeEnvironment env;
        // Slow answers stretch the job, so the cancel below lands in the middle of it and not
        // after its end.
        env.fake.set_latency(std::chrono::milliseconds(40));
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        // Uses up the constructor's queued load, so the count must stay at 1 through all that
        // follows.
        QTRY_COMPARE(calls->load_videos, 1);

        QPointer<LoadingDialog> dialog = launcher_dialog();
        window.attach_loading_dialog(dialog);
        window.bootstrap();
        QVERIFY(!window.isVisible());
        // 16 is the first per-video stage, 10 + 65 / 10 rounded down: the job is past the totals
        // and has most of its videos still to fetch.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->progress_bar()->value() >= 16, JOB_TIMEOUT_MS);
        dialog->reject();  // the user closes the dialog

        // Checked with no wait: the cancel must show the window and free the button before
        // reject() returns, not when the job ends.
        QVERIFY(window.isVisible());
        QCOMPARE(window.refresh_state(), RefreshState::Cancelled);
        QCOMPARE(window.dashboard_tab->status_label->text(), CANCEL_TEXT);
        QVERIFY(window.dashboard_tab->refresh_button->isEnabled());
        QVERIFY(log.contains("LoadingDialog closed manually \u2014 treating as user cancel"));

        // The job runs on and writes its files; its result is dropped and nothing is redrawn.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("_on_finish: cancelled, returning"), JOB_TIMEOUT_MS);
        QVERIFY(log.contains("Refresh result arrived after cancel \u2014 discarding"));
        QVERIFY(file_exists(kavro::config::channel_28d_cache_path()));
        QVERIFY(file_exists(kavro::config::recent_videos_cache_path()));
        QCOMPARE(kavro::store::load_video_history().size(), std::size_t{10});
        // Waits well beyond the shortened pause (5 + 300 ms), so a finalization scheduled by
        // mistake would have run before the checks below.
        QTest::qWait(static_cast<int>(kavro::test::QUICK_TIMINGS.finalise.count()) + 300);
        QCOMPARE(calls->load_videos, 1);
        QCOMPARE(calls->strategy_refresh, 1);
        // The caches are on disk by now, so the dash proves that the dashboard did not read them
        // again.
        QCOMPARE(window.dashboard_tab->views_card->value_label->text(), QStringLiteral("-"));
        QCOMPARE(window.dashboard_tab->status_label->text(), CANCEL_TEXT);
        QVERIFY(!log.contains("_finalize entered"));
        QCOMPARE(window.refresh_state(), RefreshState::Cancelled);
        QTRY_VERIFY(dialog.isNull());
    }

    // The window's refresh tells too: a milestone crossed since the snapshot before is kept as
    // told (this test has no bus, so it goes to the log), and the next refresh tells it no more.
    void a_refresh_tells_a_milestone_crossed_since_the_snapshot_before()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        kavro::model::ChannelTotals before;
        // A baseline of zero puts every milestone up to the fake channel's count between the two
        // snapshots, whatever that count is.
        before.subscribers = "0";
        before.views = "0";
        kavro::store::append_channel_snapshot({"2024-01-01T00:00:00", before}, std::nullopt);
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        // Listens on another logger than the window tests around it, as the told events are logged
        // there.
        LogLines log({"kavro"});
        // The first run compares with the zero baseline and tells the milestone; the second finds
        // the first run's snapshot before it and has nothing new to tell.
        for (int run = 1; run <= 2; ++run) {
            window.refresh_all_background();
            // The state is already Running when refresh_all_background() returns, so this cannot
            // pass on the Idle from before the run.
            QTRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), RefreshState::Idle, JOB_TIMEOUT_MS);
        }
        int milestones = 0;
        for (const auto& event : kavro::store::read_told_events_in_place("")) {
            // Adds the condition as 0 or 1, counting the subscriber milestones alone.
            milestones += event.kind == "milestone" && event.key.starts_with("milestone:subscribers:");
        }
        QCOMPARE(milestones, 1);
        // Counted over both runs and without regard to the kind of milestone, so it may exceed the
        // number above. A milestone told again in the second run would raise it.
        QCOMPARE(log.count("Event (not shown, no notification service): Your channel passed"), 2);
    }

    void a_later_refresh_ignores_the_cancelled_runs_signals()
    {
        FakeEnvironment env;
        // An empty but fresh cache: bootstrap() shows the window without a refresh, and the number
        // of videos cached later tells which run wrote them.
        kavro::test::write_fresh_caches(0);
        env.fake.set_latency(std::chrono::milliseconds(25));
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        window.bootstrap();
        QVERIFY(window.isVisible());
        QTRY_COMPARE(calls->load_videos, 1);

        // Run A, cancelled early.
        window.refresh_all_background();
        // No dialog was attached here, so the window makes its own, and it is there as soon as the
        // refresh has started. The QPointer is safe to compare later even if that dialog has been
        // deleted.
        QPointer<LoadingDialog> first = window.refresh_dialog();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(first->progress_bar()->value() >= 10, JOB_TIMEOUT_MS);
        first->reject();
        QCOMPARE(window.refresh_state(), RefreshState::Cancelled);

        // Run B starts from the first request on a slower service while A is further on, so A
        // ends while B still runs.
        env.fake.set_latency(std::chrono::milliseconds(300));
        // Tells the two runs apart in the cache: run A was started with pages of 10 videos, run B
        // asks for 20.
        kavro::config::set_video_page_size(20);
        window.dashboard_tab->refresh_button->click();
        QCOMPARE(window.refresh_state(), RefreshState::Running);
        QPointer<LoadingDialog> second = window.refresh_dialog();
        QVERIFY(second && second != first);

        // The signal under test: run A ends while B is running. The checks below hold that it
        // leaves B's state, dialog and button alone and reloads no view.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("_on_finish: cancelled, returning"), JOB_TIMEOUT_MS);
        QVERIFY(log.contains("Refresh result arrived after cancel \u2014 discarding"));
        QCOMPARE(window.refresh_state(), RefreshState::Running);
        QVERIFY(second && second->isVisible());
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u23F3 Refreshing\u2026"));
        QCOMPARE(calls->load_videos, 1);

        QTRY_VERIFY_WITH_TIMEOUT(log.contains("_finalize: DONE (state=idle)"), JOB_TIMEOUT_MS);
        // A single finalization, that of run B; one from A would make it two and add a third load
        // of the videos.
        QCOMPARE(log.count("_finalize entered"), 1);
        QCOMPARE(calls->load_videos, 2);
        QCOMPARE(kavro::store::load_recent_videos_cache()->videos->size(), std::size_t{20});
        QCOMPARE(window.refresh_state(), RefreshState::Idle);
        // Run A may or may not have written its 10 videos when B reads the cache. The target is 20
        // in both cases, so either line is right.
        QVERIFY(log.contains("refresh: target_video_count=20 (existing=10, page_size=20)") ||
                log.contains("refresh: target_video_count=20 (existing=0, page_size=20)"));
    }

    void failure_shows_the_last_line_cut_and_the_failure_look()
    {
        FakeEnvironment env;
        // Longer than the 220 characters the status line keeps, so the cut is sure to happen.
        const QString long_message = QString(300, QLatin1Char('x'));
        // The fault has to last: the environment lets requests be retried, and one that ended
        // after the first request could be outlived by a retry.
        env.fake.add_fault(QStringLiteral("/v2/reports"),
                           kavro::fake_google::Fault::api_error(500, QStringLiteral("backendError"), long_message),
                           kavro::fake_google::ALWAYS);
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        QTRY_COMPARE(calls->load_videos, 1);

        QPointer<LoadingDialog> dialog = launcher_dialog();
        window.attach_loading_dialog(dialog);
        window.bootstrap();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Refresh failed:"), JOB_TIMEOUT_MS);
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u26A0\uFE0F Failed"));
        // The button stays locked while it shows the failure and comes back with its usual text at
        // the end of the test.
        QVERIFY(!window.dashboard_tab->refresh_button->isEnabled());

        const QString prefix = QString::fromUtf8("\u26A0\uFE0F Refresh failed: ");
        const QString status = window.dashboard_tab->status_label->text();
        QVERIFY2(status.startsWith(prefix), qPrintable(status));
        QVERIFY(status.endsWith(QString::fromUtf8("\u2026")));
        // Takes off the prefix and the single ellipsis character at the end, leaving the message
        // alone: a status of prefix + 220 + 1 characters gives 220.
        const QString shown_line = status.mid(prefix.size(), status.size() - prefix.size() - 1);
        QCOMPARE(shown_line.size(), 220);
        QVERIFY(shown_line.contains(QStringLiteral("xxxxxxxxxx")));
        QVERIFY(window.dashboard_tab->status_label->styleSheet().contains(QStringLiteral("#FF8E8E")));

        // Through the pause before it goes, the dialog tells the failure, never "Done!".
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("_on_finish entered (state=idle)"), JOB_TIMEOUT_MS);
        QVERIFY(dialog);
        QVERIFY(dialog->failed());
        QCOMPARE(dialog->status_label()->text(), status);
        QVERIFY(dialog->progress_bar()->value() < 100);

        // The window of the bootstrap path still shows; the failure look is kept, not the done look.
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), JOB_TIMEOUT_MS);
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u26A0\uFE0F Failed"));
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(window.refresh_state(), RefreshState::Idle);
        QVERIFY(log.contains("_on_finish entered (state=idle)"));
        QVERIFY(!log.contains("_finalize: result applied"));
        // A failed run has no result to apply, so the view keeps the one load from its
        // construction.
        QCOMPARE(calls->load_videos, 1);
        // With QUICK_TIMINGS the failure look ends after 250 ms; the limit of 5 seconds leaves
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(),
                                  QString::fromUtf8("\U0001F504 Refresh Now"), 5000);
    }

    void load_more_appends_only_new_videos_and_moves_the_cursor()
    {
        FakeEnvironment env;
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        // Both pages are fetched directly first, so the test knows which videos and which cursor
        // the window's own request will get.
        const auto first_page = kavro::api::get_recent_videos(*env.creds, 10);
        QVERIFY(first_page.next_page_token);
        const auto second_page = kavro::api::get_recent_videos(*env.creds, 10, first_page.next_page_token);
        QCOMPARE(second_page.videos.size(), std::size_t{10});

        // The cache holds the first page and half of the next; its cursor still points at the next.
        std::vector<kavro::model::VideoRecord> cached = first_page.videos;
        // Makes 15 cached videos. The load-more receives the 10 of the second page, finds 5 of
        // them cached and appends the other 5, for a total of 20.
        cached.insert(cached.end(), second_page.videos.begin(), second_page.videos.begin() + 5);
        kavro::store::save_channel_28d_cache(kavro::test::flat_channel_rows());
        kavro::store::save_recent_videos_cache(cached, first_page.next_page_token);
        // Taken after the direct fetches, so the growth checked below is that of the load-more
        // alone.
        const std::size_t history_before = kavro::store::load_video_history().size();

        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        QTRY_COMPARE(calls->load_videos, 1);
        window.load_more_videos_background();
        QCOMPARE(calls->load_more_loading, 1);
        // The log line is the signal that the cache can be read: the checks after it do not wait
        // for the file.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("load_more_videos: appended 5 videos (total now 20, more available=True)"), JOB_TIMEOUT_MS);
        // The log shows the first 12 characters of the token, followed by an ellipsis.
        QVERIFY(log.contains(
            "load_more_videos: fetching 10 more (page_token=" + first_page.next_page_token->substr(0, 12) + "\u2026)"));
        auto cache = kavro::store::load_recent_videos_cache();
        QCOMPARE(cache->videos->size(), std::size_t{20});
        // Positions 10 to 19 must follow the order of the second page, across the 5 that were
        // cached before and the 5 appended.
        for (std::size_t i = 0; i < 10; ++i) {
            QCOMPARE((*cache->videos)[10 + i].video_id, second_page.videos[i].video_id);
        }
        QCOMPARE(*cache->next_page_token, *second_page.next_page_token);
        // Videos that were already cached get no second history row: 5 more, not 10.
        QCOMPARE(kavro::store::load_video_history().size(), history_before + 5);

        QTRY_COMPARE_WITH_TIMEOUT(calls->load_more_idle, 1, JOB_TIMEOUT_MS);
        QCOMPARE(calls->load_videos, 2);
        QCOMPARE(calls->strategy_refresh, 2);

        // A page of nothing but cached videos still moves the cursor and appends nothing.
        const auto all_ids = *cache->videos;
        // Puts the cursor back to the second page while all 20 videos are cached, so the next
        // fetch brings nothing new.
        kavro::store::save_recent_videos_cache(all_ids, first_page.next_page_token);
        const std::size_t history_now = kavro::store::load_video_history().size();
        window.load_more_videos_background();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("load_more_videos: appended 0 videos (total now 20, more available=True)"), JOB_TIMEOUT_MS);
        cache = kavro::store::load_recent_videos_cache();
        // Compares the full records as JSON, not just their number, so a duplicate, a new order or
        // a changed field would show.
        QVERIFY(kavro::model::to_json(*cache->videos) == kavro::model::to_json(all_ids));
        QCOMPARE(*cache->next_page_token, *second_page.next_page_token);
        QCOMPARE(kavro::store::load_video_history().size(), history_now);
        QTRY_COMPARE_WITH_TIMEOUT(calls->load_more_idle, 2, JOB_TIMEOUT_MS);
        QCOMPARE(window.refresh_state(), RefreshState::Idle);
    }

    void both_video_views_share_one_snapshot_per_reload()
    {
        FakeEnvironment env;
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        const auto first_page = kavro::api::get_recent_videos(*env.creds, 10);
        const std::vector<kavro::model::VideoRecord> cached = first_page.videos;
        kavro::store::save_channel_28d_cache(kavro::test::flat_channel_rows());
        kavro::store::save_recent_videos_cache(cached, first_page.next_page_token);

        const kavro::ui::MainWindowViews views = kavro::ui::default_main_window_views();
        // A reference into views, which is declared before both windows and outlives them.
        const auto& source = views.video_snapshots;
        QVERIFY(source != nullptr);
        MainWindow window(env.creds, views, nullptr, kavro::test::QUICK_TIMINGS);
        auto* video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab);
        QVERIFY(video_tab != nullptr);
        QVERIFY(qobject_cast<kavro::ui::StrategyLabTab*>(window.strategy_lab_tab) != nullptr);
        // The video list loads from the event loop, so the cards have to be there before the
        // computations are counted.
        QTRY_COMPARE(video_tab->card_count(), 10);
        // The Strategy Lab (twice: as it is built and as the window asks) and the video list
        // ran the engine once between them.
        QCOMPARE(source->computations(), std::int64_t{1});

        // A load-more changes the cache: both views read the new one, again with one run.
        window.load_more_videos_background();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("load_more_videos: appended 10 videos (total now 20, more available=True)"), JOB_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(video_tab->card_count(), 20, JOB_TIMEOUT_MS);
        QCOMPARE(source->computations(), std::int64_t{2});
        QCOMPARE(source->snapshot()->video_scores.size(), std::size_t{20});

        // A second window over the same views reads the caches afresh.
        kavro::store::save_recent_videos_cache({cached[0]}, std::nullopt);
        MainWindow second(env.creds, views);
        auto* second_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(second.video_intelligence_tab);
        QTRY_COMPARE(second_tab->card_count(), 1);
        QCOMPARE(source->computations(), std::int64_t{3});
    }

    void load_more_without_a_cursor_or_a_cache_starts_nothing()
    {
        FakeEnvironment env;
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        auto calls = std::make_shared<ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls), nullptr, kavro::test::QUICK_TIMINGS);
        QTRY_COMPARE(calls->load_videos, 1);
        // Clears what was recorded so far, so the count at the end covers the two load-more calls
        // alone.
        env.fake.clear_requests();

        window.load_more_videos_background();
        QVERIFY(log.contains("load_more_videos: no existing cache, ignoring (Refresh first)"));
        // The idle call comes even though nothing was started, so the view is not left waiting for
        // an end that never comes.
        QCOMPARE(calls->load_more_idle, 1);

        // Videos without a cursor stand for a list fetched to its end.
        kavro::store::save_recent_videos_cache(kavro::test::sample_videos(4), std::nullopt);
        window.load_more_videos_background();
        QVERIFY(log.contains("load_more_videos: no next_page_token (uploads exhausted), ignoring"));
        QCOMPARE(calls->load_more_idle, 2);
        // The loading look is for a fetch that really starts; both calls returned before that.
        QCOMPARE(calls->load_more_loading, 0);
        QTest::qWait(100);
        QCOMPARE(env.fake.count_requests(QStringLiteral("/youtube/v3/playlistItems")), 0);
        QCOMPARE(kavro::store::load_recent_videos_cache()->videos->size(), std::size_t{4});
    }

    // A step that may fail without stopping the next still leaves a WARNING with the
    // exception's report; a step that succeeds leaves nothing.
    // Clearing the local data from the window's own Settings: every view shows the empty files
    // at once, not at the next minute's tick, and a load-more finds nothing to continue.
    void settings_changes_show_in_every_view_at_once()
    {
        FakeEnvironment env;
        LogLines log({kavro::ui::MAIN_WINDOW_LOGGER});
        // Run directly in the test, without the window, so that the caches are filled before the
        // window is built.
        app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        // Makes sure there is a cursor to lose; otherwise the refused load-more at the end would
        // not prove that clearing removed it.
        QVERIFY(kavro::store::load_recent_videos_cache()->next_page_token);

        // The factory below captures this by reference, so it is declared before the views and the
        // window that may call it.
        QPointer<kavro::ui::SettingsDialog> settings;
        auto views = kavro::ui::default_main_window_views();
        views.settings_dialog = [&settings](QWidget* parent) {
            // Each hook answers at once in place of a message box, a file chooser or a started
            // program, so nothing waits for a user. ask returns true, which confirms the clearing.
            kavro::ui::SettingsDialogHooks hooks;
            hooks.ask = [](QWidget*, const QString&, const QString&) { return true; };
            hooks.inform = [](QWidget*, const QString&, const QString&) {};
            hooks.critical = [](QWidget*, const QString&, const QString&) {};
            hooks.choose_file = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
            hooks.launch = [](const QString&, const QStringList&) {};
            hooks.embedded_credentials = [] { return false; };
            settings = new kavro::ui::SettingsDialog(parent, hooks);
            return settings.data();
        };
        MainWindow window(env.creds, views, nullptr, kavro::test::QUICK_TIMINGS);
        // The shortcut sent below needs an active window; on an inactive one the key would open
        // nothing.
        QVERIFY(kavro::test::activate(window));
        auto* video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab);
        auto* lab = qobject_cast<kavro::ui::StrategyLabTab*>(window.strategy_lab_tab);
        QTRY_VERIFY(video_tab->card_count() > 0);
        QVERIFY(window.dashboard_tab->views_card->value_label->text() != QStringLiteral("-"));
        QVERIFY(window.channel_tab->cards[0]->value_label->text() != QStringLiteral("Insufficient Data"));

        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(settings);
        QPushButton* clear = nullptr;
        // The button is found by the start of its text, so rewording it in the dialog makes the
        // null check below fail.
        for (auto* b : settings->findChildren<QPushButton*>()) {
            if (b->text().startsWith(QStringLiteral("Clear ALL local data"))) {
                clear = b;
            }
        }
        QVERIFY(clear != nullptr);
        clear->click();

        // Read directly after the click, so the dashboard and the channel view must be redrawn
        // within it. The video list and the Strategy Lab get up to 2 seconds, still far less than
        // a minute's tick.
        QCOMPARE(window.dashboard_tab->views_card->value_label->text(), QStringLiteral("-"));
        QCOMPARE(window.dashboard_tab->status_label->text(),
                 QString::fromUtf8(kavro::presenters::DASHBOARD_NO_CACHE_STATUS));
        QCOMPARE(window.channel_tab->cards[0]->value_label->text(), QStringLiteral("Insufficient Data"));
        QTRY_COMPARE_WITH_TIMEOUT(video_tab->card_count(), 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(lab->next_video_panel->main_label->text(), QStringLiteral("Insufficient Data"), 2000);

        window.load_more_videos_background();
        QVERIFY(log.contains("load_more_videos: no existing cache, ignoring (Refresh first)"));
        QTest::qWait(50);
        // The refused load-more must not bring the cleared cache file back.
        QVERIFY(!kavro::store::load_recent_videos_cache());
    }

    // A 2,560 px window takes six columns, one of 2,200 px five, drawn as counted under the
    // application's style sheet.
    void the_grid_takes_more_columns_in_wide_windows()
    {
        FakeEnvironment env;
        qApp->setStyleSheet(kavro::ui::app_style_sheet());
        // The style sheet belongs to the whole application, so it is reset even when a failed
        // check returns early. The window is declared later and is therefore destroyed before the
        // sheet changes.
        const auto plain_again = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        MainWindow window(env.creds, kavro::ui::default_main_window_views(), nullptr, kavro::test::QUICK_TIMINGS);
        window.resize(window.minimumSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.nav_buttons[2]->click();
        auto* video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab);
        // Enough cards to fill the six columns of the widest case and start a second row.
        QTRY_VERIFY(video_tab->card_count() >= 8);
        QCoreApplication::processEvents();
        QCOMPARE(video_tab->column_count(), 4);

        // Resized while another view is shown, as the picture walk does.
        window.nav_buttons[0]->click();
        window.resize(2560, 1440);
        // Resizing may take effect later, so the size is awaited before the view is shown again.
        QTRY_COMPARE(window.size(), QSize(2560, 1440));
        window.nav_buttons[2]->click();
        QTRY_COMPARE(video_tab->column_count(), 6);
        // Six cards side by side on the first row, as drawn.
        QTRY_COMPARE(video_tab->card_view()->card_rect(5).top(), video_tab->card_view()->card_rect(0).top());
        window.resize(2200, 1200);
        QTRY_COMPARE(video_tab->column_count(), 5);
        QTRY_COMPARE(video_tab->card_view()->card_rect(4).top(), video_tab->card_view()->card_rect(0).top());
        // With five columns the sixth card has to drop to the second row.
        QVERIFY(video_tab->card_view()->card_rect(5).top() > video_tab->card_view()->card_rect(0).top());
    }

    // In the smallest window the cards turn compact, and once the summary has scrolled away
    // above them, two full rows show; scrolling back up brings the summary back.
    void the_smallest_window_shows_two_rows_of_cards()
    {
        FakeEnvironment env;
        app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        qApp->setStyleSheet(kavro::ui::app_style_sheet());
        const auto plain_again = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        MainWindow window(env.creds, kavro::ui::default_main_window_views(), nullptr, kavro::test::QUICK_TIMINGS);
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Checks that the window really got this size; a larger minimum size would make the
        // compact cards below meaningless.
        QCOMPARE(window.size(), QSize(1280, 720));
        window.nav_buttons[2]->click();
        auto* video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab);
        QTRY_VERIFY(video_tab->card_count() >= 8);
        kavro::ui::VideoGridView* grid = video_tab->card_view();
        kavro::ui::ScrollAwayHeader* header = video_tab->header();
        QTRY_VERIFY(grid->is_compact());
        QCOMPARE(header->offset(), 0);

        // Qt reports one wheel notch as 120, and negative values scroll down. The event goes
        // straight to the grid's viewport, so neither the pointer's position nor the focus
        // matters.
        const auto turn_wheel = [grid](int notches) {
            const QPointF at = grid->viewport()->rect().center();
            QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &wheel);
            QCoreApplication::processEvents();
        };
        // At most 10 notches, so a header that does not move fails the check below and does not
        // loop forever.
        for (int i = 0; i < 10 && !header->is_scrolled_away(); ++i) {
            turn_wheel(-1);
        }
        QVERIFY(header->is_scrolled_away());
        const int columns = video_tab->column_count();
        // Looks at the first card of each row and counts the row only if that card lies wholly
        // inside the viewport. With 4 columns and 10 cards it would test cards 0, 4 and 8.
        const auto full_rows = [&] {
            int rows = 0;
            for (int row = 0; row < video_tab->card_count(); row += columns) {
                rows += grid->viewport()->rect().contains(grid->card_rect(row)) ? 1 : 0;
            }
            return rows;
        };
        QTRY_VERIFY2(
            full_rows() >= 2,
            qPrintable(QStringLiteral("%1 full rows in %2 px").arg(full_rows()).arg(grid->viewport()->height())));

        for (int i = 0; i < 20 && header->offset() > 0; ++i) {
            turn_wheel(1);
        }
        QCOMPARE(header->offset(), 0);
        // Both parts must be back at the start: a summary that returned while the cards were still
        // scrolled would hide the first row.
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        // The wheel over the summary scrolls the same page.
        const QPointF on_summary(header->width() / 2.0, 10.0);
        QWheelEvent wheel(on_summary, header->mapToGlobal(on_summary), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(header, &wheel);
        QVERIFY(header->offset() > 0);

        // A window of ordinary height keeps the full cards.
        window.resize(1600, 1000);
        QTRY_VERIFY(!grid->is_compact());
    }

    // Needs neither window nor service: it tests the helper alone, with a logger whose records it
    // can read back.
    void ignoring_errors_logs_what_it_swallowed()
    {
        std::ostringstream out;
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        // Level and message alone, without a time, so the text can be compared exactly.
        sink->set_pattern("%l|%v");
        spdlog::logger log("kavro.test.ignoring", sink);

        bool ran_after = false;
        kavro::ui::ignoring_errors(log, "Closing the dialog failed",
                                   [] { throw kavro::base::Error("RuntimeError", "the dialog is gone"); });
        // An int is no std::exception, so it gets through a handler for those and needs one that
        // catches everything.
        kavro::ui::ignoring_errors(log, "Not an exception of ours", [] { throw 42; });
        kavro::ui::ignoring_errors(log, "Never logged", [&ran_after] { ran_after = true; });
        sink->flush();

        QVERIFY(ran_after);
        const QString text = QString::fromStdString(out.str());
        // The line break directly after the message shows that the exception's report starts on a
        // line of its own.
        QVERIFY2(text.startsWith(QStringLiteral("warning|Closing the dialog failed\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("RuntimeError: the dialog is gone")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("warning|Not an exception of ours\n")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Never logged")));
        // Two failures, two warnings: the third call succeeded and adds none.
        QCOMPARE(text.count(QStringLiteral("warning|")), 2);
    }

private:
    // A member, so the directory outlives all the tests and is removed with the test object.
    QTemporaryDir m_home;
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
