#pragma once

#include <QColor>
#include <QGradient>
#include <QLabel>
#include <QString>

class QPaintEvent;
class QTimer;

namespace kavro::ui {

inline constexpr double SHIMMER_SPEED = 0.004;
inline constexpr double SHIMMER_BAND = 0.22;
inline constexpr int SHIMMER_INTENSITY = 140;
inline constexpr int SHIMMER_TICK_MS = 16;

// The colour stops, across the label's width, of the shimmer with its band centred at
// `phase` (0 <= phase < 1): a band that leaves one edge re-enters at the other.
QGradientStops shimmer_gradient_stops(double phase, const QColor& base_color, double band = SHIMMER_BAND,
                                      int intensity = SHIMMER_INTENSITY);

// A one-line label whose text is painted with a lighter band sweeping left to right
// without end. The style sheet's font is used; its text colour is not.
class ShimmerLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ShimmerLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // A "#RRGGBB" colour for the text outside the band.
    void set_base_color(const QString& hex_color);

    const QColor& base_color() const { return m_base_color; }
    double phase() const { return m_phase; }
    QTimer* timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    QColor m_base_color{QStringLiteral("#FFFFFF")};
    double m_phase = 0.0;
    QTimer* m_timer = nullptr;
};

}  // namespace kavro::ui
