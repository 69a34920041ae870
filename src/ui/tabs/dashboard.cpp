/*
 * Draws the dashboard from cached figures and keeps the looks of its refresh button.
 * refresh_from_cache turns the caches into one DashboardUpdate, and apply() spreads it over the
 * cards, leaving on screen whatever the update has no value for. A click on the button only shows
 * the loading look and calls m_on_refresh_clicked; one of the set_refresh methods has to be called
 * afterwards to end that look. The channel's name comes from a background worker or from
 * set_channel_name and goes into the greeting. m_status_is_freshness tells whether
 * update_live_texts may rewrite the status line.
 */
#include "ui/tabs/dashboard.h"

#include <utility>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api/youtube_api.h"
#include "app/workers.h"
#include "config/app_logging.h"
#include "presenters/accessible_text.h"
#include "presenters/dashboard_view_model.h"
#include "presenters/watch_time_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/components/kpi_card.h"
#include "ui/components/mini_bar.h"
#include "ui/components/shimmer_label.h"
#include "ui/palette.h"

namespace kavro::ui {

namespace {

// The logger is looked up on the first call and kept in a static, so later calls only return the
// reference.
auto& logger()
{
    static const auto l = config::get_logger(DASHBOARD_LOGGER);
    return *l;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// These texts hold characters outside Latin-1 and have to be read with fromUtf8; the style strings
// below are plain ASCII, for which fromLatin1 is enough.
constexpr const char* IDLE_TEXT = "\U0001F504 Refresh Now";
constexpr const char* LOADING_TEXT = "\u23F3 Refreshing\u2026";
constexpr const char* DONE_TEXT = "\u2705 Done";
constexpr const char* ERROR_TEXT = "\u26A0\uFE0F Failed";

constexpr const char* VIEW_STYLE = "QWidget { background-color: #121212; }";
constexpr const char* GREETING_STYLE =
    "border: none; background: transparent; font-size: 28px; font-weight: 600; color: rgba(255,255,255,0.95);";
constexpr const char* INITIAL_STATUS_STYLE = "border: none; background: transparent; opacity: 0.85; font-size: 13px;";
constexpr const char* PLAIN = "border: none; background: transparent;";
constexpr const char* BUTTON_STYLE = "QPushButton {"
                                     " background-color: rgba(126, 63, 242, 0.18);"
                                     " border: 1px solid rgba(126, 63, 242, 0.45);"
                                     " border-radius: 10px;"
                                     " padding: 10px 14px;"
                                     " font-weight: 700;"
                                     " }"
                                     "QPushButton:hover { background-color: rgba(126, 63, 242, 0.28); }"
                                     "QPushButton:disabled { opacity: 0.65; }";

const QString PERFORMANCE_HELP = QStringLiteral(
    "Kavro Rating | Tier | Trend | Consistency\n"
    "\n"
    "Kavro Rating: overall score (0\u2013100) based on trend, stability, momentum, and scale.\n"
    "Tier: rank derived from Kavro (Bronze \u2192 Diamond).\n"
    "Trend: growth direction over the 28-day window.\n"
    "Consistency: grade from daily-view volatility (lower CV = better).");
const QString STREAK_HELP = QStringLiteral("Consecutive days where daily views are at/above your baseline.\n"
                                           "Baseline = median of non-zero daily views over 28 days.");
const QString PEAK_HELP = QStringLiteral("Peak Power measures how explosive your best day was.\n"
                                         "\n"
                                         "Formula:\n"
                                         "Max Daily Views \u00F7 Baseline\n"
                                         "\n"
                                         "Baseline = median of non-zero daily views over 28 days.\n"
                                         "Higher = stronger breakout potential.");
const QString FLOOR_HELP = QStringLiteral("Floor measures reliability.\n"
                                          "\n"
                                          "Formula:\n"
                                          "% of days (last 28) with > 0 views.\n"
                                          "\n"
                                          "Higher floor = more consistent daily traction.");
const QString STABILITY_HELP = QStringLiteral("Stability measures volatility control.\n"
                                              "\n"
                                              "Derived from CV (Coefficient of Variation):\n"
                                              "CV = standard deviation \u00F7 mean daily views.\n"
                                              "\n"
                                              "Lower CV = higher stability.");

// PLAIN ends with a semicolon, so `extra` can follow as further declarations of the same style
// sheet.
QLabel* row_label(const QString& extra, QWidget* parent, const QString& text = QStringLiteral("-"))
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromLatin1(PLAIN) + extra);
    return label;
}

// Nothing changes a separator after it is made, so no member points to it; its parent deletes it.
QLabel* separator(QWidget* parent)
{
    return row_label(QStringLiteral("font-size: 24px; font-weight: 700; color: rgba(255,255,255,0.25);"), parent,
                     QStringLiteral("|"));
}

// Setting a style sheet replaces the former one whole, so the size and the plain background are
// repeated here although only weight and colour vary. A weight of 800 with the colour "#fff" ends
// in "font-weight: 800; color: #fff;".
QString row_style(int weight, const std::string& color)
{
    return QStringLiteral("border:none; background:transparent; font-size: 30px; font-weight: %1; color: %2;")
        .arg(QString::number(weight), qs(color));
}

// The four breakdown cards share these sizes, so that they line up in their grid; the dash stays
// until apply_breakdown brings a value.
KpiCard* breakdown_card(const QString& title, const QString& help, QWidget* parent)
{
    return new KpiCard(title,
                       {.value = QStringLiteral("-"),
                        .subtitle = QString(),
                        .value_font_size = 22,
                        .subtitle_font_size = 11,
                        .min_height = 110,
                        .wrap_value = true,
                        .help_text = help},
                       parent);
}

void apply_breakdown(KpiCard* card, const presenters::BreakdownView& view)
{
    card->set_value(qs(view.value));
    // A bar without a colour of its own keeps the colour it has now. A view without a bar hides
    // it, so that the bar of an earlier reading does not stay beside the new value.
    if (view.bar) {
        card->set_bar(static_cast<double>(*view.bar), view.color ? qs(*view.color) : card->bar->color());
    } else {
        card->hide_bar();
    }
}

}  // namespace

