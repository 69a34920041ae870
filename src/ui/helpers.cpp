/*
 * Two helpers for windows: one centres a widget on the primary screen, the other runs a step and
 * logs whatever it throws.
 */
#include "ui/helpers.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "config/app_logging.h"

namespace kavro::ui {

void center_on_screen(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = widget->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // For a top-level window move() places the frame, not the client area, so the frame's corner
    // is passed.
    widget->move(frame.topLeft());
}

void ignoring_errors(spdlog::logger& logger, const std::string& what, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        config::log_exception(logger, spdlog::level::warn, what);
    }
}

}  // namespace kavro::ui
