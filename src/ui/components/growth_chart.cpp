/*
 * Builds a card that plots view counts against age in hours, with short text facts above the plot
 * and notes below it. The constructor reads one GrowthView and keeps no copy of it, so nothing
 * here refreshes the card when the data changes later. It lays out the title row first, then
 * either a single message or the full content. The plot is made in one pass: the ranges are worked
 * out, the axes join the chart, and then the series are layered on that shared pair of axes.
 */
#include "ui/components/growth_chart.h"

#include <algorithm>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QStringList>
#include <QVBoxLayout>
#include <QValueAxis>

#include "ui/components/help_button.h"

namespace kavro::ui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* info_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 12px; background: transparent;"));
    label->setWordWrap(true);
    return label;
}

QLineSeries* line_of(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& color, double width,
                     QObject* parent)
{
    auto* line = new QLineSeries(parent);
    QList<QPointF> points;
    // Stops at the shorter list: 5 ages with 3 values give 3 points, and empty lists give a line
    // without points.
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        points.append(QPointF(xs[i], ys[i]));
    }
    line->replace(points);
    QPen pen(color);
    pen.setWidthF(width);
    line->setPen(pen);
    return line;
}

QChartView* make_chart(const presenters::GrowthView& view, QWidget* parent)
{
    auto* chart = new QChart();
    chart->setBackgroundBrush(Qt::transparent);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("Views by hours since publication"));
    chart->setTitleBrush(Qt::white);

    // Takes the last age as the largest, so the ages must be in ascending order. The axis never
    // ends before 1 hour: a last age of 0.4 still gives a range of 0 to 1.
    double max_x = view.ages.empty() ? 1.0 : view.ages.back();
    // Starting at 1 keeps the y range from collapsing when there are no views or only zeros. The
    // upper band counts as well, so views up to 200 under a band reaching 400 give an axis top of
    // 420.
    double max_y = 1.0;
    for (const double v : view.views) {
        max_y = std::max(max_y, v);
    }
    for (const double v : view.band_p75) {
        max_y = std::max(max_y, v);
    }
    auto* x_axis = new QValueAxis(chart);
    x_axis->setRange(0.0, std::max(1.0, max_x));
    x_axis->setTitleText(QStringLiteral("Hours"));
    auto* y_axis = new QValueAxis(chart);
    y_axis->setRange(0.0, max_y * 1.05);
    y_axis->setLabelFormat(QStringLiteral("%.0f"));
    for (QValueAxis* axis : {x_axis, y_axis}) {
        axis->setLabelsColor(Qt::white);
        axis->setTitleBrush(Qt::white);
        axis->setGridLineColor(QColor(255, 255, 255, 26));
    }
    chart->addAxis(x_axis, Qt::AlignBottom);
    chart->addAxis(y_axis, Qt::AlignLeft);
    // The series must join the chart before it is attached, because the axes have to belong to the
    // same chart. Joining also hands the chart ownership, so the area series below needs no
    // parent.
    const auto attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(x_axis);
        series->attachAxis(y_axis);
    };
    // Later series are drawn over earlier ones, so the band goes in first, then its median, the
    // video's own line and last the retitle marks.
    if (!view.band_ages.empty()) {
        auto* upper = line_of(view.band_ages, view.band_p75, QColor(126, 63, 242, 90), 1.0, chart);
        auto* lower = line_of(view.band_ages, view.band_p25, QColor(126, 63, 242, 90), 1.0, chart);
        // The area series does not own its two edge lines. Their parent is the chart, which keeps
        // them alive as long as the band needs them.
        auto* band = new QAreaSeries(upper, lower);
        band->setName(QStringLiteral("Your usual"));
        band->setBrush(QColor(126, 63, 242, 70));
        band->setPen(Qt::NoPen);
        attach(band);
        auto* median = line_of(view.band_ages, view.band_median, QColor(186, 150, 255), 1.2, chart);
        // The series hands out its pen by value, so the dashed style takes effect only once the
        // pen is set back.
        QPen dashed = median->pen();
        dashed.setStyle(Qt::DashLine);
        median->setPen(dashed);
        attach(median);
    }
    attach(line_of(view.ages, view.views, QColor(QStringLiteral("#4FC3F7")), 2.5, chart));
    if (!view.retitles.empty()) {
        auto* marks = new QScatterSeries(chart);
        marks->setName(QStringLiteral("Retitles"));
        marks->setColor(QColor(QStringLiteral("#FFD54F")));
        marks->setMarkerSize(10);
        for (const auto& mark : view.retitles) {
            marks->append(mark.age_hours, mark.views);
        }
        attach(marks);
    }
    // The view takes ownership of the chart, which was created without a parent, and so of its
    // axes and series.
    auto* chart_view = new QChartView(chart, parent);
    chart_view->setRenderHint(QPainter::Antialiasing);
    chart_view->setStyleSheet(QStringLiteral("background: transparent;"));
    chart_view->setMinimumHeight(260);
    chart_view->setAccessibleName(QStringLiteral("Growth"));
    return chart_view;
}

}  // namespace

GrowthCard::GrowthCard(const presenters::GrowthView& view, QWidget* parent)
    : QFrame(parent)
{
    // The style sheet selects by this name. QLabel is itself a QFrame, so a bare QFrame rule would
    // draw the border around each label too.
    setObjectName(QStringLiteral("growthCard"));
    setStyleSheet(QStringLiteral("QFrame#growthCard { background-color: #1A1A1A; border: 1px solid #2A2A2A; "
                                 "border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);

    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Growth"), this);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600; background: transparent;"));
    head->addWidget(title);
    help_button = new InstantHelpButton(this, qs(view.help));
    help_button->set_subject(QStringLiteral("Growth"));
    head->addWidget(help_button);
    head->addStretch(1);
    layout->addLayout(head);

    // Returning here leaves the fact labels and the chart null, so callers must check them before
    // use.
    if (view.empty_state) {
        empty_label = info_label(qs(view.empty_text), this);
        empty_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty_label);
        return;
    }
    auto* facts = new QHBoxLayout();
    verdict_label = info_label(qs(view.verdict), this);
    rank_label = info_label(QStringLiteral("Rank: ") + qs(view.rank), this);
    pace_label = info_label(QStringLiteral("Recent pace: ") + qs(view.pace), this);
    for (QLabel* label : {verdict_label, rank_label, pace_label}) {
        facts->addWidget(label);
    }
    layout->addLayout(facts);
    typical_label = info_label(qs(view.typical), this);
    layout->addWidget(typical_label);
    chart_view = make_chart(view, this);
    layout->addWidget(chart_view, 1);
    // Without retitles the label is never created and its pointer stays null; otherwise it holds
    // one note per line, in the view's order.
    if (!view.retitles.empty()) {
        QStringList notes;
        for (const auto& mark : view.retitles) {
            notes << qs(mark.note);
        }
        retitles_label = info_label(notes.join(QLatin1Char('\n')), this);
        layout->addWidget(retitles_label);
    }
}

}  // namespace kavro::ui
