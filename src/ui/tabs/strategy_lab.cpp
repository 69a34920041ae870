/*
 * Lays out the Strategy Lab page and fills it from the stored channel and uploads caches. The
 * constructor builds seven panels from constant looks inside a scroll area, then starts the first
 * load. refresh_from_cache() hands its steps to SnapshotLoads, which calls apply_from() at once or
 * after a job. That turns the caches into a series, a strategy snapshot and a presenter, whose
 * payloads apply_presenter() deals out to the panels. Loading, missing data and a failure after a
 * job build on the panels' own no-data state, which the next payload overwrites.
 */
#include "ui/tabs/strategy_lab.h"

#include <utility>

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "base/errors.h"
#include "config/app_logging.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"

namespace kavro::ui {

namespace {

constexpr const char* TITLE_STYLE = "border: none; background: transparent; font-size: 28px; font-weight: 600; "
                                    "color: rgba(255,255,255,0.94); padding: 0px; margin: 0px;";

constexpr const char* LAB_NOTES_SUB_STYLE = "border: none; background: transparent; color: rgba(160, 220, 160, 0.85); "
                                            "font-family: 'Courier New', 'Consolas', monospace; font-size: 11px; "
                                            "font-weight: 500; line-height: 1.5;";

// The constant part of a panel's appearance. make_panel() converts the strings with fromLatin1(),
// so they must stay within Latin-1.
struct PanelLook
{
    const char* title;
    int min_height;
    const char* accent;
    const char* background;  // null: as constructed
    const char* border;
    int main_px;
    int sub_px;
    // Minimum heights of the main and sub labels in pixels; 0, as in HEADER_LOOK, reserves no room
    // for the main text.
    int main_min_h;
    int sub_min_h;
};

constexpr PanelLook HEADER_LOOK{"Strategy Header",
                                112,
                                strategy_lab::ACCENT_PURPLE,
                                "rgba(126, 63, 242, 0.08)",
                                "rgba(126, 63, 242, 0.30)",
                                20,
                                12,
                                0,
                                24};
constexpr PanelLook NEXT_VIDEO_LOOK{
    "Next Video", 172, "rgba(126, 63, 242, 0.92)", "rgba(255,255,255,0.04)", "rgba(126, 63, 242, 0.34)", 12, 11,
    34,           56};
constexpr PanelLook CONTENT_LANE_LOOK{
    "Content Lane", 172, "rgba(126, 63, 242, 0.76)", nullptr, nullptr, 12, 11, 34, 56};
constexpr PanelLook TIMING_LOOK{"Timing", 172, "rgba(126, 63, 242, 0.56)", nullptr, nullptr, 12, 11, 34, 56};
constexpr PanelLook CHANNEL_MODE_LOOK{
    "Channel Mode", 172, "rgba(126, 63, 242, 0.42)", nullptr, nullptr, 12, 11, 34, 56};
constexpr PanelLook ACTION_BOARD_LOOK{
    "Action Board", 200, strategy_lab::ACCENT_PURPLE, nullptr, nullptr, 16, 11, 30, 86};
constexpr PanelLook LAB_NOTES_LOOK{
    "Lab Notes", 200, "rgba(80, 200, 120, 0.70)", "rgba(80, 200, 120, 0.04)", "rgba(80, 200, 120, 0.22)", 16, 11,
    30,          86};

// Leaves the help text empty, which keeps the help button hidden until a payload brings one.
StrategyPanel* make_panel(const PanelLook& look, QWidget* parent)
{
    auto* panel = new StrategyPanel(QString::fromLatin1(look.title), look.min_height, QString::fromLatin1(look.accent),
                                    QString(), parent);
    // The border is read only together with a background, so a look gives both or neither.
    if (look.background != nullptr) {
        panel->set_panel_style(QString::fromLatin1(look.background), QString::fromLatin1(look.border));
    }
    panel->set_text_style(look.main_px, look.sub_px, look.main_min_h, look.sub_min_h);
    return panel;
}

}  // namespace

StrategyLabTab::StrategyLabTab(std::shared_ptr<const auth::Credentials> creds,
                               std::shared_ptr<app::VideoSnapshotSource> snapshots, QWidget* parent)
    : QWidget(parent)
    , m_creds(std::move(creds))
    , m_snapshots(std::move(snapshots))
{
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget { background: #121212; }"));

    // At the main window's smallest size the wrapped texts of a thin-metric font
    // can need more height than the view has; scrolling then keeps every line
    // readable instead of clipping it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_area = new QScrollArea(this);
    scroll_area->setAccessibleName(QStringLiteral("Strategy Lab"));
    scroll_area->setFrameShape(QFrame::NoFrame);
    // A scroll area is a QFrame: without its own rule it would take the
    // application's frame box.
    scroll_area->setStyleSheet(QStringLiteral("QScrollArea { border: none; border-radius: 0px; }"));
    // The content follows the viewport's width, so the labels wrap to it and the horizontal bar
    // can stay off.
    scroll_area->setWidgetResizable(true);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_area);
    auto* content = new QWidget(scroll_area);
    scroll_area->setWidget(content);

    // Margins and spacing tight enough that the whole lab fits the main window's
    // smallest size without scrolling.
    m_root = new QVBoxLayout(content);
    m_root->setContentsMargins(12, 4, 12, 4);
    m_root->setSpacing(8);

    title_label = new QLabel(QStringLiteral("Strategy Lab"), content);
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setStyleSheet(QString::fromLatin1(TITLE_STYLE));

    header_panel = make_panel(HEADER_LOOK, content);
    next_video_panel = make_panel(NEXT_VIDEO_LOOK, content);
    content_lane_panel = make_panel(CONTENT_LANE_LOOK, content);
    timing_panel = make_panel(TIMING_LOOK, content);
    channel_mode_panel = make_panel(CHANNEL_MODE_LOOK, content);
    action_board_panel = make_panel(ACTION_BOARD_LOOK, content);
    lab_notes_panel = make_panel(LAB_NOTES_LOOK, content);
    // This must follow make_panel(), whose set_text_style() writes the sub label's whole style
    // sheet; a later set_text_style() on this panel would drop the monospace look.
    lab_notes_panel->sub_label->setStyleSheet(QString::fromLatin1(LAB_NOTES_SUB_STYLE));

    tiles_grid = new QGridLayout();
    tiles_grid->setContentsMargins(0, 0, 0, 0);
    tiles_grid->setHorizontalSpacing(10);
    tiles_grid->setVerticalSpacing(10);
    const std::array<StrategyPanel*, 4> tiles{next_video_panel, content_lane_panel, timing_panel, channel_mode_panel};
    for (int column = 0; column < 4; ++column) {
        tiles_grid->setColumnStretch(column, 1);
        tiles_grid->addWidget(tiles[static_cast<std::size_t>(column)], 0, column);
    }

    bottom_grid = new QGridLayout();
    bottom_grid->setContentsMargins(0, 0, 0, 0);
    bottom_grid->setHorizontalSpacing(10);
    bottom_grid->setVerticalSpacing(10);
    for (int column = 0; column < 5; ++column) {
        bottom_grid->setColumnStretch(column, 1);
    }
    // Of five equally stretched columns the action board spans 0 to 2 and the lab notes 3 and 4, a
    // width ratio of about 3 to 2.
    bottom_grid->addWidget(action_board_panel, 0, 0, 1, 3);
    bottom_grid->addWidget(lab_notes_panel, 0, 3, 1, 2);

    // Panels keep the height their texts need: a tall window leaves the room below them empty
    // rather than panels of blank space, and the panels of one row share the row's height.
    for (StrategyPanel* panel : panels()) {
        // Replaces the vertically Expanding policy from the panel's constructor, with which the
        // panels would compete for spare height with the stretch at the end of m_root.
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    m_root->addWidget(title_label);
    m_root->addWidget(header_panel);
    m_root->addLayout(tiles_grid);
    m_root->addLayout(bottom_grid);
    m_root->addStretch(1);

    // Comes last because a load that is ready at once writes to the panels before this call
    // returns.
    refresh_from_cache();
}

// Meaningful once the constructor has made the panels: the loops over it dereference the entries
// without a check.
std::array<StrategyPanel*, 7> StrategyLabTab::panels() const
{
    return {header_panel,       next_video_panel,   content_lane_panel, timing_panel,
            channel_mode_panel, action_board_panel, lab_notes_panel};
}

void StrategyLabTab::refresh_from_cache()
{
    // loading_over stays empty because apply_from() rewrites the text of each panel anyway, with a
    // payload or with the no-data state.
    SnapshotLoads::Steps steps;
    steps.apply = [this](app::VideoSnapshotSource& source) { apply_from(source); };
    steps.show_loading = [this] { show_loading(); };
    // Runs inside the catch block of SnapshotLoads, which is what lets current_exception_report()
    // find the error.
    steps.apply_failed = [this] {
        config::get_logger(STRATEGY_LOGGER)->error("Strategy Lab refresh failed\n{}", base::current_exception_report());
        show_no_data();
    };
    m_snapshots.load(this, steps);
}

void StrategyLabTab::apply_from(app::VideoSnapshotSource& source)
{
    // An empty result ends in the no-data state; the snapshot is asked for and dereferenced only
    // past this check.
    const auto series = strategy::strategy_lab_series(store::load_channel_28d_cache(), source.cache());
    if (!series) {
        show_no_data();
        return;
    }
    const strategy::StrategySnapshot snapshot = strategy::compute_strategy_lab_snapshot(*series, *source.snapshot());
    apply_presenter(strategy::build_strategy_lab_presenter(snapshot));
}

void StrategyLabTab::show_loading()
{
    for (StrategyPanel* panel : panels()) {
        // The no-data call clears help, sub text and chips, and then its main text is replaced. In
        // the other order the panels would read "Insufficient Data" while loading.
        panel->show_no_data();
        panel->set_main_text(QString::fromUtf8(LOADING_TEXT));
    }
}

void StrategyLabTab::apply_presenter(const strategy::StrategyLabPresenter& presenter)
{
    header_panel->apply_payload(presenter.header);
    next_video_panel->apply_payload(presenter.next_video);
    content_lane_panel->apply_payload(presenter.content_lane);
    timing_panel->apply_payload(presenter.timing);
    channel_mode_panel->apply_payload(presenter.channel_mode);
    action_board_panel->apply_payload(presenter.action_board);
    lab_notes_panel->apply_payload(presenter.lab_notes);
}

void StrategyLabTab::show_no_data()
{
    for (StrategyPanel* panel : panels()) {
        panel->show_no_data();
    }
}

}  // namespace kavro::ui
