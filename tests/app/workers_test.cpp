#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "app/workers.h"
#include "base/crash_handler.h"
#include "base/errors.h"
#include "support/crash_triggers.h"
#include "support/fake_google_fixture.h"

// The job runner's deliveries, on the event loop of the QCoreApplication every test binary
// of this folder makes: the GUI thread's loop without a GUI.
namespace kavro::app {
namespace {

using Events = std::vector<std::string>;

// Runs the events, deferred deletions included, until `done` holds or the time is up.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

std::string last_non_empty_line(const std::string& text)
{
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            last = text.substr(start, end - start);
        }
        start = end + 1;
    }
    return last;
}

struct Fetched
{
    int id;
    QString title;
};

class Workers : public ::testing::Test
{
protected:
    ~Workers() override
    {
        // No test may leave a job behind for the next one.
        EXPECT_TRUE(wait_until([] { return Worker::alive_count() == 0; }));
    }

    QObject context;
};

TEST_F(Workers, ManyConcurrentJobsEachDeliverProgressThenResultThenFinished)
{
    constexpr int jobs = 64;
    constexpr int steps = 5;
    std::vector<Events> events(jobs);
    std::vector<Fetched> values(jobs, Fetched{-1, {}});
    int done = 0;

    for (int i = 0; i < jobs; ++i) {
        auto* worker = Worker::create([i](const ProgressReporter& progress) {
            for (int k = 0; k < steps; ++k) {
                progress(ProgressPayload(k * 25, QStringLiteral("step")));
                if (i % 3 == 0) {
                    QThread::usleep(200);
                }
            }
            return Fetched{i, QStringLiteral("video %1").arg(i)};
        });
        worker->on_progress(&context, [&events, i](const ProgressPayload&) { events[i].push_back("progress"); });
        worker->on_result(&context, [&events, &values, i](const Fetched& value) {
            events[i].push_back("result");
            values[i] = value;
        });
        worker->on_error(&context, [&events, i](const QString&) { events[i].push_back("error"); });
        worker->on_finished(&context, [&events, &done, i] {
            events[i].push_back("finished");
            ++done;
        });
        worker->start();
    }

    ASSERT_TRUE(wait_until([&done] { return done == jobs; }));
    Events expected(steps, "progress");
    expected.push_back("result");
    expected.push_back("finished");
    for (int i = 0; i < jobs; ++i) {
        EXPECT_EQ(events[i], expected) << "job " << i;
        EXPECT_EQ(values[i].id, i);
        EXPECT_EQ(values[i].title, QStringLiteral("video %1").arg(i));
    }
}

