/*
 * Runs a caller's callback at once or queues it behind one background reading per source. The
 * first waiter starts the worker, whose result the source adopts before the waiters run. The
 * generation taken beforehand ties the job to the source's state, so an outdated job has no
 * effect.
 */
#include "app/video_snapshot_job.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/workers.h"

namespace kavro::app {

namespace {

void run_waiters(const std::weak_ptr<app::VideoSnapshotSource>& weak, std::uint64_t generation)
{
    const auto source = weak.lock();
    if (!source || source->generation() != generation) {
        return;
    }
    // The list is emptied before the first call, so a waiter may register again without disturbing
    // this loop.
    for (auto& waiter : source->take_waiters()) {
        waiter();
    }
}

}  // namespace

bool when_videos_read(const std::shared_ptr<app::VideoSnapshotSource>& source, QObject* context,
                      std::function<void()> ready)
{
    // With waiters queued a job is already under way, so a caller joins it even if the file has
    // become small.
    if (source->ready() || (!source->has_waiters() && !source->slow_to_read())) {
        ready();
        return true;
    }
    const QPointer<QObject> guard(context);
    const bool first = source->add_waiter([guard, ready = std::move(ready)] {
        if (guard) {
            ready();
        }
    });
    if (!first) {
        return false;
    }
    const std::uint64_t generation = source->generation();
    const std::weak_ptr<app::VideoSnapshotSource> weak = source;
    auto* worker = Worker::create([] { return app::read_videos(); });
    worker->on_result(QCoreApplication::instance(), [weak, generation](const app::VideoReading& reading) {
        if (const auto kept = weak.lock()) {
            kept->adopt(reading, generation);
        }
        run_waiters(weak, generation);
    });
    worker->on_error(QCoreApplication::instance(),
                     [weak, generation](const QString&) { run_waiters(weak, generation); });
    worker->start();
    return false;
}

}  // namespace kavro::app
