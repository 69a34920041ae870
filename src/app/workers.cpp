#include "app/workers.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QThreadPool>

#include "base/crash_handler.h"
#include "base/errors.h"
#include "config/app_logging.h"

namespace kavro::app {

namespace {

// Workers created and not yet released. Used from the GUI thread only; never destroyed,
// so that no worker is deleted during static destruction after the application is gone.
std::vector<std::unique_ptr<Worker>>& _alive()
{
    static auto* list = new std::vector<std::unique_ptr<Worker>>();
    return *list;
}

void log_failure(const std::string& report)
{
    // A log that cannot be written must not keep the failure from reaching the GUI.
    try {
        config::get_logger(WORKER_LOGGER)->error("Worker job raised an exception\n{}", report);
    } catch (...) {
    }
}

}  // namespace

Worker::Worker()
    : m_signals(new WorkerSignals())
{
    // The pool must not delete the runnable when run() returns: its signal object would
    // go with it and the queued signals not yet delivered would be lost.
    setAutoDelete(false);
}

// The signal object is released separately, with deleteLater, once its signals are delivered.
Worker::~Worker() = default;

void Worker::start() { QThreadPool::globalInstance()->start(this); }

void Worker::run()
{
    // The pool's threads are Qt's, started without an alternate signal stack; a stack
    // overflow in a job would otherwise leave no crash dump at all.
    base::prepare_thread_for_crash_dumps();
    const ProgressReporter progress(m_signals);
    std::optional<QString> failure;
    try {
        run_job(progress);
    } catch (...) {
        const std::string report = base::current_exception_report();
        log_failure(report);
        failure = QString::fromStdString(report);
    }
    if (failure) {
        emit m_signals->error(*failure);
    } else {
        emit m_signals->result();
    }
    emit m_signals->finished();
    // Queued behind every signal emitted above, so the release runs after their delivery.
    // Nothing touches the worker after this line: the release may delete it at once.
    QMetaObject::invokeMethod(
        m_signals,
        [worker = static_cast<const Worker*>(this), signals_object = m_signals] { release(worker, signals_object); },
        Qt::QueuedConnection);
}

std::size_t Worker::alive_count() { return _alive().size(); }

void Worker::keep_alive(std::unique_ptr<Worker> worker) { _alive().push_back(std::move(worker)); }

void Worker::release(const Worker* worker, WorkerSignals* signals_object)
{
    signals_object->deleteLater();
    auto& list = _alive();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [worker](const auto& kept) { return kept.get() == worker; });
    if (found != list.end()) {
        const std::unique_ptr<Worker> released = std::move(*found);
        list.erase(found);
    }
}

}  // namespace kavro::app
