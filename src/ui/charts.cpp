/*
 * Draws a dark line chart of daily counts with a note that names the point under the pointer or
 * keyboard cursor. Construction trims the input, plots each value at its day offset, and fits both
 * axes to the plotted range. Those x offsets are kept and serve extra lines, the pointer lookup
 * and the note's placement. Mouse and keyboard meet in show_note_at, but only the keyboard moves
 * the stored cursor, which also decides what screen readers are told.
 */
#include "ui/charts.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "base/number_format.h"
#include "engines/daily_series.h"
#include "presenters/accessible_text.h"
#include "presenters/video_intelligence_view_model.h"

namespace kavro::ui {

namespace {

constexpr int CHART_WIDTH = 420;
constexpr int CHART_HEIGHT = 260;
constexpr double LINE_WIDTH = 2.0;
// Qt draws a marker as a circle of this radius; a 4.5 pt marker at 100 dpi is about 6 px across.
constexpr double MARKER_RADIUS = 3.1;
constexpr double MARGIN_FRACTION = 0.05;

// Alpha runs from 0.0, fully transparent, to 1.0, opaque.
QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QFont point_font(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Whole-day tick offsets between 0 and `span` days: as many of 6, 5 or 4 evenly spaced
// ticks as fall on whole days, else 5 rounded to the nearest day.
std::vector<int> date_ticks(int span)
{
    std::vector<int> ticks;
    if (span <= 0) {
        ticks.push_back(0);
        return ticks;
    }
    // One or two days get a tick each; the even spacing below needs at least three days for its
    // smallest case of 4 ticks.
    if (span < 3) {
        for (int d = 0; d <= span; ++d) {
            ticks.push_back(d);
        }
        return ticks;
    }
    for (int count = 6; count >= 4; --count) {
        if (span % (count - 1) == 0) {
            for (int i = 0; i < count; ++i) {
                ticks.push_back(i * span / (count - 1));
            }
            return ticks;
        }
    }
    // Reached by a span such as 11: the quarters 0, 2.75, 5.5, 8.25 and 11 become 0, 3, 6, 8 and
    // 11, so the gaps may differ by a day.
    for (int i = 0; i < 5; ++i) {
        ticks.push_back(static_cast<int>(base::round_half_even(span * i / 4.0)));
    }
    return ticks;
}

// About five "nice" ticks (1, 2, 2.5 or 5 times a power of ten) covering lo..hi. The
// charts show daily counts, so a step is never below one: a count has no quarter.
std::vector<double> value_ticks(double lo, double hi)
{
    const double raw = (hi - lo) / 4.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 10;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m == 2.5 && magnitude < 10) {
            continue;  // a step of 2.5 or 0.25 would put ticks between whole counts
        }
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    }
    // For 0..1 the loop settles on 0.5, which this raises to 1, so the ticks are 0 and 1.
    step = std::max(1.0, std::round(step));
    std::vector<double> ticks;
    // Starts at the multiple of the step at or below lo. The small addition keeps a quotient that
    // falls just short of a whole number through rounding from dropping a full step.
    const double first = std::floor(lo / step + 1e-9) * step;
    for (double v = first; v <= hi + step * 0.999; v += step) {
        // Repeated addition can leave a tiny remainder where zero is meant; it is replaced by an
        // exact 0.
        ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
        // The last tick is the first one to reach hi, so it may lie above it; add_value_axis
        // leaves out ticks beyond its margin.
        if (v >= hi - step * 1e-9) {
            break;
        }
    }
    return ticks;
}

// The chart itself: transparent, no legend, tight margins and a small white bold title.
QChart* make_dark_chart(const QString& title)
{
    auto* chart = new QChart();
    chart->setBackgroundBrush(Qt::transparent);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 6, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setTitle(title);
    chart->setTitleBrush(Qt::white);
    chart->setTitleFont(point_font(10, true));
    return chart;
}

// The series is a child of the chart, but the caller still has to add it with addSeries before
// attaching axes.
QLineSeries* make_line(QChart* chart, const QColor& color)
{
    auto* series = new QLineSeries(chart);
    QPen line(color);
    line.setWidthF(LINE_WIDTH);
    series->setPen(line);
    series->setColor(color);
    series->setPointsVisible(true);
    series->setMarkerSize(MARKER_RADIUS);
    return series;
}

// The lowest and highest value drawn.
struct PlottedRange
{
    double lo = 0;
    double hi = 0;
};

// Appends the points to the line, each at its day since the first date (its index when a
// date is missing), and records those x positions in `xs`.
PlottedRange plot_points(QLineSeries* series, const std::vector<QDate>& dates, const std::vector<std::int64_t>& values,
                         std::vector<double>& xs)
{
    PlottedRange range;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = dates.front().isValid() && dates[i].isValid()
                             ? static_cast<double>(dates.front().daysTo(dates[i]))
                             : static_cast<double>(i);
        const auto y = static_cast<double>(values[i]);
        xs.push_back(x);
        series->append(x, y);
        // The first value sets both ends; starting from 0 would pull zero into the range of a
        // series that stays well above it.
        range.lo = i == 0 ? y : std::min(range.lo, y);
        range.hi = i == 0 ? y : std::max(range.hi, y);
    }
    return range;
}

