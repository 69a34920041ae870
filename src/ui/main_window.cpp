/*
 * Builds the window around five views and runs the two background jobs that feed them, a full
 * refresh and a load of further videos. The jobs work on the caches, and the window then has the
 * views read them again, dropping the shared reading of the videos before the video and strategy
 * views reload. A refresh passes through its result, error and finished handlers and, after a
 * pause, finalize_refresh. Callbacks can arrive late, so they carry a run id, which is checked
 * against m_run before they touch m_refresh_state or the views.
 */
#include "ui/main_window.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/desktop_notifications.h"
#include "app/video_snapshot_source.h"
#include "app/window_title.h"
#include "app/workers.h"
#include "base/errors.h"
#include "base/number_format.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "presenters/accessible_text.h"
#include "presenters/dashboard_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/accessible_roles.h"
#include "ui/components/help_button.h"
#include "ui/components/help_popup.h"
#include "ui/export_csv_button.h"
#include "ui/helpers.h"
#include "ui/loading_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/shortcuts.h"
#include "ui/tabs/channel_insights.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/history.h"

namespace kavro::ui {

namespace {

using ordered_json = nlohmann::ordered_json;

auto& logger()
{
    // The local static asks for the logger at the first log line rather than during static
    // initialisation, before main has begun.
    static const auto l = config::get_logger(MAIN_WINDOW_LOGGER);
    return *l;
}

using config::py_bool;

constexpr const char* CANCEL_MESSAGE = "\u26A0\uFE0F Refresh cancelled. Click Refresh Now to try again.";
constexpr const char* FAILURE_PREFIX = "\u26A0\uFE0F Refresh failed: ";

constexpr const char* WINDOW_STYLE =
    "QWidget#MainWindow { background-color: #121212; }"
    "QFrame#Chrome { background: transparent; border: 1px solid rgba(126, 63, 242, 0.45); border-radius: 16px; }"
    "QWidget#TopNav { background: transparent; }"
    "QWidget#TopNav QPushButton {"
    " background: transparent;"
    " border: 1px solid rgba(126, 63, 242, 0.45);"
    " border-radius: 10px;"
    " padding: 8px 16px;"
    " font-weight: 600;"
    " color: rgba(255,255,255,0.85);"
    // The application's focus ring marks a focused button; the style's own dotted frame
    // would be a second mark inside it.
    " outline: none;"
    " }"
    "QWidget#TopNav QPushButton:hover { background-color: rgba(126, 63, 242, 0.14); color: rgba(255,255,255,0.95); }"
    "QWidget#TopNav QPushButton:checked { background-color: rgba(126, 63, 242, 0.18); color: rgba(255,255,255,0.98); }"
    "QTabWidget { background: transparent; border: none; }"
    "QTabWidget::pane { background: transparent; border: none; margin: 0px; padding: 0px; }"
    // The views' stack is a QFrame: without this it takes the application's frame box, a
    // second background and border of its own that some views cover and others show.
    "QTabWidget > QStackedWidget { background: transparent; border: none; border-radius: 0px; }";

const std::array<const char*, 5> VIEW_NAMES{"Dashboard", "Channel Insights", "Video Intelligence", "Strategy Lab",
                                            "History"};

// Halves towards minus infinity, where C++ division goes towards zero: -5 gives -((5 + 1) / 2) =
// -3, while -5 / 2 would be -2. Negative values occur when the window is larger than the screen's
// free area.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// Runs one step of the window's bookkeeping; a failure is logged and the next step still runs.
template <typename Step>
void guarded(const std::string& failure_message, Step step, spdlog::level::level_enum level = spdlog::level::err)
{
    try {
        step();
    } catch (...) {
        // The report has to be taken inside the handler, while the exception is still the current
        // one.
        config::log_with_report(logger(), level, failure_message, base::current_exception_report());
    }
}

// The views' hooks may be unset, and calling an empty std::function throws std::bad_function_call,
// so an unset hook is passed over.
void call(const std::function<void()>& operation)
{
    if (operation) {
        operation();
    }
}

}  // namespace

QString MainWindow::state_name(RefreshState state)
{
    switch (state) {
    case RefreshState::Idle:
        return QStringLiteral("idle");
    case RefreshState::Running:
        return QStringLiteral("running");
    case RefreshState::Cancelled:
        return QStringLiteral("cancelled");
    case RefreshState::Done:
        return QStringLiteral("done");
    }
    // There is no default label, so a compiler that checks enum switches can point out a state
    // without a name; this return covers a value that matched no case.
    return QString();
}

MainWindow::MainWindow(app::SharedCredentials creds, const MainWindowViews& views, QWidget* parent,
                       RefreshTimings timings)
    : QWidget(parent)
    , m_creds(std::move(creds))
    , m_timings(timings)
    , m_video_snapshots(views.video_snapshots)
    , m_settings_factory(views.settings_dialog)
{
    // Comes first because it creates the tab widget, which the views below take as their parent,
    // and the navigation buttons, which the shortcuts need.
    build_frame();
    // A window opened again after another saw the caches reads them afresh; the views built
    // below share what the first of them reads.
    invalidate_video_snapshots();

    dashboard_tab = new DashboardTab(
        m_creds, [this] { refresh_all_background(); }, tabs, {}, m_timings);
    add_export_csv_button(dashboard_tab);
    connect(dashboard_tab, &DashboardTab::channel_named, this, [this](const QString& name) {
        setWindowTitle(app::window_title(QString::fromStdString(presenters::main_window_title(name.toStdString()))));
    });
    channel_tab = new ChannelInsightsTab(m_creds, tabs);
    if (views.video_intelligence) {
        m_video_view = views.video_intelligence(m_creds, [this] { load_more_videos_background(); });
    }
    // A missing factory, or one that gave no widget, is replaced by an empty page. Every view
    // keeps its index that way, and History stays at 4, where its button and key look for it.
    if (m_video_view.widget == nullptr) {
        m_video_view.widget = new QWidget();
    }
    if (views.strategy_lab) {
        m_strategy_view = views.strategy_lab(m_creds);
    }
    if (m_strategy_view.widget == nullptr) {
        m_strategy_view.widget = new QWidget();
    }
    video_intelligence_tab = m_video_view.widget;
    strategy_lab_tab = m_strategy_view.widget;
    history_tab = new HistoryTab(tabs);

    // The order must match VIEW_NAMES: the navigation buttons, the view keys and the names of
    // saved pictures all use the tab's index to find their entry.
    tabs->addTab(dashboard_tab, QString::fromLatin1(VIEW_NAMES[0]));
    tabs->addTab(channel_tab, QString::fromLatin1(VIEW_NAMES[1]));
    tabs->addTab(video_intelligence_tab, QString::fromLatin1(VIEW_NAMES[2]));
    tabs->addTab(strategy_lab_tab, QString::fromLatin1(VIEW_NAMES[3]));
    tabs->addTab(history_tab, QString::fromLatin1(VIEW_NAMES[4]));

    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::sync_nav_buttons);
    // The first addTab already selected a page, before the signal was connected, so the matching
    // button is marked by hand once.
    sync_nav_buttons(tabs->currentIndex());
    // The picture and accessibility steps that follow walk over the tabs, so they have to run
    // after all views were added.
    install_shortcuts();
    install_picture_export();
    install_accessibility();

