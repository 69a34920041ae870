#pragma once

#include <vector>

#include <QFrame>
#include <QString>
#include <QStringList>

#include "strategy/strategy_copy.h"
#include "strategy/strategy_presenter.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavro::ui {

class InstantHelpButton;

namespace strategy_lab {
// The Strategy Lab's own accent; the same value as the UI kit's.
inline constexpr const char* ACCENT_PURPLE = "#7E3FF2";
}  // namespace strategy_lab

// One titled card of the Strategy Lab. Its root layout holds, top to bottom:
// the header row (title, help button, stretch), main_label, sub_label, a
// stretch, chips_row, accent_line.
class StrategyPanel final : public QFrame
{
    Q_OBJECT
public:
    explicit StrategyPanel(const QString& title, int min_height = 120,
                           const QString& accent = QString::fromLatin1(strategy_lab::ACCENT_PURPLE),
                           const QString& help_text = QString(), QWidget* parent = nullptr);

    void set_title(const QString& title);
    // The help button is shown only while the text is not empty.
    void set_help_text(const QString& help_text);
    // An empty text shows an em dash.
    void set_main_text(const QString& text);
    void set_sub_text(const QString& text);
    // Font sizes in pixels; the heights are the labels' minimum heights.
    void set_text_style(int main_font_px, int sub_font_px, int main_min_h, int sub_min_h);
    void clear_chips();
    // An empty text adds nothing.
    void add_chip(const QString& text);
    void set_panel_style(const QString& background_rgba, const QString& border_rgba);

    // Title, help text and main text, then the body (the action table, else the
    // lines, else the sub line), then the non-empty chips in order.
    void apply_payload(const strategy::PanelPayload& payload);
    // "Insufficient Data", no help, no sub text, no chips; the title stays.
    void show_no_data();

    const QString& accent() const { return m_accent; }
    const QString& help_text() const { return m_help_text; }
    QStringList chip_texts() const;

    QLabel* title_label = nullptr;
    InstantHelpButton* help_btn = nullptr;
    QLabel* main_label = nullptr;
    QLabel* sub_label = nullptr;
    QHBoxLayout* chips_row = nullptr;
    QFrame* accent_line = nullptr;

private:
    // "<title>: <main text>" for screen readers.
    void describe();
    QString m_accent;
    QString m_help_text;
    QString m_spoken_title;
    QVBoxLayout* m_root = nullptr;
};

// The action board's rows as a rich-text table: icon, label and text cells,
// texts escaped.
QString action_table_html(const std::vector<strategy::ActionBoardItem>& items);

}  // namespace kavro::ui
