/*
 * Builds a tab that shows a channel's stored daily history as a summary line, two line charts and
 * two tables, or a message in their place when the presenter reports an empty state. Days read
 * from the store are kept in m_days, turned into display texts by the presenter for the chosen
 * range, and handed to apply, which fills the labels, table models and charts. Changing the range
 * runs the same path over the kept days without reading the store again. The constructor must
 * finish creating the widgets before apply runs, because apply uses them without null checks.
 */
#include "ui/tabs/history.h"

#include <utility>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "store/history_database.h"
#include "ui/charts.h"
#include "ui/components/help_button.h"

namespace kavro::ui {

namespace {

const QString LABEL_STYLE = QStringLiteral("color: rgba(255,255,255,0.85); font-size: 13px; background: transparent;");
const QString TABLE_STYLE = QStringLiteral(
    "QTableView { background-color: #181818; color: #EEEEEE; gridline-color: #2A2A2A; border: 1px solid #2A2A2A; }"
    "QHeaderView::section { background-color: #202020; color: #CCCCCC; border: none; padding: 4px; }");

// Rows of texts, computed by the presenter: the table shows them as they are.
template <typename Row>
class TextRowsModel final : public QAbstractTableModel
{
public:
    using Columns = std::vector<std::pair<QString, std::string Row::*>>;

    // Each column pairs a heading with a pointer to the string member of Row that it shows, so one
    // template serves both day and month rows. The order of the list is the order on screen.
    TextRowsModel(Columns columns, QObject* parent)
        : QAbstractTableModel(parent)
        , m_columns(std::move(columns))
    {
    }

    void set_rows(std::vector<Row> rows)
    {
        // The swap has to stay between the begin and end calls: attached views drop their old
        // indexes and read the counts again, so rows may grow or shrink freely.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // Only the invisible root has rows. A valid parent is a cell, and cells have no children
        // in a flat table.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Guards the unchecked vector accesses below. The empty parent is passed explicitly
        // because these overrides declare no default argument.
        if (!index.isValid() || index.row() >= rowCount({}) || index.column() >= columnCount({})) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            const auto& row = m_rows[static_cast<std::size_t>(index.row())];
            // Reads the field through the column's member pointer: in the days table, column 1
            // holds &HistoryDayText::views, so the cell shows that row's views text.
            return QString::fromStdString(row.*(m_columns[static_cast<std::size_t>(index.column())].second));
        }
        // Column 0, the date or month, keeps the default alignment; the figures to its right are
        // right-aligned so that their digits line up.
        if (role == Qt::TextAlignmentRole && index.column() > 0) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount({})) {
            return m_columns[static_cast<std::size_t>(section)].first;
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    Columns m_columns;
    std::vector<Row> m_rows;
};

using DaysModel = TextRowsModel<presenters::HistoryDayText>;
using MonthsModel = TextRowsModel<presenters::HistoryMonthText>;

// The view does not take ownership of its model, so the caller must give the model a parent that
// outlives its use here.
QTableView* make_table(QAbstractItemModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setStyleSheet(TABLE_STYLE);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row the same height: no per-row measuring over ten years of days.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With the Fixed mode set above, this one height applies to each row, and users cannot drag
    // rows to another size.
    table->verticalHeader()->setDefaultSectionSize(24);
    return table;
}

}  // namespace

HistoryTab::HistoryTab(QWidget* parent)
    : QWidget(parent)
{
    // The rule matches child widgets too, which is why the labels below set a transparent
    // background of their own.
    setStyleSheet(QStringLiteral("QWidget { background-color: #121212; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("History"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("border: none; background: transparent; padding: 0px; margin: 0px; "
                                        "font-size: 28px; font-weight: 600; color: rgba(255,255,255,0.92);"));
    root->addWidget(title);

    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);