    dashboard_tab->refresh_from_cache();
    call(m_strategy_view.refresh_from_cache);
    history_tab->refresh_from_store();
    // The video list is the slowest view to build; construction returns before it.
    QTimer::singleShot(0, this, [this] { call(m_video_view.load_videos); });

    // The day the views were loaded for. update_live_time compares each tick with it to notice
    // midnight.
    m_today = QDate::currentDate();
    auto* live_timer = new QTimer(this);
    live_timer->setObjectName(QStringLiteral("liveTimeTimer"));
    live_timer->setInterval(LIVE_TIME_INTERVAL_MS);
    connect(live_timer, &QTimer::timeout, this, [this] { update_live_time(QDate::currentDate()); });
    live_timer->start();
}

// Each tick renews the Dashboard's live texts; the video and strategy views are reloaded only when
// the date has changed since the last load. The date is a parameter, so a change of day can be
// brought about without waiting for one.
void MainWindow::update_live_time(const QDate& today)
{
    guarded("live time: updating the views failed", [this, &today] {
        dashboard_tab->update_live_texts();
        if (today == m_today) {
            return;
        }
        logger().info("A new day ({}): reloading the views from the caches", today.toString(Qt::ISODate).toStdString());
        // Set before the reload, so that a view that throws is not reloaded again at every later
        // tick of the same day.
        m_today = today;
        invalidate_video_snapshots();
        call(m_video_view.load_videos);
        call(m_strategy_view.refresh_from_cache);
    });
}

