#pragma once

#include "config/folder_lock.h"

// What a second window does when another Kavro holds the per-user directory.
namespace kavro::ui {

inline constexpr const char* ALREADY_RUNNING_TITLE = "Project Kavro - Already Running";

// Whether a message box would reach anyone: not the offscreen or minimal platform (from the
// environment or a -platform option), and on X11 or Wayland a display to show it on.
bool has_display(int argc, char** argv);

// Tells the user on standard error, and in a message box when `allow_box` and there is a
// display, that Kavro already runs for this folder. Call it before any application object
// exists; it makes its own for the box.
void tell_already_running(const config::FolderLock& lock, int argc, char** argv, bool allow_box);

}  // namespace kavro::ui
