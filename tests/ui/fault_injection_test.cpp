#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/refresh_job.h"
#include "app/workers.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/fault_injection_support.h"
#include "ui/loading_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/video_intelligence.h"

// Every request of a refresh, of a load-more, of the Dashboard's channel-name fetch and of a
// video's detail fetch failed in turn, six ways each, against the fake Google service, with
// the real views in the window.

using kavro::test::FakeEnvironment;

// The faults are scheduled by the order in which requests arrive, which only a fetch of one
// request at a time fixes; the concurrent fetch gives the same outcome (its own tests).
constexpr int ONE_REQUEST_AT_A_TIME = 1;
using kavro::app::Worker;
using kavro::ui::LoadingDialog;
using kavro::ui::MainWindow;

namespace {

// An upper bound and not a delay: the polling macros go on as soon as their condition holds.
constexpr int JOB_TIMEOUT_MS = 30000;
// Bounds the wait for the refresh button to return to its idle text, which hangs on timers and not
// on requests.
constexpr int BUTTON_IDLE_TIMEOUT_MS = 5000;

// The trailing space belongs to the prefix, so cutting off FAILURE_PREFIX.size() characters leaves
// exactly the message to match.
const QString FAILURE_PREFIX = QString::fromUtf8("\u26A0\uFE0F Refresh failed: ");
const QString IDLE_TEXT = QString::fromUtf8("\U0001F504 Refresh Now");
const QString FAILED_TEXT = QString::fromUtf8("\u26A0\uFE0F Failed");
// Taken from the presenter's constants, so a new wording there is followed here, while the refresh
// texts above are spelled out and pin the wording.
const QString LOAD_MORE_FAILED = QString::fromUtf8(kavro::presenters::LOAD_MORE_FAILED_PREFIX);
const QString LOADING_MORE_TEXT = QString::fromUtf8(kavro::presenters::LOAD_MORE_LOADING_TEXT);

const QString CHANNEL_HISTORY = QString::fromLatin1(kavro::test::CHANNEL_HISTORY_ENTRY);
const QString VIDEO_HISTORY = QString::fromLatin1(kavro::test::VIDEO_HISTORY_ENTRY);
const QString RECENT_VIDEOS = QString::fromLatin1(kavro::store::RECENT_VIDEOS_CACHE_FILE);

// Skip value standing for "every per-video analytics query of the refresh": the fault then
// hits the channel's 28-day query, the last request.
constexpr int AFTER_VIDEO_QUERIES = -1;

// The fake service, one request at a time, with thumbnails that are not there: drawing and
// decoding the pictures of every video would cost most of each row, and no fault here
// concerns them.
struct FaultEnvironment : FakeEnvironment
{
    // The base class is built first, so the fake service already has its base URL when this body
    // reads it.
    FaultEnvironment()
        : FakeEnvironment(ONE_REQUEST_AT_A_TIME)
    {
        fake.set_thumbnail_base(fake.base_url() + QStringLiteral("/no-thumbnails"));
    }
};

std::size_t video_count(const std::optional<kavro::store::RecentVideosCache>& cache)
{
    return cache && cache->videos ? cache->videos->size() : 0;
}

// A video's days on the dates of the flat channel days.
std::vector<kavro::model::VideoDayRow> seeded_video_days()
{
    std::vector<kavro::model::VideoDayRow> rows;
    for (const auto& day : kavro::test::flat_channel_rows()) {
        rows.push_back({day.date, day.views, 0, 0});
    }
    return rows;
}

// Adds one row per fault kind for a single endpoint, named like "channels.list 401". The caller
// must have declared the columns path, call and kind in this order, because the values are
// streamed by position.
void add_fault_kind_rows(const char* path, const char* call)
{
    for (const char* kind : kavro::test::FAULT_KINDS) {
        QTest::addRow("%s %s", call, kind)
            << QString::fromLatin1(path) << QString::fromLatin1(call) << QString::fromLatin1(kind);
    }
}

// A window over caches of one earlier refresh, shown, with its start-up fetches over.
struct OpenWindow
{
    // The refresh job has finished when the call returns, so the window starts over filled caches.
    // The environment must outlive this object, as the window works against its fake service.
    explicit OpenWindow(FakeEnvironment& env)
    {
        kavro::app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        window = std::make_unique<MainWindow>(env.creds, kavro::ui::default_main_window_views(), nullptr,
                                              kavro::test::QUICK_TIMINGS);
        video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window->video_intelligence_tab);
        window->bootstrap();
    }