void MainWindow::build_frame()
{
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowTitle(app::window_title(QString::fromStdString(presenters::main_window_title({}))));
    setMinimumSize(1280, 720);
    resize(1280, 720);
    setStyleSheet(QString::fromLatin1(WINDOW_STYLE));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* chrome = new QFrame(this);
    chrome->setObjectName(QStringLiteral("Chrome"));
    root->addWidget(chrome);
    auto* chrome_layout = new QVBoxLayout(chrome);
    chrome_layout->setContentsMargins(12, 12, 12, 12);
    chrome_layout->setSpacing(0);

    auto* nav = new QWidget(chrome);
    nav->setObjectName(QStringLiteral("TopNav"));
    nav->setAttribute(Qt::WA_StyledBackground, true);
    auto* nav_layout = new QHBoxLayout(nav);
    nav_layout->setContentsMargins(0, 0, 0, 10);
    nav_layout->setSpacing(10);
    nav_layout->addStretch(1);
    // The loop runs over nav_buttons and indexes VIEW_NAMES with the same number, so there must
    // not be more buttons than the five names.
    for (std::size_t i = 0; i < nav_buttons.size(); ++i) {
        auto* button = new QPushButton(QString::fromLatin1(VIEW_NAMES[i]), nav);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        const int index = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, index] {
            tabs->setCurrentIndex(index);
            // A click on the view already shown toggled its button off; put it back.
            sync_nav_buttons(tabs->currentIndex());
        });
        nav_buttons[i] = button;
        mark_page_tab(button);
        nav_layout->addWidget(button);
    }
    nav_layout->addStretch(1);
    mark_page_tab_list(nav);
    nav->setAccessibleName(QStringLiteral("Views"));
    chrome_layout->addWidget(nav);

    tabs = new QTabWidget(chrome);
    tabs->setDocumentMode(true);
    tabs->setUsesScrollButtons(false);
    tabs->tabBar()->hide();
    hide_tab_bar_from_readers(tabs);
    chrome_layout->addWidget(tabs);
}

// Carries the tab index over to the buttons, never the other way. setChecked does not emit
// clicked, so this cannot lead back into setCurrentIndex. An index of -1, for no page, leaves
// every button off.
void MainWindow::sync_nav_buttons(int index)
{
    for (std::size_t i = 0; i < nav_buttons.size(); ++i) {
        const bool selected = static_cast<int>(i) == index;
        // Buttons whose state stays the same are skipped, so a change of view notifies only about
        // the one that goes off and the one that goes on.
        if (nav_buttons[i]->isChecked() != selected) {
            nav_buttons[i]->setChecked(selected);
            notify_page_tab_selection(nav_buttons[i]);
        }
    }
}

// Keeps the dialog until bootstrap either passes it on to a refresh or closes it. Null is accepted
// and means that there is no dialog to take over.
void MainWindow::attach_loading_dialog(LoadingDialog* dialog)
{
    m_loading_dialog = dialog;
    if (dialog != nullptr) {
        ignoring_errors(logger(), "Taking over the launcher's dialog: its progress could not be shown", [dialog] {
            dialog->handle_progress(
                app::ProgressPayload(35, QStringLiteral("Main window ready \u2014 checking cache\u2026")));
        });
    }
}

void MainWindow::close_loading_dialog()
{
    if (m_loading_dialog) {
        LoadingDialog* dialog = m_loading_dialog;
        ignoring_errors(logger(), "Closing the launcher's dialog failed", [dialog] {
            dialog->close();
            dialog->deleteLater();
        });
    }
    // Cleared outside the guarded step, so the dialog is let go even when closing it threw.
    m_loading_dialog = nullptr;
}

// Decides how the window first appears. With both caches fresh it is shown at once; with either
// one stale a refresh runs behind the dialog, and the window is shown when that run is finalized
// or cancelled.
void MainWindow::bootstrap()
{
    logger().info("MainWindow.bootstrap fired");
    // By the stamps alone: the views read the caches once they show them.
    const bool ch28_stale = !store::is_channel_28d_cache_fresh(60);
    const bool rv_stale = !store::is_recent_videos_cache_fresh(60);
    logger().info("Bootstrap cache staleness: ch28={}, rv={}", py_bool(ch28_stale), py_bool(rv_stale));
    if (ch28_stale || rv_stale) {
        // The dialog passes to the refresh run here. The member is cleared so that
        // close_loading_dialog cannot dispose of it as well; if it was null, the run makes a
        // dialog of its own.
        LoadingDialog* dialog = m_loading_dialog;
        m_loading_dialog = nullptr;
        refresh_all_background(dialog, true);
        return;
    }
    logger().info("Cache fresh \u2014 closing dialog and showing MainWindow");
    close_loading_dialog();
    show();
}

// m_refresh_state describes the newest run alone, so any older run counts as cancelled. If run 1
// was cancelled and run 2 is under way, state_for(1) gives Cancelled and state_for(2) gives
// Running, and the late callbacks of run 1 leave run 2 alone.
MainWindow::RefreshState MainWindow::state_for(int run_id) const
{
    return run_id == m_run.id ? m_refresh_state : RefreshState::Cancelled;
}

