/*
 * Loads the recent-videos cache and computes its snapshot on first request, then hands out the
 * kept results until invalidate() drops both.
 */
#include "presenters/video_snapshot_source.h"

#include "core/analytics_lag.h"

namespace kavro::presenters {

void VideoSnapshotSource::invalidate()
{
    m_loaded = false;
    m_cache.reset();
    m_snapshot.reset();
}

const std::optional<data::CachePayload>& VideoSnapshotSource::cache()
{
    // A separate flag is needed because a load that found nothing also leaves m_cache empty and
    // must not be repeated.
    if (!m_loaded) {
        m_cache = data::load_recent_videos_cache();
        m_loaded = true;
    }
    return m_cache;
}

std::shared_ptr<const core::VideoIntelligenceSnapshot> VideoSnapshotSource::snapshot()
{
    if (!m_snapshot) {
        static const nlohmann::ordered_json no_uploads;
        const auto& loaded = cache();
        ++m_computations;
        m_snapshot = std::make_shared<const core::VideoIntelligenceSnapshot>(
            core::compute_video_intelligence_snapshot(loaded ? loaded->data : no_uploads, core::LAG_DAYS));
    }
    return m_snapshot;
}

}  // namespace kavro::presenters
