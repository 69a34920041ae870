#pragma once

#include <QFrame>
#include <QString>

class QPropertyAnimation;
class QResizeEvent;

namespace kavro::ui {

inline constexpr const char* ACCENT_PURPLE = "#7E3FF2";

// Fill width for `value` (0..100) on a track `track_width` pixels wide, halves to even.
int mini_bar_fill_width(int value, int track_width);

// A thin track with a coloured fill for a 0..100 value that glides to new values.
class MiniBar final : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int value READ getValue WRITE setValue)
public:
    explicit MiniBar(int height_px = 6, int min_width = 220, QWidget* parent = nullptr);

    int getValue() const { return m_value; }
    // Clamps to 0..100 and lays out the fill; also every step of the animation.
    void setValue(int v);

    // The colour changes at once (empty: ACCENT_PURPLE); the value, clamped to 0..100 and
    // rounded half to even, is reached over 800 ms (OutCubic) or at once. A running
    // animation is stopped where it is first.
    void set_value(double value, const QString& color = QString(), bool animate = true);

    const QString& color() const { return m_color; }

    // What the bar measures ("Stability"); its accessible description then reads the value
    // it is moving to: "Stability: 88 of 100".
    void set_accessible_label(const QString& name);
    QPropertyAnimation* animation() const { return m_animation; }

    QFrame* fill = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_style();
    void layout_fill();
    void describe(int target);

    int m_height_px;
    int m_value = 0;
    QString m_color = QString::fromLatin1(ACCENT_PURPLE);
    QString m_label;
    int m_target = 0;
    QPropertyAnimation* m_animation = nullptr;
};

}  // namespace kavro::ui