DashboardTab::DashboardTab(app::SharedCredentials creds, std::function<void()> on_refresh_clicked, QWidget* parent,
                           Clock clock, RefreshTimings timings)
    : QWidget(parent)
    , m_creds(std::move(creds))
    , m_on_refresh_clicked(std::move(on_refresh_clicked))
    , m_clock(std::move(clock))
    , m_timings(timings)
{
    // One single-shot timer serves both the done and the failed look, and either ends in
    // set_refresh_idle. It has to exist before the call of set_refresh_idle below, which stops it.
    m_button_timer = new QTimer(this);
    m_button_timer->setSingleShot(true);
    connect(m_button_timer, &QTimer::timeout, this, &DashboardTab::set_refresh_idle);

    // Has to come before the other steps, which write to the labels, cards and button made here.
    build_layout();
    // A timer of zero runs once control is back in the event loop, so the fetch starts after the
    // tab is built. With `this` as its context the call is dropped if the tab is deleted first.
    QTimer::singleShot(0, this, &DashboardTab::start_channel_name_fetch);
    set_refresh_idle();
    // The cached figures are on screen from the start, before any refresh has run.
    refresh_from_cache();
}

void DashboardTab::build_layout()
{
    setStyleSheet(QString::fromLatin1(VIEW_STYLE));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(12);

    greeting_label = new QLabel(this);
    // The channel's name and error messages are shown as they are, never read as markup.
    greeting_label->setTextFormat(Qt::PlainText);
    greeting_label->setAlignment(Qt::AlignCenter);
    greeting_label->setStyleSheet(QString::fromLatin1(GREETING_STYLE));
    root->addWidget(greeting_label);

    // Six columns suit each row: the top one has three cards of two columns, the performance card
    // takes all six, and the two blocks at the bottom take three each.
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);

    views_card = new KpiCard(QStringLiteral("28D Views"), {}, this);
    net_subs_card = new KpiCard(QStringLiteral("28D Net Subs"), {}, this);
    latest_delta_card = new KpiCard(QString::fromLatin1(presenters::LATEST_DELTA_TITLE), {.subtitle = QString()}, this);
    grid->addWidget(views_card, 0, 0, 1, 2);
    grid->addWidget(net_subs_card, 0, 2, 1, 2);
    grid->addWidget(latest_delta_card, 0, 4, 1, 2);
    // Equal stretch shares out the width by columns; without it, columns whose cards ask for more
    // room would grow at the cost of the others.
    for (int column = 0; column < 6; ++column) {
        grid->setColumnStretch(column, 1);
    }

    performance_card = new KpiCard(QStringLiteral("Performance Rating"),
                                   {.value = QStringLiteral("-"),
                                    .subtitle = QString(),
                                    .value_font_size = 30,
                                    .subtitle_font_size = 11,
                                    .min_height = 140,
                                    .wrap_value = false,
                                    .help_text = PERFORMANCE_HELP},
                                   this);
    performance_card->center_content();
    // The one value label gives way to a row of seven: score | tier | trend | grade.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignCenter);
    score_label = row_label(QStringLiteral("font-size: 30px; font-weight: 900;"), performance_card);
    // The style sheet of the tier names no colour, because apply() gives the colour through
    // set_base_color instead.
    tier_label = new ShimmerLabel(QStringLiteral("-"), performance_card);
    tier_label->setAlignment(Qt::AlignCenter);
    tier_label->setStyleSheet(QStringLiteral("border:none; background:transparent; font-size:30px; font-weight:900;"));
    trend_label = row_label(QStringLiteral("font-size: 30px; font-weight: 800;"), performance_card);
    grade_label = row_label(QStringLiteral("font-size: 30px; font-weight: 800;"), performance_card);
    row->addWidget(score_label);
    row->addWidget(separator(performance_card));
    row->addWidget(tier_label);
    row->addWidget(separator(performance_card));
    row->addWidget(trend_label);
    row->addWidget(separator(performance_card));
    row->addWidget(grade_label);
    // From here on the card has no single value to set: apply() writes the four labels one by one
    // and gives the card their joined text through set_reading.
    performance_card->replace_value_label(row);
    grid->addWidget(performance_card, 1, 0, 1, 6);

    // The four cards get a container with a grid of its own, because the three outer columns it
    // covers could not be split into two equal halves.
    auto* breakdown = new QWidget(this);
    breakdown->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* breakdown_grid = new QGridLayout(breakdown);
    breakdown_grid->setContentsMargins(0, 0, 0, 0);
    breakdown_grid->setSpacing(12);
    breakdown_grid->setColumnStretch(0, 1);
    breakdown_grid->setColumnStretch(1, 1);
    streak_card = breakdown_card(QStringLiteral("Streak"), STREAK_HELP, breakdown);
    peak_card = breakdown_card(QStringLiteral("Peak Power"), PEAK_HELP, breakdown);
    floor_card = breakdown_card(QStringLiteral("Floor"), FLOOR_HELP, breakdown);
    stability_card = breakdown_card(QStringLiteral("Stability"), STABILITY_HELP, breakdown);
    breakdown_grid->addWidget(streak_card, 0, 0);
    breakdown_grid->addWidget(peak_card, 0, 1);
    breakdown_grid->addWidget(floor_card, 1, 0);
    breakdown_grid->addWidget(stability_card, 1, 1);
    grid->addWidget(breakdown, 2, 0, 1, 3);

    watch_hours_card = new KpiCard(QString::fromLatin1(presenters::WATCH_HOURS_TITLE),
                                   {.value = QString::fromUtf8(presenters::UNKNOWN_FIGURE),
                                    .subtitle = QString(),
                                    .value_font_size = 22,
                                    .subtitle_font_size = 11,
                                    .min_height = 110,
                                    .wrap_value = true,
                                    .help_text = QString()},
                                   this);
    partner_program_card = new KpiCard(QString::fromLatin1(presenters::PARTNER_PROGRAM_TITLE),
                                       {.value = QString(),
                                        .subtitle = QString(),
                                        .value_font_size = 14,
                                        .subtitle_font_size = 11,
                                        .min_height = 110,
                                        .wrap_value = true,
                                        .help_text = QString::fromUtf8(presenters::partner_program_help_text())},
                                       this);
    // Two figures side by side, each with its bar, in the value's place.
    auto* partner = new QHBoxLayout();
    partner->setContentsMargins(0, 0, 0, 0);
    partner->setSpacing(16);
    // Label and bar are references to pointers, so each call fills the two members it is given.
    // Both widgets are children of the card, which takes over the surrounding layout once the two
    // columns are in it.
    const auto partner_line = [this, partner](QLabel*& label, MiniBar*& bar, const QString& name) {
        auto* column = new QVBoxLayout();
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        label = new QLabel(partner_program_card);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("border:none; background:transparent; font-size: 12px;"));
        bar = new MiniBar(6, 120, partner_program_card);
        // A bar carries no text of its own, so the name says which figure it belongs to.
        bar->set_accessible_label(name);
        column->addWidget(label);
        column->addWidget(bar);
        partner->addLayout(column, 1);
    };
    partner_line(partner_subscribers_label, partner_subscribers_bar, QStringLiteral("Subscribers"));
    partner_line(partner_hours_label, partner_hours_bar, QStringLiteral("Watch hours"));
    partner_program_card->replace_value_label(partner);
    milestones_card = new KpiCard(QStringLiteral("Milestones"),
                                  {.value = QString(),
                                   .subtitle = QString(),
                                   .value_font_size = 12,
                                   .subtitle_font_size = 11,
                                   .min_height = 110,
                                   .wrap_value = true,
                                   .help_text = QString()},
                                  this);
    // Beside the breakdown, as its cards are laid out: the watch hours and the milestones, then
    // the Partner Program across both, so that the view is no taller at the smallest window.
    auto* growth = new QWidget(this);
    growth->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* growth_grid = new QGridLayout(growth);
    growth_grid->setContentsMargins(0, 0, 0, 0);
    growth_grid->setSpacing(12);
    growth_grid->setColumnStretch(0, 1);
    growth_grid->setColumnStretch(1, 1);
    growth_grid->addWidget(watch_hours_card, 0, 0);
    growth_grid->addWidget(milestones_card, 0, 1);
    growth_grid->addWidget(partner_program_card, 1, 0, 1, 2);
    grid->addWidget(growth, 2, 3, 1, 3);
    root->addLayout(grid);

    // This text is there only until the constructor calls refresh_from_cache, whose apply() puts
    // the status of the cache in its place.
    status_label = new QLabel(QString::fromLatin1(presenters::DASHBOARD_INITIAL_STATUS), this);
    status_label->setTextFormat(Qt::PlainText);
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setStyleSheet(QString::fromLatin1(INITIAL_STATUS_STYLE));
    root->addWidget(status_label);

    // The stretch takes up the spare height, which keeps the cards together at the top and the
    // refresh button at the bottom edge.
    root->addStretch(1);

    // Made without a text; the constructor calls set_refresh_idle after the layout, and that sets
    // the first one.
    refresh_button = new QPushButton(this);
    refresh_button->setMinimumHeight(40);
    // The text changes with the run's state; the name stays what the button does.
    refresh_button->setAccessibleName(QStringLiteral("Refresh Now"));
    refresh_button->setStyleSheet(QString::fromLatin1(BUTTON_STYLE));
    connect(refresh_button, &QPushButton::clicked, this, &DashboardTab::handle_refresh_clicked);
    root->addWidget(refresh_button);
}

