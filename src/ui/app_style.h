#pragma once

#include <QFocusFrame>

class QApplication;
class QPaintEvent;
class QString;

namespace kavro::ui {

inline constexpr const char* APP_FONT_FAMILY = "Segoe UI";
inline constexpr int APP_FONT_POINT_SIZE = 10;

// The application-wide dark style sheet. Rule order matters: the QLabel rule follows the
// QFrame rule so that labels (which are QFrames) lose the frame's box.
QString app_style_sheet();

// Application and tooltip fonts, the style sheet and the focus ring; call once, before any window exists.
void apply_app_look(QApplication& app);

// The purple ring drawn around the widget that has the keyboard focus. Most views give their
// buttons style sheets of their own, which win over any :focus rule of the application's
// sheet; a ring outside the widget shows the focus whatever the widget's own style.
class FocusRing final : public QFocusFrame
{
    Q_OBJECT
public:
    explicit FocusRing(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// From now on the ring follows the focus to every widget that takes it by Tab. Returns the
// ring (it moves between parents and is rebuilt when a parent takes it along when deleted).
FocusRing* install_focus_ring(QApplication& app);
// The ring now shown, or null.
FocusRing* focus_ring();

}  // namespace kavro::ui
