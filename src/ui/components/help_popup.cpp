/*
 * Builds a frameless popup window around one word-wrapped label and places it beneath the widget
 * that asks for it. Each showing sets the text and resizes the window first, because keeping it on
 * the screen needs the new size, and only then moves and shows it. The same popup is handed out on
 * later requests, so a new text replaces the previous one.
 */
#include "ui/components/help_popup.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace kavro::ui {

namespace {

constexpr const char* POPUP_STYLE = "background-color: #1e1e1e;"
                                    " color: rgba(255,255,255,0.92);"
                                    " border: 1px solid rgba(126, 63, 242, 0.45);"
                                    " border-radius: 10px;";

// The popup's own sheet has no selector and so reaches the label as well; without this the label
// would draw a second border and background.
constexpr const char* LABEL_STYLE = "background: transparent; border: none;";

}  // namespace

HelpPopup::HelpPopup()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // Taking activation could cost the button its focus, and its focusOutEvent would hide the
    // popup again.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Near the bottom of the screen the popup can be pushed up over its own button, so it must not
    // take the pointer from it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A plain QWidget paints a style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(POPUP_STYLE));
    setFont(QFont(QStringLiteral("Segoe UI"), 10));
    setAccessibleName(QStringLiteral("Help"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);

    label = new QLabel(this);
    label->setWordWrap(true);
    label->setFixedWidth(300);
    label->setStyleSheet(QString::fromLatin1(LABEL_STYLE));
    layout->addWidget(label);
    hide();
}

void HelpPopup::show_text_below(QWidget* anchor_widget, const QString& text, int y_offset)
{
    label->setText(text);
    setAccessibleDescription(text);
    adjustSize();

    // For a button 14 pixels high and an offset of 6, this is 20 pixels below the button's
    // top-left corner.
    const QPoint desired = anchor_widget->mapToGlobal(QPoint(0, anchor_widget->height() + y_offset));
    QScreen* screen = QGuiApplication::screenAt(desired);
    // screenAt gives null for a point that lies on no screen, such as one just past an outer edge.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QPoint position = screen != nullptr ? clamp_popup_position(desired, size(), screen->availableGeometry())
                                              : desired;
    move(position);
    show();
}

QPoint clamp_popup_position(const QPoint& desired, const QSize& popup_size, const QRect& area)
{
    // In an area from 0 to 1919, a popup 320 wide wanted at 1700 goes to 1919 - 320 = 1599.
    const int x = std::min(std::max(desired.x(), area.left()), area.right() - popup_size.width());
    const int y = std::min(std::max(desired.y(), area.top()), area.bottom() - popup_size.height());
    return {x, y};
}

HelpPopup* get_help_popup()
{
    // Kept for the rest of the process; the guard only protects against a popup that
    // went away with its application.
    static QPointer<HelpPopup> shared;
    // A plain QCoreApplication is not enough, since widgets need a QApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    if (shared.isNull()) {
        shared = new HelpPopup();
    }
    return shared.data();
}

}  // namespace kavro::ui
