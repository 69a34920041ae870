#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "app/video_snapshot_source.h"

class QObject;

namespace kavro::ui {

// The loads of a view that shows the uploads from the shared snapshot source, or from one of
// its own when it has none. A load is applied at once when the reading is there or quick to
// make; otherwise the view shows that it is loading while the background job reads, and only
// the latest load is applied when the job is done.
class SnapshotLoads
{
public:
    explicit SnapshotLoads(std::shared_ptr<app::VideoSnapshotSource> shared)
        : m_shared(std::move(shared))
    {
    }

    // What a load does to its view.
    struct Steps
    {
        // Shows what the source has read; an error from it at once reaches the caller of load().
        std::function<void(app::VideoSnapshotSource& source)> apply;
        // The job is running; loading() is true from now on. May be empty.
        std::function<void()> show_loading;
        // The job is done, before `apply`. May be empty.
        std::function<void()> loading_over;
        // `apply` failed after the job, when nobody waits for the load any more: called while
        // the error is being handled, so that it is logged and shown instead of reaching the
        // event loop.
        std::function<void()> apply_failed;
    };

    // `context` is the view: a job's result is dropped once it is gone.
    void load(QObject* context, const Steps& steps);

    bool loading() const { return m_loading; }
    // The source the view shares with the others, or nothing.
    const std::shared_ptr<app::VideoSnapshotSource>& shared() const { return m_shared; }

private:
    std::shared_ptr<app::VideoSnapshotSource> m_shared;
    // The source of the load under way when the view has no shared one.
    std::shared_ptr<app::VideoSnapshotSource> m_own;
    std::uint64_t m_count = 0;  // an older load's job result is not applied
    bool m_loading = false;
};

}  // namespace kavro::ui
