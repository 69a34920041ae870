#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;

namespace kavro::ui {

// The one tool-tip-like window that every help button reuses: frameless, never activated,
// transparent for the mouse, its text wrapped at 300 pixels.
class HelpPopup final : public QWidget
{
    Q_OBJECT
public:
    HelpPopup();

    // Shows `text` with the popup's top-left at the anchor's left edge, `y_offset` pixels
    // below its bottom, pushed inside the screen's available area (never flipped above).
    void show_text_below(QWidget* anchor_widget, const QString& text, int y_offset = 6);

    QLabel* label = nullptr;
};

// Where a popup of `popup_size` wanted at `desired` goes inside `area` (Qt's inclusive
// right/bottom edges); the upper bound wins when the popup is larger than the area.
QPoint clamp_popup_position(const QPoint& desired, const QSize& popup_size, const QRect& area);

// The shared popup, created on first call; null (and nothing created) before a
// QApplication exists.
HelpPopup* get_help_popup();

}  // namespace kavro::ui