// The date axis along the bottom: MM-DD labels on whole-day ticks, no grid lines.
void add_date_axis(QChart* chart, QLineSeries* series, const std::vector<QDate>& dates, const std::vector<double>& xs)
{
    auto* x_axis = new QCategoryAxis(chart);
    // Labels are drawn at the end value of their category, which turns QCategoryAxis into an axis
    // with freely placed ticks.
    x_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x_axis->setLabelsColor(Qt::white);
    x_axis->setLabelsFont(point_font(8));
    x_axis->setLabelsAngle(-35);
    x_axis->setGridLineVisible(false);
    x_axis->setMinorGridLineVisible(false);
    x_axis->setLineVisible(false);
    const double span = xs.empty() ? 0.0 : xs.back() - xs.front();
    // The minimum of half a day gives a single point a range of -0.5..0.5 instead of one of zero
    // width. A span of 27 days gets 1.35 on each side.
    const double x_margin = std::max(0.5, span * MARGIN_FRACTION);
    const double x_start = (xs.empty() ? 0.0 : xs.front()) - x_margin;
    // The first category begins at this value, so it is set before the categories are appended.
    // Their end values must then rise, as the offsets from date_ticks do.
    x_axis->setStartValue(x_start);
    if (!dates.empty()) {
        for (int offset : date_ticks(static_cast<int>(span))) {
            const QDate day = dates.front().addDays(offset);
            x_axis->append(QString::fromStdString(engines::mmdd_label(day)), offset);
        }
    }
    x_axis->setRange(x_start, (xs.empty() ? 0.0 : xs.back()) + x_margin);
    chart->addAxis(x_axis, Qt::AlignBottom);
    series->attachAxis(x_axis);
}

