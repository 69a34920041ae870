#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/video_intelligence_engine.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/data_manager.h"

// One reading of the recent-videos cache, and one video snapshot of it, for every view that
// shows the uploads. The Video Intelligence and Strategy Lab views are reloaded together; the
// video engine is the costliest step of both, so it runs once per reload and both views show
// the same moment's figures.
namespace kavro::app {

// A cache file from this size on (about 700 uploads) is read and scored in a job: below it the
// engine takes a few milliseconds and the views stay synchronous.
inline constexpr std::int64_t SNAPSHOT_JOB_THRESHOLD_BYTES = std::int64_t{256} * 1024;

// Everything read and computed for one state of the cache; shared by the views that show it,
// never changed once made.
struct VideoReading
{
    std::shared_ptr<const std::optional<store::RecentVideosCache>> cache;
    std::shared_ptr<const engines::VideoIntelligenceSnapshot> snapshot;
    std::shared_ptr<const presenters::VideoLookup> lookup;  // points into `snapshot`
    // The verdict badges of the uploads younger than 7 days, by video id, from the snapshots.
    std::shared_ptr<const std::unordered_map<std::string, std::string>> growth_badges;
};

// Reads the cache and scores its uploads with the default lag on the wall clock; a missing
// cache or one without a list of uploads gives the empty snapshot. Safe on any thread.
VideoReading read_videos();

class VideoSnapshotSource
{
public:
    // Forgets what was read; the next reader reads the cache again. Called whenever the
    // cache may have changed (after a refresh or a load-more) and before the views reload.
    // A job still running for the old state is no longer waited for.
    void invalidate();

    // The recent-videos cache as loaded since the last invalidate().
    const std::optional<store::RecentVideosCache>& cache();

    // The video snapshot of that cache's uploads with the default lag, on the wall clock at
    // the first call since invalidate(); a missing cache or one without a list of uploads
    // gives the empty snapshot. An exception from the engine reaches the caller and nothing
    // is kept, so the next call tries again.
    std::shared_ptr<const engines::VideoIntelligenceSnapshot> snapshot();

    // The cache, the snapshot and its lookup together, computing what is missing.
    VideoReading reading();

    // Whether the snapshot is there without computing it.
    bool ready() const { return m_reading.snapshot != nullptr; }
    // Whether the next reading is slow enough to be made in a job: nothing is read yet and
    // the cache file has reached SNAPSHOT_JOB_THRESHOLD_BYTES.
    bool slow_to_read() const;

    // For the job that reads in the background: a ticket taken before it starts, and the
    // reading it made, kept only if nothing was invalidated meanwhile.
    std::uint64_t generation() const { return m_generation; }
    bool adopt(VideoReading reading, std::uint64_t generation);

    // Callbacks waiting for the job of this generation; the first waiter starts the job.
    // Returns whether a job has to be started.
    bool add_waiter(std::function<void()> waiter);
    // Hands the waiters over and forgets them.
    std::vector<std::function<void()>> take_waiters();
    bool has_waiters() const { return !m_waiters.empty(); }

    // How many times the engine ran; the views' tests read it.
    std::int64_t computations() const { return m_computations; }

private:
    VideoReading m_reading;
    std::uint64_t m_generation = 0;
    std::vector<std::function<void()>> m_waiters;
    std::int64_t m_computations = 0;
};

}  // namespace kavro::app
