#pragma once

#include <chrono>

namespace kavro::ui {

// The pauses a refresh and a load-more take in the window: long enough for the user to read
// "Done!" or a failure before the dialog goes and the button comes back. Tests pass a few
// milliseconds, so that tables of failures need not wait out seconds per row.
struct RefreshTimings
{
    // From the end of a refresh job to the applying of its result and the closing of its dialog.
    std::chrono::milliseconds finalise{900};
    // From the end of a load-more job to the reloading of the views and the closing of its dialog.
    std::chrono::milliseconds load_more_finalise{700};
    // How long the Dashboard's button reads "Done" after a refresh, then "Refresh Now" again.
    std::chrono::milliseconds done_look{2000};
    // How long it reads "Failed" after a failed refresh.
    std::chrono::milliseconds failure_look{2500};
};

}  // namespace kavro::ui