// The value axis on the left: grouped labels on nice ticks, faint horizontal grid lines.
void add_value_axis(QChart* chart, QLineSeries* series, const QString& ylabel, PlottedRange range)
{
    auto* y_axis = new QCategoryAxis(chart);
    y_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    y_axis->setLabelsColor(Qt::white);
    y_axis->setLabelsFont(point_font(8));
    y_axis->setTitleText(ylabel);
    y_axis->setTitleBrush(Qt::white);
    y_axis->setTitleFont(point_font(9));
    QPen grid(white(0.1));
    grid.setWidthF(0.8);
    y_axis->setGridLinePen(grid);
    y_axis->setMinorGridLineVisible(false);
    y_axis->setLineVisible(false);
    double lo = range.lo;
    double hi = range.hi;
    // A constant 5 gets the range 4..6, while a constant 0 gets 0..1.
    if (hi <= lo) {
        // A flat line: a unit of room, never below zero for counts of zero.
        hi = lo + 1;
        lo = lo >= 1 ? lo - 1 : lo;
    }
    const std::vector<double> ticks = value_ticks(lo, hi);
    const double y_margin = (hi - lo) * MARGIN_FRACTION;
    const double y_lo = lo - y_margin;
    const double y_hi = hi + y_margin;
    y_axis->setStartValue(y_lo);
    for (double v : ticks) {
        // For 3..47 the ticks are 0, 20, 40 and 60, but the range with its margin is 0.8..49.2, so
        // only 20 and 40 are labelled.
        if (v >= y_lo && v <= y_hi) {
            y_axis->append(QString::fromStdString(base::format_grouped(v)), v);
        }
    }
    y_axis->setRange(y_lo, y_hi);
    chart->addAxis(y_axis, Qt::AlignLeft);
    // A series can be attached only to an axis the chart already has, hence addAxis first.
    series->attachAxis(y_axis);
}

// A faint frame around the plot area that follows it when the chart is laid out again.
void add_plot_frame(QChart* chart, QObject* context)
{
    QPen frame_pen(white(0.18));
    frame_pen.setWidthF(0.8);
    // The rectangle is a child item of the chart and goes with it. It gets its size from
    // plotAreaChanged, so it is empty until the first layout.
    auto* border = new QGraphicsRectItem(chart);
    border->setPen(frame_pen);
    border->setBrush(Qt::NoBrush);
    border->setZValue(5);
    QObject::connect(chart, &QChart::plotAreaChanged, context, [border](const QRectF& area) { border->setRect(area); });
}

// No frame or background of the view's own, and the pointer tracked for the hover note.
void style_transparent_view(QChartView* view)
{
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::transparent);
    view->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    view->viewport()->setAutoFillBackground(false);
    view->setMouseTracking(true);
    // The viewport is the widget that receives the mouse events, so tracking is needed there for
    // moves without a pressed button.
    view->viewport()->setMouseTracking(true);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace

// The dark rounded box of the hover note.
class HoverNote final : public QGraphicsItem
{
public:
    // Starts hidden and above the plot frame, whose z value is 5.
    explicit HoverNote(QGraphicsItem* parent)
        : QGraphicsItem(parent)
    {
        setZValue(20);
        hide();
    }

    void set_text(const QString& text)
    {
        // Must come before the text changes: the bounding rectangle depends on the text, and the
        // scene has to learn of the change while the old area is still known.
        prepareGeometryChange();
        m_text = text;
    }
    const QString& text() const { return m_text; }

