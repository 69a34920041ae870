#pragma once

#include <QString>

namespace kavro::app {

// Every top-level window names itself through window_title, so that a run can mark all of
// them at once (the demo appends " (Demo)"). Set the suffix before the first window exists.
void set_window_title_suffix(const QString& suffix);
QString window_title_suffix();
QString window_title(const QString& title);

}  // namespace kavro::app
