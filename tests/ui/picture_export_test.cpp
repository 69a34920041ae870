/*
 * Checks that widgets are saved as PNG files at the full resolution of a display scaled by two,
 * first through the saving function alone and then through the main window. The window test swaps
 * the file dialog for a stub that records each proposed path and returns a preset one, so the
 * action, its shortcut and the context menu run without user input. The scale is set in main
 * before the application object exists, and the size checks rest on it.
 */
#include <memory>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/workers.h"
#include "ui/components/kpi_card.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/picture_export.h"
#include "ui/tabs/dashboard.h"

namespace app = kavro::app;

using kavro::test::FakeEnvironment;
using kavro::ui::MainWindow;

namespace {

QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// Records what the window proposed and answers with a path of the test's choosing.
struct Chooser
{
    // Grows by one entry per call, so its size also counts how often the window asked for a path.
    QStringList proposed;
    // Left empty, it stands for a cancelled chooser.
    QString answer;

    // The returned function captures this object by pointer, so the object must stay in place for
    // as long as the window may call it.
    kavro::ui::PicturePathChooser get()
    {
        return [this](QWidget*, const QString& path) {
            proposed << path;
            return answer;
        };
    }
};

}  // namespace

class PictureExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
        // Stops early if the scale did not take effect, since the expected picture sizes are twice
        // the widget sizes.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void pictures_have_every_pixel_of_the_screen()
    {
        QWidget widget;
        widget.setFixedSize(120, 80);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(10, 200, 30));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("view.png"));
        // An empty string means success; otherwise the result is an error text.
        QCOMPARE(kavro::ui::save_widget_picture(&widget, path), QString());
        QImage saved(path, "PNG");
        QCOMPARE(saved.size(), QSize(240, 160));
        // The point (200, 150) lies outside the logical 120 by 80 area, so it has the background
        // colour only if the drawing was scaled up to fill the whole 240 by 160 image.
        QCOMPARE(saved.pixelColor(200, 150), QColor(10, 200, 30));
    }

    void a_path_that_cannot_be_written_is_reported_and_left_alone()
    {
        QWidget widget;
        widget.resize(40, 30);
        QTemporaryDir out;
        const QString blocker = out.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path below a plain file fails even for root.
        const QString path = blocker + QStringLiteral("/view.png");
        QVERIFY(!kavro::ui::save_widget_picture(&widget, path).isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        // The plain file in the way must still be empty after the failed save.
        QCOMPARE(QFileInfo(blocker).size(), 0);
    }

    void every_view_saves_its_picture_under_a_proposed_name()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        auto views = kavro::test::counting_views(calls);
        QString detail;
        // Keeps the original factory, because the replacement assigned below calls it and changes
        // only the picture name.
        const auto build_video = views.video_intelligence;
        views.video_intelligence = [build_video, &detail](const kavro::app::SharedCredentials& creds,
                                                          std::function<void()> load_more) {
            auto view = build_video(creds, std::move(load_more));
            // Reads the variable by reference at each call, so the test can change the name after
            // the view is built.
            view.picture_name = [&detail] { return detail; };
            return view;
        };
        MainWindow window(env.creds, views);
        Chooser chooser;
        window.set_picture_chooser(chooser.get());
        window.show();
        QApplication::setActiveWindow(&window);
        // The key clicks further down reach the action as a shortcut only while the window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAction* action = window.save_picture_action;
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QString::fromUtf8("Save as picture\xE2\x80\xA6"));
        QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        for (int i = 0; i < window.tabs->count(); ++i) {
            QWidget* view = window.tabs->widget(i);
            // With this policy Qt builds the menu from the widget's own action list, so both this
            // and the next check must hold.
            QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
            QVERIFY(view->actions().contains(action));
        }

        // A right click anywhere on a view, here on a card's figure, opens the view's menu.
        QStringList offered;
        // Queued before the event is sent because the menu runs its own event loop: the timer
        // fires inside it, notes the entries and closes the menu, which lets sendEvent return.
        QTimer::singleShot(0, [&offered] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* item : menu->actions()) {
                    offered << item->text();
                }
                menu->close();
            }
        });
        QWidget* figure = window.dashboard_tab->views_card->value_label;
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(2, 2), figure->mapToGlobal(QPoint(2, 2)));
        // Sent to the label, the event travels up through its parents until one handles it.
        QApplication::sendEvent(figure, &right_click);
        QCOMPARE(offered, QStringList{action->text()});
        // The offscreen platform gives the activation back to no window when a popup closes.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTemporaryDir out;
        // Must follow the order of the tabs, as the loop uses one index for both.
        const char* const names[] = {"dashboard", "channel-insights", "video-intelligence", "strategy-lab"};
        for (int i = 0; i < 4; ++i) {
            window.tabs->setCurrentIndex(i);
            chooser.answer = out.filePath(QStringLiteral("view%1.png").arg(i));
            QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            // Exactly one request per key press.
            QCOMPARE(chooser.proposed.size(), i + 1);
            QCOMPARE(QFileInfo(chooser.proposed.last()).fileName(),
                     QStringLiteral("kavro-%1-%2.png").arg(QString::fromLatin1(names[i]), today()));
            const QImage saved(chooser.answer, "PNG");
            // Widget sizes are in logical pixels, hence the factor of two.
            QCOMPARE(saved.size(), window.tabs->currentWidget()->size() * 2);
        }

        // A video's detail is named after the video; a cancelled chooser writes nothing.
        window.tabs->setCurrentIndex(2);
        // While this was empty the loop got "video-intelligence"; now "Video abc123" becomes
        // "video-abc123" in the file name.
        detail = QStringLiteral("Video abc123");
        chooser.answer.clear();
        action->trigger();
        QCOMPARE(QFileInfo(chooser.proposed.last()).fileName(),
                 QStringLiteral("kavro-video-abc123-%1.png").arg(today()));
        // Still just view0.png to view3.png from the loop.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 4);

        // A folder that cannot take the file: the user is told, without a nested event loop.
        chooser.answer = out.filePath(QStringLiteral("view0.png/inside.png"));
        action->trigger();
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("pictureSaveError"));
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        QVERIFY(box->text().contains(chooser.answer));
        box->close();
        // Gives background workers up to 20 seconds to finish before the window and the fake
        // environment are destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), 0, 20000);
    }

private:
    QTemporaryDir m_home;
};

int main(int argc, char** argv)
{
    // A screen of twice the pixels: the picture must have them all.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads the scale factor while this object is constructed, so the variable has to be set
    // beforehand.
    QApplication app(argc, argv);
    PictureExportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "picture_export_test.moc"