// Starts a run and returns while its worker is busy. A successful run takes the state from Running
// to Done and, after the pause, to Idle. A failed one goes from Running to Idle, then to Done and
// back to Idle. A cancelled one stays at Cancelled until the next run starts.
void MainWindow::refresh_all_background(LoadingDialog* loading_dialog, bool show_after)
{
    logger().info("refresh_all_background starting (dialog={}, show_after={})",
                  loading_dialog != nullptr ? "attached" : "self-created", py_bool(show_after));
    m_refresh_state = RefreshState::Running;
    // A result still waiting out the pause of an earlier run must not be applied by this one.
    m_pending_result.reset();

    dashboard_tab->hide_status();
    dashboard_tab->set_refresh_loading();

    LoadingDialog* dialog = loading_dialog;
    if (dialog == nullptr) {
        dialog = new LoadingDialog(QStringLiteral("Refreshing data\u2026"), this);
        dialog->handle_progress(app::ProgressPayload(5, QStringLiteral("Starting refresh\u2026")));
        center_on_screen(dialog);
        dialog->show();
    }
    // The new id makes the callbacks of all earlier runs stale at once. It has to be assigned
    // before the lambdas below copy it.
    m_run = RefreshRun{++m_last_run_id, dialog, show_after};
    const int run_id = m_run.id;

    const app::TargetCount count = app::refresh_target_count(store::load_recent_videos_cache(),
                                                             config::video_page_size());
    logger().info("refresh: target_video_count={} (existing={}, page_size={})", count.target, count.existing,
                  count.page_size);

    // The job runs on the worker, so it gets copies of the credentials and the target and touches
    // neither the window's members nor its widgets; what it has to show goes out through the
    // progress reporter.
    auto* worker = app::Worker::create([creds = m_creds, target = count.target](const app::ProgressReporter& progress) {
        if (!creds) {
            throw base::Error("ValueError", "No signed-in credentials for the refresh.");
        }
        // Read before the job saves new caches, so that tell_after_refresh is given the state from
        // before the refresh.
        const auto breakouts_before = app::cached_breakouts();
        auto result = app::run_refresh_job(*creds, target,
                                           [&progress](const app::ProgressPayload& payload) { progress(payload); });
        // Here on the worker, after the saves: telling reads the histories and may wait on the bus.
        app::tell_after_refresh(/*timer=*/false, breakouts_before);
        return result;
    });
    // The dialog is the receiver here, not the window, because the lambda holds it as a plain
    // pointer and must not be called once the dialog is gone.
    worker->on_progress(dialog, [dialog](const app::ProgressPayload& payload) {
        ignoring_errors(logger(), "Refresh: the dialog could not show the progress",
                        [&] { dialog->handle_progress(payload); });
    });
    worker->on_result(this,
                      [this, run_id](const app::RefreshResult& result) { handle_refresh_result(run_id, result); });
    worker->on_error(this, [this, run_id](const QString& report) { handle_refresh_error(report, run_id); });
    worker->on_finished(this, [this, run_id] { handle_refresh_finished(run_id); });
    // This is what turns a closed dialog into a cancel. finalize_refresh takes the connection away
    // again before it disposes of the dialog.
    const auto wired = connect(dialog, &QDialog::finished, this, [this, run_id] { handle_dialog_finished(run_id); });
    if (!wired) {
        config::log_with_report(logger(), spdlog::level::err, "Failed to wire dialog.finished signal",
                                "ConnectionError: QDialog::finished could not be connected");
    }
    worker->start();
}

void MainWindow::handle_refresh_result(int run_id, const app::RefreshResult& result)
{
    if (state_for(run_id) == RefreshState::Cancelled) {
        logger().info("Refresh result arrived after cancel \u2014 discarding");
        return;
    }
    // Only kept for now: finalize_refresh applies it after the pause, and a cancel or a new run
    // before that keeps it from the views.
    m_pending_result = result;
}

// Its log lines say "_on_finish", the name they have always had in kavro.log.
void MainWindow::handle_refresh_finished(int run_id)
{
    const RefreshState state = state_for(run_id);
    logger().info("_on_finish entered (state={})", state_name(state).toStdString());
    if (state == RefreshState::Cancelled) {
        logger().info("_on_finish: cancelled, returning");
        return;
    }
    // Relies on the error handler having run first. It sets the state to Idle, so Idle at this
    // point means a failed run, while a successful one is still Running.
    const bool failed = state == RefreshState::Idle;
    // From here on closing the dialog no longer counts as a cancel, since handle_dialog_finished
    // acts on Running alone.
    m_refresh_state = RefreshState::Done;
    // A failed run's dialog keeps telling its failure through the pause.
    if (!failed) {
        guarded("_on_finish: forcing 100% failed", [this] {
            if (m_run.dialog) {
                m_run.dialog->handle_progress(app::ProgressPayload(100, QStringLiteral("Done!")));
            }
        });
    }
    if (!failed) {
        dashboard_tab->set_refresh_done();
    }
    logger().info("_on_finish: scheduling _finalize in {}ms", m_timings.finalise.count());
    // The run id travels with the timer because the user may start another refresh during the
    // pause.
    QTimer::singleShot(m_timings.finalise, this, [this, run_id] { finalize_refresh(run_id); });
}