    empty_label = new QLabel(m_pages);
    empty_label->setAlignment(Qt::AlignCenter);
    empty_label->setWordWrap(true);
    empty_label->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,0.7); font-size: 16px; background: transparent;"));
    // Added first, so this is page 0 and the content widget added later is page 1. apply selects
    // pages by these numbers, so the order must not change.
    m_pages->addWidget(empty_label);

    auto* content = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    summary_label = new QLabel(content);
    best_day_label = new QLabel(content);
    best_month_label = new QLabel(content);
    for (QLabel* label : {summary_label, best_day_label, best_month_label}) {
        label->setStyleSheet(LABEL_STYLE);
        header->addWidget(label);
        header->addSpacing(16);
    }
    header->addStretch(1);
    range_box = new QComboBox(content);
    range_box->setAccessibleName(QStringLiteral("Range of the charts"));
    // The enum value travels as an int in the item data, and show_days casts it back. Labels and
    // their order can therefore change without affecting which range is picked.
    for (const auto& choice : presenters::history_range_choices()) {
        range_box->addItem(QString::fromStdString(choice.label), static_cast<int>(choice.range));
    }
    // Preselects the second choice. The change signal is connected only at the end of the
    // constructor, so this does not reach show_days before the tables exist.
    range_box->setCurrentIndex(1);
    header->addWidget(range_box);
    layout->addLayout(header);

    // A view built from no days, used here only for its help texts.
    const auto help = presenters::build_history_view({}, presenters::HistoryRange::All);
    auto* charts_row = new QHBoxLayout();
    // Holds nothing but the charts, so rebuild_charts can take them out and add new ones without
    // disturbing the help buttons beside them.
    m_chart_layout = new QVBoxLayout();
    auto* chart_help = new QVBoxLayout();
    for (const auto& [subject, text] :
         {std::pair{"Daily views", help.views_help}, std::pair{"Net subscribers", help.subscribers_help},
          std::pair{"Days and months", help.table_help}}) {
        auto* button = new InstantHelpButton(content, QString::fromStdString(text));
        button->set_subject(QString::fromLatin1(subject));
        help_buttons.push_back(button);
        chart_help->addWidget(button);
    }
    chart_help->addStretch(1);
    auto* charts = new QHBoxLayout();
    charts->addLayout(m_chart_layout, 1);
    charts_row->addLayout(charts, 1);
    charts_row->addLayout(chart_help);
    layout->addLayout(charts_row, 3);

    auto* tables = new QHBoxLayout();
    // The tab owns both models through the parent argument. apply later casts each table's model
    // back to this exact type, so a different or proxy model on the table would break that cast.
    auto* days_model = new DaysModel({{QStringLiteral("Date"), &presenters::HistoryDayText::date},
                                      {QStringLiteral("Views"), &presenters::HistoryDayText::views},
                                      {QStringLiteral("Gained"), &presenters::HistoryDayText::gained},
                                      {QStringLiteral("Lost"), &presenters::HistoryDayText::lost},
                                      {QStringLiteral("Net"), &presenters::HistoryDayText::net},
                                      {QStringLiteral("Running total"), &presenters::HistoryDayText::running}},
                                     this);
    auto* months_model = new MonthsModel({{QStringLiteral("Month"), &presenters::HistoryMonthText::month},
                                          {QStringLiteral("Views"), &presenters::HistoryMonthText::views},
                                          {QStringLiteral("Gained"), &presenters::HistoryMonthText::gained},
                                          {QStringLiteral("Lost"), &presenters::HistoryMonthText::lost},
                                          {QStringLiteral("Net"), &presenters::HistoryMonthText::net}},
                                         this);
    days_table = make_table(days_model, content);
    days_table->setAccessibleName(QStringLiteral("Days, newest first"));
    months_table = make_table(months_model, content);
    months_table->setAccessibleName(QStringLiteral("Monthly totals, newest first"));
    tables->addWidget(days_table, 3);
    tables->addWidget(months_table, 2);
    layout->addLayout(tables, 2);
    m_pages->addWidget(content);

    // The new index is ignored because show_days reads the selection itself. Passing m_days by
    // value makes a copy first, so moving that copy back into m_days is harmless.
    connect(range_box, &QComboBox::currentIndexChanged, this, [this] { show_days(m_days); });
    // Puts the labels, tables and page into a defined state before any days are loaded.
    apply(presenters::build_history_view({}, presenters::HistoryRange::All));
}

