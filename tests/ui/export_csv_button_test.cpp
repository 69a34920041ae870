/*
 * Clicks the CSV export button inside a main window and checks the files on disk and the message
 * given to the user. Each test builds a window over a fake environment, finds the button by its
 * object name and swaps its folder chooser and error sink for lambdas, so the test itself answers
 * the questions a user would get. The scratch home is set up once and shared by both tests.
 */
#include <filesystem>
#include <memory>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/export_csv_button.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/tabs/dashboard.h"

using kavro::ui::ExportCsvButton;

class ExportCsvButtonTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests and skips them if it fails, so no window or cache is made
    // before the home is redirected.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    void sits_beside_refresh_now_and_exports_into_the_chosen_folder()
    {
        kavro::test::FakeEnvironment env;
        // The three videos written here are the ones counted in "Exported 3 videos" below.
        kavro::test::write_fresh_caches(3);
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        kavro::ui::MainWindow window(env.creds, kavro::test::counting_views(calls));

        auto* button = window.findChild<ExportCsvButton*>(QString::fromLatin1(kavro::ui::EXPORT_CSV_BUTTON_NAME));
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), QString::fromUtf8("Export CSV\u2026"));
        // One row: Refresh Now, then the export.
        QHBoxLayout* shared_row = nullptr;
        // The search goes through nested layouts too, but indexOf() gives -1 unless the button
        // sits directly in the layout, so outer layouts do not match.
        for (auto* candidate : window.dashboard_tab->findChildren<QHBoxLayout*>()) {
            if (candidate->indexOf(button) >= 0) {
                shared_row = candidate;
            }
        }
        QVERIFY(shared_row != nullptr);
        QCOMPARE(shared_row->indexOf(window.dashboard_tab->refresh_button), 0);
        QCOMPARE(shared_row->indexOf(button), 1);

        QTemporaryDir target;
        QVERIFY(target.isValid());
        int asked = 0;
        QString error;
        button->set_folder_chooser([&asked, &target](QWidget*) {
            ++asked;
            return target.path();
        });
        button->set_error_sink([&error](QWidget*, const QString& message) { error = message; });
        // The checks follow without a wait, so the export has to be complete when the click
        // returns.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(asked, 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const char* name : {"videos.csv", "channel_days.csv", "channel_history.csv", "video_history.csv"}) {
            QVERIFY2(std::filesystem::is_regular_file(std::filesystem::path(target.path().toStdString()) / name), name);
        }
        QVERIFY2(window.dashboard_tab->status_label->text().contains(QStringLiteral("Exported 3 videos")),
                 qPrintable(window.dashboard_tab->status_label->text()));

        // Cancelling the chooser writes nothing and shows nothing.
        button->set_folder_chooser([](QWidget*) { return QString(); });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(error.isEmpty());
    }

    void shows_a_folder_that_cannot_be_written_in_a_box()
    {
        kavro::test::FakeEnvironment env;
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        kavro::ui::MainWindow window(env.creds, kavro::test::counting_views(calls));
        auto* button = window.findChild<ExportCsvButton*>(QString::fromLatin1(kavro::ui::EXPORT_CSV_BUTTON_NAME));
        QVERIFY(button != nullptr);

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // A regular file where a folder is expected: nothing can be created below it, even by a
        // user whom permission bits would not stop.
        const QString blocker = scratch.filePath(QStringLiteral("a-file"));
        {
            // The inner scope closes the file, and so flushes it, before the export meets it.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        QString error;
        int boxes = 0;
        button->set_folder_chooser([&blocker](QWidget*) { return blocker; });
        button->set_error_sink([&](QWidget* parent, const QString& message) {
            ++boxes;
            error = message;
            // A failed comparison leaves just this lambda, but Qt Test still marks the test as
            // failed.
            QCOMPARE(parent, static_cast<QWidget*>(&window));
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes, 1);
        QVERIFY2(error.contains(blocker), qPrintable(error));
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(ExportCsvButtonTest)
#include "export_csv_button_test.moc"
