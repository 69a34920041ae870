#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "api/youtube_api.h"
#include "app/progress_payload.h"
#include "auth/credentials.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"

// The bodies of the main window's two background fetches and the plain rules around them,
// testable without threads or windows.
namespace kavro::app {

using ProgressSink = std::function<void(const ProgressPayload& payload)>;

// What a refresh fetched; the views never see it, they re-read the cache files.
struct RefreshResult
{
    std::optional<model::ChannelTotals> channel_data;
    std::vector<model::VideoRecord> recent;
    std::vector<model::ChannelDayRow> channel_28d;
};

// The larger of the page size and the number of cached videos: a refresh never shrinks the
// list the user has loaded.
struct TargetCount
{
    int target = 0;
    int existing = 0;
    int page_size = 0;
};
TargetCount refresh_target_count(const std::optional<store::RecentVideosCache>& recent_cache, int page_size);

// 10 + floor(65 x done / max(1, total)) and "Fetching video D/T…", D capped at T.
ProgressPayload refresh_video_progress(int done, int total);
// 5 + floor(90 x done / max(1, total)), the same text.
ProgressPayload load_more_video_progress(int done, int total);

// Between the last fetch's stage (80) and "Done!": the saves of what the refresh fetched.
inline constexpr int SAVING_PERCENT = 90;
// Between the 28 days and the saves: the channel's lifetime days, when some are to be asked for.
inline constexpr int LIFETIME_PERCENT = 85;

// Channel totals (appended to the channel history), the recent videos up to `target_count`
// (saved with the uploads cursor when there is at least one, and appended to the video
// history), then the channel's 28 days (saved). The saves run after the last fetch, shown as
// "Saving…" at SAVING_PERCENT. Throws what the API or the store throws; when a fetch fails,
// what the fetches before it brought is saved first.
// The requests overlap as `fetch_refresh_bundle` lets them (the concurrency of
// PROJECT_KAVRO_FETCH_CONCURRENCY unless given); the progress stages and the files written are
// those of the fetches made one after another, and so is the error.
RefreshResult run_refresh_job(auth::Credentials& credentials, int target_count, const ProgressSink& progress);
RefreshResult run_refresh_job(auth::Credentials& credentials, int target_count, const ProgressSink& progress,
                              const api::FetchOptions& options);

// One page of `page_size` uploads after `cursor`; saves nothing.
model::RecentVideosPage run_load_more_job(auth::Credentials& credentials, int page_size, const std::string& cursor,
                                          const ProgressSink& progress);

struct LoadMoreSaved
{
    std::size_t appended = 0;  // uploads that were not cached yet
    std::size_t total = 0;     // cached uploads now
    bool more = false;         // whether a cursor remains
    bool dropped = false;      // no cache to continue: nothing fetched or nothing saved
};

// Merges the page into the recent-videos cache as it is now and saves the cache, its cursor
// moved on even when nothing new came, and the new uploads' stored data; without a cache (or
// one whose list is unreadable) nothing is saved and the result says `dropped`. Runs in the
// load-more job: with thousands of cached uploads, reading and writing the cache is too slow
// for the GUI thread. Throws what the store throws.
LoadMoreSaved save_loaded_page(const model::RecentVideosPage& page);

// The load-more job: the page after the cursor the recent-videos file holds now (never one
// remembered from an earlier reading), merged and saved as above. Without a cache or a cursor
// nothing is fetched and the result says `dropped`.
LoadMoreSaved load_and_save_next_page(auth::Credentials& credentials, int page_size, const ProgressSink& progress);

// The line shown after "Refresh failed: ": the report's last non-empty line, trimmed, cut to
// 220 characters plus "…"; "Unknown error" when there is none. Three failures get a sentence
// that says what to do instead: a login Google ended (invalid_grant and the like), a token
// that cannot be renewed for want of a network, and a used-up daily quota.
QString refresh_error_message(const QString& report);
QString refresh_error_message(const QString& report, const QDateTime& now, const QTimeZone& local_zone);

// True when the report is a refusal of the login by Google's token endpoint: the saved login
// is of no more use, and the next start must run the browser sign-in.
bool ends_sign_in(const QString& report);
// Deletes the saved login when `report` ends_sign_in; the GUI thread calls it, as it alone
// touches that file.
void forget_ended_login(const QString& report);

// When the daily quota renews (midnight Pacific time), in `local_zone`'s time with the hours
// and minutes left from `now`.
QString quota_used_up_message(const QDateTime& now, const QTimeZone& local_zone);

}  // namespace kavro::app
