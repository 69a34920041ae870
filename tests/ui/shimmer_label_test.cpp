/*
 * Checks the shimmer effect in two parts: the pure function that places the gradient stops for a
 * phase and a base colour, and the label that moves the phase with a timer and paints its text.
 * The stop positions are compared with worked tables, while the label is checked through its
 * timer, its phase and the pixels it draws.
 */
#include <QImage>
#include <QTest>
#include <QTimer>

#include "ui/components/shimmer_label.h"

using kavro::ui::shimmer_gradient_stops;
using kavro::ui::ShimmerLabel;

namespace {

enum class Tone { Base, Highlight };

// An expected stop names a tone instead of a colour, so the table does not depend on the base
// colour the test picks.
struct Stop
{
    double at;
    Tone tone;
};

}  // namespace

// Test columns carry their values by meta type, and this macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Stop>)

class ShimmerLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void gradient_stops_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<QList<Stop>>("expected");
        const Tone b = Tone::Base;
        const Tone h = Tone::Highlight;
        QTest::addRow("band split at the left edge")
            << 0.0 << QList<Stop>{{0.0, b}, {0.055, h}, {0.11, b}, {0.89, b}, {0.945, h}, {1.0, b}};
        QTest::addRow("one band in the middle")
            << 0.5 << QList<Stop>{{0.0, b}, {0.39, b}, {0.5, h}, {0.61, b}, {1.0, b}};
        QTest::addRow("band split at the right edge")
            << 0.95 << QList<Stop>{{0.0, b}, {0.03, h}, {0.06, b}, {0.84, b}, {0.92, h}, {1.0, b}};
        // The band starts exactly at 0, so its first stop coincides with the edge and four stops
        // remain instead of five.
        QTest::addRow("band touching the left edge") << 0.11 << QList<Stop>{{0.0, b}, {0.11, h}, {0.22, b}, {1.0, b}};
    }

    void gradient_stops()
    {
        QFETCH(double, phase);
        QFETCH(QList<Stop>, expected);
        const QColor base(QStringLiteral("#7E3FF2"));
        const QColor highlight = base.lighter(140);
        // If both colours were equal, the tone checks below would prove nothing.
        QVERIFY(highlight != base);

        const QGradientStops stops = shimmer_gradient_stops(phase, base);
        QCOMPARE(stops.size(), expected.size());
        for (qsizetype i = 0; i < stops.size(); ++i) {
            // The positions come from floating-point sums, so they are compared with a small
            // tolerance.
            QVERIFY2(qAbs(stops[i].first - expected[i].at) < 1e-9,
                     qPrintable(QStringLiteral("stop %1 at %2").arg(i).arg(stops[i].first)));
            QCOMPARE(stops[i].second, expected[i].tone == Tone::Base ? base : highlight);
        }
    }

    // White already has full brightness and no saturation, so lighter() returns white again.
    void white_has_no_visible_shimmer()
    {
        const QColor white(QStringLiteral("#FFFFFF"));
        for (const auto& stop : shimmer_gradient_stops(0.5, white)) {
            QCOMPARE(stop.second, white);
        }
    }

    void ticks_every_16_ms()
    {
        ShimmerLabel label(QStringLiteral("Elite"));
        QVERIFY(label.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(label.text(), QStringLiteral("Elite"));
        QCOMPARE(label.timer()->interval(), 16);
        QVERIFY(label.timer()->isActive());
        QCOMPARE(label.phase(), 0.0);
        // The phase moves only when the event loop delivers a timer tick; this macro keeps the
        // loop running until then.
        QTRY_VERIFY(label.phase() > 0.0);
        QVERIFY(label.phase() < 1.0);
    }

    void paints_the_text_in_the_base_colour()
    {
        ShimmerLabel label(QStringLiteral("ELITE"));
        label.setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 800; color: #000000;"));
        label.set_base_color(QStringLiteral("#22C55E"));
        QCOMPARE(label.base_color(), QColor(QStringLiteral("#22C55E")));
        label.resize(220, 48);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));

        const QImage image = label.grab().toImage();
        int green = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The base colour has red 34 and green 197 and passes, while the style sheet's
                // black fails on green. The alpha test leaves out the transparent background and
                // faint glyph edges.
                if (pixel.alpha() > 200 && pixel.green() > 150 && pixel.red() < 120) {
                    ++green;
                }
            }
        }
        QVERIFY2(green > 20, "the text should be painted in the base colour, not the style sheet's");
    }
};

QTEST_MAIN(ShimmerLabelTest)
#include "shimmer_label_test.moc"
