#pragma once

#include <optional>
#include <vector>

#include "app/progress_payload.h"
#include "app/refresh_job.h"
#include "auth/credentials.h"
#include "model/youtube_records.h"

// `kavro refresh --snapshot`: the channel's totals and the newest uploads' statistics stored as
// snapshots, and nothing else. Three Data API units (channels.list, playlistItems.list,
// videos.list) and no Analytics query, so that it can run every hour: the early hours of an
// upload are where Kavro's own snapshots say what Google's lagging numbers cannot.
namespace kavro::app {

struct SnapshotResult
{
    std::optional<model::ChannelTotals> channel;  // none: the account has no channel
    std::vector<model::VideoRecord> videos;
};

// Fetches and appends the snapshots (the videos' subscribers gained stored as unknown); the
// caches are left as they are. Throws what the API or the store throws.
SnapshotResult run_snapshot_job(auth::Credentials& credentials, const ProgressSink& progress);

}  // namespace kavro::app
