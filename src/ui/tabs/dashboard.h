#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QWidget>

#include "app/shared_credentials.h"
#include "base/timestamps.h"
#include "presenters/dashboard_view_model.h"
#include "ui/refresh_timings.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kavro::ui {

class KpiCard;
class MiniBar;
class ShimmerLabel;

inline constexpr const char* DASHBOARD_LOGGER = "kavro.dashboard";

// The first view: greeting, 28-day totals, latest delta, the Performance Rating row with its
// four breakdown cards, the watch hours, the Partner Program and the milestones, the freshness
// line and the "Refresh Now" button. It reads the channel's 28-day cache and the year cache;
// the main window owns the refresh and drives the button.
class DashboardTab final : public QWidget
{
    Q_OBJECT
public:
    // The clock the greeting and the cache age are read from; empty means the wall clock.
    using Clock = std::function<base::Now()>;

    // Only the button's looks of `timings` (done, failure) concern the Dashboard.
    DashboardTab(app::SharedCredentials creds, std::function<void()> on_refresh_clicked, QWidget* parent = nullptr,
                 Clock clock = {}, RefreshTimings timings = {});

    void refresh_from_cache();
    // Brings the texts that age with the clock up to date: the greeting, and the freshness
    // line unless it shows something else (a failure, a cancel, a refresh under way).
    void update_live_texts();
    void set_channel_name(const QString& name);
    void set_status(const QString& text, const QString& level = QStringLiteral("info"));
    void hide_status();

    void set_refresh_idle();
    void set_refresh_loading();
    void set_refresh_done();
    void set_refresh_error();

    const QString& channel_name() const { return m_channel_name; }

    QLabel* greeting_label = nullptr;
    KpiCard* views_card = nullptr;
    KpiCard* net_subs_card = nullptr;
    KpiCard* latest_delta_card = nullptr;
    KpiCard* performance_card = nullptr;
    QLabel* score_label = nullptr;
    ShimmerLabel* tier_label = nullptr;
    QLabel* trend_label = nullptr;
    QLabel* grade_label = nullptr;
    KpiCard* streak_card = nullptr;
    KpiCard* peak_card = nullptr;
    KpiCard* floor_card = nullptr;
    KpiCard* stability_card = nullptr;
    KpiCard* watch_hours_card = nullptr;
    KpiCard* partner_program_card = nullptr;
    QLabel* partner_subscribers_label = nullptr;
    MiniBar* partner_subscribers_bar = nullptr;
    QLabel* partner_hours_label = nullptr;
    MiniBar* partner_hours_bar = nullptr;
    KpiCard* milestones_card = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* refresh_button = nullptr;

signals:
    // The channel signed in to has a name (fetched, or set).
    void channel_named(const QString& name);

private:
    void build_layout();
    void rebuild_greeting();
    void apply(const presenters::DashboardUpdate& update);
    void apply_growth(const presenters::GrowthCards& cards);
    presenters::DashboardUpdate current_update() const;
    void show_status(const QString& text, const QString& level);
    void start_channel_name_fetch();
    void handle_channel_name(const std::string& name);
    void handle_refresh_clicked();
    base::Now now() const;

    app::SharedCredentials m_creds;
    std::function<void()> m_on_refresh_clicked;
    Clock m_clock;
    RefreshTimings m_timings;
    QString m_channel_name;
    QTimer* m_button_timer = nullptr;
    bool m_status_is_freshness = false;
};

}  // namespace kavro::ui
