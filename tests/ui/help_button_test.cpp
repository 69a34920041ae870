/*
 * Sends the help button synthetic enter, leave and tooltip events and reads the outcome from the
 * popup's visibility, label and position. One popup serves the whole process, so its state carries
 * over from test to test, and the tests that show it hide it again at the end. Placement is
 * checked twice: as plain arithmetic on a fixed rectangle, and with real windows near the edges of
 * the primary screen. Windows must be exposed before their global positions are compared.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "ui/components/help_button.h"
#include "ui/components/help_popup.h"

using kavro::ui::clamp_popup_position;
using kavro::ui::get_help_popup;
using kavro::ui::HelpPopup;
using kavro::ui::InstantHelpButton;

namespace {

void hover(QWidget* widget)
{
    // The event carries a local, a scene and a global position. sendEvent delivers it before
    // returning, so callers can check the popup on their next line.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

void unhover(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, all in one process.
class HelpButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void popup_is_shared_and_styled()
    {
        HelpPopup* popup = get_help_popup();
        QVERIFY(popup != nullptr);
        QCOMPARE(get_help_popup(), popup);
        // A popup shared by several windows cannot belong to one of them, because Qt deletes
        // children together with their parent.
        QVERIFY(popup->parent() == nullptr);
        QCOMPARE(popup->windowType(), Qt::ToolTip);
        QVERIFY(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        // Near the bottom of the screen the popup lies over its own button. If it took the mouse
        // there, the button would get a leave, and a leave hides the popup.
        QVERIFY(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(popup->label->wordWrap());
        QCOMPARE(popup->label->width(), 300);
    }

    // Qt Test pairs this slot with clamps_into_the_area by its _data suffix and runs that test
    // once for each row.
    void clamps_into_the_area_data()
    {
        QTest::addColumn<QPoint>("desired");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        // Area 0..799 x 0..599 (Qt's inclusive right and bottom edges).
        QTest::addRow("inside") << QPoint(100, 50) << QSize(320, 60) << QPoint(100, 50);
        // 700 + 320 passes 799, so x becomes 799 - 320 = 479.
        QTest::addRow("past the right edge") << QPoint(700, 50) << QSize(320, 60) << QPoint(479, 50);
        // 580 + 60 passes 599, so y becomes 599 - 60 = 539.
        QTest::addRow("past the bottom edge") << QPoint(100, 580) << QSize(320, 60) << QPoint(100, 539);
        QTest::addRow("before the top left") << QPoint(-40, -9) << QSize(320, 60) << QPoint(0, 0);
        // The right and bottom limits win over the left and top ones: 799 - 900 = -101 and 599 -
        // 700 = -101, with no pull back to 0.
        QTest::addRow("wider and taller than the area") << QPoint(10, 10) << QSize(900, 700) << QPoint(-101, -101);
    }

    void clamps_into_the_area()
    {
        QFETCH(QPoint, desired);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(clamp_popup_position(desired, size, QRect(0, 0, 800, 600)), expected);
    }

    void shows_below_the_anchor_clamped_to_the_screen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        HelpPopup* popup = get_help_popup();

        QWidget middle;
        // Placed 100 in from the corner so that no limit applies, given a screen with room for the
        // popup's 320 width from there.
        middle.setGeometry(area.left() + 100, area.top() + 100, 40, 20);
        middle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&middle));
        popup->show_text_below(&middle, QStringLiteral("Line one\nLine two"));
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->label->text(), QStringLiteral("Line one\nLine two"));
        QCOMPARE(popup->pos(), middle.mapToGlobal(QPoint(0, middle.height() + 6)));
        // The label's fixed 300 plus the two tens gives 320, the width used in most of the
        // clamping rows.
        QCOMPARE(popup->width(), 300 + 10 + 10);

        QWidget right;
        right.setGeometry(area.right() - 30, area.top() + 100, 30, 20);
        right.show();
        QVERIFY(QTest::qWaitForWindowExposed(&right));
        popup->show_text_below(&right, QStringLiteral("Near the right edge"));
        // With an area ending at 799 the anchor starts at 769, and the popup moves left to 799 -
        // 320 = 479. Its y is not affected.
        QCOMPARE(popup->x(), area.right() - popup->width());
        QCOMPARE(popup->y(), right.mapToGlobal(QPoint(0, right.height() + 6)).y());

        QWidget bottom;
        // The anchor's top is 20 above the area's last row and it is 20 high, so 6 below it is
        // already past the edge.
        bottom.setGeometry(area.left() + 50, area.bottom() - 20, 30, 20);
        bottom.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bottom));
        popup->show_text_below(&bottom, QStringLiteral("Near the bottom edge"));
        QCOMPARE(popup->x(), bottom.mapToGlobal(QPoint(0, 0)).x());
        QCOMPARE(popup->y(), area.bottom() - popup->height());
        QVERIFY(popup->y() < bottom.mapToGlobal(QPoint(0, bottom.height())).y());  // covers the button
        popup->hide();
    }

    void button_look()
    {
        InstantHelpButton button(nullptr, QStringLiteral("Help"));
        QCOMPARE(button.text(), QStringLiteral("?"));
        QVERIFY(button.autoRaise());
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(button.toolTip().isEmpty());
        QCOMPARE(button.toolTipDuration(), 0);
        QCOMPARE(button.help_text(), QStringLiteral("Help"));
        QVERIFY(InstantHelpButton().help_text().isEmpty());
    }

    void never_shows_a_native_tooltip()
    {
        QWidget host;
        auto* button = new InstantHelpButton(&host, QStringLiteral("Help"));
        button->setGeometry(10, 10, 14, 14);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Gives Qt a text it could show; with an empty tooltip the final check would pass whatever
        // the button did.
        button->setToolTip(QStringLiteral("A native tooltip"));
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QVERIFY(QApplication::sendEvent(button, &tip));
        // An ignored tooltip event would travel on to the parent widget, so acceptance matters as
        // well as delivery.
        QVERIFY(tip.isAccepted());
        // Runs the event loop for a moment so that a tooltip shown with a delay would be caught
        // too.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }

    void hover_shows_and_leave_hides()
    {
        QWidget host;
        host.setGeometry(100, 100, 200, 80);
        auto* first = new InstantHelpButton(&host, QStringLiteral("First help"));
        first->setGeometry(10, 10, 14, 14);
        auto* second = new InstantHelpButton(&host, QStringLiteral("Second help"));
        second->setGeometry(60, 10, 14, 14);
        auto* silent = new InstantHelpButton(&host);
        silent->setGeometry(110, 10, 14, 14);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        HelpPopup* popup = get_help_popup();

        hover(first);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->label->text(), QStringLiteral("First help"));
        // The popup's left edge lines up with the button's, and its top is the button's height of
        // 14 plus a gap of 6 below the button's top.
        QCOMPARE(popup->pos(), first->mapToGlobal(QPoint(0, 14 + 6)));

        unhover(first);
        QVERIFY(!popup->isVisible());
        hover(second);
        QCOMPARE(popup->label->text(), QStringLiteral("Second help"));
        QCOMPARE(popup->pos(), second->mapToGlobal(QPoint(0, 14 + 6)));

        // A button without help shows nothing, but its leave still hides the popup.
        hover(silent);
        QCOMPARE(popup->label->text(), QStringLiteral("Second help"));
        QVERIFY(popup->isVisible());
        unhover(silent);
        QVERIFY(!popup->isVisible());

        // The text is read afresh at every hover.
        first->set_help_text(QStringLiteral("Replaced"));
        hover(first);
        QCOMPARE(popup->label->text(), QStringLiteral("Replaced"));
        // Leaves the shared popup hidden.
        unhover(first);
    }
};

QTEST_MAIN(HelpButtonTest)
#include "help_button_test.moc"