// The greeting, the status and the growth figures all take their time from here, so a clock passed
// to the constructor governs them together. Without one, a default base::Now is handed on.
base::Now DashboardTab::now() const { return m_clock ? m_clock() : base::Now(); }

// Needs just the hour and the name, so a new channel name can be shown without loading the cache
// again.
void DashboardTab::rebuild_greeting()
{
    greeting_label->setText(
        qs(presenters::greeting_text(base::current_moment(now()).at.time().hour(), m_channel_name.toStdString())));
}

presenters::DashboardUpdate DashboardTab::current_update() const
{
    // The 28-day cache is loaded once and used for every part of the update, so that the cards
    // agree with each other even if the stored data changes meanwhile.
    const auto cache = store::load_channel_28d_cache();
    presenters::DashboardUpdate update = presenters::build_dashboard_update(cache, m_channel_name.toStdString(), now());
    // The growth cards are added separately because they also need the year's cache and today's
    // date. update_live_texts leaves this step out, as it shows none of these figures.
    update.growth = presenters::growth_cards(presenters::compute_watch_time_readings(
        cache, store::load_channel_year_cache(), base::current_moment(now()).at.date(),
        presenters::stored_days_for_milestones(cache)));
    return update;
}

void DashboardTab::refresh_from_cache() { apply(current_update()); }