// Its log lines say "_finalize" (and "_apply_refresh_result" for apply_refresh_result), the
// names they have always had in kavro.log.
void MainWindow::finalize_refresh(int run_id)
{
    logger().info("_finalize entered");
    if (run_id != m_run.id) {
        // A newer run started within the pause; it owns the state and its own dialog now.
        return;
    }
    if (m_pending_result) {
        guarded("_finalize: _apply_refresh_result failed", [this] {
            // The result leaves the member before it is applied, so an exception from one of the
            // views cannot leave it behind.
            const app::RefreshResult result = std::move(*m_pending_result);
            m_pending_result.reset();
            apply_refresh_result(result);
            logger().info("_finalize: result applied");
        });
        m_pending_result.reset();
    }
    // This holds for a failed run too: after a bootstrap whose refresh failed, the window still
    // appears with what the caches hold.
    if (m_run.show_after && !isVisible()) {
        logger().info("_finalize: showing MainWindow (bootstrap path)");
        guarded("_finalize: showing MainWindow failed", [this] { show(); });
    }
    // A local copy that stays usable after m_run.dialog is cleared and turns null by itself if the
    // dialog is destroyed.
    const QPointer<LoadingDialog> dialog = m_run.dialog;
    if (dialog) {
        // With null for receiver and slot this removes every connection to finished, not just the
        // window's own.
        ignoring_errors(logger(), "Refresh: disconnecting the dialog failed",
                        [&dialog] { QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr); });
    }
    logger().info("_finalize: hiding + scheduling deleteLater on dialog");
    guarded("_finalize: dialog hide/delete failed", [&dialog] {
        if (dialog) {
            dialog->hide();
            // The dialog is also the timer's context, so nothing is called if it is destroyed
            // before the delay is over.
            QTimer::singleShot(DIALOG_DISPOSE_DELAY_MS, dialog, &QObject::deleteLater);
        }
    });
    m_run.dialog = nullptr;
    m_refresh_state = RefreshState::Idle;
    logger().info("_finalize: DONE (state=idle)");
}

void MainWindow::apply_refresh_result(const app::RefreshResult& result)
{
    // A result may come without channel data. The name shown then stays as it was, and the views
    // are reloaded all the same.
    if (result.channel_data) {
        dashboard_tab->set_channel_name(QString::fromStdString(result.channel_data->channel_name));
    }
    reload_views_from_cache();
}

void MainWindow::reload_views_from_cache()
{
    dashboard_tab->refresh_from_cache();
    channel_tab->refresh_from_cache();
    // Has to come before the strategy and video views reload, or they would be served the shared
    // reading made before the caches changed.
    invalidate_video_snapshots();
    call(m_strategy_view.refresh_from_cache);
    call(m_video_view.load_videos);
    history_tab->refresh_from_store();
}

void MainWindow::invalidate_video_snapshots()
{
    // The shared source is optional; without it load_more_videos_background reads the cache file
    // itself.
    if (m_video_snapshots) {
        m_video_snapshots->invalidate();
    }
}

// Its log line says "_on_dialog_finished", the name it has always had in kavro.log.
void MainWindow::handle_dialog_finished(int run_id)
{
    const RefreshState state = state_for(run_id);
    logger().info("_on_dialog_finished fired (state={})", state_name(state).toStdString());
    // Only a close during Running is a cancel. After a failure, or in the pause after the end, the
    // run still reaches finalize_refresh, which disposes of the dialog.
    if (state != RefreshState::Running) {
        return;
    }
    logger().info("LoadingDialog closed manually \u2014 treating as user cancel");
    // Nothing here stops the worker. Its late result, error and finish find Cancelled through
    // state_for and return without changing the views.
    m_refresh_state = RefreshState::Cancelled;
    dashboard_tab->set_refresh_idle();
    // A cancelled bootstrap run never gets to the show() in finalize_refresh, so without this the
    // window would stay hidden.
    if (m_run.show_after && !isVisible()) {
        show();
    }
    ignoring_errors(logger(), "Refresh cancelled: the Dashboard could not tell it", [this] {
        dashboard_tab->set_status(QString::fromUtf8(CANCEL_MESSAGE), QStringLiteral("warning"));
    });
    // The cancelled run never reaches its finalization, which would dispose of the dialog.
    const QPointer<LoadingDialog> dialog = m_run.dialog;
    if (dialog) {
        QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
        QTimer::singleShot(DIALOG_DISPOSE_DELAY_MS, dialog, &QObject::deleteLater);
    }
    m_run.dialog = nullptr;
}

