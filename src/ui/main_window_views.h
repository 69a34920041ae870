#pragma once

#include "ui/main_window.h"

namespace kavro::ui {

// The program's own Video Intelligence and Strategy Lab views for the main window.
MainWindowViews default_main_window_views();

}  // namespace kavro::ui
