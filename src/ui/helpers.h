#pragma once

class QWidget;

namespace kavro::ui {

// Moves a top-level window or dialog so that its frame (decoration included) sits in the
// middle of the primary screen's available area. Works before or after the first show;
// without a primary screen the widget stays where it is.
void center_on_screen(QWidget* widget);

}  // namespace kavro::ui