// Renews only what ages while the window stays open: the greeting, which follows the hour, and the
// freshness of the data. A message from set_status stays, and a hidden status line stays hidden,
// because both clear m_status_is_freshness.
void DashboardTab::update_live_texts()
{
    const presenters::DashboardUpdate update = presenters::build_dashboard_update(store::load_channel_28d_cache(),
                                                                                  m_channel_name.toStdString(), now());
    greeting_label->setText(qs(update.greeting));
    if (m_status_is_freshness) {
        show_status(qs(update.status.text), qs(update.status.level));
    }
}

// The greeting and the status are replaced by every update, while the other parts are optional: an
// absent one leaves its cards with their last values or their first dashes.
void DashboardTab::apply(const presenters::DashboardUpdate& update)
{
    greeting_label->setText(qs(update.greeting));
    show_status(qs(update.status.text), qs(update.status.level));
    // The line now shows the age of the data, in place of any message from set_status, so
    // update_live_texts may rewrite it from here on.
    m_status_is_freshness = true;
    if (update.totals) {
        views_card->set_value(qs(update.totals->views_28d));
        net_subs_card->set_value(qs(update.totals->net_subs_28d));
    }
    if (update.latest_delta) {
        latest_delta_card->set_title(qs(update.latest_delta->title));
        latest_delta_card->set_value(qs(update.latest_delta->value));
        latest_delta_card->set_subtitle(QString());
    }
    if (update.performance) {
        const presenters::PerformanceRow& row = *update.performance;
        score_label->setText(qs(row.score));
        tier_label->setText(qs(row.tier));
        trend_label->setText(qs(row.trend));
        grade_label->setText(qs(row.grade));
        // The four figures sit in separate labels that the card does not read, so it is told their
        // joined text here, in the same order as on screen.
        performance_card->set_reading(qs(presenters::joined_readings({row.score, row.tier, row.trend, row.grade})));
        // With no_cache set, score and grade keep the style they have, which is the uncoloured one
        // from build_layout if no reading has come before.
        if (!update.no_cache) {
            score_label->setStyleSheet(row_style(900, TEXT_PURPLE));
            grade_label->setStyleSheet(row_style(800, TEXT_PURPLE));
        }
        // An absent colour leaves the previous one in place, for the trend here and for the tier
        // below.
        if (row.trend_color) {
            trend_label->setStyleSheet(row_style(800, *row.trend_color));
        }
        if (row.tier_color) {
            tier_label->set_base_color(qs(*row.tier_color));
        }
    }
    if (update.breakdown) {
        apply_breakdown(streak_card, update.breakdown->streak);
        apply_breakdown(peak_card, update.breakdown->peak);
        apply_breakdown(floor_card, update.breakdown->floor);
        apply_breakdown(stability_card, update.breakdown->stability);
    }
    if (update.growth) {
        apply_growth(*update.growth);
    }
}

