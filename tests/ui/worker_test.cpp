/*
 * Runs jobs on Qt's global thread pool through Worker and checks what reaches the handlers:
 * progress, then a result or an error, then finished. Each test creates a worker, attaches its
 * handlers, starts it, and then waits with the QTRY macros, which process events while they poll.
 * The tests share one temporary home directory, where the failure test later looks for the log.
 * Stack overflow is tested in a child process: the binary starts itself again with an environment
 * variable that makes main run the overflowing job instead of the tests.
 */
#include <memory>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "app/workers.h"
#include "base/crash_handler.h"
#include "base/errors.h"
#include "support/crash_triggers.h"

using kavro::app::ProgressPayload;
using kavro::app::ProgressReporter;
using kavro::app::Worker;
using kavro::app::WorkerSignals;

namespace {

// Job result with two fields, so that a mix-up between jobs shows in both the number and the text.
struct Fetched
{
    int id;
    QString title;
};

// Skipping empty parts means a trailing newline does not hide the last line: "a\nb\n" gives "b".
// Text with nothing but newlines gives an empty string.
QString last_non_empty_line(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// Set to a fault file's path, the test binary runs a job that overflows its pool thread's stack.
constexpr const char* OVERFLOW_CHILD_ENV = "KAVRO_POOL_OVERFLOW_FAULT_FILE";

// Returns 4 only if the process outlives the job, and the parent test takes such an ordinary exit
// as a failure. The 30 second wait is shorter than the parent's 60 seconds, so a job that hangs
// still ends the child first.
int run_overflowing_job(const QString& fault_file)
{
    // Has to come before start(), since the job may overflow its stack as soon as a pool thread
    // picks it up.
    kavro::base::enable_crash_dumps(fault_file.toStdString());
    auto* worker = Worker::create([] { return kavro::test::overflow_stack(0); });
    worker->start();
    QThreadPool::globalInstance()->waitForDone(30000);
    return 4;
}

}  // namespace

class WorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The log must land in a scratch directory, not the user's own.
        QVERIFY(m_home.isValid());
        // Test slots run after initTestCase, so the variable is in place before the first worker
        // is created. The child process inherits it too.
        qputenv("PROJECT_KAVRO_HOME", m_home.path().toUtf8());
    }

    void many_concurrent_jobs_deliver_in_order()
    {
        constexpr int jobs = 64;
        constexpr int steps = 5;
        // Sized up front, with one slot per job. The handlers write here and to done without a
        // lock, so they must run one at a time.
        std::vector<QStringList> events(jobs);
        // No job has the id -1, so a slot whose result never arrived fails the comparison below.
        std::vector<Fetched> values(jobs, Fetched{-1, {}});
        int done = 0;

        for (int i = 0; i < jobs; ++i) {
            auto* worker = Worker::create([i](const ProgressReporter& progress) {
                for (int k = 0; k < steps; ++k) {
                    progress(ProgressPayload(k * 25, QStringLiteral("step")));
                    // Jobs 0, 3, 6 and so on take at least 1 ms over their five steps while the
                    // others rush through, which makes jobs overlap and end out of turn.
                    if (i % 3 == 0) {
                        QThread::usleep(200);
                    }
                }
                return Fetched{i, QStringLiteral("video %1").arg(i)};
            });
            // Handlers are attached before start(), so a quick job cannot send anything ahead of
            // them.
            worker->on_progress(this,
                                [&events, i](const ProgressPayload&) { events[i] << QStringLiteral("progress"); });
            worker->on_result(this, [&events, &values, i](const Fetched& value) {
                events[i] << QStringLiteral("result");
                values[i] = value;
            });
            worker->on_error(this, [&events, i](const QString&) { events[i] << QStringLiteral("error"); });
            worker->on_finished(this, [&events, &done, i] {
                events[i] << QStringLiteral("finished");
                ++done;
            });
            worker->start();
        }

        QTRY_COMPARE_WITH_TIMEOUT(done, jobs, 20000);
        QStringList expected;
        for (int k = 0; k < steps; ++k) {
            expected << QStringLiteral("progress");
        }
        expected << QStringLiteral("result") << QStringLiteral("finished");
        for (int i = 0; i < jobs; ++i) {
            // Order is checked within each job, not between jobs: five times progress, then
            // result, then finished. A stray error or a repeated event would make the lists
            // differ.
            QCOMPARE(events[i], expected);
            QCOMPARE(values[i].id, i);
            QCOMPARE(values[i].title, QStringLiteral("video %1").arg(i));
        }
        // Polled, because a worker may be released only after its finished handler has run.
        QTRY_COMPARE(Worker::alive_count(), std::size_t{0});
    }

    void job_without_argument_returning_nothing_still_reports_result()
    {
        // Written by the job and read only after both events have arrived.
        bool ran = false;
        QStringList events;
        auto* worker = Worker::create([&ran] { ran = true; });
        worker->on_result(this, [&events] { events << QStringLiteral("result"); });
        worker->on_finished(this, [&events] { events << QStringLiteral("finished"); });
        worker->start();
        QTRY_COMPARE(events.size(), 2);
        QVERIFY(ran);
        QCOMPARE(events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    }

    void move_only_results_reach_member_handlers()
    {
        // A unique_ptr cannot be copied, so this test compiles only while the whole path from job
        // to handler moves the result or passes it by reference.
        auto* worker = Worker::create([] { return std::make_unique<int>(42); });
        worker->on_result(this, &WorkerTest::take_pointer);
        worker->start();
        QTRY_COMPARE(m_pointer_value, 42);
    }

    // Qt Test calls this slot to fill the table for failing_job_reports_its_error, which then runs
    // once per row. Each last_line is the error's kind, a colon and its message, with no namespace
    // in front of standard types.
    void failing_job_reports_its_error_data()
    {
        QTest::addColumn<std::function<void()>>("body");
        QTest::addColumn<QString>("last_line");
        QTest::addRow("runtime error") << std::function<void()>([] { throw std::runtime_error("boom"); })
                                       << QStringLiteral("runtime_error: boom");
        QTest::addRow("own kind") << std::function<void()>([] {
            throw kavro::base::Error("HttpError", "HTTP 403: quota");
        }) << QStringLiteral("HttpError: HTTP 403: quota");
        // With no message the kind stands alone, without a trailing colon.
        QTest::addRow("empty message") << std::function<void()>([] {
            throw kavro::base::Error("MissingClientSecretError", "");
        }) << QStringLiteral("MissingClientSecretError");
        QTest::addRow("argument error inside the body")
            << std::function<void()>([] { throw std::invalid_argument("page size out of range"); })
            << QStringLiteral("invalid_argument: page size out of range");
        // A thrown int has no what() text, so only its type name is expected.
        QTest::addRow("not an exception class") << std::function<void()>([] { throw 42; }) << QStringLiteral("int");
    }

    void failing_job_reports_its_error()
    {
        QFETCH(std::function<void()>, body);
        QFETCH(QString, last_line);

        QStringList events;
        QString report;
        // Progress is sent before the throw to show that earlier events still arrive, and ahead of
        // the error. The return gives the job an int result type; no row's body gets that far.
        auto* worker = Worker::create([body](const ProgressReporter& progress) {
            progress(10);
            body();
            return 1;
        });
        // Taken before start(), while the worker surely exists. The QPointer turns null when the
        // signal object is destroyed, so it can be checked after the worker is gone.
        QPointer<WorkerSignals> signals_object = worker->signals_object();
        worker->on_progress(this, [&events](const ProgressPayload&) { events << QStringLiteral("progress"); });
        worker->on_result(this, [&events](int) { events << QStringLiteral("result"); });
        worker->on_error(this, [&events, &report](const QString& text) {
            events << QStringLiteral("error");
            report = text;
        });
        worker->on_finished(this, [&events] { events << QStringLiteral("finished"); });
        worker->start();

        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events,
                 (QStringList{QStringLiteral("progress"), QStringLiteral("error"), QStringLiteral("finished")}));
        // The report must hold more than the error line itself, hence at least one line break.
        QVERIFY2(report.count(QLatin1Char('\n')) >= 1, qPrintable(report));
        QCOMPARE(last_non_empty_line(report), last_line);
        // Released after delivery: out of the keep-alive list, its signal object deleted.
        QTRY_VERIFY(signals_object.isNull());
        // Compared once without polling, so the worker must have left the list by the time its
        // signal object is gone.
        QCOMPARE(Worker::alive_count(), std::size_t{0});

        QFile log(QDir(m_home.path()).filePath(QStringLiteral("kavro.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(QStringLiteral("kavro.worker: Worker job raised an exception")), qPrintable(logged));
        QVERIFY(logged.contains(last_line));
    }

    // Slots run in the order they are declared, so this job follows those that threw.
    void pool_keeps_running_jobs_after_failures()
    {
        int value = 0;
        auto* worker = Worker::create([] { return 7; });
        worker->on_result(this, [&value](int v) { value = v; });
        worker->start();
        QTRY_COMPARE(value, 7);
    }

    void worker_is_kept_alive_until_delivery()
    {
        // Counts are compared with this starting value, and the worker must be counted from
        // create() on, before it is started.
        const std::size_t before = Worker::alive_count();
        auto* worker = Worker::create([] {});
        QCOMPARE(Worker::alive_count(), before + 1);
        // QThreadPool deletes an auto-delete runnable once run() returns, which could come before
        // its events are delivered.
        QVERIFY(!worker->autoDelete());
        int finished = 0;
        worker->on_finished(this, [&finished] { ++finished; });
        worker->start();
        QTRY_COMPARE(finished, 1);
        QTRY_COMPARE(Worker::alive_count(), before);
    }

    // Qt starts the pool's threads without an alternate signal stack, on which the crash
    // handler has to run once the thread's own stack is used up.
    void stack_overflow_in_a_job_dumps_the_pool_thread()
    {
        const QString fault = QDir(m_home.path()).filePath(QStringLiteral("pool-fault.log"));
        // The overflow kills the process it happens in, so it needs one of its own. The variable
        // goes only into the child's copy of the environment.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(OVERFLOW_CHILD_ENV), fault);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // A child that survived would return 4, which counts as a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QFile file(fault);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The searches that follow start from this position or a later one, so they check the
        // order of the dump as well as its content.
        const qsizetype marker = text.indexOf(QString::fromLatin1(kavro::base::FAULT_SESSION_MARKER));
        QVERIFY2(marker >= 0, qPrintable(text));
        QVERIFY2(text.indexOf(QStringLiteral("Fatal signal 11 (SIGSEGV)"), marker) > marker, qPrintable(text));
        // Qt names its pool threads "Thread (pooled)".
        const qsizetype crashed = text.indexOf(QStringLiteral("\"Thread (pooled)\" (crashed):\n"), marker);
        QVERIFY2(crashed > marker, qPrintable(text));
        // Cuts out the crashed thread's section so that frames of other threads are not counted.
        // If no thread follows, the length -1 makes mid() take the rest of the text.
        const qsizetype next_thread = text.indexOf(QStringLiteral("\nThread "), crashed);
        const QString crashed_stack = text.mid(crashed, next_thread < 0 ? -1 : next_thread - crashed);
        // The recursion must show as more than ten frames from this binary.
        QVERIFY2(crashed_stack.count(QStringLiteral("worker_test(")) > 10, qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("=== end of crash dump ==="), crashed) > crashed);
    }

private:
    // Copies the number, not the pointer, so nothing depends on how long the result lives. The
    // result must not be null.
    void take_pointer(const std::unique_ptr<int>& value) { m_pointer_value = *value; }

    // The directory is deleted along with the test object, after qExec has returned.
    QTemporaryDir m_home;
    int m_pointer_value = 0;
};

int main(int argc, char** argv)
{
    // Checked before anything else, so the child runs the one job and never the tests, which would
    // start further children.
    if (qEnvironmentVariableIsSet(OVERFLOW_CHILD_ENV)) {
        QCoreApplication app(argc, argv);
        return run_overflowing_job(qEnvironmentVariable(OVERFLOW_CHILD_ENV));
    }
    QApplication app(argc, argv);
    WorkerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "worker_test.moc"
