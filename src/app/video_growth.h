#pragma once

#include <string>

#include "presenters/history_view_model.h"

namespace kavro::app {

// A video's Growth card from every stored snapshot: the comparison needs the other uploads'
// too, so this reads the whole history (some 0.4 s at a million snapshots). Run it in a job,
// never on the GUI thread. A history that cannot be read gives the empty state, as the
// reading logs and reads nothing more.
presenters::GrowthView read_video_growth(const std::string& video_id);

}  // namespace kavro::app
