/*
 * Shows a percentage as a child frame whose width follows a 0..100 value inside a styled track. A
 * new value enters through set_value, which settles the colour and the description first and then
 * either jumps or animates; both ways end in setValue and so in layout_fill. A resize runs
 * layout_fill alone, so the fill keeps its share of the new width.
 */
#include "ui/components/mini_bar.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "base/number_format.h"
#include "presenters/accessible_text.h"

namespace kavro::ui {

int mini_bar_fill_width(int value, int track_width)
{
    // A value of 25 on 220 pixels gives 55; on 10 pixels it gives 2.5, which goes to the even
    // neighbour 2.
    return static_cast<int>(base::round_half_even(static_cast<double>(value) / 100.0 * track_width));
}

MiniBar::MiniBar(int height_px, int min_width, QWidget* parent)
    : QFrame(parent)
    , m_height_px(height_px)
{
    setObjectName(QStringLiteral("MiniBarTrack"));
    setFixedHeight(height_px);
    setMinimumWidth(min_width);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    fill = new QFrame(this);
    fill->setObjectName(QStringLiteral("MiniBarFill"));
    fill->setFixedHeight(height_px);
    fill->setGeometry(0, 0, 0, height_px);

    m_animation = new QPropertyAnimation(this, "value", this);
    m_animation->setDuration(800);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);

    apply_style();
    set_accessible_label(QStringLiteral("Bar"));
}

void MiniBar::set_accessible_label(const QString& name)
{
    m_label = name;
    setAccessibleName(name);
    // The description contains the label, so it is built again with the last target.
    describe(m_target);
}

void MiniBar::describe(int target)
{
    m_target = target;
    setAccessibleDescription(QString::fromStdString(presenters::mini_bar_description(m_label.toStdString(), target)));
}

void MiniBar::setValue(int v)
{
    m_value = std::clamp(v, 0, 100);
    layout_fill();
}

void MiniBar::set_value(double value, const QString& color, bool animate)
{
    m_color = color.isEmpty() ? QString::fromLatin1(ACCENT_PURPLE) : color;
    apply_style();

    // NaN is caught before the clamp, whose comparisons would let it through to the conversion to
    // int.
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
    const int target = static_cast<int>(base::round_half_even(clamped));
    describe(target);

    if (m_animation->state() == QAbstractAnimation::Running) {
        m_animation->stop();
    }
    if (!animate) {
        setValue(target);
        return;
    }
    // Starts from the value now shown, which after a stopped animation may lie between two
    // targets, so the fill does not jump.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void MiniBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layout_fill();
}

void MiniBar::apply_style()
{
    const QString radius = QString::number(std::max(1, m_height_px / 2));
    setStyleSheet(QStringLiteral("QFrame#MiniBarTrack { background: rgba(255,255,255,0.08); border-radius: %1px; }"
                                 " QFrame#MiniBarFill { background: %2; border-radius: %1px; }")
                      .arg(radius, m_color));
}

void MiniBar::layout_fill()
{
    const int w = width();
    if (w <= 0) {
        return;
    }
    fill->setGeometry(0, 0, mini_bar_fill_width(m_value, w), height());
}

}  // namespace kavro::ui
