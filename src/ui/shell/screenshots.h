#pragma once

#include <array>
#include <functional>
#include <vector>

#include "ui/shell/screenshot_tour.h"
#include "ui/shell/startup_window.h"

// Which windows `kavro --demo --screenshots DIR` pictures, and how each is brought up.
namespace kavro::ui {

class MainWindow;

// File names of the pictures, as the README and the screenshot check know them.
inline constexpr const char* SHOT_LAUNCHER = "launcher.png";
inline constexpr const char* SHOT_SETTINGS = "settings.png";
inline constexpr const char* SHOT_ABOUT = "about.png";
inline constexpr const char* SHOT_DASHBOARD = "dashboard.png";
inline constexpr const char* SHOT_CHANNEL_INSIGHTS = "channel-insights.png";
inline constexpr const char* SHOT_VIDEO_INTELLIGENCE = "video-intelligence.png";
inline constexpr const char* SHOT_VIDEO_DETAIL = "video-detail.png";
inline constexpr const char* SHOT_STRATEGY_LAB = "strategy-lab.png";
inline constexpr const char* SHOT_HISTORY = "history.png";
// The newest upload's detail, for its Growth card against the usual band.
inline constexpr const char* SHOT_VIDEO_GROWTH = "video-growth.png";

// The main window is pictured at this size, whatever the screen, so that the pictures of
// every run look alike.
inline constexpr int SHOT_MAIN_WIDTH = 1400;
inline constexpr int SHOT_MAIN_HEIGHT = 900;

// The five views once more at the window's smallest size and on a wide screen, where a
// layout that only fits the usual size gives way. Named "<prefix><view>.png".
inline constexpr const char* SHOT_MIN_PREFIX = "min-size-";
inline constexpr const char* SHOT_WIDE_PREFIX = "wide-";
inline constexpr int SHOT_WIDE_WIDTH = 2560;
inline constexpr int SHOT_WIDE_HEIGHT = 1440;
// File names of the five views, without a prefix, in view order.
inline constexpr std::array<const char*, 5> SHOT_VIEW_NAMES{
    "dashboard.png", "channel-insights.png", "video-intelligence.png", "strategy-lab.png", "history.png"};

struct ScreenshotWindows
{
    StartupWindow* launcher = nullptr;
    StartupWindow::DialogFactory settings_dialog;
    StartupWindow::DialogFactory about_dialog;
    // The one main window once the launcher opened it; null before.
    std::function<MainWindow*()> main_window;
};

// Launcher, Settings and About first (while the launcher is up), then the launcher's
// "Open Dashboard" and, once the refresh is in, every view and one video's detail.
std::vector<ScreenshotShot> screenshot_shots(const ScreenshotWindows& windows);

}  // namespace kavro::ui
