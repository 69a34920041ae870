#pragma once

#include <functional>
#include <string>

class QWidget;

namespace spdlog {
class logger;
}

namespace kavro::ui {

// Moves a top-level window or dialog so that its frame (decoration included) sits in the
// middle of the primary screen's available area. Works before or after the first show;
// without a primary screen the widget stays where it is.
void center_on_screen(QWidget* widget);

// Runs a step whose failure must not stop what follows it (a dialog's progress text, the
// closing of a dialog already going). A failure is logged at WARNING under `what`, with the
// report of the exception, and goes no further.
void ignoring_errors(spdlog::logger& logger, const std::string& what, const std::function<void()>& step);

}  // namespace kavro::ui
