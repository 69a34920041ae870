/*
 * Gives the application its dark look: one style sheet, one font for widgets and tooltips, and a
 * painted ring that marks the keyboard focus. install_focus_ring connects a handler to the
 * application's focusChanged signal, and each change moves the shared ring, hides it or builds a
 * new one. The ring is held in a QPointer, which turns null when Qt deletes the ring along with
 * its parent; that is how the handler knows it must build another.
 */
#include "ui/app_style.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QString>
#include <QToolTip>

namespace kavro::ui {

QString app_style_sheet()
{
    // Among matching rules of equal weight the later one wins. The QPushButton :focus rule comes
    // after :hover, so a focused button keeps its purple border while the pointer is over it.
    return QStringLiteral(R"(
QWidget { background-color: #121212; color: #E6E6E6; }
QPushButton { background-color: #1C1C1C; border: 1px solid #2E2E2E; padding: 8px 12px; border-radius: 8px; }
QPushButton:hover { background-color: #242424; border: 1px solid #3A3A3A; }
QPushButton:pressed { background-color: #2A2A2A; }
QPushButton:disabled { color: #888888; background-color: #171717; border: 1px solid #242424; }
QTabWidget::pane { border: 1px solid #242424; border-radius: 10px; top: -1px; }
QTabBar::tab { background: #1A1A1A; border: 1px solid #242424; padding: 8px 14px; margin-right: 6px; border-top-left-radius: 10px; border-top-right-radius: 10px; }
QTabBar::tab:selected { background: #242424; border: 1px solid #3A3A3A; }
QTabBar::tab:hover:!selected { background: #202020; }
QScrollArea { border: none; }
QFrame { background-color: #161616; border: 1px solid #242424; border-radius: 12px; }
QLabel { background: transparent; border: none; }
QProgressBar { background-color: #1A1A1A; border: 1px solid #2A2A2A; border-radius: 8px; text-align: center; }
QProgressBar::chunk { background-color: #7C3AED; border-radius: 8px; }
QPushButton:focus { border: 1px solid #9D6BFF; }
QToolButton:focus, QSpinBox:focus, QLineEdit:focus, QComboBox:focus, QCheckBox:focus { border: 1px solid #9D6BFF; }
QToolTip { background-color: #202020; color: #E6E6E6; border: 1px solid #3A3A3A; padding: 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 2px; border: none; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.16); min-height: 28px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: rgba(126, 63, 242, 0.55); }
QScrollBar::handle:vertical:pressed { background: rgba(126, 63, 242, 0.75); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; width: 0; background: none; border: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px 4px 2px 4px; border: none; }
QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 0.16); min-width: 28px; border-radius: 4px; }
QScrollBar::handle:horizontal:hover { background: rgba(126, 63, 242, 0.55); }
QScrollBar::handle:horizontal:pressed { background: rgba(126, 63, 242, 0.75); }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { height: 0; width: 0; background: none; border: none; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }
)");
}

void apply_app_look(QApplication& app)
{
    const QFont font(QString::fromLatin1(APP_FONT_FAMILY), APP_FONT_POINT_SIZE);
    QApplication::setFont(font);
    QToolTip::setFont(font);
    app.setStyleSheet(app_style_sheet());
    install_focus_ring(app);
}

namespace {

// Returned by reference, so the code that builds a ring stores it in the one slot that everything
// else reads.
QPointer<FocusRing>& current_ring()
{
    static QPointer<FocusRing> ring;
    return ring;
}

// Strong and wheel focus include the Tab bit and pass; click-only focus does not. A widget that is
// not a window has a parent, so the callers can give parentWidget() to a new ring.
bool takes_tab_focus(const QWidget* widget)
{
    return widget != nullptr && !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus) != 0;
}

}  // namespace

FocusRing::FocusRing(QWidget* parent)
    : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // The views' "QWidget { background: … }" rules would otherwise paint the ring's inside.
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
}

// The base class is not called, so the style's own focus frame is not drawn under the ring.
void FocusRing::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x9D, 0x6B, 0xFF));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the 2-pixel pen reaches 1 pixel to each side. Pulling
    // the rectangle in by 1 keeps the outer half from being cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 6.0, 6.0);
}

// Each call connects one more handler, all working on the same ring.
FocusRing* install_focus_ring(QApplication& app)
{
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget* /*old*/, QWidget* now) {
        QPointer<FocusRing>& ring = current_ring();
        if (!takes_tab_focus(now)) {
            if (ring) {
                // Clearing the widget hides the frame but keeps the object for the next focus
                // change.
                ring->setWidget(nullptr);
            }
            return;
        }
        if (!ring) {
            ring = new FocusRing(now->parentWidget());
        }
        ring->setWidget(now);
    });
    QPointer<FocusRing>& ring = current_ring();
    // The signal reports later changes only, so a widget that already has the focus is served
    // here. If there is none and no ring was built before, the result is null.
    if (takes_tab_focus(QApplication::focusWidget())) {
        if (!ring) {
            ring = new FocusRing(QApplication::focusWidget()->parentWidget());
        }
        ring->setWidget(QApplication::focusWidget());
    }
    return ring.data();
}

FocusRing* focus_ring() { return current_ring().data(); }

}  // namespace kavro::ui
