#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDate>

#include <nlohmann/json_fwd.hpp>

#include "auth/credentials.h"
#include "auth/oauth_flow.h"
#include "base/errors.h"
#include "model/youtube_records.h"

// The program's only contact with YouTube: blocking calls for background jobs, each
// request limited to network_timeout() (30 s). Failures are thrown as base::Error kinds
// (HttpError, TransportError, ResponseError, RefreshError).
namespace kavro::api {

// The read-only scopes every sign-in asks for; they live with the login they belong to.
using auth::SCOPES;

// Analytics for the latest days are not final; every window ends this many days before today.
inline constexpr int LAG_DAYS = 3;

inline constexpr const char* DATA_API_URL = "https://www.googleapis.com/youtube/v3/";
inline constexpr const char* ANALYTICS_REPORTS_URL = "https://youtubeanalytics.googleapis.com/v2/reports";

struct AnalyticsWindow
{
    QDate start;  // end − 27 days
    QDate end;    // today − LAG_DAYS
};

AnalyticsWindow analytics_window(const QDate& today = QDate::currentDate());

// The Partner Program counts watch time over the 365 days that end with the analytics window.
inline constexpr int PARTNER_PROGRAM_DAYS = 365;
AnalyticsWindow partner_program_year(const QDate& today = QDate::currentDate());

// What the day-by-day queries ask for: the counts, then the watch time (same scopes).
inline constexpr const char* CHANNEL_DAY_METRICS =
    "views,subscribersGained,subscribersLost,estimatedMinutesWatched,averageViewDuration,averageViewPercentage";
inline constexpr const char* VIDEO_DAY_METRICS =
    "views,likes,comments,estimatedMinutesWatched,averageViewDuration,averageViewPercentage";

// (videos collected so far, maximum count)
using ProgressCallback = std::function<void(int done, int maximum)>;

// The credentials are shared by concurrent jobs; an expired access token is refreshed in
// memory (under a lock) before a request, and the cache file is left alone.
std::optional<model::ChannelTotals> get_channel_data(auth::Credentials& credentials);

inline constexpr int MAX_FETCH_CONCURRENCY = 16;

// How a video fetch sends its per-video requests.
struct FetchOptions
{
    // Requests kept in flight at once, 1-16 (values outside are clamped); 1 sends every
    // request after the previous one has been answered.
    int concurrency = 6;
    // When set, no further request is started and the fetch throws FetchCancelled once the
    // requests in flight have been answered.
    const std::atomic<bool>* cancelled = nullptr;
    // When set and true, an Analytics API query of the same credentials has been answered
    // already (a refresh's channel days), so the first subscribers query need not go alone.
    const std::atomic<bool>* analytics_answered = nullptr;
};

// FetchOptions with the concurrency of PROJECT_KAVRO_FETCH_CONCURRENCY.
FetchOptions default_fetch_options();

class FetchCancelled : public base::Error
{
public:
    FetchCancelled()
        : base::Error("FetchCancelled", "the fetch was cancelled")
    {
    }
};

// The signed-in Google account has no YouTube channel (channels.list?mine=true gives no item).
class NoChannelError : public base::Error
{
public:
    static constexpr const char* KIND = "NoChannelError";
    NoChannelError()
        : base::Error(KIND, "This Google account has no YouTube channel. Sign out and sign in with the account "
                            "that owns your channel.")
    {
    }
};

// Uploads asked for a page: the most playlistItems.list gives.
inline constexpr int MAX_PAGE_SIZE = 50;

// A fetch that reads more pages than this ends with a ResponseError: the uploads list of any
// real channel ends long before.
inline constexpr int MAX_UPLOAD_PAGES = 1000;

// Each page of the uploads list (MAX_PAGE_SIZE uploads) costs one playlistItems.list, one
// videos.list for all of its ids and one reports.query with dimensions=video for the
// subscribers of the uploads taken from it, one after the other. The cursor returned names
// the position after the last upload taken, inside its page when the fetch stopped there, so
// every upload is examined once over successive calls (see UploadsCursor).
//
// When Google refuses the batched query (400), the call logs one warning and asks video by
// video for the rest of it: those queries run up to `concurrency` at once on one network
// manager, but the result is the one-at-a-time one: the same records in playlist order, the
// progress reported in order on the calling thread, and on failure the error of the earliest
// failing upload; only queries already in flight when an error arrives go beyond it. Until
// the first of them has been answered it is the only one in flight, so an Analytics API that
// refuses every query (quota, a missing scope) costs one query. A page token seen before in
// the same call, or more than MAX_UPLOAD_PAGES pages, ends the call with a ResponseError.
model::RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count = 10,
                                          const std::optional<std::string>& cursor = std::nullopt,
                                          const ProgressCallback& progress = {});
model::RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count,
                                          const std::optional<std::string>& cursor, const ProgressCallback& progress,
                                          const FetchOptions& options);
// The same with the channel's totals already fetched (a refresh's channel step), so that the
// uploads playlist costs no channels.list of its own; none: the account has no channel.
model::RecentVideosPage get_recent_videos(auth::Credentials& credentials,
                                          const std::optional<model::ChannelTotals>& channel, int max_count,
                                          const std::optional<std::string>& cursor, const ProgressCallback& progress,
                                          const FetchOptions& options);