// The presenters deliver finished texts, which are only joined here, and the bar values as
// numbers. The separating dots lie in narrow strings, so the joined text has to be read as UTF-8,
// as qs() does.
void DashboardTab::apply_growth(const presenters::GrowthCards& cards)
{
    watch_hours_card->set_value(qs(cards.watch_hours.hours));
    watch_hours_card->set_subtitle(
        qs(cards.watch_hours.change + " vs first 14 days \u00B7 " + cards.watch_hours.avg_view));
    const auto& partner = cards.partner_program;
    partner_subscribers_label->setText(qs(partner.subscribers.text));
    partner_subscribers_bar->set_value(static_cast<double>(partner.subscribers.bar));
    partner_hours_label->setText(qs(partner.watch_hours.text));
    partner_hours_bar->set_value(static_cast<double>(partner.watch_hours.bar));
    // Past both thresholds the hours leaving the year no longer decide anything: the card says so
    // instead (the report keeps both).
    partner_program_card->set_subtitle(qs(partner.status.empty() ? partner.leaving : partner.status));
    // As with the performance card, the value label gave way to a layout, so the two figures are
    // joined into the card's reading: "A" and "B" become "A, B".
    partner_program_card->set_reading(qs(partner.subscribers.text + ", " + partner.watch_hours.text));
    milestones_card->set_value(qs(cards.subscriber_milestone.title + " \u00B7 " + cards.subscriber_milestone.dates));
    milestones_card->set_subtitle(qs(cards.views_milestone.title + " \u00B7 " + cards.views_milestone.dates));
}

