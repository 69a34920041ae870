/*
 * Lays out one titled figure with an optional bar and subtitle, and keeps what a screen reader
 * hears in step with what is shown. The title and the reading are stored apart from the labels,
 * and a change to either rebuilds the accessible description from both. The description therefore
 * still works after the value label has been replaced by other widgets. The constructor fills the
 * card through the same setters that callers use later, so its order of creation matters.
 */
#include "ui/components/kpi_card.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "presenters/accessible_text.h"

#include "ui/components/help_button.h"
#include "ui/components/mini_bar.h"
#include "ui/palette.h"

namespace kavro::ui {

namespace {

constexpr const char* CARD_STYLE = "QFrame#KpiCard {"
                                   " background-color: #1e1e1e;"
                                   " border: 1px solid rgba(126, 63, 242, 0.35);"
                                   " border-radius: 12px;"
                                   " padding: 12px;"
                                   " }";

// Ends with a semicolon so that each label can append its own declarations to it.
constexpr const char* PLAIN_LABEL = "border: none; background: transparent;";

}  // namespace

KpiCard::KpiCard(const QString& title, const KpiCardOptions& options, QWidget* parent)
    : QFrame(parent)
{
    // Must match the name in the card's style selector, or the background and border are not
    // applied.
    setObjectName(QStringLiteral("KpiCard"));
    setStyleSheet(QString::fromLatin1(CARD_STYLE));
    if (options.min_height) {
        setMinimumHeight(*options.min_height);
    }

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(14, 12, 14, 12);
    m_layout->setSpacing(6);
    m_layout->setAlignment(Qt::AlignTop);

    auto* title_row = new QGridLayout();
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setHorizontalSpacing(6);
    // Equal stretch on the two outer columns keeps the title centred, whether or not the help
    // button in the last one is shown.
    title_row->setColumnStretch(0, 1);
    title_row->setColumnStretch(1, 0);
    title_row->setColumnStretch(2, 1);

    title_label = new QLabel(this);
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setStyleSheet(QString::fromLatin1(PLAIN_LABEL) + QStringLiteral("opacity: 0.8; font-size: 12px;"));
    set_title(title);

    help_btn = new InstantHelpButton(this);
    help_btn->setFixedSize(14, 14);
    // Needs the button created just above, since the setter uses it without a null check.
    set_help_text(options.help_text);

    title_row->addWidget(title_label, 0, 1);
    title_row->addWidget(help_btn, 0, 2, Qt::AlignVCenter | Qt::AlignLeft);

    value_label = new QLabel(options.value, this);
    value_label->setAlignment(Qt::AlignCenter);
    value_label->setWordWrap(options.wrap_value);
    // Plain text shows a value such as "<5" literally instead of reading it as markup.
    value_label->setTextFormat(Qt::PlainText);
    value_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    value_label->setStyleSheet(QString::fromLatin1(PLAIN_LABEL) +
                               QStringLiteral(" font-size: %1px; font-weight: 800; color: %2;")
                                   .arg(QString::number(options.value_font_size), QString::fromLatin1(TEXT_PURPLE)));

    bar = new MiniBar(6, 220, this);
    // Stays hidden, taking no room in the layout, until set_bar is called.
    bar->hide();

    subtitle_label = new QLabel(this);
    subtitle_label->setAlignment(Qt::AlignCenter);
    subtitle_label->setWordWrap(true);
    subtitle_label->setStyleSheet(
        QString::fromLatin1(PLAIN_LABEL) +
        QStringLiteral("opacity: 0.75; font-size: %1px;").arg(QString::number(options.subtitle_font_size)));
    set_subtitle(options.subtitle);

    m_layout->addLayout(title_row);
    m_layout->addWidget(value_label);
    m_layout->addWidget(bar);
    m_layout->addWidget(subtitle_label);
    // Again, now that the bar and the "?" exist to be named after the title.
    set_title(title);
    set_reading(options.value);
}

// Only the label gets the capitals; the accessible texts are built from the title as given. The
// null checks let the constructor call this before the bar and the help button exist.
void KpiCard::set_title(const QString& title)
{
    title_label->setText(title.toUpper());
    m_title = title;
    const QString spoken = QString::fromStdString(presenters::spoken_title(title.toStdString()));
    setAccessibleName(spoken);
    if (bar != nullptr) {
        bar->set_accessible_label(spoken);
    }
    if (help_btn != nullptr) {
        help_btn->set_subject(spoken);
    }
    describe();
}

void KpiCard::set_reading(const QString& reading)
{
    m_reading = reading;
    describe();
}

void KpiCard::describe()
{
    setAccessibleDescription(
        QString::fromStdString(presenters::kpi_card_description(m_title.toStdString(), m_reading.toStdString())));
}

void KpiCard::set_help_text(const QString& help_text)
{
    help_btn->setVisible(!help_text.isEmpty());
    help_btn->set_help_text(help_text);
    help_btn->setToolTip(QString());
}

// The format is set on each call, so a plain value after a rich one is not parsed as HTML. The
// reading gets the text without tags: "<b>7</b>" is read as "7". With the label replaced, only the
// reading changes.
void KpiCard::set_value(const QString& value, bool rich)
{
    if (value_label != nullptr) {
        value_label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
        value_label->setText(value);
    }
    set_reading(rich ? QTextDocumentFragment::fromHtml(value).toPlainText() : value);
}

void KpiCard::replace_value_label(QLayout* row)
{
    if (value_label == nullptr) {
        return;
    }
    // The position is taken before the label leaves the layout, so the row lands in the same slot,
    // between the title row and the bar. A second call returns early and leaves its row with the
    // caller.
    const int index = m_layout->indexOf(value_label);
    m_layout->removeWidget(value_label);
    delete value_label;
    // Cleared at once because set_value and this method test the pointer to learn whether the
    // label still exists.
    value_label = nullptr;
    m_layout->insertLayout(index, row);
}

void KpiCard::set_subtitle(const QString& subtitle)
{
    subtitle_label->setText(subtitle);
    // A hidden label takes no space, so an empty subtitle leaves no blank line at the bottom of
    // the card.
    subtitle_label->setVisible(!subtitle.isEmpty());
}

void KpiCard::set_bar(double score, const QString& color, bool animate)
{
    bar->show();
    bar->set_value(score, color, animate);
    m_layout->invalidate();
}

void KpiCard::hide_bar()
{
    bar->hide();
    m_layout->invalidate();
}

// Replaces the top alignment set in the constructor, so spare height is shared above and below the
// content.
void KpiCard::center_content() { m_layout->setAlignment(Qt::AlignCenter); }

}  // namespace kavro::ui
