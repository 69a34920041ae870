/*
 * Implements one card of the Strategy Lab: a title with a help button, a main text, a body, a row
 * of chips and an accent line. apply_payload() rewrites the variable parts through the small
 * setters, and show_no_data() blanks them except for the title. set_title() and set_main_text()
 * also keep the screen reader text in step by ending in describe(), which reads back what the main
 * label holds. The body label switches between plain and rich text, because the action table is
 * markup and the other bodies are not.
 */
#include "ui/tabs/strategy_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "presenters/accessible_text.h"
#include "strategy/strategy_presenter.h"
#include "ui/components/help_button.h"
#include "ui/layout_utils.h"
#include "ui/palette.h"

namespace kavro::ui {

namespace {

constexpr const char* TITLE_STYLE = "border: none; background: transparent; color: rgba(255,255,255,0.84); "
                                    "font-size: 11px; font-weight: 700; letter-spacing: 0.6px;";

constexpr const char* CHIP_STYLE = "background: rgba(126, 63, 242, 0.14); color: rgba(255,255,255,0.92); "
                                   "border: 1px solid rgba(126, 63, 242, 0.36); border-radius: 10px; "
                                   "padding: 4px 8px; font-size: 10px; font-weight: 600;";

constexpr const char* DEFAULT_BACKGROUND = "rgba(255,255,255,0.035)";
constexpr const char* DEFAULT_BORDER = "rgba(126, 63, 242, 0.22)";

QString main_style(int font_px)
{
    return QStringLiteral("border: none; background: transparent; color: "
                          "rgba(255,255,255,0.96); "
                          "font-size: %1px; font-weight: 650; line-height: 1.16;")
        .arg(font_px);
}

QString sub_style(int font_px)
{
    return QStringLiteral("border: none; background: transparent; color: "
                          "rgba(255,255,255,0.74); "
                          "font-size: %1px; font-weight: 500; line-height: 1.18;")
        .arg(font_px);
}

// Plain text is the starting format, so that a character such as < in a text is shown and not
// parsed. The MinimumExpanding policy makes the label's size hint a lower bound for the layout.
QLabel* make_text_label(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

StrategyPanel::StrategyPanel(const QString& title, int min_height, const QString& accent, const QString& help_text,
                             QWidget* parent)
    : QFrame(parent)
    , m_accent(accent)
{
    // set_panel_style() selects by this name. A rule for QFrame alone would also box the labels
    // inside, since QLabel is a QFrame.
    setObjectName(QStringLiteral("StrategyPanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(min_height);
    set_panel_style(QString::fromLatin1(DEFAULT_BACKGROUND), QString::fromLatin1(DEFAULT_BORDER));

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(14, 10, 14, 10);
    m_root->setSpacing(6);

    auto* header_row = new QHBoxLayout();
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(6);

    title_label = new QLabel(this);
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_label->setStyleSheet(QString::fromLatin1(TITLE_STYLE));
    // help_btn and main_label are still null here, so set_title() skips them; it still sets
    // m_spoken_title, which the help button needs below.
    set_title(title);

    help_btn = new InstantHelpButton(this);
    help_btn->setFixedSize(14, 14);
    help_btn->set_subject(m_spoken_title);
    set_help_text(help_text);

    header_row->addWidget(title_label);
    header_row->addWidget(help_btn);
    header_row->addStretch(1);

    main_label = make_text_label(this, QStringLiteral("-"));
    main_label->setStyleSheet(main_style(14));
    // Makes up for the call that set_title() skipped while main_label was null.
    describe();
    sub_label = make_text_label(this, QString());
    sub_label->setStyleSheet(sub_style(9));

    chips_row = new QHBoxLayout();
    chips_row->setContentsMargins(0, 4, 0, 0);
    chips_row->setSpacing(6);

    accent_line = new QFrame(this);
    accent_line->setFixedHeight(3);
    accent_line->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 2px;").arg(m_accent));

    m_root->addLayout(header_row);
    m_root->addWidget(main_label);
    m_root->addWidget(sub_label);
    m_root->addStretch(1);
    m_root->addLayout(chips_row);
    m_root->addWidget(accent_line);
}

void StrategyPanel::set_title(const QString& title)
{
    title_label->setText(title.toUpper());
    // The spoken title is made from the text as given, not from the capitals on the label.
    m_spoken_title = QString::fromStdString(presenters::spoken_title(title.toStdString()));
    setAccessibleName(m_spoken_title);
    if (help_btn != nullptr) {
        help_btn->set_subject(m_spoken_title);
    }
    if (main_label != nullptr) {
        describe();
    }
}

void StrategyPanel::describe()
{
    // Built from the label's current text, so callers set the label first; the em dash shown for
    // an empty text goes into the description too.
    setAccessibleDescription(QString::fromStdString(
        presenters::kpi_card_description(m_spoken_title.toStdString(), main_label->text().toStdString())));
}

// Dereferences help_btn, so the constructor makes the button before its first call.
void StrategyPanel::set_help_text(const QString& help_text)
{
    m_help_text = help_text;
    help_btn->set_help_text(help_text);
    help_btn->setVisible(!help_text.isEmpty());
}

void StrategyPanel::set_main_text(const QString& text)
{
    main_label->setText(text.isEmpty() ? QStringLiteral("\u2014") : text);
    describe();
}

void StrategyPanel::set_sub_text(const QString& text) { sub_label->setText(text); }

void StrategyPanel::set_text_style(int main_font_px, int sub_font_px, int main_min_h, int sub_min_h)
{
    // Both style sheets are replaced whole, so a special style for one label has to be set after
    // this call.
    main_label->setStyleSheet(main_style(main_font_px));
    sub_label->setStyleSheet(sub_style(sub_font_px));
    // Reserving the labels' room keeps a panel from changing height when its
    // texts grow or shrink between refreshes (and between the no-data state and
    // data).
    main_label->setMinimumHeight(main_min_h);
    sub_label->setMinimumHeight(sub_min_h);
}

void StrategyPanel::clear_chips() { clear_layout(chips_row); }

void StrategyPanel::add_chip(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    // The panel is the parent, so chips still in the row are destroyed with it.
    auto* chip = new QLabel(text, this);
    chip->setAlignment(Qt::AlignCenter);
    chip->setTextFormat(Qt::PlainText);
    chip->setStyleSheet(QString::fromLatin1(CHIP_STYLE));
    chips_row->addWidget(chip);
}

void StrategyPanel::set_panel_style(const QString& background_rgba, const QString& border_rgba)
{
    // Replaces the panel's whole sheet, so both colours are needed even when one of them stays the
    // same.
    setStyleSheet(QStringLiteral("QFrame#StrategyPanel { background: %1; border: "
                                 "1px solid %2; border-radius: 14px; }")
                      .arg(background_rgba, border_rgba));
}

QStringList StrategyPanel::chip_texts() const
{
    QStringList texts;
    for (int i = 0; i < chips_row->count(); ++i) {
        // Layout items that hold no label, such as a spacer, are passed over.
        if (auto* chip = qobject_cast<QLabel*>(chips_row->itemAt(i)->widget())) {
            texts << chip->text();
        }
    }
    return texts;
}

void StrategyPanel::apply_payload(const strategy::PanelPayload& payload)
{
    set_title(from_utf8(payload.title));
    set_help_text(from_utf8(payload.help_text));
    set_main_text(from_utf8(payload.main));

    // The first non-empty source wins: a payload with two action items and three lines shows the
    // table, and the lines are not used.
    if (!payload.action_items.empty()) {
        // Each branch sets the format because the label keeps the last one: after a table, plain
        // lines would otherwise be read as markup and lose their line breaks.
        sub_label->setTextFormat(Qt::RichText);
        set_sub_text(action_table_html(payload.action_items));
    } else if (!payload.lines.empty()) {
        QStringList lines;
        for (const auto& line : payload.lines) {
            lines << from_utf8(line);
        }
        sub_label->setTextFormat(Qt::PlainText);
        set_sub_text(lines.join(QLatin1Char('\n')));
    } else {
        sub_label->setTextFormat(Qt::PlainText);
        set_sub_text(from_utf8(payload.sub));
    }

    // The old chips go first, since add_chip() appends to whatever is in the row.
    clear_chips();
    for (const auto& chip : payload.chips) {
        add_chip(from_utf8(chip));
    }
}

void StrategyPanel::show_no_data()
{
    set_help_text(QString());
    set_main_text(QStringLiteral("Insufficient Data"));
    // Undoes the rich text format that an action table may have left.
    sub_label->setTextFormat(Qt::PlainText);
    set_sub_text(QString());
    clear_chips();
}

QString action_table_html(const std::vector<strategy::ActionBoardItem>& items)
{
    // Action texts quote video titles, which may hold markup characters: every
    // cell is escaped.
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
    for (const auto& item : items) {
        // One arg() call with all four values fills the places in a single pass, so a video title
        // holding "%1" stays as it is; chained calls could replace that %1 inside the inserted
        // text. The places go by argument number, not position: %4, the label colour, stands
        // before %3.
        html += QStringLiteral("<tr>"
                               "<td width=\"18\" align=\"center\" valign=\"top\" "
                               "style=\"width: 18px; padding-right: 8px; "
                               "padding-bottom: 5px; padding-top: -1px; color: "
                               "rgba(255,255,255,0.55); font-size: 11px; "
                               "font-weight: 700;\">%1</td>"
                               "<td nowrap valign=\"top\" style=\"white-space: "
                               "nowrap; padding-right: 10px; padding-bottom: 5px; "
                               "color: %4; font-size: 11px; "
                               "font-weight: 700;\">%2</td>"
                               "<td valign=\"top\" style=\"padding-bottom: 5px; "
                               "color: rgba(255,255,255,0.82); "
                               "font-size: 11px;\">%3</td>"
                               "</tr>")
                    .arg(from_utf8(item.icon).toHtmlEscaped(), from_utf8(item.label).toHtmlEscaped(),
                         from_utf8(item.text).toHtmlEscaped(), QString::fromLatin1(ACTION_LABEL_TEXT));
    }
    html += QStringLiteral("</table>");
    return html;
}

}  // namespace kavro::ui