void MainWindow::handle_refresh_error(const QString& report, int run_id)
{
    config::log_with_report(logger(), spdlog::level::err, "Refresh failed:", report.toStdString());
    // Runs before the check for a cancel, so an ended login is noticed even when the user has
    // already given up on the run.
    app::forget_ended_login(report);
    const RefreshState state = state_for(run_id);
    if (state == RefreshState::Cancelled) {
        return;
    }
    // Idle is the mark by which handle_refresh_finished recognises the failure, so that it neither
    // reports 100% nor sets the Dashboard to done.
    m_refresh_state = RefreshState::Idle;
    m_pending_result.reset();
    const QString message = app::refresh_error_message(report);
    if (m_run.dialog) {
        ignoring_errors(logger(), "Refresh failed: the dialog could not tell it",
                        [this, &message] { m_run.dialog->show_failure(QString::fromUtf8(FAILURE_PREFIX) + message); });
    }
    dashboard_tab->set_refresh_error();
    dashboard_tab->refresh_from_cache();
    // Set last, so that nothing the two calls above put on the Dashboard can replace the failure
    // text.
    dashboard_tab->set_status(QString::fromUtf8(FAILURE_PREFIX) + message, QStringLiteral("error"));
}

// Fills the shared failure text, which is also the only sign by which handle_load_more_finished
// tells a failed job from a successful one.
void MainWindow::handle_load_more_error(const QString& report, const QPointer<LoadingDialog>& dialog,
                                        const std::shared_ptr<QString>& failure)
{
    config::log_with_report(logger(), spdlog::level::err, "Load more failed:", report.toStdString());
    app::forget_ended_login(report);
    // A load-more is no refresh run: its failure leaves the refresh state, a pending refresh
    // result and the Dashboard alone, and is told on the view where it was asked for.
    *failure = app::refresh_error_message(report);
    if (dialog) {
        ignoring_errors(logger(), "Load more failed: the dialog could not tell it", [&dialog, &failure] {
            dialog->show_failure(QString::fromUtf8(presenters::LOAD_MORE_FAILED_PREFIX) + *failure);
        });
    }
}

// Its log lines, and those of handle_load_more_finished, say "load_more_videos", the name
// they have always had in kavro.log.
void MainWindow::load_more_videos_background()
{
    const int page_size = config::video_page_size();
    // The views' reading of the cache when there is one: with thousands of uploads, reading
    // the file again here would hold up the window.
    std::optional<store::RecentVideosCache> fresh;
    if (!m_video_snapshots) {
        fresh = store::load_recent_videos_cache();
    }
    // The reference may be bound to fresh, which is therefore declared outside the branch and
    // lives as long as this method.
    const std::optional<store::RecentVideosCache>& cache = m_video_snapshots ? m_video_snapshots->cache() : fresh;
    if (!cache || !cache->videos) {
        logger().info("load_more_videos: no existing cache, ignoring (Refresh first)");
        // The early exits put the view back to idle themselves, since no job will finish and do it
        // for them.
        call(m_video_view.set_load_more_idle);
        return;
    }
    // A missing token and an empty one are treated alike: there is no further page to fetch.
    const std::string cursor = cache->next_page_token.value_or(std::string());
    if (cursor.empty()) {
        logger().info("load_more_videos: no next_page_token (uploads exhausted), ignoring");
        call(m_video_view.set_load_more_idle);
        return;
    }
    // Only the first 12 characters of the token are logged, with control characters escaped so
    // that they cannot break up the log line.
    logger().info("load_more_videos: fetching {} more (page_token={}\u2026)", page_size,
                  base::escape_control_characters(QString::fromStdString(cursor).left(12).toStdString()));
    ignoring_errors(logger(), "Load more: the view could not show it loading",
                    [this] { call(m_video_view.set_load_more_loading); });

    auto* dialog = new LoadingDialog(
        QString::fromStdString("Loading " + base::format_count(page_size, "more video", "more videos") + "\u2026"),
        this);
    dialog->handle_progress(app::ProgressPayload(5, QStringLiteral("Starting\u2026")));
    center_on_screen(dialog);
    dialog->show();
    // Turns null if the dialog is destroyed while the job runs. Unlike in a refresh, closing this
    // dialog is not connected to a cancel: the job runs on and the views still reload at its end.
    const QPointer<LoadingDialog> guarded_dialog = dialog;
    // The last line of the report once the job or the saving of its page failed.
    const auto failure = std::make_shared<QString>();

    // The job reads the cursor from the file again: the views' reading only decides whether to start.
    auto* worker = app::Worker::create([creds = m_creds, page_size](const app::ProgressReporter& progress) {
        if (!creds) {
            throw base::Error("ValueError", "No signed-in credentials for the load-more.");
        }
        return app::load_and_save_next_page(*creds, page_size,
                                            [&progress](const app::ProgressPayload& payload) { progress(payload); });
    });
    worker->on_progress(dialog, [dialog](const app::ProgressPayload& payload) {
        ignoring_errors(logger(), "Load more: the dialog could not show the progress",
                        [&] { dialog->handle_progress(payload); });
    });
    worker->on_error(this, [this, guarded_dialog, failure](const QString& report) {
        handle_load_more_error(report, guarded_dialog, failure);
    });
    // Writes to the log and nothing else. The job has saved the page by now, and the views pick it
    // up from the cache in handle_load_more_finished.
    worker->on_result(this, [](const app::LoadMoreSaved& saved) {
        if (saved.dropped) {
            logger().info("load_more_videos: the cache holds no cursor any more (cleared meanwhile); nothing saved");
            return;
        }
        logger().info("load_more_videos: appended {} videos (total now {}, more available={})", saved.appended,
                      saved.total, py_bool(saved.more));
    });
    worker->on_finished(this, [this, guarded_dialog, failure] { handle_load_more_finished(guarded_dialog, failure); });
    worker->start();
}

