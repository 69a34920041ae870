#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/video_intelligence_engine.h"
#include "data/data_manager.h"

// One reading of the recent-videos cache, and one video snapshot of it, for every view that
// shows the uploads. The Video Intelligence and Strategy Lab views are reloaded together; the
// video engine is the costliest step of both, so it runs once per reload and both views show
// the same moment's figures.
namespace kavro::presenters {

class VideoSnapshotSource
{
public:
    // Forgets what was read; the next reader reads the cache again. Called whenever the
    // cache may have changed (after a refresh or a load-more) and before the views reload.
    void invalidate();

    // The recent-videos cache as loaded since the last invalidate().
    const std::optional<data::CachePayload>& cache();

    // The video snapshot of that cache's uploads with the default lag, on the wall clock at
    // the first call since invalidate(); a missing cache or one without a list of uploads
    // gives the empty snapshot. An exception from the engine reaches the caller and nothing
    // is kept, so the next call tries again.
    std::shared_ptr<const core::VideoIntelligenceSnapshot> snapshot();

    // How many times the engine ran; the views' tests read it.
    std::int64_t computations() const { return m_computations; }

private:
    bool m_loaded = false;
    std::optional<data::CachePayload> m_cache;
    std::shared_ptr<const core::VideoIntelligenceSnapshot> m_snapshot;
    std::int64_t m_computations = 0;
};

}  // namespace kavro::presenters
