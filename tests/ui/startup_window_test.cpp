/*
 * Checks the launcher window by clicking its buttons and watching what it hands to callbacks
 * supplied by the cases. Opening the dashboard passes an on_shown function to the caller, and the
 * launcher stays up until that function is called. Signing out brings it back, and its open button
 * then has to get a true answer from the sign-in callback before it opens anything. Dialog
 * factories and the placement on the screen are checked as well.
 */
#include <cstdlib>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/helpers.h"
#include "ui/shell/startup_window.h"

using kavro::ui::StartupWindow;

namespace {

// One recorded hand-over from the launcher. Keeping on_shown lets a case decide when the main
// window counts as shown.
struct OpenCall
{
    QString tab_name;
    StartupWindow::OnShown on_shown;
    kavro::ui::LoadingDialog* dialog = nullptr;
};

// Matches the whole label and gives nullptr when none fits. Callers use the result unchecked, so
// the texts they pass must be exactly those of the window.
QPushButton* button(const QWidget& window, const QString& text)
{
    for (auto* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

// The available area leaves out task bars and docks, so its centre can differ from that of the
// full screen.
QPoint available_centre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }

// Integer centres and a size settling on show may move a window by a pixel or two.
bool near(const QPoint& a, const QPoint& b) { return std::abs(a.x() - b.x()) <= 3 && std::abs(a.y() - b.y()) <= 3; }

}  // namespace

class StartupWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void builds_the_launcher()
    {
        StartupWindow window({});
        QCOMPARE(window.windowTitle(), QStringLiteral("Project Kavro - Launcher"));
        QCOMPARE(window.minimumSize(), QSize(520, 360));
        QCOMPARE(window.size(), QSize(520, 380));

        QStringList labels;
        for (const auto* label : window.findChildren<QLabel*>()) {
            labels << label->text();
        }
        // The whole list is compared, so an extra label, another order or a new version text fails
        // here.
        QCOMPARE(labels, (QStringList{"Project Kavro", "v1.0.0"}));

        QStringList buttons;
        for (const auto* b : window.findChildren<QPushButton*>()) {
            buttons << b->text();
        }
        QCOMPARE(buttons, (QStringList{"Open Dashboard (Main App)", "Settings", "About / Docs", "Exit"}));
        QVERIFY(button(window, "Open Dashboard (Main App)")->isEnabled());
    }

    void exit_closes_the_launcher()
    {
        StartupWindow window({});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button(window, "Exit"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void open_hands_over_once_and_closes_when_shown()
    {
        QList<OpenCall> calls;
        StartupWindow window(
            [&](const QString& tab, StartupWindow::OnShown on_shown, kavro::ui::LoadingDialog* dialog) {
                // The function is moved into the record and outlives the click that delivered it.
                calls.append({tab, std::move(on_shown), dialog});
            });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* open = button(window, "Open Dashboard (Main App)");

        QTest::mouseClick(open, Qt::LeftButton);
        // The second click must not reach the handler: the first one has already disabled the
        // button.
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].tab_name, QStringLiteral("Dashboard"));
        QVERIFY(!open->isEnabled());
        QVERIFY(calls[0].on_shown);
        QVERIFY(window.isVisible());

        // Stands for the main window appearing. The launcher closes now, and its button stays
        // disabled so that no second opening can start.
        calls[0].on_shown();
        QVERIFY(!window.isVisible());
        QVERIFY(!open->isEnabled());
    }

    // After "Sign out" the launcher is back and its button signs in before it opens anything.
    void after_a_sign_out_the_open_button_signs_in_first()
    {
        QList<OpenCall> calls;
        StartupWindow window(
            [&](const QString& tab, StartupWindow::OnShown on_shown, kavro::ui::LoadingDialog* dialog) {
                calls.append({tab, std::move(on_shown), dialog});
            });
        // Answers are used up in order: the first click gets false, the second true. Any further
        // call would get the default, false.
        QList<bool> sign_in_answers{false, true};
        int sign_ins = 0;
        window.set_sign_in([&] { return sign_in_answers.value(sign_ins++, false); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* open = button(window, "Open Dashboard (Main App)");
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(sign_ins, 0);  // signed in already
        // Completes the first opening so that the launcher is hidden before the sign-out brings it
        // back.
        calls[0].on_shown();
        QVERIFY(!window.isVisible());

        window.signed_out();
        QVERIFY(window.isVisible());
        QVERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);  // the sign-in fails: nothing opens
        QCOMPARE(sign_ins, 1);
        QCOMPARE(calls.size(), 1);
        // A failed sign-in leaves the button usable, which is what makes the retry below possible.
        QVERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(sign_ins, 2);
        QCOMPARE(calls.size(), 2);
        QVERIFY(!window.is_signed_out());
    }

    void dialogs_come_from_their_factories()
    {
        StartupWindow window({});
        QWidget* settings_parent = nullptr;
        // A QPointer turns null when its object is deleted, so the last check can see the disposal
        // without touching freed memory.
        QPointer<QDialog> shown;
        window.set_settings_dialog_factory([&](QWidget* parent) {
            settings_parent = parent;
            auto* dialog = new QDialog(parent);
            dialog->resize(300, 200);
            shown = dialog;
            return dialog;
        });
        bool was_modal = false;
        QPoint centre;
        // Set before the click because the click does not return while the modal dialog is open.
        // The timer fires inside it, notes the dialog's state while it still exists, and accepts
        // it so that the click can end.
        QTimer::singleShot(50, &window, [&] {
            if (shown) {
                was_modal = shown->isVisible() && shown->isModal();
                centre = shown->frameGeometry().center();
                shown->accept();
            }
        });
        QTest::mouseClick(button(window, "Settings"), Qt::LeftButton);
        QCOMPARE(settings_parent, &window);
        QVERIFY(was_modal);
        QVERIFY(near(centre, available_centre()));
        QVERIFY(shown.isNull());  // disposed of after use

        // Without a factory the button does nothing.
        QTest::mouseClick(button(window, "About / Docs"), Qt::LeftButton);
    }

    void centres_on_the_available_area()
    {
        QWidget widget;
        widget.resize(200, 100);
        // The helper is tried on a plain widget first, which keeps a fault in it apart from one in
        // the launcher's own first show.
        kavro::ui::center_on_screen(&widget);
        QVERIFY(near(widget.frameGeometry().center(), available_centre()));

        StartupWindow window({});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(near(window.frameGeometry().center(), available_centre()));

        // Later shows keep the place the user gave it.
        window.hide();
        // The shift of 40 and 30 pixels is far beyond the tolerance of 3 in near(), and the
        // comparison below is exact, so centring again on the second show would be noticed.
        window.move(window.pos() + QPoint(40, 30));
        const QPoint moved = window.pos();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), moved);

        // A null widget must be accepted; getting past this call is the whole check.
        kavro::ui::center_on_screen(nullptr);
    }
};

QTEST_MAIN(StartupWindowTest)
#include "startup_window_test.moc"
