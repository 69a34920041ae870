#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QWidget>

#include "app/video_snapshot_source.h"
#include "auth/credentials.h"
#include "strategy/strategy_presenter.h"
#include "ui/tabs/snapshot_loads.h"
#include "ui/tabs/strategy_panel.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavro::ui {

// The fourth view: the hero header, four tiles and the action board with the
// lab notes, all computed from the two caches. It never fetches; the main
// window asks it to re-read.
class StrategyLabTab final : public QWidget
{
    Q_OBJECT
public:
    // The credentials are kept for the main window's sake; the view reads only
    // the caches.
    // With `snapshots` the view reads the uploads cache and its video snapshot
    // from it, and its owner invalidates it whenever the cache may have changed;
    // without, every refresh_from_cache() reads afresh.
    explicit StrategyLabTab(std::shared_ptr<const auth::Credentials> creds,
                            std::shared_ptr<app::VideoSnapshotSource> snapshots = nullptr, QWidget* parent = nullptr);

    static constexpr const char* LOADING_TEXT = "Loading\xE2\x80\xA6";
    static constexpr const char* STRATEGY_LOGGER = "kavro.strategy_lab";

    // Reads the channel and uploads caches and redraws every panel, or shows the
    // no-data state. An error from normalizing or the engines reaches the caller.
    // With thousands of uploads the uploads are read and scored in a job, the
    // panels read "Loading…" meanwhile, and an error then is logged and shown as
    // no data.
    void refresh_from_cache();
    bool is_loading() const { return m_snapshots.loading(); }

    // The payloads in panel order: header, the four tiles, action board, lab
    // notes.
    void apply_presenter(const strategy::StrategyLabPresenter& presenter);
    void show_no_data();

    const std::shared_ptr<const auth::Credentials>& credentials() const { return m_creds; }

    // The view's content scrolls vertically when it is taller than the view;
    // content_layout() is the vertical layout of title, header panel, tiles grid
    // and bottom grid.
    QScrollArea* scroll_area = nullptr;
    QVBoxLayout* content_layout() const { return m_root; }
    QLabel* title_label = nullptr;
    StrategyPanel* header_panel = nullptr;
    StrategyPanel* next_video_panel = nullptr;
    StrategyPanel* content_lane_panel = nullptr;
    StrategyPanel* timing_panel = nullptr;
    StrategyPanel* channel_mode_panel = nullptr;
    StrategyPanel* action_board_panel = nullptr;
    StrategyPanel* lab_notes_panel = nullptr;
    QGridLayout* tiles_grid = nullptr;
    QGridLayout* bottom_grid = nullptr;

    // The seven panels in the order their payloads are applied.
    std::array<StrategyPanel*, 7> panels() const;

private:
    void apply_from(app::VideoSnapshotSource& source);
    void show_loading();

    std::shared_ptr<const auth::Credentials> m_creds;
    SnapshotLoads m_snapshots;
    QVBoxLayout* m_root = nullptr;
};

}  // namespace kavro::ui
