#pragma once

#include <QString>
#include <QToolButton>

class QEnterEvent;
class QEvent;
class QFocusEvent;

namespace kavro::ui {

// The small "?" beside a title. Hovering it shows its help text at once in the shared
// popup; it never shows a native tooltip, whatever tooltip text is set on it.
class InstantHelpButton final : public QToolButton
{
    Q_OBJECT
public:
    explicit InstantHelpButton(QWidget* parent = nullptr, const QString& help_text = QString());

    // Read afresh at every hover; an empty text shows nothing.
    const QString& help_text() const { return m_help_text; }
    void set_help_text(const QString& help_text);
    // Shows the help text below the button, as a hover does; false when there is none. A
    // click, Space on the focused button and F1 in the main window come here.
    bool show_help();
    // What a screen reader names the button: "Help: Stability" for the subject "Stability".
    void set_subject(const QString& subject);

protected:
    bool event(QEvent* e) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_help_text;
};

// The "?" F1 opens: the focused one, else the first shown one around the focus, else the
// first shown one of `view`; null when the view has none with a text.
InstantHelpButton* help_button_near(QWidget* focus, QWidget* view);

}  // namespace kavro::ui
