/*
 * Loads the recent-videos cache, scores its uploads and keeps the outcome until the next
 * invalidation. The reading is made either step by step on demand or whole by read_videos(), whose
 * result comes in through adopt(). The generation number decides whether such a result still fits,
 * and the waiter list holds the callbacks due when it arrives.
 */
#include "app/video_snapshot_source.h"

#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "engines/analytics_lag.h"
#include "presenters/history_view_model.h"
#include "store/cache_payload.h"
#include "store/history_database.h"

namespace kavro::app {

namespace {

std::shared_ptr<const engines::VideoIntelligenceSnapshot> score(const std::optional<store::RecentVideosCache>& cache)
{
    // A named empty list lets both branches refer to an existing vector, so the cached uploads are
    // not copied.
    static const std::vector<model::VideoRecord> no_uploads;
    return std::make_shared<const engines::VideoIntelligenceSnapshot>(engines::compute_video_intelligence_snapshot(
        cache && cache->videos ? *cache->videos : no_uploads, engines::LAG_DAYS));
}

// The snapshots near their uploads' publication only: no badge needs the others.
std::shared_ptr<const std::unordered_map<std::string, std::string>> read_growth_badges()
{
    engines::GrowthCollector growth;
    store::for_each_young_video_snapshot(presenters::BADGE_SNAPSHOT_DAYS,
                                         [&growth](const model::VideoSnapshot& snapshot) { growth.add(snapshot); });
    return std::make_shared<const std::unordered_map<std::string, std::string>>(
        presenters::growth_badges(growth.finish()));
}

}  // namespace

// Works on locals alone and touches no VideoSnapshotSource, which is why a job can run it.
VideoReading read_videos()
{
    VideoReading reading;
    reading.cache = std::make_shared<const std::optional<store::RecentVideosCache>>(store::load_recent_videos_cache());
    reading.snapshot = score(*reading.cache);
    reading.lookup = std::make_shared<const presenters::VideoLookup>(presenters::build_video_lookup(*reading.snapshot));
    reading.growth_badges = read_growth_badges();
    return reading;
}

void VideoSnapshotSource::invalidate()
{
    m_reading = {};
    // A job begun at generation 3 finds 4 here afterwards, so its adopt() is refused. The waiters
    // are dropped uncalled.
    ++m_generation;
    m_waiters.clear();
}

const std::optional<store::RecentVideosCache>& VideoSnapshotSource::cache()
{
    if (!m_reading.cache) {
        m_reading.cache = std::make_shared<const std::optional<store::RecentVideosCache>>(
            store::load_recent_videos_cache());
    }
    // The reference points into the held reading: do not keep it past invalidate() or adopt().
    return *m_reading.cache;
}

std::shared_ptr<const engines::VideoIntelligenceSnapshot> VideoSnapshotSource::snapshot() { return reading().snapshot; }

VideoReading VideoSnapshotSource::reading()
{
    if (!m_reading.snapshot) {
        const auto& loaded = cache();
        // Counted before scoring, so a run that throws is counted too.
        ++m_computations;
        auto snapshot = score(loaded);
        m_reading.lookup = std::make_shared<const presenters::VideoLookup>(presenters::build_video_lookup(*snapshot));
        // Set after scoring and the lookup have succeeded: if either throws, ready() stays false
        // and the next call tries again. Moving the pointer leaves the snapshot where it is, so
        // the lookup still points into it.
        m_reading.snapshot = std::move(snapshot);
        m_reading.growth_badges = read_growth_badges();
    }
    return m_reading;
}

bool VideoSnapshotSource::slow_to_read() const
{
    if (m_reading.cache) {
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(config::recent_videos_cache_path(), error);
    // A size that cannot be read, as with a missing file, counts as quick. A file of 262144 bytes
    // is slow, one of 262143 is not.
    return !error && size >= static_cast<std::uintmax_t>(SNAPSHOT_JOB_THRESHOLD_BYTES);
}

bool VideoSnapshotSource::adopt(VideoReading reading, std::uint64_t generation)
{
    if (generation != m_generation || !reading.cache || !reading.snapshot || !reading.lookup) {
        return false;
    }
    // The engine ran inside the job, so an adopted reading counts as one computation.
    ++m_computations;
    m_reading = std::move(reading);
    return true;
}

bool VideoSnapshotSource::add_waiter(std::function<void()> waiter)
{
    m_waiters.push_back(std::move(waiter));
    // Of three callers in a row the first gets true and the others false, so one job serves them
    // all.
    return m_waiters.size() == 1;
}

std::vector<std::function<void()>> VideoSnapshotSource::take_waiters()
{
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_waiters);
    return waiters;
}

}  // namespace kavro::app