void MainWindow::handle_load_more_finished(const QPointer<LoadingDialog>& dialog,
                                           const std::shared_ptr<QString>& failure)
{
    // The error handler must have run before this one; an empty text is taken as success.
    const bool failed = !failure->isEmpty();
    if (dialog && !failed) {
        ignoring_errors(logger(), "Load more: the dialog could not show its end",
                        [&dialog] { dialog->handle_progress(app::ProgressPayload(100, QStringLiteral("Done!"))); });
    }
    // Both parameters are references, so the lambda copies the pointers themselves to keep them
    // valid until the timer fires.
    QTimer::singleShot(m_timings.load_more_finalise, this, [this, dialog, failure, failed] {
        guarded("load_more_videos: tab refresh failed", [this, &failure, failed] {
            // After a failure the views keep what they show. The control goes back to idle in
            // either case, and the error is shown after that.
            if (!failed) {
                invalidate_video_snapshots();
                call(m_video_view.load_videos);
                call(m_strategy_view.refresh_from_cache);
            }
            call(m_video_view.set_load_more_idle);
            if (failed && m_video_view.show_load_more_error) {
                m_video_view.show_load_more_error(*failure);
            }
        });
        if (dialog) {
            ignoring_errors(logger(), "Load more: closing the dialog failed", [&dialog] {
                QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
                dialog->hide();
                QTimer::singleShot(DIALOG_DISPOSE_DELAY_MS, dialog, &QObject::deleteLater);
            });
        }
    });
}

void MainWindow::showEvent(QShowEvent* event)
{
    logger().info("MainWindow.showEvent entered");
    QWidget::showEvent(event);
    if (!m_initial_geometry_set) {
        // Set before the timer is queued, so a second show cannot queue another placement and
        // later shows leave the window where the user put it.
        m_initial_geometry_set = true;
        // Waits for the next turn of the event loop, when the show has been dealt with and the
        // native window can be asked for its frame margins.
        QTimer::singleShot(0, this, &MainWindow::apply_initial_geometry);
    }
    logger().info("MainWindow.showEvent emitting shown signal");
    emit shown();
    logger().info("MainWindow.showEvent done");
}

void MainWindow::apply_initial_geometry()
{
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // On an area 1920 wide starting at 0, a window of 1280 gets x = 320. On one 1200 wide the
    // difference is -80 and x becomes -40, so it overhangs equally on both sides.
    const int x = area.left() + floor_half(area.width() - width());
    int y = area.top() + floor_half(area.height() - height());
    if (windowHandle() != nullptr) {
        y += floor_half(windowHandle()->frameMargins().top());
    }
    move(x, y);
}

void MainWindow::install_shortcuts()
{
    // Kept in a member and run through call, so it can be replaced or emptied. Closing the windows
    // first gives each its close event before the event loop is told to end.
    quit_application = [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    };
    for (std::size_t i = 0; i < nav_buttons.size(); ++i) {
        const int index = static_cast<int>(i);
        nav_buttons[i]->setToolTip(with_keys(QString::fromLatin1(VIEW_NAMES[i]), {keys::view(index)}));
        // Going through click() gives the key the same path as the mouse, including the correction
        // of a button that was toggled off.
        bind_keys(this, {keys::view(index)}, [this, index] { nav_buttons[static_cast<std::size_t>(index)]->click(); });
    }
    // Through the button, so that a refresh already running is not started twice.
    dashboard_tab->refresh_button->setToolTip(with_keys(QStringLiteral("Refresh all data"), keys::refresh()));
    bind_keys(this, keys::refresh(), [this] {
        if (dashboard_tab->refresh_button->isEnabled()) {
            dashboard_tab->refresh_button->click();
        }
    });
    bind_keys(this, keys::back(), [this] { go_back_from_detail(); });
    bind_keys(this, {keys::load_more()}, [this] { call(m_video_view.load_more); });
    bind_keys(this, {keys::settings()}, [this] { open_settings(); });
    bind_keys(this, {keys::quit()}, [this] { call(quit_application); });
    bind_keys(this, {keys::help()}, [this] { show_focused_help(); });
}

// One press can do both things: a visible help popup is hidden, and an open video detail goes back
// to the list as well.
void MainWindow::go_back_from_detail()
{
    if (HelpPopup* popup = get_help_popup(); popup != nullptr && popup->isVisible()) {
        popup->hide();
    }
    if (tabs->currentWidget() == video_intelligence_tab && m_video_view.back_to_list) {
        m_video_view.back_to_list();
    }
}

