/*
 * Fetches the channel's totals and then its newest videos' statistics, and stores both as
 * snapshots stamped from one clock reading. Both fetches come before the first write, so one that
 * throws leaves nothing stored. Progress runs through 5, 40, SAVING_PERCENT and 100.
 */
#include "app/snapshot_job.h"

#include "api/youtube_api.h"
#include "base/timestamps.h"
#include "store/data_manager.h"
#include "store/history_database.h"

namespace kavro::app {

SnapshotResult run_snapshot_job(auth::Credentials& credentials, const ProgressSink& progress)
{
    const auto report = [&progress](const ProgressPayload& payload) {
        // An empty sink is allowed; calling an empty std::function would throw.
        if (progress) {
            progress(payload);
        }
    };
    SnapshotResult result;
    report(ProgressPayload(5, QStringLiteral("Fetching channel totals\u2026")));
    result.channel = api::get_channel_data(credentials);
    if (!result.channel) {
        // An account without a channel ends normally: the second fetch is skipped and nothing is
        // saved.
        report(ProgressPayload(100, QStringLiteral("Done!")));
        return result;
    }
    report(ProgressPayload(40, QStringLiteral("Fetching the newest videos' statistics\u2026")));
    result.videos = api::get_newest_video_statistics(credentials, *result.channel);
    report(ProgressPayload(SAVING_PERCENT, QStringLiteral("Saving\u2026")));
    // One stamp for the channel and its videos, as a refresh gives them.
    const base::Now now = QDateTime::currentDateTime();
    store::save_channel_data(*result.channel, now);
    std::vector<model::VideoSnapshot> snapshots;
    snapshots.reserve(result.videos.size());
    const std::string stamp = base::local_timestamp(now);
    for (const auto& video : result.videos) {
        snapshots.push_back(model::VideoSnapshot{stamp, video});
    }
    // A channel without videos still has its totals saved above.
    if (!snapshots.empty()) {
        store::append_video_snapshots(snapshots, now);
    }
    report(ProgressPayload(100, QStringLiteral("Done!")));
    return result;
}

}  // namespace kavro::app
