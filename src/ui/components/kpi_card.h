#pragma once

#include <optional>

#include <QFrame>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace kavro::ui {

class InstantHelpButton;
class MiniBar;

// Every member has an initializer so that designated initializers may skip any of them
// (g++ 12 warns about skipped members that have none): {.subtitle = …, .help_text = …}.
struct KpiCardOptions
{
    QString value = QStringLiteral("-");
    QString subtitle = {};
    int value_font_size = 28;
    int subtitle_font_size = 12;
    std::optional<int> min_height = std::nullopt;
    bool wrap_value = true;
    QString help_text = {};
};

// The rounded dark card of one figure. Its layout holds, in this order: the title row,
// value_label (or the row that replaced it), bar, subtitle_label.
class KpiCard final : public QFrame
{
    Q_OBJECT
public:
    explicit KpiCard(const QString& title, const KpiCardOptions& options = {}, QWidget* parent = nullptr);

    void set_title(const QString& title);
    // The "?" is shown exactly when the text is not empty.
    void set_help_text(const QString& help_text);
    void set_value(const QString& value, bool rich = false);
    void set_subtitle(const QString& subtitle);
    // Shows the bar and moves it to `score` (0..100) in `color` (empty: the accent).
    void set_bar(double score, const QString& color = QString(), bool animate = true);
    void hide_bar();
    void center_content();

    // For a figure of several widgets (the Dashboard's rating row): `row` takes the value
    // label's place and the label is gone (value_label is null); set_reading tells the figure.
    void replace_value_label(QLayout* row);

    QVBoxLayout* card_layout() const { return m_layout; }

    QLabel* title_label = nullptr;
    InstantHelpButton* help_btn = nullptr;
    QLabel* value_label = nullptr;
    MiniBar* bar = nullptr;
    QLabel* subtitle_label = nullptr;

    // The accessible description is "<title>: <value>" from the value label; a card whose
    // value label gave way to widgets of its owner gets its reading from the owner.
    void set_reading(const QString& reading);

private:
    void describe();

    QVBoxLayout* m_layout = nullptr;
    QString m_title;
    QString m_reading;
};

}  // namespace kavro::ui