void DashboardTab::set_channel_name(const QString& name)
{
    // The name is trimmed before it is stored because an empty m_channel_name means that the name
    // is not known; one made of blanks must count as empty too. The greeting is rebuilt before the
    // signal, so a receiver finds the tab already up to date.
    m_channel_name = name.trimmed();
    rebuild_greeting();
    emit channel_named(m_channel_name);
}

void DashboardTab::set_status(const QString& text, const QString& level)
{
    show_status(text, level);
    // Marks the line as a message, which update_live_texts then leaves alone until the next
    // apply() puts the freshness back.
    m_status_is_freshness = false;
}

// Leaves m_status_is_freshness to its callers, since the same line shows both freshness and
// messages. It also makes the label visible again after hide_status.
void DashboardTab::show_status(const QString& text, const QString& level)
{
    status_label->setText(text);
    status_label->setStyleSheet(qs(presenters::status_style(level.toStdString())));
    status_label->setVisible(true);
}

void DashboardTab::hide_status()
{
    // Without this, the next update_live_texts would call show_status and bring the hidden line
    // back.
    m_status_is_freshness = false;
    status_label->clear();
    status_label->setVisible(false);
}

void DashboardTab::set_refresh_idle()
{
    // This is the timer's own slot, but it can also be called directly while a done or failed look
    // is still running; stopping the timer keeps it from firing later.
    m_button_timer->stop();
    refresh_button->setText(QString::fromUtf8(IDLE_TEXT));
    refresh_button->setEnabled(true);
}

void DashboardTab::set_refresh_loading()
{
    // A timer left from the previous run's done or failed look would otherwise set the button to
    // idle, and enable it, in the middle of the new run.
    m_button_timer->stop();
    refresh_button->setText(QString::fromUtf8(LOADING_TEXT));
    refresh_button->setEnabled(false);
}

// The button stays disabled while this look lasts, and the timer then returns it to idle. Starting
// a timer that already runs restarts it with the new interval, so the latest look gets its full
// time.
void DashboardTab::set_refresh_done()
{
    refresh_button->setText(QString::fromUtf8(DONE_TEXT));
    refresh_button->setEnabled(false);
    m_button_timer->start(m_timings.done_look);
}

// Takes the same course as set_refresh_done but with a duration of its own, so a failure can stay
// in view for longer or shorter than a success.
void DashboardTab::set_refresh_error()
{
    refresh_button->setText(QString::fromUtf8(ERROR_TEXT));
    refresh_button->setEnabled(false);
    m_button_timer->start(m_timings.failure_look);
}

void DashboardTab::handle_refresh_clicked()
{
    // The loading look comes before the callback: if the callback reports its end at once, that
    // later look remains, and a second click meanwhile meets a disabled button.
    set_refresh_loading();
    if (m_on_refresh_clicked) {
        m_on_refresh_clicked();
    }
}

void DashboardTab::start_channel_name_fetch()
{
    // A name that is already known makes the request needless, and without credentials there is
    // nothing to make it with; m_creds is dereferenced in the task below, so it must not be null.
    if (!m_channel_name.isEmpty() || !m_creds) {
        return;
    }
    logger().info("DashboardTab: starting background channel-name fetch");
    // The task captures a copy of the credentials handle and not the tab, because it runs in the
    // background and may still be busy when the tab is gone.
    auto* worker = app::Worker::create([creds = m_creds]() -> std::string {
        const auto totals = api::get_channel_data(*creds);
        // No totals become an empty name, which handle_channel_name ignores, so the greeting stays
        // as it was.
        return totals ? totals->channel_name : std::string();
    });
    // The handler is attached before the start, so that a quick result cannot arrive with nobody
    // listening.
    worker->on_result(this, &DashboardTab::handle_channel_name);
    worker->start();
}

void DashboardTab::handle_channel_name(const std::string& name)
{
    const QString stripped = qs(name).trimmed();
    // The name is checked again because set_channel_name may have been called while the fetch ran;
    // the name set first wins, and the late result is dropped without a signal.
    if (!stripped.isEmpty() && m_channel_name.isEmpty()) {
        set_channel_name(stripped);
    }
}

}  // namespace kavro::ui
