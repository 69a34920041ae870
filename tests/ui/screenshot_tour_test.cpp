#include <chrono>
#include <filesystem>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/shell/screenshot_tour.h"

using kavro::ui::ScreenshotShot;
using kavro::ui::ScreenshotTour;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

ScreenshotShot shot_of(const QString& name, QWidget* widget)
{
    ScreenshotShot shot;
    shot.file_name = name;
    shot.target = [widget] { return widget; };
    return shot;
}

int run(ScreenshotTour& tour)
{
    QSignalSpy finished(&tour, &ScreenshotTour::finished);
    tour.start();
    if (!finished.wait(10'000)) {
        return -1;
    }
    return finished.takeFirst().at(0).toInt();
}

}  // namespace

class ScreenshotTourTest : public QObject
{
    Q_OBJECT

private slots:
    void writes_each_picture_after_its_window_is_ready()
    {
        QTemporaryDir dir;
        QLabel first(QStringLiteral("first"));
        first.resize(300, 200);
        first.show();
        QLabel second(QStringLiteral("second"));
        second.resize(240, 120);

        int done_calls = 0;
        std::vector<ScreenshotShot> shots{shot_of(QStringLiteral("first.png"), &first),
                                          shot_of(QStringLiteral("second.png"), &second)};
        // Ready only later, from the event loop, as a window that waits for data would be.
        shots[1].prepare = [&second](std::function<void()> ready) {
            QTimer::singleShot(100ms, &second, [&second, ready] {
                second.show();
                ready();
            });
        };
        shots[1].done = [&done_calls] { ++done_calls; };

        const fs::path out = fs::path(dir.path().toStdString()) / "shots";
        ScreenshotTour tour(out, shots);
        tour.set_settle_delay(10ms);
        QCOMPARE(run(tour), 0);
        QCOMPARE(done_calls, 1);
        QCOMPARE(tour.written().size(), 2);

        const QImage picture(QString::fromStdString((out / "second.png").string()));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(240, 120));
        QVERIFY(fs::exists(out / "first.png"));
    }

    void stops_at_a_shot_without_a_window()
    {
        QTemporaryDir dir;
        QLabel label(QStringLiteral("x"));
        label.show();
        const fs::path out = dir.path().toStdString();
        ScreenshotTour tour(out,
                            {shot_of(QStringLiteral("none.png"), nullptr), shot_of(QStringLiteral("x.png"), &label)});
        tour.set_settle_delay(0ms);
        QCOMPARE(run(tour), 1);
        QVERIFY(tour.failure().startsWith(QStringLiteral("none.png")));
        QVERIFY(!fs::exists(out / "x.png"));
    }

    void gives_up_at_the_deadline()
    {
        QTemporaryDir dir;
        QLabel label(QStringLiteral("x"));
        ScreenshotShot never = shot_of(QStringLiteral("never.png"), &label);
        never.prepare = [](std::function<void()>) {};
        ScreenshotTour tour(dir.path().toStdString(), {never});
        tour.set_deadline(200ms);
        QCOMPARE(run(tour), 1);
        QCOMPARE(tour.failure(), QStringLiteral("timed out waiting for never.png"));
    }
};

QTEST_MAIN(ScreenshotTourTest)
#include "screenshot_tour_test.moc"
