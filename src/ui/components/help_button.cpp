/*
 * Shows help text in one shared popup when the pointer enters a "?" button, or through show_help,
 * and hides the popup when the pointer or the keyboard focus leaves. The showing paths read the
 * current m_help_text and do nothing while it is empty. A separate search starts at the focused
 * widget and widens parent by parent until it finds a button that offers help, falling back to the
 * whole view.
 */
#include "ui/components/help_button.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>

#include "ui/components/help_popup.h"

namespace kavro::ui {

namespace {

constexpr const char* BUTTON_STYLE = "QToolButton {"
                                     " border: none;"
                                     " background: transparent;"
                                     " color: rgba(255,255,255,0.65);"
                                     " font-weight: 900;"
                                     " padding: 0px;"
                                     " margin: 0px;"
                                     " }"
                                     " QToolButton:hover {"
                                     " color: rgba(255,255,255,0.95);"
                                     " }";

}  // namespace

InstantHelpButton::InstantHelpButton(QWidget* parent, const QString& help_text)
    : QToolButton(parent)
    , m_help_text(help_text)
{
    setText(QStringLiteral("?"));
    setCursor(Qt::ArrowCursor);
    setAutoRaise(true);
    setToolTip(QString());
    setStatusTip(QString());
    setWhatsThis(QString());
    setToolTipDuration(0);
    setStyleSheet(QString::fromLatin1(BUTTON_STYLE));
    setAccessibleName(QStringLiteral("Help"));
    // The initializer has already stored the text; this call also sets the accessible description
    // from it.
    set_help_text(help_text);
    connect(this, &QToolButton::clicked, this, &InstantHelpButton::show_help);
}

void InstantHelpButton::set_help_text(const QString& help_text)
{
    m_help_text = help_text;
    // The popup is the button's tooltip; a screen reader hears its text as the description.
    setAccessibleDescription(help_text);
}

void InstantHelpButton::set_subject(const QString& subject)
{
    setAccessibleName(subject.isEmpty() ? QStringLiteral("Help") : QStringLiteral("Help: ") + subject);
}

// The result is also false when there is no shared popup, so true means the popup was told to show
// the text.
bool InstantHelpButton::show_help()
{
    if (m_help_text.isEmpty()) {
        return false;
    }
    HelpPopup* popup = get_help_popup();
    if (popup == nullptr) {
        return false;
    }
    popup->show_text_below(this, m_help_text);
    return true;
}

// A popup opened from the keyboard gets no leave event to close it, so losing the focus closes it
// instead.
void InstantHelpButton::focusOutEvent(QFocusEvent* event)
{
    QToolButton::focusOutEvent(event);
    if (HelpPopup* popup = get_help_popup()) {
        popup->hide();
    }
}

bool InstantHelpButton::event(QEvent* e)
{
    // Returning true ends the handling here: QToolButton never sees the tooltip request and so
    // opens no native tooltip beside the popup.
    if (e->type() == QEvent::ToolTip || e->type() == QEvent::ToolTipChange) {
        e->accept();
        return true;
    }
    return QToolButton::event(e);
}

void InstantHelpButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    if (m_help_text.isEmpty()) {
        return;
    }
    if (HelpPopup* popup = get_help_popup()) {
        popup->show_text_below(this, m_help_text);
    }
}

void InstantHelpButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    if (HelpPopup* popup = get_help_popup()) {
        popup->hide();
    }
}

namespace {

bool offers_help(const InstantHelpButton* button, const QWidget* view)
{
    // isVisibleTo leaves out a button that is hidden itself or sits in a hidden container below
    // the view, yet still accepts one whose view is not on screen at the moment. A null view skips
    // this test.
    return button != nullptr && !button->help_text().isEmpty() && (view == nullptr || button->isVisibleTo(view));
}

InstantHelpButton* first_help_in(QWidget* area, QWidget* view)
{
    // The search covers nested children too, and "first" follows the object tree, not the position
    // on screen.
    const auto buttons = area->findChildren<InstantHelpButton*>();
    for (InstantHelpButton* button : buttons) {
        if (offers_help(button, view)) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

InstantHelpButton* help_button_near(QWidget* focus, QWidget* view)
{
    if (view == nullptr) {
        return nullptr;
    }
    if (focus != nullptr && (focus == view || view->isAncestorOf(focus))) {
        // The cast gives null for a focused widget of another type, which offers_help turns down.
        if (auto* own = qobject_cast<InstantHelpButton*>(focus); offers_help(own, view)) {
            return own;
        }
        // Each turn widens the search by one parent, so the nearest enclosing area with a usable
        // button wins: with the focus in a card inside a panel, the card's own "?" comes before
        // one elsewhere in the panel.
        for (QWidget* area = focus->parentWidget(); area != nullptr && area != view; area = area->parentWidget()) {
            if (InstantHelpButton* near = first_help_in(area, view)) {
                return near;
            }
        }
    }
    return first_help_in(view, view);
}

}  // namespace kavro::ui
