#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/video_snapshot_source.h"

namespace kavro::app {

// Calls `ready` on the GUI thread once `source` holds its reading. When it has one, or when
// making one is quick, that is at once, and the call returns true. Otherwise a job reads and
// scores the cache on the pool (one job for every view waiting on the same source) and the
// call returns false; `ready` then runs when the job is done, unless `context` is gone or the
// source was invalidated meanwhile (the views are reloaded after every invalidation). When
// the job fails, `ready` still runs and the views' own synchronous reading meets the error.
bool when_videos_read(const std::shared_ptr<app::VideoSnapshotSource>& source, QObject* context,
                      std::function<void()> ready);

}  // namespace kavro::app
