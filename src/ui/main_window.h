#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/refresh_job.h"
#include "app/shared_credentials.h"
#include "app/video_snapshot_source.h"
#include "ui/loading_dialog.h"
#include "ui/picture_export.h"
#include "ui/refresh_timings.h"

class QAction;
class QDialog;
class QPushButton;
class QShowEvent;
class QTabWidget;

namespace kavro::ui {

class ChannelInsightsTab;
class DashboardTab;
class HistoryTab;

inline constexpr const char* MAIN_WINDOW_LOGGER = "kavro.mainwindow";
inline constexpr int DIALOG_DISPOSE_DELAY_MS = 50;
// How often the texts that age with the clock (the cache's age, the greeting) are renewed.
inline constexpr int LIVE_TIME_INTERVAL_MS = 60'000;

// What the window needs of the Video Intelligence view: the widget and its operations.
struct VideoIntelligenceView
{
    QWidget* widget = nullptr;
    std::function<void()> load_videos;
    std::function<void()> set_load_more_loading;
    std::function<void()> set_load_more_idle;
    // A failed load-more, told where the user asked for it (the last line of the report).
    std::function<void(const QString& message)> show_load_more_error = {};
    // Leaves a video's detail for the list; false when the list was shown already.
    std::function<bool()> back_to_list = {};
    // What the Load more button does, when it is enabled.
    std::function<void()> load_more = {};
    // What a picture of the view shown now is named after; empty means the view's name.
    std::function<QString()> picture_name = {};
};

// What the window needs of the Strategy Lab view.
struct StrategyLabView
{
    QWidget* widget = nullptr;
    std::function<void()> refresh_from_cache;
};

// Builders of the two views that live in their own modules. The window parents the widgets.
struct MainWindowViews
{
    std::function<VideoIntelligenceView(const app::SharedCredentials& creds, std::function<void()> load_more)>
        video_intelligence;
    std::function<StrategyLabView(const app::SharedCredentials& creds)> strategy_lab;
    // The uploads' reading and video snapshot both views share, if they do; the window
    // invalidates it before every reload of the views.
    std::shared_ptr<app::VideoSnapshotSource> video_snapshots;
    // The dialog Ctrl+, opens, parented to the window; none, and the key does nothing.
    std::function<QDialog*(QWidget* parent)> settings_dialog;
};

// The main window: a purple-edged frame, five navigation buttons and the five views in a
// tab widget with its tab bar hidden. It owns the refresh of all data and the load-more.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    enum class RefreshState { Idle, Running, Cancelled, Done };

    MainWindow(app::SharedCredentials creds, const MainWindowViews& views, QWidget* parent = nullptr,
               RefreshTimings timings = {});

    // Takes over the launcher's progress dialog.
    void attach_loading_dialog(LoadingDialog* dialog);
    // First open: shows the window at once when both caches are fresh, else after a refresh.
    void bootstrap();
    void refresh_all_background(LoadingDialog* loading_dialog = nullptr, bool show_after = false);
    void load_more_videos_background();

    // The minute's tick: the Dashboard's live texts, and on a new day every view whose texts
    // depend on today (the videos' ages, the scores built on them) reloaded from the caches.
    void update_live_time(const QDate& today);

    RefreshState refresh_state() const { return m_refresh_state; }
    static QString state_name(RefreshState state);
    // The dialog of the refresh run now in progress, if any.
    LoadingDialog* refresh_dialog() const { return m_run.dialog; }

    std::array<QPushButton*, 5> nav_buttons{};
    QTabWidget* tabs = nullptr;
    DashboardTab* dashboard_tab = nullptr;
    ChannelInsightsTab* channel_tab = nullptr;
    QWidget* video_intelligence_tab = nullptr;
    QWidget* strategy_lab_tab = nullptr;
    HistoryTab* history_tab = nullptr;

    // Asks for the path of "Save as picture…"; a file dialog unless replaced.
    void set_picture_chooser(PicturePathChooser chooser) { m_picture_chooser = std::move(chooser); }
    // Saves the view shown now (a video's detail when it is open) as a PNG where the user says.
    void save_current_view_picture();
    // "kavro-dashboard-2026-12-21.png": the view shown now and today's date.
    QString current_picture_file_name() const;
    // In every view's context menu and on Ctrl+Shift+S.
    QAction* save_picture_action = nullptr;
    // What Ctrl+Q runs: quitting the application unless replaced.
    std::function<void()> quit_application;

signals:
    void shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One refresh run: its identity, its dialog and whether it shows the window at its end.
    // Signals of an older run are treated as those of a cancelled one.
    struct RefreshRun
    {
        int id = 0;
        QPointer<LoadingDialog> dialog;
        bool show_after = false;
    };

    void build_frame();
    void sync_nav_buttons(int index);
    void close_loading_dialog();

    RefreshState state_for(int run_id) const;
    void handle_refresh_result(int run_id, const app::RefreshResult& result);
    void handle_refresh_finished(int run_id);
    void finalize_refresh(int run_id);
    void handle_dialog_finished(int run_id);
    void handle_refresh_error(const QString& report, int run_id);
    // Logs the failure and tells it in the load-more's dialog; the view hears of it at the end.
    void handle_load_more_error(const QString& report, const QPointer<LoadingDialog>& dialog,
                                const std::shared_ptr<QString>& failure);
    void apply_refresh_result(const app::RefreshResult& result);
    // Every view read again from the files, with the video snapshot they share read afresh.
    void reload_views_from_cache();
    // The recent-videos cache may have changed: the next view to load reads it again.
    void invalidate_video_snapshots();

    void handle_load_more_finished(const QPointer<LoadingDialog>& dialog, const std::shared_ptr<QString>& failure);

    void apply_initial_geometry();

    void install_shortcuts();
    void install_picture_export();
    void install_accessibility();
    void go_back_from_detail();
    void open_settings();
    void show_focused_help();

    app::SharedCredentials m_creds;
    RefreshTimings m_timings;
    VideoIntelligenceView m_video_view;
    StrategyLabView m_strategy_view;
    std::shared_ptr<app::VideoSnapshotSource> m_video_snapshots;

    RefreshState m_refresh_state = RefreshState::Idle;
    std::optional<app::RefreshResult> m_pending_result;
    QPointer<LoadingDialog> m_loading_dialog;
    RefreshRun m_run;
    int m_last_run_id = 0;
    bool m_initial_geometry_set = false;
    PicturePathChooser m_picture_chooser;
    std::function<QDialog*(QWidget* parent)> m_settings_factory;
    QPointer<QDialog> m_settings_dialog;
    QDate m_today;
};

}  // namespace kavro::ui
