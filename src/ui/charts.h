#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QChartView>
#include <QColor>
#include <QDate>
#include <QString>

class QLayout;
class QLineSeries;

namespace kavro::ui {

class HoverNote;

// A transparent dark line chart of daily counts: white titles and labels, horizontal grid
// lines only, a date axis of 4 to 6 whole-day ticks labelled MM-DD, and a note
// "MM-DD: value" for the point under the pointer.
class DarkHoverChart final : public QChartView
{
    Q_OBJECT
public:
    DarkHoverChart(const std::vector<QDate>& dates, const std::vector<std::int64_t>& values, const QString& title,
                   const QString& ylabel, const QColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLineSeries* series() const { return m_series; }
    // A second line over the same days and axes (an average), without markers; the hover note
    // stays the first line's. Values beyond the first line's days are left out.
    QLineSeries* add_line(const std::vector<double>& values, const QColor& color);
    // The note of the point nearest to a position along the line, in points (5.4 is
    // nearest to point 5, 5.6 to point 6), placed on that point.
    void show_note_at(double position);
    void hide_note();
    bool note_visible() const;
    QString note_text() const;
    // The point cursor the keyboard moves (Left, Right, Home, End); none before the first key.
    int cursor() const { return m_cursor; }
    void set_cursor(int index);
    // What a reader hears as the chart's value: the cursor's point ("Dec 12: 391 views"),
    // else the whole chart's description.
    QString point_reading() const;
    // The index along the line of a position in the chart's x coordinates.
    double position_of(double x) const;
    // Where a value of the line is drawn, in the view's own (viewport) coordinates.
    QPoint view_position_of(const QPointF& value) const;

protected:
    // The note follows the pointer over the plot area: the line's hovered signal fires only
    // when the pointer enters or leaves the line, never while it slides along.
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<QDate> m_dates;
    std::vector<std::int64_t> m_values;
    std::vector<double> m_xs;  // days since the first date
    QLineSeries* m_series = nullptr;
    HoverNote* m_note = nullptr;
    std::string m_unit;  // "views": the y label in lower case
    int m_cursor = -1;
};

// Adds a DarkHoverChart to `parent_layout` and returns it.
DarkHoverChart* make_dark_hover_chart(QLayout* parent_layout, const std::vector<QDate>& dates,
                                      const std::vector<std::int64_t>& values, const QString& title,
                                      const QString& ylabel, const QColor& color = QColor(Qt::cyan));

}  // namespace kavro::ui
