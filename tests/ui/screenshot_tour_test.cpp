/*
 * Runs a ScreenshotTour on the Qt event loop and checks its exit code, its failure text and the
 * pictures it leaves in a temporary folder. The tests build shots around plain labels, hand them
 * to a tour and wait for its finished signal through one shared helper. A separate test measures
 * the text palette's contrast and reads back the written report.
 */
#include <chrono>
#include <filesystem>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "presenters/contrast.h"
#include "ui/palette.h"
#include "ui/shell/screenshot_tour.h"
#include "ui/tabs/strategy_panel.h"

using kavro::ui::ScreenshotShot;
using kavro::ui::ScreenshotTour;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The shot only borrows the widget, so the widget must outlive the tour. A null widget is allowed
// and stands for a shot that has no window.
ScreenshotShot shot_of(const QString& name, QWidget* widget)
{
    ScreenshotShot shot;
    shot.file_name = name;
    shot.target = [widget] { return widget; };
    return shot;
}

// Returns the code carried by finished, or -1 when nothing arrives within ten seconds. wait()
// counts only signals that come while it runs, so the tour has to finish from the event loop and
// not inside start().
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
    // Every text shade the views paint reads at 4.5:1 on its background, and the report
    // beside the pictures says so line by line.
    void every_text_shade_reads_at_four_and_a_half()
    {
        for (const auto& pair : kavro::ui::text_palette()) {
            const double ratio = kavro::ui::contrast_of(pair);
            QVERIFY2(ratio >= kavro::presenters::MIN_TEXT_CONTRAST,
                     qPrintable(QString::fromUtf8(pair.name) + QStringLiteral(": ") + QString::number(ratio, 'f', 2)));
        }
        // The two the views showed below it: the Action Board's labels and the purple figures.
        const QString board = kavro::ui::action_table_html({{"+", "DO MORE OF", "Act."}});
        QVERIFY(board.contains(QString::fromLatin1(kavro::ui::ACTION_LABEL_TEXT)));
        QTemporaryDir dir;
        const auto path = std::filesystem::path(dir.path().toStdString()) / "contrast.txt";
        QVERIFY(kavro::ui::write_contrast_report(path));
        QFile file(QString::fromStdString(path.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Skipping empty parts drops the piece after a closing newline, so the number of lines can
        // equal the number of palette pairs.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), static_cast<qsizetype>(kavro::ui::text_palette().size()));
        // Each line is split at tabs: the ratio comes first, the name of the pair second.
        QVERIFY2(lines.at(0).section(QLatin1Char('\t'), 0, 0).toDouble() >= 4.5, qPrintable(lines.at(0)));
        QCOMPARE(lines.at(0).section(QLatin1Char('\t'), 1, 1), QStringLiteral("Figures on a card"));
    }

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
            // ready is captured by value because the timer fires after prepare has returned. Until
            // then the second label is hidden, so a picture taken too early would show up here.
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
        // Dividing by the pixel ratio compares logical sizes, which must match the 240 by 120 set
        // by resize() above.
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
        // The shot without a window comes first, so the absence of x.png below shows that the tour
        // stopped there and did not skip ahead.
        QCOMPARE(run(tour), 1);
        QVERIFY(tour.failure().startsWith(QStringLiteral("none.png")));
        QVERIFY(!fs::exists(out / "x.png"));
    }

    void gives_up_at_the_deadline()
    {
        QTemporaryDir dir;
        QLabel label(QStringLiteral("x"));
        ScreenshotShot never = shot_of(QStringLiteral("never.png"), &label);
        // Never calls ready, which leaves the deadline as the only way for this tour to end.
        never.prepare = [](std::function<void()>) {};
        ScreenshotTour tour(dir.path().toStdString(), {never});
        // Far below the ten seconds in run(), so a 1 comes from the tour itself and cannot be
        // mistaken for the helper's own -1.
        tour.set_deadline(200ms);
        QCOMPARE(run(tour), 1);
        QCOMPARE(tour.failure(), QStringLiteral("timed out waiting for never.png"));
    }
};

QTEST_MAIN(ScreenshotTourTest)
#include "screenshot_tour_test.moc"