    // Derives the size from the font and text on each call. The extra unit on each side leaves
    // room for the outline, which is drawn half outside the box.
    QRectF boundingRect() const override
    {
        const QFontMetricsF metrics(m_font);
        const double pad = metrics.height() * 0.35;
        return QRectF(0, 0, metrics.horizontalAdvance(m_text) + 2 * pad, metrics.height() + 2 * pad)
            .adjusted(-1, -1, 1, 1);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QFontMetricsF metrics(m_font);
        const double pad = metrics.height() * 0.35;
        // Has to match the box in boundingRect without its extra unit, or parts of the note would
        // be cut off or left behind.
        const QRectF box(0, 0, metrics.horizontalAdvance(m_text) + 2 * pad, metrics.height() + 2 * pad);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setOpacity(0.92);
        QPen edge(Qt::white);
        edge.setWidthF(0.8);
        painter->setPen(edge);
        painter->setBrush(QColor(QStringLiteral("#1A1A1A")));
        painter->drawRoundedRect(box, pad, pad);
        painter->setOpacity(1.0);
        painter->setPen(Qt::white);
        painter->setFont(m_font);
        painter->drawText(box, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font = point_font(9);
};

// The order of the steps matters: the lists are trimmed before anything reads them, plot_points
// fills m_xs before the date axis uses it, and the series joins the chart before the axes are
// attached.
DarkHoverChart::DarkHoverChart(const std::vector<QDate>& dates, const std::vector<std::int64_t>& values,
                               const QString& title, const QString& ylabel, const QColor& color, QWidget* parent)
    : QChartView(parent)
    , m_dates(dates)
    , m_values(values)
    , m_unit(ylabel.toLower().toStdString())
{
    // Both lists are cut to the shorter length, so a single index is valid for dates, values and
    // m_xs alike.
    const std::size_t n = std::min(m_dates.size(), m_values.size());
    m_dates.resize(n);
    m_values.resize(n);
    setAccessibleName(title);
    setAccessibleDescription(QString::fromStdString(presenters::chart_description(title.toStdString(), m_values)));

    QChart* chart = make_dark_chart(title);
    m_series = make_line(chart, color);
    const PlottedRange range = plot_points(m_series, m_dates, m_values, m_xs);
    chart->addSeries(m_series);
    add_date_axis(chart, m_series, m_dates, m_xs);
    add_value_axis(chart, m_series, ylabel, range);
    add_plot_frame(chart, this);
    m_note = new HoverNote(chart);

    setChart(chart);
    style_transparent_view(this);
    // The keyboard reads the points as the pointer does.
    setFocusPolicy(Qt::StrongFocus);
    resize(CHART_WIDTH, CHART_HEIGHT);
}

// Adds a further line on the x positions of the main one; surplus values are ignored. The axes
// keep the range fitted to the main values, so a line reaching beyond it is cut off at the plot's
// edge. The chart owns the returned series.
QLineSeries* DarkHoverChart::add_line(const std::vector<double>& values, const QColor& color)
{
    QChart* plot = chart();
    auto* line = make_line(plot, color);
    line->setPointsVisible(false);
    QList<QPointF> points;
    for (std::size_t i = 0; i < values.size() && i < m_xs.size(); ++i) {
        points.append(QPointF(m_xs[i], values[i]));
    }
    line->replace(points);
    plot->addSeries(line);
    // Sharing the main line's axes puts both lines on the same scale.
    for (QAbstractAxis* axis : m_series->attachedAxes()) {
        line->attachAxis(axis);
    }
    return line;
}

QSize DarkHoverChart::sizeHint() const { return {CHART_WIDTH, CHART_HEIGHT}; }

QSize DarkHoverChart::minimumSizeHint() const { return {200, 200}; }

// Turns an x value into a fractional index into the points, relying on m_xs being in rising order.
// With points at 0, 1 and 3, x = 2 lies halfway through the second gap and gives 1.5. Values
// before the first or after the last point give the end index.
double DarkHoverChart::position_of(double x) const
{
    if (m_xs.empty() || x <= m_xs.front()) {
        return 0.0;
    }
    for (std::size_t i = 0; i + 1 < m_xs.size(); ++i) {
        if (x < m_xs[i + 1]) {
            const double width = m_xs[i + 1] - m_xs[i];
            return static_cast<double>(i) + (width > 0 ? (x - m_xs[i]) / width : 0.0);
        }
    }
    return static_cast<double>(m_xs.size() - 1);
}

void DarkHoverChart::show_note_at(double position)
{
    const int n = static_cast<int>(m_values.size());
    if (n == 0) {
        return;
    }
    // hover_point_index turns the fractional position into the index used for all three lists, so
    // it has to stay within 0 to n - 1.
    const int index = presenters::hover_point_index(position, n);
    m_note->set_text(QString::fromStdString(presenters::hover_annotation_text(
        m_dates[static_cast<std::size_t>(index)], m_values[static_cast<std::size_t>(index)])));

    const auto i = static_cast<std::size_t>(index);
    const QPointF anchor = chart()->mapToPosition(QPointF(m_xs[i], static_cast<double>(m_values[i])), m_series);
    // Measured after set_text, because the box width follows the new text.
    const QRectF box = m_note->boundingRect();
    const QRectF bounds = chart()->rect();
    // Prefers a place up and to the right of the point. The clamps then move the note back inside
    // the chart, and the inner std::max keeps the upper limit from falling below the lower one
    // when the note is larger than the chart, which std::clamp does not allow.
    QPointF top_left(anchor.x() + 10, anchor.y() - 10 - box.height());
    top_left.setX(std::clamp(top_left.x(), bounds.left(), std::max(bounds.left(), bounds.right() - box.width())));
    top_left.setY(std::clamp(top_left.y(), bounds.top(), std::max(bounds.top(), bounds.bottom() - box.height())));
    m_note->setPos(top_left);
    m_note->show();
}

void DarkHoverChart::hide_note() { m_note->hide(); }

// Clamping makes the cursor stop at the first and last point instead of wrapping round. It is
// stored before the event is built, since point_reading reads it.
void DarkHoverChart::set_cursor(int index)
{
    if (m_values.empty()) {
        return;
    }
    m_cursor = std::clamp(index, 0, static_cast<int>(m_values.size()) - 1);
    show_note_at(static_cast<double>(m_cursor));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, point_reading());
        QAccessible::updateAccessibility(&event);
    }
}

