#include "ui/components/help_button.h"

#include <QEnterEvent>
#include <QEvent>

#include "ui/components/help_popup.h"

namespace kavro::ui {

namespace {

constexpr const char* BUTTON_STYLE =
    "QToolButton {"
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
}

void InstantHelpButton::set_help_text(const QString& help_text)
{
    m_help_text = help_text;
}

bool InstantHelpButton::event(QEvent* e)
{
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

}  // namespace kavro::ui