void MainWindow::open_settings()
{
    // At most one settings dialog exists at a time; asking again brings the open one to the front.
    if (m_settings_dialog) {
        m_settings_dialog->raise();
        m_settings_dialog->activateWindow();
        return;
    }
    if (!m_settings_factory) {
        return;
    }
    QDialog* dialog = m_settings_factory(this);
    if (dialog == nullptr) {
        return;
    }
    m_settings_dialog = dialog;
    // The factory may return any QDialog. Only a SettingsDialog has the signal; another kind is
    // opened without the reload.
    if (auto* settings = qobject_cast<SettingsDialog*>(dialog)) {
        connect(settings, &SettingsDialog::local_data_changed, this, [this] {
            guarded("Settings changed the local data: reloading the views failed", [this] {
                logger().info("Settings changed the local data: reloading the views from the caches");
                reload_views_from_cache();
            });
        });
    }
    // The check at the top of this method depends on m_settings_dialog turning null once the
    // closed dialog is deleted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    center_on_screen(dialog);
    // Window-modal without a nested event loop: the window's jobs keep reporting meanwhile.
    dialog->open();
}

void MainWindow::show_focused_help()
{
    // The focus widget can be null, when no widget of the application has the focus; without a
    // button found the key does nothing.
    if (InstantHelpButton* button = help_button_near(QApplication::focusWidget(), tabs->currentWidget())) {
        button->show_help();
    }
}

void MainWindow::install_picture_export()
{
    m_picture_chooser = file_dialog_picture_chooser();
    save_picture_action = new QAction(QStringLiteral("Save as picture\u2026"), this);
    save_picture_action->setShortcut(keys::save_picture());
    save_picture_action->setShortcutContext(Qt::WindowShortcut);
    save_picture_action->setShortcutVisibleInContextMenu(true);
    save_picture_action->setToolTip(with_keys(QStringLiteral("Save the view as a picture"), {keys::save_picture()}));
    connect(save_picture_action, &QAction::triggered, this, &MainWindow::save_current_view_picture);
    // The window holds the action for its shortcut; every view holds it for its context menu.
    addAction(save_picture_action);
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* view = tabs->widget(i);
        // With this policy Qt builds the context menu from the view's own actions, so adding the
        // action is enough to make it appear there.
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        view->addAction(save_picture_action);
    }
}

QString MainWindow::current_picture_file_name() const
{
    const int index = tabs->currentIndex();
    // Without a current page the index is -1 and the name stays empty, which is then left to
    // picture_file_name.
    QString name = index >= 0 && index < static_cast<int>(VIEW_NAMES.size())
                       ? QString::fromLatin1(VIEW_NAMES[static_cast<std::size_t>(index)])
                       : QString();
    if (tabs->currentWidget() == video_intelligence_tab && m_video_view.picture_name) {
        const QString detail = m_video_view.picture_name();
        // An empty detail name leaves the view's own name in place.
        if (!detail.isEmpty()) {
            name = detail;
        }
    }
    return QString::fromStdString(presenters::picture_file_name(name.toStdString(), QDate::currentDate()));
}

void MainWindow::save_current_view_picture()
{
    QWidget* view = tabs->currentWidget();
    if (view == nullptr || !m_picture_chooser) {
        return;
    }
    const QString proposed = QDir(default_picture_folder()).filePath(current_picture_file_name());
    const QString path = m_picture_chooser(this, proposed);
    if (path.isEmpty()) {
        return;
    }
    const QString error = save_widget_picture(view, path);
    // An empty text is the sign of success; anything else is the reason for the failure.
    if (error.isEmpty()) {
        logger().info("Saved a picture of the view to {}", path.toStdString());
        return;
    }
    logger().error("Saving a picture to {} failed: {}", path.toStdString(), error.toStdString());
    // Both texts go into one arg() call, which replaces the markers in a single pass, so a path
    // that itself contains %2 is left as it is.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Save as picture"),
                                QStringLiteral("The picture could not be saved to %1: %2").arg(path, error),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("pictureSaveError"));
    // The path and the error come from outside; under Qt's automatic detection, text in them that
    // looks like markup would be rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::install_accessibility()
{
    // The tab bar is hidden and the navigation buttons stand for it; left in the focus
    // chain, the tab widget would hand Tab to its hidden bar and keep the focus where it is.
    tabs->setFocusPolicy(Qt::NoFocus);
    tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Project Kavro"));
    tabs->setAccessibleName(QStringLiteral("Views"));
    for (int i = 0; i < tabs->count(); ++i) {
        // A name that a view has given itself is kept; only views without one take the title of
        // their tab.
        if (tabs->widget(i)->accessibleName().isEmpty()) {
            tabs->widget(i)->setAccessibleName(tabs->tabText(i));
        }
    }
}

}  // namespace kavro::ui
