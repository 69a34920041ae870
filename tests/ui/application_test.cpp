/*
 * Runs the tests inside a real KavroApplication and checks its fonts and style sheet, the colours
 * it paints, and that exceptions thrown while events are handled are logged without ending the
 * program. main sets the home folder first, then builds the application, applies the look and runs
 * the slots. The exception slots read the log file back from disk, so logging must be set up
 * before them, in initTestCase.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <QColor>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "base/errors.h"
#include "config/app_logging.h"
#include "ui/app_style.h"
#include "ui/shell/application.h"

namespace {

// Throws on QEvent::User alone; other events take their normal way through QObject.
class Thrower final : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw kavro::base::Error("HttpError", "event handler failed");
        }
        return QObject::event(event);
    }
};

// Reads the file anew on each call. If it cannot be opened the text is empty, and the searches in
// it fail as a normal test failure.
std::string log_text()
{
    QFile file(QString::fromStdString(kavro::config::log_path().string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The colour the window shows at a point of one of its children.
QColor pixel(QWidget& window, const QWidget& child, QPoint at)
{
    // Grabs the whole window and not just the child, so that where the child paints nothing the
    // window's own background is seen.
    return window.grab().toImage().pixelColor(child.mapTo(&window, at));
}

}  // namespace

class ApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kavro::config::setup_logging(); }

    void sets_fonts_and_style_sheet()
    {
        // family() gives the family that was asked for, not the one found, so this also holds on a
        // machine without the font.
        QCOMPARE(QApplication::font().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(QApplication::font().pointSize(), 10);
        QCOMPARE(QToolTip::font().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(QToolTip::font().pointSize(), 10);
        QCOMPARE(qApp->styleSheet(), kavro::ui::app_style_sheet());
    }

    void labels_lose_the_frame_box()
    {
        // QLabel is a QFrame: only the later QLabel rule keeps its background and border away.
        QWidget window;
        window.resize(200, 120);
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(&window);
        label->setMinimumSize(120, 60);
        auto* frame = new QFrame(&window);
        frame->setMinimumSize(120, 60);
        layout->addWidget(label);
        layout->addWidget(frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The point at x = 0 would show a border and the centre a background. Both have the
        // window's colour, so the label paints neither.
        QCOMPARE(pixel(window, *label, QPoint(0, label->height() / 2)), QColor("#121212"));
        QCOMPARE(pixel(window, *label, QPoint(label->width() / 2, label->height() / 2)), QColor("#121212"));
        // The plain frame has a border and a fill of its own, which proves that the frame rule is
        // in force and the label really escapes it.
        QCOMPARE(pixel(window, *frame, QPoint(0, frame->height() / 2)), QColor("#242424"));
        QCOMPARE(pixel(window, *frame, QPoint(frame->width() / 2, frame->height() / 2)), QColor("#161616"));
    }

    void exception_in_an_event_handler_is_logged_and_survived()
    {
        Thrower thrower;
        QEvent event(QEvent::User);
        // The handler runs inside this call, so the exception has been dealt with by the time it
        // returns; the event then counts as not handled.
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);

        const auto text = log_text();
        // Takes the newest such entry and looks for the error line only from there on. The name in
        // that line is the first argument given to Error, not its C++ type.
        const auto at = text.rfind("[CRITICAL] kavro: Uncaught exception\n");
        QVERIFY(at != std::string::npos);
        QVERIFY(text.find("\nHttpError: event handler failed\n", at) != std::string::npos);
    }

    void event_loop_keeps_running_after_a_throwing_slot()
    {
        bool later = false;
        // The throwing timer fires first; the second one can set the flag only if the loop is
        // still running after it.
        QTimer::singleShot(0, qApp, [] { throw std::runtime_error("slot failed"); });
        QTimer::singleShot(20, qApp, [&] { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(log_text().find("\nruntime_error: slot failed\n") != std::string::npos);
    }
};

int main(int argc, char** argv)
{
    // Declared first, so the folder outlives the application and the test object.
    QTemporaryDir home;
    ::setenv("PROJECT_KAVRO_HOME", home.path().toStdString().c_str(), 1);
    kavro::ui::KavroApplication app(argc, argv);
    kavro::ui::apply_app_look(app);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
