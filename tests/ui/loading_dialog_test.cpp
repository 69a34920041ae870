/*
 * Drives the loading dialog with progress payloads, directly and from a background job, and reads
 * its bar and status line back. A payload may carry a percent, a status, both or neither, and a
 * part that is absent or unusable leaves its widget as it was. The table in handles_progress_data
 * feeds handles_progress, which first puts the dialog in a known state.
 */
#include <limits>

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "app/workers.h"
#include "ui/loading_dialog.h"

namespace app = kavro::app;

using kavro::app::ProgressPayload;
using kavro::app::ProgressRecord;
using kavro::app::ProgressReporter;
using kavro::app::Worker;
using kavro::ui::LoadingDialog;

class LoadingDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void looks_as_designed()
    {
        LoadingDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Loading\u2026"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.minimumWidth(), 420);
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Starting\u2026"));
        QCOMPARE(dialog.status_label()->objectName(), QStringLiteral("LoadingStatus"));
        QCOMPARE(dialog.progress_bar()->minimum(), 0);
        QCOMPARE(dialog.progress_bar()->maximum(), 100);
        QCOMPARE(dialog.progress_bar()->value(), 0);
        QVERIFY(dialog.progress_bar()->isTextVisible());
        QCOMPARE(LoadingDialog(QStringLiteral("Refreshing")).windowTitle(), QStringLiteral("Refreshing"));
    }

    void handles_progress_data()
    {
        QTest::addColumn<ProgressPayload>("payload");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("status");

        // The rows expect this text, or 37 for the bar, wherever the payload must not change that
        // part. Both come from the first call in handles_progress.
        const QString before = QStringLiteral("Before");
        QTest::addRow("percent above range") << ProgressPayload(150) << 100 << before;
        QTest::addRow("percent below range") << ProgressPayload(-5) << 0 << before;
        QTest::addRow("percent") << ProgressPayload(64) << 64 << before;
        QTest::addRow("status text") << ProgressPayload(QStringLiteral("Fetching videos…")) << 37
                                     << QStringLiteral("Fetching videos…");
        QTest::addRow("record with both")
            << ProgressPayload(80, QStringLiteral("Saving")) << 80 << QStringLiteral("Saving");
        // A percent given as text is parsed, so "40" sets the bar, while "forty" further down
        // leaves it at 37 and raises no error.
        QTest::addRow("record percent as text")
            << ProgressPayload(ProgressRecord{QStringLiteral("40"), QStringLiteral("Channel")}) << 40
            << QStringLiteral("Channel");
        QTest::addRow("record percent null")
            << ProgressPayload(ProgressRecord{std::monostate{}, QStringLiteral("Only the label")}) << 37
            << QStringLiteral("Only the label");
        QTest::addRow("record percent not a number")
            << ProgressPayload(ProgressRecord{QStringLiteral("forty"), std::nullopt}) << 37 << before;
        // A real percent is cut, not rounded: 55.9 gives 55.
        QTest::addRow("record percent real") << ProgressPayload(ProgressRecord{55.9, std::nullopt}) << 55 << before;
        // 2 to the power of 40 does not fit a 32-bit int, and its low 32 bits are zero. The value
        // has to be limited to 100 before it is narrowed, or the bar could fall to 0.
        QTest::addRow("record percent huge")
            << ProgressPayload(ProgressRecord{1LL << 40, std::nullopt}) << 100 << before;
        // Infinity counts as no number and is ignored, unlike a huge finite value, which is
        // limited to 100.
        QTest::addRow("record percent infinite")
            << ProgressPayload(ProgressRecord{std::numeric_limits<double>::infinity(), std::nullopt}) << 37 << before;
        QTest::addRow("empty record") << ProgressPayload(ProgressRecord{}) << 37 << before;
        QTest::addRow("nothing") << ProgressPayload() << 37 << before;
    }

    void handles_progress()
    {
        QFETCH(ProgressPayload, payload);
        QFETCH(int, bar);
        QFETCH(QString, status);

        LoadingDialog dialog;
        dialog.handle_progress(ProgressPayload(37, QStringLiteral("Before")));
        dialog.handle_progress(payload);
        QCOMPARE(dialog.progress_bar()->value(), bar);
        QCOMPARE(dialog.status_label()->text(), status);
    }

    void follows_a_job_progress()
    {
        LoadingDialog dialog;
        bool done = false;
        auto* worker = Worker::create([](const ProgressReporter& progress) {
            progress(ProgressPayload(10, QStringLiteral("Fetching channel stats…")));
            progress(ProgressPayload(100, QStringLiteral("Done")));
        });
        // Both handlers are attached before start(), so that no early report is lost.
        worker->on_progress(&dialog, &LoadingDialog::handle_progress);
        worker->on_finished(this, [&done] { done = true; });
        worker->start();
        // Runs the event loop while waiting, so that reports from the job can reach the dialog.
        // The local flag is captured by reference and has to outlive the job, which this wait
        // ensures when it succeeds.
        QTRY_VERIFY(done);
        QCOMPARE(dialog.progress_bar()->value(), 100);
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Done"));
    }

    void closing_emits_finished()
    {
        LoadingDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Escape rejects a QDialog, which hides it and emits finished once. Owners can rely on
        // that signal to notice a manual close.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(LoadingDialogTest)
#include "loading_dialog_test.moc"
