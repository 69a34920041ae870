#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "presenters/video_snapshot_source.h"
#include "ui/tabs/strategy_panel.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavro::auth {
struct Credentials;
}

namespace kavro::strategy {
struct StrategyLabPresenter;
}

namespace kavro::ui {

// The fourth view: the hero header, four tiles and the action board with the
// lab notes, all computed from the two caches. It never fetches; the main
// window asks it to re-read.
class StrategyLabTab final : public QWidget {
  Q_OBJECT
public:
  // The credentials are kept for the main window's sake; the view reads only
  // the caches.
  // With `snapshots` the view reads the uploads cache and its video snapshot
  // from it, and its owner invalidates it whenever the cache may have changed;
  // without, every refresh_from_cache() reads afresh.
  explicit StrategyLabTab(
      std::shared_ptr<const auth::Credentials> creds,
      std::shared_ptr<presenters::VideoSnapshotSource> snapshots = nullptr,
      QWidget *parent = nullptr);

  // Reads the channel and uploads caches and redraws every panel, or shows the
  // no-data state. An error from normalizing or the engines reaches the caller.
  void refresh_from_cache();

  // The payloads in panel order: header, the four tiles, action board, lab
  // notes.
  void apply_presenter(const strategy::StrategyLabPresenter &presenter);
  void show_no_data();

  const std::shared_ptr<const auth::Credentials> &credentials() const {
    return m_creds;
  }

  // The view's content scrolls vertically when it is taller than the view;
  // content_layout() is the vertical layout of title, header panel, tiles grid
  // and bottom grid.
  QScrollArea *scroll_area = nullptr;
  QVBoxLayout *content_layout() const { return m_root; }
  QLabel *title_label = nullptr;
  StrategyPanel *header_panel = nullptr;
  StrategyPanel *next_video_panel = nullptr;
  StrategyPanel *content_lane_panel = nullptr;
  StrategyPanel *timing_panel = nullptr;
  StrategyPanel *channel_mode_panel = nullptr;
  StrategyPanel *action_board_panel = nullptr;
  StrategyPanel *lab_notes_panel = nullptr;
  QGridLayout *tiles_grid = nullptr;
  QGridLayout *bottom_grid = nullptr;

  // The seven panels in the order their payloads are applied.
  std::array<StrategyPanel *, 7> panels() const;

private:
  std::shared_ptr<const auth::Credentials> m_creds;
  std::shared_ptr<presenters::VideoSnapshotSource> m_shared_snapshots;
  QVBoxLayout *m_root = nullptr;
};

} // namespace kavro::ui