// Before a point has been chosen by keyboard, or for an empty chart, this falls back to the
// description of the whole series.
QString DarkHoverChart::point_reading() const
{
    if (m_cursor < 0 || m_cursor >= static_cast<int>(m_values.size())) {
        return accessibleDescription();
    }
    const auto i = static_cast<std::size_t>(m_cursor);
    return QString::fromStdString(presenters::chart_point_reading(m_dates[i], m_values[i], m_unit));
}

// A negative cursor means no point is chosen yet: Left then starts at the last point and Right at
// the first. Stepping past either end is left to the clamp in set_cursor.
void DarkHoverChart::keyPressEvent(QKeyEvent* event)
{
    const int last = static_cast<int>(m_values.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
        set_cursor(m_cursor < 0 ? last : m_cursor - 1);
        break;
    case Qt::Key_Right:
        set_cursor(m_cursor < 0 ? 0 : m_cursor + 1);
        break;
    case Qt::Key_Home:
        set_cursor(0);
        break;
    case Qt::Key_End:
        set_cursor(last);
        break;
    default:
        QChartView::keyPressEvent(event);
        // Returns before accept() so that keys the chart does not use, such as Escape, can still
        // travel on to the parent.
        return;
    }
    event->accept();
}

bool DarkHoverChart::note_visible() const { return m_note->isVisible(); }

QString DarkHoverChart::note_text() const { return m_note->text(); }

// Goes from data value to chart, scene and view coordinates, the reverse of the path in
// mouseMoveEvent.
QPoint DarkHoverChart::view_position_of(const QPointF& value) const
{
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, m_series)));
}

void DarkHoverChart::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    const QPointF in_chart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // Over titles, labels and margins there is no point to name, so the note disappears as soon as
    // the pointer leaves the plot area.
    if (m_xs.empty() || !chart()->plotArea().contains(in_chart)) {
        hide_note();
        return;
    }
    show_note_at(position_of(chart()->mapToValue(in_chart, m_series).x()));
}

void DarkHoverChart::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    // Only the note goes; the keyboard cursor stays, and the next arrow key continues from it.
    hide_note();
}

// Without a layout the chart is returned with no parent, and the caller has to place or delete it.
DarkHoverChart* make_dark_hover_chart(QLayout* parent_layout, const std::vector<QDate>& dates,
                                      const std::vector<std::int64_t>& values, const QString& title,
                                      const QString& ylabel, const QColor& color)
{
    auto* chart = new DarkHoverChart(dates, values, title, ylabel, color);
    if (parent_layout != nullptr) {
        parent_layout->addWidget(chart);
    }
    return chart;
}

}  // namespace kavro::ui
