/*
 * Paints a label's text with a gradient pen whose lighter band travels with a timer. Each timeout
 * advances a phase and asks for a repaint; the paint then builds the colour stops afresh from the
 * phase and the base colour, so a new colour shows at the next paint without restarting the sweep.
 */
#include "ui/components/shimmer_label.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QTimer>

namespace kavro::ui {

namespace {

void add_band(QGradient& gradient, double left, double right, const QColor& base, const QColor& highlight)
{
    const double l = std::max(left, 0.0);
    const double r = std::min(right, 1.0);
    if (l >= r) {
        return;
    }
    gradient.setColorAt(l, base);
    gradient.setColorAt((l + r) / 2.0, highlight);
    gradient.setColorAt(r, base);
}

}  // namespace

QGradientStops shimmer_gradient_stops(double phase, const QColor& base_color, double band, int intensity)
{
    const QColor highlight = base_color.lighter(intensity);
    const double left = phase - band / 2.0;
    const double right = phase + band / 2.0;

    // setColorAt replaces the colour of a stop already at the same position.
    QLinearGradient gradient;
    // With phase 0.05 and band 0.22, `left` is -0.06 and `right` 0.16: one piece covers 0 to 0.16
    // and the other 0.94 to 1, each with its own peak in its middle.
    if (left < 0.0) {
        add_band(gradient, 0.0, right, base_color, highlight);
        add_band(gradient, 1.0 + left, 1.0, base_color, highlight);
    } else if (right > 1.0) {
        add_band(gradient, left, 1.0, base_color, highlight);
        add_band(gradient, 0.0, right - 1.0, base_color, highlight);
    } else {
        add_band(gradient, left, right, base_color, highlight);
    }
    gradient.setColorAt(0.0, base_color);
    gradient.setColorAt(1.0, base_color);
    return gradient.stops();
}

ShimmerLabel::ShimmerLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_timer, &QTimer::timeout, this, &ShimmerLabel::tick);
    m_timer->start(SHIMMER_TICK_MS);
}

void ShimmerLabel::set_base_color(const QString& hex_color)
{
    m_base_color = QColor(hex_color);
    update();
}

void ShimmerLabel::tick()
{
    // The wrap keeps the phase below 1, as the stops require. At 0.004 per 16 ms tick a sweep
    // takes 250 ticks, about 4 seconds.
    m_phase = std::fmod(m_phase + SHIMMER_SPEED, 1.0);
    update();
}

void ShimmerLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // At least 1, so that the gradient's two ends stay apart on a label without width.
    const int w = std::max(1, width());

    QLinearGradient gradient(0.0, 0.0, static_cast<double>(w), 0.0);
    gradient.setStops(shimmer_gradient_stops(m_phase, m_base_color));

    painter.setPen(QPen(QBrush(gradient), 0));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kavro::ui
