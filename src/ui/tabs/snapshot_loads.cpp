/*
 * Runs a view's loads against a shared or private snapshot source and numbers them, so that a late
 * callback can tell it has been overtaken.
 */
#include "ui/tabs/snapshot_loads.h"

#include "app/video_snapshot_job.h"

namespace kavro::ui {

void SnapshotLoads::load(QObject* context, const Steps& steps)
{
    std::shared_ptr<app::VideoSnapshotSource> source = m_shared;
    if (!source) {
        m_own = std::make_shared<app::VideoSnapshotSource>();
        source = m_own;
    }
    const std::uint64_t load = ++m_count;
    app::VideoSnapshotSource* raw = source.get();
    const bool at_once = app::when_videos_read(source, context, [this, raw, load, steps] {
        // With loads 1 and 2 started, m_count is 2, so the callback of load 1 stops here and
        // cannot overwrite newer data.
        if (load != m_count) {
            return;
        }
        if (!m_loading) {
            steps.apply(*raw);
            return;
        }
        m_loading = false;
        if (steps.loading_over) {
            steps.loading_over();
        }
        try {
            steps.apply(*raw);
        } catch (...) {
            steps.apply_failed();
        }
    });
    if (!at_once) {
        m_loading = true;
        if (steps.show_loading) {
            steps.show_loading();
        }
    }
}

}  // namespace kavro::ui
