#pragma once

#include <vector>

#include "ui/screenshot_tour.h"
#include "ui/startup_window.h"

// Which windows `kavro --demo --screenshots DIR` pictures, and how each is brought up.
namespace kavro::ui {

// File names of the pictures, as the README and the screenshot check know them.
inline constexpr const char* SHOT_LAUNCHER = "launcher.png";
inline constexpr const char* SHOT_SETTINGS = "settings.png";
inline constexpr const char* SHOT_ABOUT = "about.png";

struct ScreenshotWindows
{
    StartupWindow* launcher = nullptr;
    StartupWindow::DialogFactory settings_dialog;
    StartupWindow::DialogFactory about_dialog;
};

std::vector<ScreenshotShot> screenshot_shots(const ScreenshotWindows& windows);

}  // namespace kavro::ui
