/*
 * Pins down the look and behaviour of the KPI card and of the small bar inside it. The card tests
 * build a card, with or without options, and read its labels, layout and visibility after calls to
 * the setters. The bar tests follow a value from set_value or the "value" property to the width of
 * the fill, both when it jumps and when it is animated. Exact style strings are compared, so a
 * change in styling has to be made here too.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>

#include "ui/components/help_button.h"
#include "ui/components/kpi_card.h"
#include "ui/components/mini_bar.h"
#include "ui/palette.h"

using kavro::ui::ACCENT_PURPLE;
using kavro::ui::KpiCard;
using kavro::ui::KpiCardOptions;
using kavro::ui::MiniBar;

class KpiCardTest : public QObject
{
    Q_OBJECT

private slots:
    void layout_order_and_defaults()
    {
        KpiCard card(QStringLiteral("28D Views"));
        QCOMPARE(card.objectName(), QStringLiteral("KpiCard"));
        QVBoxLayout* layout = card.card_layout();
        // Hidden widgets keep their place in a layout, so the count is 4 although the bar and the
        // subtitle start out hidden.
        QCOMPARE(layout->count(), 4);
        auto* title_row = qobject_cast<QGridLayout*>(layout->itemAt(0)->layout());
        QVERIFY(title_row != nullptr);
        QCOMPARE(title_row->itemAtPosition(0, 1)->widget(), card.title_label);
        QCOMPARE(title_row->itemAtPosition(0, 2)->widget(), static_cast<QWidget*>(card.help_btn));
        QCOMPARE(layout->itemAt(1)->widget(), card.value_label);
        QCOMPARE(layout->itemAt(2)->widget(), static_cast<QWidget*>(card.bar));
        QCOMPARE(layout->itemAt(3)->widget(), card.subtitle_label);

        // The card shows its title in capitals, whatever case it was given.
        QCOMPARE(card.title_label->text(), QStringLiteral("28D VIEWS"));
        QCOMPARE(card.title_label->styleSheet(),
                 QStringLiteral("border: none; background: transparent;opacity: 0.8; font-size: 12px;"));
        QCOMPARE(card.value_label->text(), QStringLiteral("-"));
        QCOMPARE(card.value_label->textFormat(), Qt::PlainText);
        QVERIFY(card.value_label->wordWrap());
        QVERIFY(card.value_label->styleSheet().contains(QStringLiteral("font-size: 28px")));
        QVERIFY(card.value_label->styleSheet().contains(QString::fromLatin1(kavro::ui::TEXT_PURPLE)));
        // These checks use isHidden() because the card is never shown: isVisible() would be false
        // for all its children, even those meant to be seen.
        QVERIFY(card.bar->isHidden());
        QVERIFY(card.subtitle_label->isHidden());
        QVERIFY(card.help_btn->isHidden());
        QCOMPARE(card.help_btn->size(), QSize(14, 14));
        QCOMPARE(card.minimumHeight(), 0);
    }

    // An owner's row of widgets takes the value label's place, before the bar; the card's
    // own setters go on working without the label.
    void a_row_replaces_the_value_label()
    {
        KpiCard card(QStringLiteral("Performance Rating"), {.subtitle = QStringLiteral("28 days")});
        // A QPointer turns null when its object is destroyed, so the check below shows that the
        // label is really deleted within the call and not just taken out of the layout.
        QPointer<QLabel> old_label = card.value_label;
        auto* row = new QHBoxLayout();
        auto* score = new QLabel(QStringLiteral("72"), &card);
        row->addWidget(score);
        card.replace_value_label(row);

        QVERIFY(old_label.isNull());
        QVERIFY(card.value_label == nullptr);
        QVBoxLayout* layout = card.card_layout();
        QCOMPARE(layout->count(), 4);
        QCOMPARE(layout->itemAt(1)->layout(), static_cast<QLayout*>(row));
        QCOMPARE(layout->itemAt(2)->widget(), static_cast<QWidget*>(card.bar));
        QCOMPARE(layout->itemAt(3)->widget(), card.subtitle_label);
        QCOMPARE(score->parentWidget(), &card);

        // With no label left, the value still has to reach the accessible description, which ends
        // in ": 72".
        card.set_value(QStringLiteral("72"));
        QVERIFY2(card.accessibleDescription().endsWith(QStringLiteral(": 72")),
                 qPrintable(card.accessibleDescription()));
    }

    void options_shape_the_card()
    {
        // Fields left out keep their defaults, and those named must stay in the order in which
        // KpiCardOptions declares them, as C++ requires of designated initializers.
        KpiCard card(QStringLiteral("Subs"), {.value = QStringLiteral("1,204"),
                                              .subtitle = QStringLiteral("last 28 days"),
                                              .value_font_size = 22,
                                              .subtitle_font_size = 11,
                                              .min_height = 120,
                                              .wrap_value = false,
                                              .help_text = QStringLiteral("Subscribers gained")});
        QCOMPARE(card.value_label->text(), QStringLiteral("1,204"));
        QVERIFY(!card.value_label->wordWrap());
        QVERIFY(card.value_label->styleSheet().contains(QStringLiteral("font-size: 22px")));
        QCOMPARE(card.subtitle_label->styleSheet(),
                 QStringLiteral("border: none; background: transparent;opacity: 0.75; font-size: 11px;"));
        QVERIFY(!card.subtitle_label->isHidden());
        QCOMPARE(card.minimumHeight(), 120);
        QVERIFY(!card.help_btn->isHidden());
        QCOMPARE(card.help_btn->help_text(), QStringLiteral("Subscribers gained"));
    }

    void setters_toggle_visibility()
    {
        KpiCard card(QStringLiteral("Views"), {.subtitle = QStringLiteral("shown"), .help_text = QStringLiteral("?")});
        card.set_subtitle(QString());
        QVERIFY(card.subtitle_label->isHidden());
        card.set_subtitle(QStringLiteral("back"));
        QVERIFY(!card.subtitle_label->isHidden());

        // Planted so that the next call has something to clear: removing the help text must empty
        // the tooltip as well as hide the button.
        card.help_btn->setToolTip(QStringLiteral("stale"));
        card.set_help_text(QString());
        QVERIFY(card.help_btn->isHidden());
        QVERIFY(card.help_btn->toolTip().isEmpty());
        card.set_help_text(QStringLiteral("Now with help"));
        QVERIFY(!card.help_btn->isHidden());

        // The false turns the animation off, so the value can be read back on the next lines
        // without waiting.
        card.set_bar(40, QString(), false);
        QVERIFY(!card.bar->isHidden());
        QCOMPARE(card.bar->getValue(), 40);
        card.hide_bar();
        QVERIFY(card.bar->isHidden());

        card.set_title(QStringLiteral("Avg views / video"));
        QCOMPARE(card.title_label->text(), QStringLiteral("AVG VIEWS / VIDEO"));

        card.center_content();
        QCOMPARE(card.card_layout()->alignment(), Qt::Alignment(Qt::AlignCenter));
    }

    void value_format_follows_rich()
    {
        KpiCard card(QStringLiteral("Trend"));
        const QString markup = QStringLiteral("<span style='color:#22c55e'>Up</span>");
        card.set_value(markup, true);
        QCOMPARE(card.value_label->textFormat(), Qt::RichText);
        // The format is set anew on each call. Leaving out the flag brings back plain text, and
        // the same markup is then shown as it is written.
        card.set_value(markup);
        QCOMPARE(card.value_label->textFormat(), Qt::PlainText);
        QCOMPARE(card.value_label->text(), markup);
    }

    // Supplies the rows for fill_width; Qt Test pairs the two by the _data suffix. Halves go to
    // the even number: 150.5 becomes 150 and 151.5 becomes 152.
    void fill_width_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("fill");
        QTest::addRow("half of 301 rounds down to even") << 50.0 << 301 << 150;
        QTest::addRow("half of 303 rounds up to even") << 50.0 << 303 << 152;
        QTest::addRow("33 of 300") << 33.0 << 300 << 99;
        QTest::addRow("above range fills the track") << 150.0 << 300 << 300;
        QTest::addRow("below range is empty") << -5.0 << 300 << 0;
        // The value is rounded before the width is worked out: 72.5 becomes 72, and 72% of 400 is
        // 288. Taking 72.5% directly would give 290.
        QTest::addRow("fractional target rounds to even") << 72.5 << 400 << 288;
    }

    // Reaches the same width by two routes: a bar sized before it gets its value, and one that
    // gets its value first and its size later.
    void fill_width()
    {
        QFETCH(double, value);
        QFETCH(int, track);
        QFETCH(int, fill);
        MiniBar bar;
        bar.resize(track, 6);
        bar.set_value(value, QString(), false);
        QCOMPARE(bar.fill->geometry(), QRect(0, 0, fill, 6));

        // A resize lays the fill out again at the new width.
        MiniBar later;
        later.set_value(value, QString(), false);
        later.resize(track, 6);
        // Qt holds back the resize event of a hidden widget until it is shown, so the fill can't
        // be measured before this.
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QCOMPARE(later.fill->width(), fill);
    }

    void bar_look()
    {
        MiniBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("MiniBarTrack"));
        QCOMPARE(bar.fill->objectName(), QStringLiteral("MiniBarFill"));
        QCOMPARE(bar.height(), 6);
        QCOMPARE(bar.minimumWidth(), 220);
        QCOMPARE(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(bar.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(bar.animation()->duration(), 800);
        QCOMPARE(bar.animation()->easingCurve().type(), QEasingCurve::OutCubic);
        // The animation writes to the bar through this property, so its name must match the one
        // that value_property_clamps sets.
        QCOMPARE(bar.animation()->propertyName(), QByteArray("value"));
        QCOMPARE(bar.styleSheet(),
                 QStringLiteral("QFrame#MiniBarTrack { background: rgba(255,255,255,0.08); border-radius: 3px; }"
                                " QFrame#MiniBarFill { background: #7E3FF2; border-radius: 3px; }"));

        bar.set_value(10, QStringLiteral("#22c55e"), false);
        QCOMPARE(bar.color(), QStringLiteral("#22c55e"));
        QVERIFY(bar.styleSheet().contains(QStringLiteral("background: #22c55e")));
        // Without a colour the bar goes back to its default purple; it does not keep the green of
        // the call before.
        bar.set_value(10, QString(), false);
        QCOMPARE(bar.color(), QString::fromLatin1(ACCENT_PURPLE));

        // The radius is half the height and appears twice, for the track and the fill: 10 gives
        // 5px. A height of 1 would give 0, so it is held at 1px.
        QCOMPARE(MiniBar(10).styleSheet().count(QStringLiteral("border-radius: 5px")), 2);
        QCOMPARE(MiniBar(1).styleSheet().count(QStringLiteral("border-radius: 1px")), 2);
    }

    void value_property_clamps()
    {
        MiniBar bar;
        // Goes through the property system, as the animation does, while setValue below is the
        // direct route. Both must hold the value between 0 and 100.
        QVERIFY(bar.setProperty("value", 140));
        QCOMPARE(bar.property("value").toInt(), 100);
        bar.setValue(-3);
        QCOMPARE(bar.getValue(), 0);
    }

    void animation_reaches_a_whole_target()
    {
        MiniBar bar;
        bar.resize(300, 6);
        bar.set_value(64.6);
        QCOMPARE(bar.animation()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE_WITH_TIMEOUT(bar.animation()->state(), QAbstractAnimation::Stopped, 3000);
        // The target of 64.6 is rounded to 65, and 65% of 300 is 195. A fill cut down to 64 would
        // stop at 192.
        QCOMPARE(bar.getValue(), 65);
        QCOMPARE(bar.fill->width(), 195);
    }

    void new_value_interrupts_the_animation()
    {
        MiniBar bar;
        bar.resize(300, 6);
        bar.set_value(100);
        // Waits until the first animation has moved, so that the start value checked below can't
        // pass by being 0.
        QTRY_VERIFY(bar.getValue() > 0);
        const int midway = bar.getValue();

        // Animated again: starts where the running one stood.
        bar.set_value(0, QStringLiteral("#ef4444"));
        QCOMPARE(bar.color(), QStringLiteral("#ef4444"));
        QCOMPARE(bar.animation()->state(), QAbstractAnimation::Running);
        // The bar was rising when it was read, so the new start can't lie below `midway`; below
        // 100 means it did not jump to the old target first.
        QVERIFY(bar.animation()->startValue().toInt() >= midway);
        QVERIFY(bar.animation()->startValue().toInt() < 100);
        QCOMPARE(bar.animation()->endValue().toInt(), 0);

        // Not animated: stops it and jumps.
        bar.set_value(30, QString(), false);
        QCOMPARE(bar.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bar.getValue(), 30);
        // Gives an animation that was still running time to overwrite the value before it is read
        // again.
        QTest::qWait(100);
        QCOMPARE(bar.getValue(), 30);
    }
};

QTEST_MAIN(KpiCardTest)
#include "kpi_card_test.moc"