// The newest uploads (at most 50) as one playlistItems.list and one videos.list see them, for a
// snapshot: no Analytics query, so subscribers gained is unknown.
std::vector<model::VideoRecord> get_newest_video_statistics(auth::Credentials& credentials,
                                                            const model::ChannelTotals& channel, int max_count = 50);

std::int64_t get_video_subscribers_gained(auth::Credentials& credentials, const std::string& video_id,
                                          const std::string& publish_date);

// Exactly 28 rows, oldest first; days without data are zero.
std::vector<model::ChannelDayRow> get_channel_28day_history(auth::Credentials& credentials);
std::vector<model::VideoDayRow> get_video_history(auth::Credentials& credentials, const std::string& video_id);
// The rolling year's watch time, one row per day of partner_program_year(), oldest first,
// zero where missing: one more reports.query per refresh.
std::vector<model::WatchMinutesDay> get_channel_year_watch_minutes(auth::Credentials& credentials);

// The lifetime table's metrics, in the order of its columns after the day.
inline constexpr const char* LIFETIME_METRICS =
    "views,subscribersGained,subscribersLost,estimatedMinutesWatched,averageViewDuration,averageViewPercentage";

// One reports.query by day from `start` to `end` (both included) with LIFETIME_METRICS: every
// day of the range, oldest first.
std::vector<model::ChannelLifetimeDay> get_channel_lifetime_days(auth::Credentials& credentials, const QDate& start,
                                                                 const QDate& end);

// Readers of the answers, apart from the network so that they can be tested and fuzzed on
// their own. Every one takes whatever JSON object the server sent and never throws except
// parse_answer.

// The body as a JSON object; ResponseError naming `request_name` otherwise.
nlohmann::json parse_answer(const QByteArray& body, const char* request_name);
// channels.list: the first item's totals, or none when there are no items.
std::optional<model::ChannelTotals> channel_totals_from(const nlohmann::json& channels_answer);

struct PlaylistPage
{
    std::vector<std::string> video_ids;  // in playlist order, items without an id left out
    std::optional<std::string> next_page_token;
    bool token_too_long = false;  // the answer's token was dropped for its size
};

// playlistItems.list
PlaylistPage playlist_page_from(const nlohmann::json& playlist_items_answer);
// videos.list for one id: none for a deleted, private (scheduled ones included), live,
// upcoming or unlabelled video, or one whose upload failed, was rejected or deleted. Subscribers gained is left 0 (it
// takes a query of its own).
std::optional<model::VideoRecord> video_record_from(const nlohmann::json& videos_answer, const std::string& video_id);
// videos.list for several ids: one entry per id, in the order given; none where the answer
// has no usable video of that id.
std::vector<std::optional<model::VideoRecord>> video_records_from(const nlohmann::json& videos_answer,
                                                                  const std::vector<std::string>& video_ids);
// reports.query by video: each video's subscribers gained (rows [id, value]); videos without
// a row are not in it.
std::map<std::string, std::int64_t> subscribers_by_video_from(const nlohmann::json& reports_answer);

// Where a fetch of the uploads goes on: the page (none: the first) and how many of its
// uploads were examined already.
struct UploadsCursor
{
    std::optional<std::string> page_token;
    int taken = 0;
};
// The cursor as the caches keep it: a bare page token when no upload of its page was taken
// (the form earlier versions wrote, still read), else "@<taken>:<page token>".
std::optional<std::string> uploads_cursor_text(const UploadsCursor& cursor);
UploadsCursor read_uploads_cursor(const std::optional<std::string>& cursor);

// reports.query without dimensions: the sum of the rows' first values.
std::int64_t subscribers_gained_from(const nlohmann::json& reports_answer);
// reports.query by day: exactly the window's 28 days, oldest first, zero where missing.
std::vector<model::ChannelDayRow> channel_days_from(const nlohmann::json& reports_answer,
                                                    const AnalyticsWindow& window);
std::vector<model::VideoDayRow> video_days_from(const nlohmann::json& reports_answer, const AnalyticsWindow& window);
// reports.query by day of estimatedMinutesWatched: exactly the year's days, zero where missing.
std::vector<model::WatchMinutesDay> year_minutes_from(const nlohmann::json& reports_answer,
                                                      const AnalyticsWindow& year);
// reports.query by day with LIFETIME_METRICS: every day from `start` to `end`, oldest first; a
// day Google left out counts zero with its watch time unknown, as is a watch-time cell that is
// no number.
std::vector<model::ChannelLifetimeDay> lifetime_days_from(const nlohmann::json& reports_answer, const QDate& start,
                                                          const QDate& end);

// The browser sign-in with the client configuration, on OAUTH_LOCAL_PORT. Throws
// config::MissingClientSecretError when there is no client configuration.
auth::Credentials get_authenticated_service();
// The same with the flow's options (opener, port, wait) chosen by the caller; the port in
// `options` is used as given.
auth::Credentials get_authenticated_service(const auth::FlowOptions& options);

}  // namespace kavro::api