TEST_F(Workers, JobWithoutArgumentOrValueStillReportsItsResult)
{
    bool ran = false;
    Events events;
    auto* worker = Worker::create([&ran] { ran = true; });
    worker->on_result(&context, [&events] { events.push_back("result"); });
    worker->on_finished(&context, [&events] { events.push_back("finished"); });
    worker->start();
    ASSERT_TRUE(wait_until([&events] { return events.size() == 2; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(events, (Events{"result", "finished"}));
}

class Receiver : public QObject
{
public:
    void take(const std::unique_ptr<int>& value) { received = *value; }
    int received = 0;
};

TEST_F(Workers, MoveOnlyResultsReachMemberHandlers)
{
    Receiver receiver;
    auto* worker = Worker::create([] { return std::make_unique<int>(42); });
    worker->on_result(&receiver, &Receiver::take);
    worker->start();
    EXPECT_TRUE(wait_until([&receiver] { return receiver.received == 42; }));
}

struct FailureCase
{
    const char* name;
    std::function<void()> body;
    std::string last_line;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerFailure : public Workers, public ::testing::WithParamInterface<FailureCase>
{
};

// Whatever the job throws reaches the error handler as a report whose last line names it,
// is logged, and the worker is still released.
TEST_P(WorkerFailure, ReportsTheErrorAfterTheProgressAndBeforeFinished)
{
    const auto body = GetParam().body;
    test::LogCapture log({WORKER_LOGGER});
    Events events;
    QString report;
    auto* worker = Worker::create([body](const ProgressReporter& progress) {
        progress(10);
        body();
        return 1;
    });
    QPointer<WorkerSignals> signals_object = worker->signals_object();
    worker->on_progress(&context, [&events](const ProgressPayload&) { events.push_back("progress"); });
    worker->on_result(&context, [&events](int) { events.push_back("result"); });
    worker->on_error(&context, [&events, &report](const QString& text) {
        events.push_back("error");
        report = text;
    });
    worker->on_finished(&context, [&events] { events.push_back("finished"); });
    worker->start();

    ASSERT_TRUE(wait_until([&events] { return events.size() == 3; }));
    EXPECT_EQ(events, (Events{"progress", "error", "finished"}));
    EXPECT_GE(report.count(QLatin1Char('\n')), 1) << report.toStdString();
    EXPECT_EQ(last_non_empty_line(report.toStdString()), GetParam().last_line);
    // Released after delivery: out of the keep-alive list, its signal object deleted.
    EXPECT_TRUE(wait_until([&signals_object] { return signals_object.isNull(); }));
    EXPECT_EQ(Worker::alive_count(), 0u);

    const std::string logged = log.text();
    EXPECT_NE(logged.find("[error] kavro.worker: Worker job raised an exception"), std::string::npos) << logged;
    EXPECT_NE(logged.find(GetParam().last_line), std::string::npos) << logged;

    // The pool goes on running jobs after a failure.
    int value = 0;
    auto* next = Worker::create([] { return 7; });
    next->on_result(&context, [&value](int v) { value = v; });
    next->start();
    EXPECT_TRUE(wait_until([&value] { return value == 7; }));
}

INSTANTIATE_TEST_SUITE_P(
    Throws, WorkerFailure,
    ::testing::Values(FailureCase{"RuntimeError", [] { throw std::runtime_error("boom"); }, "runtime_error: boom"},
                      FailureCase{"OwnKind", [] { throw base::Error("HttpError", "HTTP 403: quota"); },
                                  "HttpError: HTTP 403: quota"},
                      FailureCase{"EmptyMessage", [] { throw base::Error("MissingClientSecretError", ""); },
                                  "MissingClientSecretError"},
                      FailureCase{"ArgumentError", [] { throw std::invalid_argument("page size out of range"); },
                                  "invalid_argument: page size out of range"},
                      FailureCase{"NotAnExceptionClass", [] { throw 42; }, "int"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workers, WorkerIsKeptAliveUntilItsSignalsAreDelivered)
{
    const std::size_t before = Worker::alive_count();
    auto* worker = Worker::create([] {});
    EXPECT_EQ(Worker::alive_count(), before + 1);
    // The pool must not delete it: the queued signals would go with it.
    EXPECT_FALSE(worker->autoDelete());
    int finished = 0;
    worker->on_finished(&context, [&finished] { ++finished; });
    worker->start();
    ASSERT_TRUE(wait_until([&finished] { return finished == 1; }));
    EXPECT_TRUE(wait_until([before] { return Worker::alive_count() == before; }));
}

// Qt starts the pool's threads without an alternate signal stack, on which the crash
// handler has to run once the thread's own stack is used up. The death test runs in a fresh
// copy of this binary, whose pool has started no thread yet.
TEST(WorkerCrashDump, StackOverflowInAJobDumpsThePoolThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The copy runs this test from its start again: the fault file is named once, here, and
    // the copy inherits the name.
    constexpr const char* FAULT_FILE_ENV = "KAVRO_TEST_POOL_FAULT_FILE";
    if (std::getenv(FAULT_FILE_ENV) == nullptr) {
        const auto name = std::filesystem::temp_directory_path() /
                          ("kavro-pool-fault-" + std::to_string(QCoreApplication::applicationPid()) + ".log");
        ::setenv(FAULT_FILE_ENV, name.c_str(), 1);
    }
    const std::filesystem::path fault = std::getenv(FAULT_FILE_ENV);
    EXPECT_EXIT(
        {
            base::enable_crash_dumps(fault);
            auto* worker = Worker::create([] { return test::overflow_stack(0); });
            worker->start();
            QThreadPool::globalInstance()->waitForDone(30000);
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    const std::string text = test::read_file(fault);
    const auto marker = text.find(base::FAULT_SESSION_MARKER);
    ASSERT_NE(marker, std::string::npos) << text;
    EXPECT_NE(text.find("Fatal signal 11 (SIGSEGV)", marker), std::string::npos) << text;
    // Qt names its pool threads "Thread (pooled)".
    const auto crashed = text.find("\"Thread (pooled)\" (crashed):\n", marker);
    ASSERT_NE(crashed, std::string::npos) << text;
    const auto next_thread = text.find("\nThread ", crashed);
    const std::string crashed_stack = text.substr(crashed, next_thread == std::string::npos ? std::string::npos
                                                                                            : next_thread - crashed);
    // The overflowing frames are this binary's, many of them.
    const std::string frame =
        std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()).filename().string() + "(";
    std::size_t frames = 0;
    for (auto at = crashed_stack.find(frame); at != std::string::npos; at = crashed_stack.find(frame, at + 1)) {
        ++frames;
    }
    EXPECT_GT(frames, 10u) << text;
    EXPECT_NE(text.find("=== end of crash dump ===", crashed), std::string::npos) << text;
    std::filesystem::remove(fault);
    ::unsetenv(FAULT_FILE_ENV);
}

}  // namespace
}  // namespace kavro::app
