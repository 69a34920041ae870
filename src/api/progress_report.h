#pragma once

#include "api/youtube_api.h"

namespace kavro::api {

// Calls `progress`, if there is one, and drops what it throws: a failing progress report must
// not lose the fetch or the refresh it reports on.
inline void report_progress(const ProgressCallback& progress, int done, int maximum)
{
    if (!progress) {
        return;
    }
    try {
        progress(done, maximum);
    } catch (...) {
        // Nothing of the report is needed to go on.
    }
}

}  // namespace kavro::api
