#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QObject>
#include <QRunnable>
#include <QString>

#include "app/progress_payload.h"

// Background jobs on Qt's global thread pool. A job is a plain function; its worker runs
// it on a pool thread and reports through queued signals, delivered on the GUI thread in
// the order emitted: any `progress`, then `result` or `error`, then `finished`.
//
//     auto* worker = Worker::create([](const ProgressReporter& progress) {
//         progress(ProgressPayload(10, "Fetching…"));
//         return fetch_something();            // any movable type, or void
//     });
//     worker->on_progress(dialog, &LoadingDialog::handle_progress);
//     worker->on_result(this, [this](const Something& value) { … });   // typed, no casts
//     worker->on_error(this, [this](const QString& report) { … });
//     worker->on_finished(this, [this] { … });
//     worker->start();
//
// Workers are created, connected and released on the GUI thread only.
namespace kavro::app {

inline constexpr const char* WORKER_LOGGER = "kavro.worker";

class WorkerSignals final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The job returned. Its value goes to the handlers given to TypedWorker::on_result,
    // which are queued behind this same signal.
    void result();
    // The job failed: a multi-line report whose last non-empty line reads "Kind: message".
    void error(const QString& report);
    void finished();
    void progress(const kavro::app::ProgressPayload& payload);
};

// What a job receives to report progress from its pool thread; valid while the job runs.
class ProgressReporter
{
public:
    explicit ProgressReporter(WorkerSignals* signals_object)
        : m_signals(signals_object)
    {
    }
    void operator()(const ProgressPayload& payload) const { emit m_signals->progress(payload); }

private:
    WorkerSignals* m_signals;
};

template <typename R>
class TypedWorker;

class Worker : public QRunnable
{
public:
    // `job` is callable as R(const ProgressReporter&) or as R(); R may be void. The worker
    // is kept alive until its signals have been delivered, then released on its own.
    template <typename Job>
    static auto* create(Job job);

    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    WorkerSignals* signals_object() const noexcept { return m_signals; }

    // Runs the worker on QThreadPool::globalInstance(); call once, after connecting.
    void start();

    // Called by the pool on one of its threads.
    void run() final;

    template <typename Context, typename Handler>
    QMetaObject::Connection on_progress(const Context* context, Handler handler)
    {
        return QObject::connect(m_signals, &WorkerSignals::progress, context, std::move(handler));
    }
    template <typename Context, typename Handler>
    QMetaObject::Connection on_error(const Context* context, Handler handler)
    {
        return QObject::connect(m_signals, &WorkerSignals::error, context, std::move(handler));
    }
    template <typename Context, typename Handler>
    QMetaObject::Connection on_finished(const Context* context, Handler handler)
    {
        return QObject::connect(m_signals, &WorkerSignals::finished, context, std::move(handler));
    }

    // Workers created and not yet released.
    static std::size_t alive_count();

protected:
    Worker();
    // Runs the job and keeps its value for the result handlers; throws what the job throws.
    virtual void run_job(const ProgressReporter& progress) = 0;

private:
    static void keep_alive(std::unique_ptr<Worker> worker);
    static void release(const Worker* worker, WorkerSignals* signals_object);

    WorkerSignals* m_signals;
};

template <typename R>
class TypedWorker final : public Worker
{
public:
    using Result = R;
    using Job = std::function<R(const ProgressReporter&)>;

    explicit TypedWorker(Job job)
        : m_job(std::move(job))
    {
    }

    // `handler` takes the job's value as `const R&` (nothing for a void job). It may be a
    // callable or a member function of `context`; it runs on the context's thread.
    template <typename Context, typename Handler>
    QMetaObject::Connection on_result(Context* context, Handler handler)
    {
        return QObject::connect(signals_object(), &WorkerSignals::result, context,
                                [context, value = m_value, handler = std::move(handler)]() mutable {
                                    if constexpr (std::is_void_v<R>) {
                                        invoke_handler(handler, context);
                                    } else {
                                        invoke_handler(handler, context, std::as_const(**value));
                                    }
                                });
    }

protected:
    void run_job(const ProgressReporter& progress) override
    {
        if constexpr (std::is_void_v<R>) {
            m_job(progress);
        } else {
            m_value->emplace(m_job(progress));
        }
    }

private:
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    template <typename Handler, typename Context, typename... Args>
    static void invoke_handler(Handler& handler, Context* context, const Args&... args)
    {
        if constexpr (std::is_member_function_pointer_v<Handler>) {
            std::invoke(handler, context, args...);
        } else {
            std::invoke(handler, args...);
        }
    }

    Job m_job;
    // Shared with the result handlers, which may run after the worker is gone. Written on
    // the pool thread before `result` is queued, read on the GUI thread after delivery.
    std::shared_ptr<std::optional<Stored>> m_value = std::make_shared<std::optional<Stored>>();
};

template <typename Job>
auto* Worker::create(Job job)
{
    if constexpr (std::is_invocable_v<Job&, const ProgressReporter&>) {
        using R = std::invoke_result_t<Job&, const ProgressReporter&>;
        auto owned = std::make_unique<TypedWorker<R>>(std::move(job));
        auto* worker = owned.get();
        keep_alive(std::move(owned));
        return worker;
    } else {
        static_assert(std::is_invocable_v<Job&>, "a job takes a ProgressReporter or nothing");
        using R = std::invoke_result_t<Job&>;
        auto owned = std::make_unique<TypedWorker<R>>(
            [job = std::move(job)](const ProgressReporter&) mutable -> R { return job(); });
        auto* worker = owned.get();
        keep_alive(std::move(owned));
        return worker;
    }
}

}  // namespace kavro::app
