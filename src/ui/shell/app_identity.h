#pragma once

class QIcon;

namespace kavro::ui {

inline constexpr const char* APP_DISPLAY_NAME = "Kavro";
// The installed .desktop file, without its suffix; the desktop matches windows to it.
inline constexpr const char* DESKTOP_FILE_NAME = "kavro";
inline constexpr const char* APP_ICON_RESOURCE = ":/kavro/kavro.svg";

// The Kavro icon, drawn from its SVG at the sizes desktops ask for.
QIcon app_icon();

// Application name, version, desktop file name and window icon; once, before any window.
void apply_app_identity();

}  // namespace kavro::ui