    bool settled() const
    {
        // The null test comes first because the later terms use the tab. No living worker is not
        // proof enough by itself, as the count is also zero before a fetch starts; the channel
        // name shows that the start-up fetch has delivered.
        return video_tab != nullptr && window->isVisible() && !window->dashboard_tab->channel_name().isEmpty() &&
               Worker::alive_count() == 0 && video_tab->load_more_button()->isEnabled();
    }

    std::unique_ptr<MainWindow> window;
    // Borrowed from the window and valid as long as it; stays null if the tab is of another type,
    // which settled() reports as not ready.
    kavro::ui::VideoIntelligenceTab* video_tab = nullptr;
};

// Counts hidden dialogs as well, so a result of 0 means that they are gone and not merely closed.
int loading_dialogs(const MainWindow& window) { return static_cast<int>(window.findChildren<LoadingDialog*>().size()); }

}  // namespace

class FaultInjectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    // Runs after each test and each table row, also after a failed one. The worker count and the
    // scratch home are shared by the whole process, so a worker left over would spoil the next
    // row's counts and files.
    void cleanup() { KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS); }

    void refresh_survives_each_failing_request_data()
    {
        // The path and skip columns pick the request to fail, while call matters just for the
        // expected message.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("changed");  // files the steps before the failure rewrote

        struct Request
        {
            // Names the row. The call would not do, since two of the requests are both
            // "reports.query".
            const char* label;
            const char* path;
            // How many requests to this path are let through before the fault strikes.
            int skip;
            const char* call;
            QStringList changed;
        };
        // Listed in the order in which a refresh gets to them, so the changed files grow down the
        // table: none when the first request fails, the channel history once the totals are in,
        // and three files when the last query fails. Five requests with six kinds of fault make 30
        // rows.
        const Request requests[] = {
            // The uploads playlist comes with the channel totals: one channels.list in all.
            {"channel totals", "/youtube/v3/channels", 0, "channels.list", {}},
            {"playlist page", "/youtube/v3/playlistItems", 0, "playlistItems.list", {CHANNEL_HISTORY}},
            {"the page's video statistics", "/youtube/v3/videos", 0, "videos.list", {CHANNEL_HISTORY}},
            {"video subscribers", "/v2/reports", 0, "reports.query", {CHANNEL_HISTORY}},
            {"channel 28 days",
             "/v2/reports",
             AFTER_VIDEO_QUERIES,
             "reports.query",
             {CHANNEL_HISTORY, VIDEO_HISTORY, RECENT_VIDEOS}},
        };
        for (const auto& request : requests) {
            for (const char* kind : kavro::test::FAULT_KINDS) {
                QTest::addRow("%s, %s", request.label, kind)
                    << QString::fromLatin1(request.path) << request.skip << QString::fromLatin1(request.call)
                    << QString::fromLatin1(kind) << request.changed;
            }
        }
    }

    void refresh_survives_each_failing_request()
    {
        QFETCH(QString, path);
        QFETCH(int, skip);
        QFETCH(QString, call);
        QFETCH(QString, kind);
        QFETCH(QStringList, changed);

        FaultEnvironment env;
        const kavro::test::ShortNetworkTimeout short_timeout;
        // Caches from an earlier refresh, a detail entry the refresh never touches, and how
        // many per-video analytics queries a refresh of this channel makes.
        kavro::app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        kavro::store::save_video_28d_cache("seeded", seeded_video_days());
        // The others are the channel's 28 days, the rolling year's watch time and its lifetime days.
        const int video_queries = env.fake.count_requests(QStringLiteral("/v2/reports")) - 3;
        QVERIFY(video_queries > 0);

        MainWindow window(env.creds, kavro::ui::default_main_window_views(), nullptr, kavro::test::QUICK_TIMINGS);
        auto* video_tab = qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab);
        QVERIFY(video_tab != nullptr);
        window.bootstrap();
        QVERIFY(window.isVisible());
        // The channel-name fetch of construction must be over before requests are counted.
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!window.dashboard_tab->channel_name().isEmpty(), JOB_TIMEOUT_MS);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        const QString load_more_text = video_tab->load_more_button()->text();
        QVERIFY(video_tab->load_more_button()->isEnabled());

        const auto before = kavro::test::snapshot_data_files();
        const auto channel_history_before = kavro::store::load_channel_history();
        const auto video_history_before = kavro::store::load_video_history();
        env.fake.add_fault(path, kavro::test::make_fault(kind), kavro::fake_google::ALWAYS,
                           skip == AFTER_VIDEO_QUERIES ? video_queries : skip);

        window.dashboard_tab->refresh_button->click();
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QPointer<kavro::ui::LoadingDialog> dialog = window.refresh_dialog();
        QVERIFY(dialog);

        KAVRO_TRY_VERIFY_WITH_TIMEOUT(window.dashboard_tab->status_label->text().startsWith(FAILURE_PREFIX),
                                      JOB_TIMEOUT_MS);
        const QString shown = window.dashboard_tab->status_label->text().mid(FAILURE_PREFIX.size());
        QVERIFY2(kavro::test::expected_status_line(kind, call).match(shown).hasMatch(), qPrintable(shown));
        QCOMPARE(window.dashboard_tab->refresh_button->text(), FAILED_TEXT);

        // The dialog goes after the usual pause; the buttons come back after their timers.
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), JOB_TIMEOUT_MS);
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Idle);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), IDLE_TEXT, BUTTON_IDLE_TIMEOUT_MS);
        QVERIFY(window.dashboard_tab->refresh_button->isEnabled());
        QCOMPARE(video_tab->load_more_button()->text(), load_more_text);
        QVERIFY(video_tab->load_more_button()->isEnabled());
        QCOMPARE(window.dashboard_tab->status_label->text().mid(FAILURE_PREFIX.size()), shown);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);

        // The caches are as before, except what the steps before the failure wrote, whole.
        const auto after = kavro::test::snapshot_data_files();
        changed.sort();
        QCOMPARE(kavro::test::changed_files(before, after), changed);
        if (changed.contains(CHANNEL_HISTORY)) {
            QCOMPARE(kavro::store::load_channel_history().size(), channel_history_before.size() + 1);
        }
        if (changed.contains(VIDEO_HISTORY)) {
            QCOMPARE(kavro::store::load_video_history().size(),
                     video_history_before.size() + static_cast<std::size_t>(kavro::config::video_page_size()));
        }
        if (changed.contains(RECENT_VIDEOS)) {
            const auto recent = kavro::store::load_recent_videos_cache();
            QVERIFY(recent);
            QCOMPARE(video_count(recent), static_cast<std::size_t>(kavro::config::video_page_size()));
        }
    }

    // A full disk: every file may grow to 64 bytes and no further, so the first save of the
    // refresh fails. The refresh must end in its failure path and leave every file as it was.
    void refresh_on_a_full_disk_fails_and_keeps_every_file()
    {
        FaultEnvironment env;
        kavro::app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        MainWindow window(env.creds, kavro::ui::default_main_window_views(), nullptr, kavro::test::QUICK_TIMINGS);
        window.bootstrap();
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!window.dashboard_tab->channel_name().isEmpty(), JOB_TIMEOUT_MS);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        const auto before = kavro::test::snapshot_data_files();

        {
            rlimit saved{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 64;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            struct Restore
            {
                rlimit limit;
                void (*handler)(int);
                ~Restore()
                {
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                    std::signal(SIGXFSZ, handler);
                }
            } restore{saved, previous_handler};

            window.dashboard_tab->refresh_button->click();
            KAVRO_TRY_VERIFY_WITH_TIMEOUT(window.dashboard_tab->status_label->text().startsWith(FAILURE_PREFIX),
                                          JOB_TIMEOUT_MS);
            const QString shown = window.dashboard_tab->status_label->text();
            QVERIFY2(shown.contains(QStringLiteral("Cannot write ")) &&
                         shown.contains(QString::fromLatin1(kavro::store::HISTORY_DATABASE_FILE)),
                     qPrintable(shown));
            KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), MainWindow::RefreshState::Idle, JOB_TIMEOUT_MS);
            KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        }
        // Read with the limit lifted: reading the database needs its index file (-shm) made.
        QCOMPARE(kavro::test::changed_files(before, kavro::test::snapshot_data_files()), QStringList());
    }

    void channel_name_fetch_failure_shows_nothing_data()
    {
        // The shared helper fills all three columns, although a failure that shows nothing has no
        // message to match against the call.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        // The fetch asks for the channel and nothing else.
        add_fault_kind_rows("/youtube/v3/channels", "channels.list");
    }

    void channel_name_fetch_failure_shows_nothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);

        FaultEnvironment env;
        const kavro::test::ShortNetworkTimeout short_timeout;
        kavro::store::save_channel_28d_cache(kavro::test::flat_channel_rows());
        const auto before = kavro::test::snapshot_data_files();
        env.fake.add_fault(path, kavro::test::make_fault(kind), kavro::fake_google::ALWAYS);

        kavro::ui::DashboardTab dashboard(env.creds, [] {});
        const QString greeting = dashboard.greeting_label->text();
        const QString status = dashboard.status_label->text();
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(env.fake.count_requests(path) >= 1, JOB_TIMEOUT_MS);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        QTest::qWait(50);  // any late queued delivery

        QVERIFY(dashboard.channel_name().isEmpty());
        QCOMPARE(dashboard.greeting_label->text(), greeting);
        QVERIFY(!greeting.contains(env.fake.channel().title));
        QCOMPARE(dashboard.status_label->text(), status);
        QCOMPARE(dashboard.refresh_button->text(), IDLE_TEXT);
        QVERIFY(dashboard.refresh_button->isEnabled());
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
    }

    void video_detail_fetch_failure_shows_the_error_view_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        // The detail asks the Analytics API and nothing else.
        add_fault_kind_rows("/v2/reports", "reports.query");
    }

    void video_detail_fetch_failure_shows_the_error_view()
    {
        QFETCH(QString, path);
        QFETCH(QString, call);
        QFETCH(QString, kind);

        FaultEnvironment env;
        const kavro::test::ShortNetworkTimeout short_timeout;
        kavro::app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        const auto recent = kavro::store::load_recent_videos_cache();
        QVERIFY(video_count(recent) >= 2);
        const std::string cached_id = (*recent->videos)[0].video_id;
        const std::string fetched_id = (*recent->videos)[1].video_id;
        kavro::store::save_video_28d_cache(cached_id, seeded_video_days());
        const auto before = kavro::test::snapshot_data_files();
        env.fake.clear_requests();
        env.fake.add_fault(path, kavro::test::make_fault(kind), kavro::fake_google::ALWAYS);

        kavro::ui::VideoIntelligenceTab tab(env.creds, {});
        tab.load_videos();
        tab.show_video_details(fetched_id);
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(
            tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailError")) != nullptr, JOB_TIMEOUT_MS);
        const auto* error = tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailError"));
        const QString prefix = QString::fromUtf8(kavro::presenters::DETAIL_ERROR_PREFIX);
        QVERIFY(error->text().startsWith(prefix));
        const QString line = kavro::test::last_line(error->text());
        QVERIFY2(kavro::test::expected_error_line(kind, call).match(line).hasMatch(), qPrintable(line));
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailTitle")) == nullptr);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);

        // Nothing was stored for the failed video; the cached one still opens from disk.
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
        QVERIFY(!kavro::store::load_video_28d_cache(fetched_id));
        auto* back = tab.detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
        QVERIFY(back != nullptr);
        back->click();
        QVERIFY(!tab.current_video_id());
        QVERIFY(tab.detail_area()->isHidden());
        const int queries = env.fake.count_requests(path);
        tab.show_video_details(cached_id);
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailError")) == nullptr);
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailTitle")) != nullptr);
        // The one job is the Growth card's reading of the snapshots, which asks Google nothing.
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        QCOMPARE(env.fake.count_requests(path), queries);
    }

    void load_more_survives_each_failing_request_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        // Four endpoints with six kinds of fault make 24 rows. There is no skip column, as the
        // fault is meant for the first request to each path.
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

        FaultEnvironment env;
        const kavro::test::ShortNetworkTimeout short_timeout;
        OpenWindow open(env);
        // The wait includes the button being enabled, because click() on a disabled button does
        // nothing.
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        QPushButton* load_more = open.video_tab->load_more_button();
        const QString idle_text = load_more->text();

        const auto before = kavro::test::snapshot_data_files();
        env.fake.add_fault(path, kavro::test::make_fault(kind), kavro::fake_google::ALWAYS);
        load_more->click();
        // Read right after the click, so the button must be relabelled and disabled before any
        // answer comes; this also keeps a second click from starting another load.
        QCOMPARE(load_more->text(), LOADING_MORE_TEXT);
        QVERIFY(!load_more->isEnabled());
        QCOMPARE(loading_dialogs(window), 1);

        const QString dashboard_status = window.dashboard_tab->status_label->text();
        // front() needs a non-empty list, which the count of 1 just above guarantees.
        QPointer<LoadingDialog> dialog = window.findChildren<LoadingDialog*>().front();
        // The dialog tells the failure, never "Done!".
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->failed(), JOB_TIMEOUT_MS);
        QVERIFY(dialog);
        QVERIFY(dialog->status_label()->text().startsWith(LOAD_MORE_FAILED));
        QVERIFY(dialog->progress_bar()->value() < 100);

        // Then the view where the user clicked tells it, in its own words.
        QLabel* error = open.video_tab->load_more_error_label();
        // The label exists all the time and stays hidden until there is an error to tell.
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), JOB_TIMEOUT_MS);
        QVERIFY(error->text().startsWith(LOAD_MORE_FAILED));
        const QString shown = error->text().mid(LOAD_MORE_FAILED.size());
        // Unlike the detail view, this label gives a used-up quota as the sentence with its
        // renewal time, hence expected_status_line().
        QVERIFY2(kavro::test::expected_status_line(kind, call).match(shown).hasMatch(), qPrintable(shown));
        QCOMPARE(load_more->text(), idle_text);
        QVERIFY(load_more->isEnabled());
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(loading_dialogs(window), 0, JOB_TIMEOUT_MS);
        // The Dashboard was not asked for anything: no refresh failed.
        QCOMPARE(window.dashboard_tab->status_label->text(), dashboard_status);
        QCOMPARE(window.dashboard_tab->refresh_button->text(), IDLE_TEXT);
        QVERIFY(window.dashboard_tab->refresh_button->isEnabled());
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Idle);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);

        // A load-more writes only when its page has arrived.
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
        // The cards are still those of the first page, so nothing of the failed page was added.
        QCOMPARE(open.video_tab->card_count(), kavro::config::video_page_size());
    }

    // "cancelled" lasts until the next refresh; a load-more in the meantime still reports.
    void load_more_failure_after_a_cancelled_refresh_is_shown()
    {
        FaultEnvironment env;
        OpenWindow open(env);
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        // Slows each answer a little, so the refresh is still under way when the test cancels it.
        env.fake.set_latency(std::chrono::milliseconds(20));
        window.dashboard_tab->refresh_button->click();
        QPointer<LoadingDialog> refresh_dialog = window.refresh_dialog();
        QVERIFY(refresh_dialog);
        // Waits for real progress, so that a run in the middle of its work is cancelled and not
        // one that has yet to begin.
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(refresh_dialog->progress_bar()->value() >= 10, JOB_TIMEOUT_MS);
        refresh_dialog->reject();
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Cancelled);
        // Cancelling changes the state at once, but the worker takes its own time to end.
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(Worker::alive_count(), std::size_t{0}, JOB_TIMEOUT_MS);
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(open.video_tab->load_more_button()->isEnabled(), JOB_TIMEOUT_MS);

        env.fake.set_latency(std::chrono::milliseconds(0));
        // A 500 is answered straight away, so this test does without the shortened network
        // timeout.
        env.fake.add_fault(QStringLiteral("/youtube/v3/playlistItems"), kavro::test::make_fault(QStringLiteral("500")),
                           kavro::fake_google::ALWAYS);
        // Taken after the cancelled run's worker has ended, since whatever that run still wrote
        // must not be put down to the load-more.
        const auto before = kavro::test::snapshot_data_files();
        open.video_tab->load_more_button()->click();
        QLabel* error = open.video_tab->load_more_error_label();
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), 10000);
        QCOMPARE(error->text(), LOAD_MORE_FAILED + QStringLiteral("HttpError: 500 backendError: Backend Error"));
        QVERIFY(open.video_tab->load_more_button()->text() != LOADING_MORE_TEXT);
        QVERIFY(open.video_tab->load_more_button()->isEnabled());
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), IDLE_TEXT, BUTTON_IDLE_TIMEOUT_MS);
        // The cancelled run stays cancelled: its late signals are still ignored.
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Cancelled);
        QVERIFY(kavro::test::changed_files(before, kavro::test::snapshot_data_files()).isEmpty());
    }

    // Closing a load-more's dialog stops nothing and frees the Refresh button; the load-more
    // failing while that refresh runs must not turn the refresh into a failure.
    void load_more_failure_during_a_refresh_leaves_the_refresh_alone()
    {
        FaultEnvironment env;
        const kavro::test::ShortNetworkTimeout short_timeout;
        OpenWindow open(env);
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(open.settled(), JOB_TIMEOUT_MS);
        MainWindow& window = *open.window;
        const QString playlist = QStringLiteral("/youtube/v3/playlistItems");
        env.fake.clear_requests();
        // Only the load-more's page request stalls; the refresh's requests are slow enough
        // for the load-more's time-out (and its close) to come while the refresh runs,
        // even with a refresh that needs only a few requests on a busy machine.
        env.fake.add_fault(playlist, kavro::test::make_fault(QStringLiteral("time-out")), 1);
        env.fake.set_latency(std::chrono::milliseconds(300));
        open.video_tab->load_more_button()->click();
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(env.fake.count_requests(playlist), 1, JOB_TIMEOUT_MS);
        const auto dialogs = window.findChildren<LoadingDialog*>();
        QCOMPARE(dialogs.size(), 1);
        dialogs.front()->reject();

        window.dashboard_tab->refresh_button->click();
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QPointer<LoadingDialog> refresh_dialog = window.refresh_dialog();
        QLabel* error = open.video_tab->load_more_error_label();
        KAVRO_TRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), JOB_TIMEOUT_MS);
        QVERIFY2(refresh_dialog && refresh_dialog->progress_bar()->value() < 100, "the refresh ended too early");
        QVERIFY(!refresh_dialog->failed());
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QCOMPARE(error->text(),
                 LOAD_MORE_FAILED + QStringLiteral("Cannot reach Google (no answer from 127.0.0.1 within "
                                                   "1 s). Kavro shows what it has stored; try again "
                                                   "when you are online."));
        QCOMPARE(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u23F3 Refreshing\u2026"));

        KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), QString::fromUtf8("\u2705 Done"),
                                       JOB_TIMEOUT_MS);
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), MainWindow::RefreshState::Idle, JOB_TIMEOUT_MS);
        QVERIFY(window.dashboard_tab->status_label->text().startsWith(QString::fromUtf8("\u2705 Cache is fresh")));
        KAVRO_TRY_COMPARE_WITH_TIMEOUT(window.dashboard_tab->refresh_button->text(), IDLE_TEXT, BUTTON_IDLE_TIMEOUT_MS);
        QVERIFY(open.video_tab->load_more_button()->isEnabled());
    }

private:
    // Deleted with its content when the test object goes, so it outlasts the windows and caches of
    // the single tests.
    QTemporaryDir m_home;
};

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(FaultInjectionTest)
#include "fault_injection_test.moc"
