#pragma once

#include <QString>
#include <QToolButton>

class QEnterEvent;
class QEvent;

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

protected:
    bool event(QEvent* e) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_help_text;
};

}  // namespace kavro::ui