void HistoryTab::refresh_from_store() { show_days(store::stored_channel_days()); }

void HistoryTab::show_days(std::vector<model::ChannelLifetimeDay> days)
{
    // Stored before the view is built, so a later range change works on the same days.
    m_days = std::move(days);
    const auto range = static_cast<presenters::HistoryRange>(range_box->currentData().toInt());
    apply(presenters::build_history_view(m_days, range));
}

void HistoryTab::apply(const presenters::HistoryView& view)
{
    empty_label->setText(QString::fromStdString(view.empty_text));
    m_pages->setCurrentIndex(view.empty_state ? 0 : 1);
    summary_label->setText(QString::fromStdString(view.summary));
    best_day_label->setText(QString::fromStdString(view.best_day));
    best_month_label->setText(QString::fromStdString(view.best_month));
    // The view is const, so the rows are copied into the by-value parameter and then moved into
    // the model.
    static_cast<DaysModel*>(days_table->model())->set_rows(view.days);
    static_cast<MonthsModel*>(months_table->model())->set_rows(view.months);
    rebuild_charts(view.chart);
}

// Replaces both charts on each call instead of updating them, so pointers to the old charts must
// not be kept across a refresh or range change.
void HistoryTab::rebuild_charts(const presenters::HistoryChart& chart)
{
    for (DarkHoverChart* old : {views_chart, subscribers_chart}) {
        if (old != nullptr) {
            m_chart_layout->removeWidget(old);
            // Deletion waits for the event loop, while removeWidget above takes the chart out of
            // the layout at once.
            old->deleteLater();
        }
    }
    // The loop above works on copies of the pointers, so the members are cleared here. Otherwise
    // the next call would touch deleted charts; with no dates, both stay null after the return.
    views_chart = nullptr;
    subscribers_chart = nullptr;
    if (chart.dates.empty()) {
        return;
    }
    std::vector<QDate> dates;
    dates.reserve(chart.dates.size());
    for (const auto& date : chart.dates) {
        // Text that is not an ISO date gives an invalid QDate but still takes its place, so dates
        // stay in step with the values by index.
        dates.push_back(QDate::fromString(QString::fromStdString(date), Qt::ISODate));
    }
    // Converts the plotted values to whole numbers by dropping the fraction toward zero: 12.9
    // becomes 12 and -3.7 becomes -3. The averages skip this and keep their fractions.
    const auto whole = [](const std::vector<double>& values) {
        return std::vector<std::int64_t>(values.begin(), values.end());
    };
    // Markers on every point of years of days would be a smear; the line alone reads.
    const bool markers = chart.dates.size() <= 90;
    views_chart = make_dark_hover_chart(m_chart_layout, dates, whole(chart.views), QStringLiteral("Daily views"),
                                        QStringLiteral("Views"), QColor(QStringLiteral("#4FC3F7")));
    // The limit is inclusive: 90 dates still show point markers, 91 show the line alone.
    views_chart->series()->setPointsVisible(markers);
    // Draws the presenter's average as a second line in the same chart, in the same colour as the
    // average in the subscribers chart.
    views_chart->add_line(chart.views_average, QColor(QStringLiteral("#FFD54F")));
    subscribers_chart = make_dark_hover_chart(m_chart_layout, dates, whole(chart.net),
                                              QStringLiteral("Net subscribers"), QStringLiteral("Net"),
                                              QColor(QStringLiteral("#81C784")));
    subscribers_chart->series()->setPointsVisible(markers);
    subscribers_chart->add_line(chart.net_average, QColor(QStringLiteral("#FFD54F")));
}

}  // namespace kavro::ui
