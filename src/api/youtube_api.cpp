/*
 * Asks YouTube's Data and Analytics APIs over HTTP and turns their JSON answers into the model's
 * records. A request takes a token, is repeated once after a 401, and has its status checked
 * before the body is parsed; separate functions that take only the JSON then build totals, records
 * and day rows. The recent-videos fetch walks the uploads playlist page by page, looks up each
 * page's videos together, adds the subscribers gained and returns a cursor for the next fetch.
 * Threads may share one Credentials object, so its token is read and renewed under a mutex.
 */
#include "api/youtube_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "api/ordered_scheduler.h"
#include "api/progress_report.h"
#include "base/count_math.h"
#include "base/crash_handler.h"
#include "base/json_io.h"
#include "base/number_format.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"
#include "net/http_client.h"

namespace kavro::api {

namespace {

using json = nlohmann::json;

auto& logger()
{
    static const auto l = config::get_logger("kavro.api");
    return *l;
}

// One mutex for every Credentials object, not one for each: it is held across a refresh, so a
// thread that needs a token meanwhile waits and then finds the renewed one.
std::mutex& credentials_mutex()
{
    static std::mutex m;
    return m;
}

class Stopwatch
{
public:
    std::string seconds() const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        return base::format_fixed(elapsed.count(), 2);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Returns a copy of the token, taken under the lock, because another thread may replace the string
// as soon as the lock is released. An expired token without a refresh token is returned as it is;
// a 401 it brings is left to the caller.
std::string bearer_token(auth::Credentials& credentials)
{
    std::lock_guard lock(credentials_mutex());
    if (credentials.expired() && !credentials.refresh_token.empty()) {
        logger().debug("access token expired; refreshing it");
        auth::refresh_credentials(credentials);
    }
    return credentials.token;
}

net::Fields headers_with(const std::string& token)
{
    return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
}

// After a 401 to `refused_token`: a token worth sending the request again with, or none. A
// token can end before its expiry (revoked, Google's own clock), so the refresh token is
// asked once; requests refused together renew once, since the first renewal changes the
// token the others see under the lock. A refused refresh throws its RefreshError.
std::optional<std::string> renewed_token(auth::Credentials& credentials, const std::string& refused_token)
{
    std::lock_guard lock(credentials_mutex());
    // Nothing to renew with: authorized_get then keeps the 401, and checked_answer turns it into
    // an HttpError.
    if (credentials.refresh_token.empty()) {
        return std::nullopt;
    }
    // If A and B were both refused T1, A gets the lock first and stores T2; B then finds T2 here,
    // skips the refresh and retries with T2.
    if (credentials.token == refused_token) {
        logger().info("Google refused the access token before its expiry; renewing it");
        auth::refresh_credentials(credentials);
    }
    return credentials.token;
}

json checked_answer(const net::HttpResponse& response, const char* name)
{
    if (response.status < 200 || response.status >= 300) {
        std::string reason;
        const auto text = net::describe_error_response(response, &reason);
        throw net::HttpError(response.status, reason, text);
    }
    return parse_answer(response.body, name);
}

// A GET whose 401 renews the token and is sent once more; a second 401 is the answer.
net::HttpResponse authorized_get(auth::Credentials& credentials, const QUrl& url, const net::Fields& query)
{
    // Kept for the comparison in renewed_token: by the time the answer arrives, another thread may
    // have changed credentials.token.
    const std::string token = bearer_token(credentials);
    auto response = net::http_get(url, query, headers_with(token));
    if (response.status == 401) {
        if (const auto renewed = renewed_token(credentials, token)) {
            response = net::http_get(url, query, headers_with(*renewed));
        }
    }
    return response;
}

json api_get(auth::Credentials& credentials, const std::string& address, const net::Fields& query, const char* name)
{
    return checked_answer(authorized_get(credentials, net::google_url(address), query), name);
}

// Text from an answer that ends up in the cache and history files: Google's titles and
// names are at most a few hundred bytes, so anything far longer is cut (at a character
// boundary) instead of being kept for weeks.
std::string bounded(std::string text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until text[end]
    // begins one. With limit 1000 and a two-byte character at 999 and 1000, end goes from 1000 to
    // 999 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    text.resize(end);
    return text;
}

constexpr std::size_t MAX_NAME_BYTES = 1000;   // titles, channel names
constexpr std::size_t MAX_URL_BYTES = 2048;    // thumbnail addresses
constexpr std::size_t MAX_COUNT_BYTES = 32;    // counts sent as decimal text
constexpr std::size_t MAX_ID_BYTES = 128;      // video and playlist ids
constexpr std::size_t MAX_TOKEN_BYTES = 4096;  // page tokens
constexpr std::size_t MAX_STAMP_BYTES = 64;    // RFC 3339 moments

// Treats an absent key, a null value and a non-object alike, as nullptr, so callers need one
// check. The pointer leads into `object` and is valid only while that lives unchanged.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

// A value that is not a string is returned as its JSON text, so a count sent as the number 42
// reads the same as "42" sent as a string.
std::string text_or(const json& object, const char* key, const std::string& fallback)
{
    const json* value = member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    return value->dump();
}

// Every number Kavro reads from an answer is a count, which is never below 0: a negative one
// would reach the CSV and every rate made from it.
std::int64_t whole_or_zero(const json* value)
{
    if (value == nullptr) {
        return 0;
    }
    // A value that does not convert reads as 0, like an absent one, and -3 is raised to 0.
    return std::max<std::int64_t>(0, config::json_to_whole_number(nlohmann::ordered_json(*value)).value_or(0));
}

// The channel's totals stay the text Google sent, except a negative count, which reads as 0.
std::string count_text(const std::string& text)
{
    const auto whole = config::parse_whole_number(text);
    return whole && *whole < 0 ? std::string("0") : text;
}

std::int64_t count_of(const json& object, const char* key) { return whole_or_zero(member(object, key)); }

std::string thumbnail_url(const json& thumbnails, const char* size)
{
    const json* entry = member(thumbnails, size);
    if (entry == nullptr) {
        return {};
    }
    return bounded(text_or(*entry, "url", ""), MAX_URL_BYTES);
}

const json* first_item(const json& answer)
{
    const json* items = member(answer, "items");
    if (items == nullptr || !items->is_array() || items->empty()) {
        return nullptr;
    }
    return &(*items)[0];
}

std::string iso(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

json analytics_query(auth::Credentials& credentials, const net::Fields& query)
{
    return api_get(credentials, ANALYTICS_REPORTS_URL, query, "reports.query");
}

// Skips entries that are not arrays, so cell and its relatives can index a row by column. An
// answer without rows gives an empty list, which the callers read as no activity.
std::vector<json> rows_of(const json& answer)
{
    std::vector<json> out;
    const json* rows = member(answer, "rows");
    if (rows == nullptr || !rows->is_array()) {
        return out;
    }
    for (const auto& row : *rows) {
        if (row.is_array()) {
            out.push_back(row);
        }
    }
    return out;
}

// A column past the end of the row, a null and a negative number all read as 0. Use known_cell
// where "not reported" must stay different from 0.
std::int64_t cell(const json& row, std::size_t index)
{
    return index < row.size() ? whole_or_zero(row[index].is_null() ? nullptr : &row[index]) : 0;
}

// A cell the answer has, as a whole or a real number; nothing where the row has none (an
// answer without the column Kavro asked for says nothing of it).
std::optional<std::int64_t> known_cell(const json& row, std::size_t index)
{
    if (index >= row.size() || !row[index].is_number()) {
        return std::nullopt;
    }
    return cell(row, index);
}

std::optional<double> known_real_cell(const json& row, std::size_t index)
{
    if (index >= row.size() || !row[index].is_number()) {
        return std::nullopt;
    }
    const double x = row[index].get<double>();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// The watch time of a day's row whose three watch-time metrics follow the counts from `first`.
model::WatchTime watch_time_cells(const json& row, std::size_t first)
{
    // Columns first and first + 1 are whole numbers, first + 2 a real one. With first = 4 a row
    // must be seven cells long for all three to be known; a shorter row leaves the missing ones
    // empty.
    return {known_cell(row, first), known_cell(row, first + 1), known_real_cell(row, first + 2)};
}

// One row per day of the window, oldest first; later rows for a date replace earlier ones
// and dates outside the window are dropped.
template <typename Row, typename Build>
std::vector<Row> fill_window(const AnalyticsWindow& window, const std::vector<json>& rows, Build build)
{
    // The ISO text of the date is the key on both sides: the row's own text here and iso(day)
    // below. A row whose date is written otherwise never matches and is left out.
    std::map<std::string, Row> by_date;
    for (const auto& row : rows) {
        if (row.empty() || !row[0].is_string()) {
            continue;
        }
        Row built = build(row);
        built.date = row[0].get<std::string>();
        by_date[built.date] = built;
    }
    std::vector<Row> out;
    // Both ends are included: a window of 1 to 28 January gives 28 rows, even when the answer had
    // rows for only three of those days.
    for (QDate day = window.start; day <= window.end; day = day.addDays(1)) {
        const auto key = iso(day);
        const auto it = by_date.find(key);
        if (it != by_date.end()) {
            out.push_back(it->second);
        } else {
            // The counts keep the row type's default values. The minutes are set only for types
            // that have a `watch` member; the check is made at compile time, so one template also
            // serves rows that have none.
            Row zero;
            zero.date = key;
            // A day the answer has no row for was not watched: no minutes, and no view to
            // average over.
            if constexpr (requires { zero.watch; }) {
                zero.watch.minutes_watched = 0;
            }
            out.push_back(zero);
        }
    }
    return out;
}

// Text that is not an ISO date gives an invalid QDate, which callers must test with isValid()
// before comparing or sending it.
QDate publish_day(const std::string& publish_date)
{
    return QDate::fromString(QString::fromStdString(publish_date), Qt::ISODate);
}

// Whether get_video_subscribers_gained sends a query for this publish date.
bool subscribers_query_needed(const std::string& publish_date)
{
    const QDate published = publish_day(publish_date);
    // An unreadable date or one after the window's end means no query: the start date would lie
    // past the end date.
    return published.isValid() && published <= analytics_window().end;
}

net::Fields subscribers_query(const std::string& video_id, const QDate& published, const QDate& end)
{
    return {{"ids", "channel==MINE"},
            {"metrics", "subscribersGained"},
            {"filters", "video==" + video_id},
            {"startDate", iso(published)},
            {"endDate", iso(end)}};
}

// The subscribers queries of one page's usable uploads on this thread's network manager, run
// by `scheduler` (its run says what the records added and the error are). `add` gets the
// records in playlist order as their answers come in. Logs each video's query as
// "get_video_subscribers_gained", as the one-video query below does.
void add_subscribers_gained(auth::Credentials& credentials, std::vector<model::VideoRecord>& records,
                            OrderedScheduler& scheduler, const std::function<void(model::VideoRecord)>& add)
{
    const QDate end = analytics_window().end;
    // One slot for each record in both vectors, so the callbacks of request i work on index i
    // whatever order the answers arrive in. The vectors and `work` live until run returns, which
    // the callbacks' references rely on.
    std::vector<std::unique_ptr<net::PendingRequest>> pending(records.size());
    std::vector<std::string> tokens(records.size());
    OrderedScheduler::Work work;
    work.start = [&](std::size_t i, std::function<void()> finished) {
        const model::VideoRecord& record = records[i];
        logger().debug("get_video_subscribers_gained: video_id={}", base::escape_control_characters(record.video_id));
        // Returning false says that no request was started for this record, so pending[i] stays
        // empty.
        if (!subscribers_query_needed(record.publish_date)) {
            return false;
        }
        // Kept for take: after a 401, renewed_token has to compare against the token this very
        // request carried.
        tokens[i] = bearer_token(credentials);
        pending[i] = net::start_get(net::google_url(ANALYTICS_REPORTS_URL),
                                    subscribers_query(record.video_id, publish_day(record.publish_date), end),
                                    headers_with(tokens[i]), net::Retry::Transient, std::move(finished));
        return true;
    };
    work.take = [&](std::size_t i) {
        const std::unique_ptr<net::PendingRequest> request = std::move(pending[i]);
        auto response = request->result();
        if (response.status == 401) {
            // Rare enough to be sent again on its own, after the token's renewal.
            if (const auto renewed = renewed_token(credentials, tokens[i])) {
                const auto& record = records[i];
                response = net::http_get(net::google_url(ANALYTICS_REPORTS_URL),
                                         subscribers_query(record.video_id, publish_day(record.publish_date), end),
                                         headers_with(*renewed));
            }
        }
        records[i].subscribers_gained = subscribers_gained_from(checked_answer(response, "reports.query"));
    };
    work.deliver = [&](std::size_t i) { add(std::move(records[i])); };
    work.failing = [&](std::size_t i) {
        logger().error("get_video_subscribers_gained: API call failed for video_id={}\n{}",
                       base::escape_control_characters(records[i].video_id), base::current_exception_report());
    };
    // The scheduler reports a stop as a return value; it is turned into the exception that
    // throw_if_cancelled uses too, so a cancelled fetch ends one way.
    if (scheduler.run(records.size(), work) == OrderedScheduler::End::Cancelled) {
        throw FetchCancelled();
    }
}

// How a fetch asks for the subscribers its videos gained; once Google refuses the batched
// query, the fetch keeps to one query per video.
struct SubscribersQueries
{
    bool per_video = false;
};

// All videos share one date range, and the answer has a row per video with the id in column 0 and
// the gain in column 1, the layout subscribers_by_video_from expects. `records` must not be empty.
net::Fields batched_subscribers_query(const std::vector<const model::VideoRecord*>& records, const QDate& end)
{
    std::string ids;
    // Starts at the window's end, the latest date an asked record can have, so the minimum is one
    // of the records' dates or the end itself. With uploads of 3, 7 and 9 May the query starts on
    // 2 May, one day before the earliest.
    QDate earliest = end;
    for (const auto* record : records) {
        ids += (ids.empty() ? "" : ",") + record->video_id;
        earliest = std::min(earliest, publish_day(record->publish_date));
    }
    // The UTC date of an evening upload is the next day in Google's Pacific-time reports.
    return {{"ids", "channel==MINE"},
            {"metrics", "subscribersGained"},
            {"dimensions", "video"},
            {"filters", "video==" + ids},
            {"sort", "-subscribersGained"},
            {"maxResults", std::to_string(records.size())},
            {"startDate", iso(earliest.addDays(-1))},
            {"endDate", iso(end)}};
}

// The subscribers of a page's records from one reports.query, handed to `add` in order; false
// when Google refused the form (400), the records untouched.
bool add_subscribers_gained_batched(auth::Credentials& credentials, std::vector<model::VideoRecord>& records,
                                    const std::function<void(model::VideoRecord)>& add)
{
    const QDate end = analytics_window().end;
    std::vector<const model::VideoRecord*> asked;
    for (const auto& record : records) {
        if (subscribers_query_needed(record.publish_date)) {
            asked.push_back(&record);
        }
    }
    if (!asked.empty()) {
        logger().debug("get_recent_videos: subscribers of {} videos in one query", asked.size());
        const Stopwatch watch;
        std::map<std::string, std::int64_t> gained;
        try {
            gained = subscribers_by_video_from(analytics_query(credentials, batched_subscribers_query(asked, end)));
        } catch (const net::HttpError& e) {
            // Only a 400 leads to the one-by-one queries; a 403 or a 500 is logged and ends the
            // fetch.
            if (e.status() != 400) {
                logger().error("get_recent_videos: the subscribers query failed\n{}", base::current_exception_report());
                throw;
            }
            logger().warn("Google refused the subscribers query for several videos ({}); asking video by video",
                          e.what());
            // Returned before `add` has seen a record, so the caller can run the same records
            // through the per-video queries without duplicates.
            return false;
        } catch (...) {
            logger().error("get_recent_videos: the subscribers query failed\n{}", base::current_exception_report());
            throw;
        }
        logger().debug("get_recent_videos: subscribers query returned in {}s", watch.seconds());
        for (auto& record : records) {
            const auto it = gained.find(record.video_id);
            // A video the answer has no row for reads as 0. That includes records too new to be
            // asked about, when others of the page were.
            record.subscribers_gained = it != gained.end() ? it->second : 0;
        }
    }
    for (auto& record : records) {
        add(std::move(record));
    }
    return true;
}

// A null flag means the fetch cannot be cancelled. The flag is looked at between requests, so one
// already on its way is finished first.
void throw_if_cancelled(const FetchOptions& options)
{
    if (options.cancelled != nullptr && options.cancelled->load()) {
        throw FetchCancelled();
    }
}

// The uploads playlist read page by page from a cursor, one playlistItems.list a page. A
// token longer than MAX_TOKEN_BYTES, a token sent before in the same fetch, or more than
// MAX_UPLOAD_PAGES pages end the fetch with a ResponseError.
class UploadsList
{
public:
    UploadsList(auth::Credentials& credentials, std::string playlist_id, const std::optional<std::string>& cursor)
        : m_credentials(credentials)
        , m_playlist_id(std::move(playlist_id))
        , m_next(cursor)
    {
        // The starting cursor counts as seen, so a list that leads back to where this fetch began
        // is caught like another loop.
        if (cursor) {
            m_seen_cursors.insert(*cursor);
        }
    }

    // The ids of the next page's uploads, at most `page_size` of them.
    std::vector<std::string> next_page(int page_size)
    {
        // Counted before the request, so the limit also stops a list whose tokens keep changing
        // without ever ending. After a page has been read, call this again only while ended() is
        // false: with no token it asks for the first page.
        if (++m_pages > MAX_UPLOAD_PAGES) {
            throw net::ResponseError("The uploads list did not end after " + std::to_string(MAX_UPLOAD_PAGES) +
                                     " pages.");
        }
        net::Fields query{
            {"part", "snippet"}, {"playlistId", m_playlist_id}, {"maxResults", std::to_string(page_size)}};
        if (m_next) {
            query.emplace_back("pageToken", *m_next);
        }
        const auto listing = api_get(m_credentials, std::string(DATA_API_URL) + "playlistItems", query,
                                     "playlistItems.list");
        auto listed = playlist_page_from(listing);
        if (listed.token_too_long) {
            throw net::ResponseError("The uploads list sent a page token longer than " +
                                     std::to_string(MAX_TOKEN_BYTES) + " bytes.");
        }
        m_next = std::move(listed.next_page_token);
        // insert reports whether the token was new. Without this check a list that sends A, B, A
        // would be read in circles until the page limit.
        if (m_next && !m_seen_cursors.insert(*m_next).second) {
            throw net::ResponseError("The uploads list sent a page token it had sent before.");
        }
        return std::move(listed.video_ids);
    }

    // The token the next page is asked with; none for the first page.
    const std::optional<std::string>& next_token() const { return m_next; }
    // No page after the last one read.
    bool ended() const { return !m_next; }
    // Where the next fetch goes on.
    const std::optional<std::string>& cursor() const { return m_next; }

private:
    auth::Credentials& m_credentials;
    std::string m_playlist_id;
    std::optional<std::string> m_next;
    std::set<std::string> m_seen_cursors;
    int m_pages = 0;
};

// The records of a page's uploads in playlist order, from one videos.list for all of them;
// uploads Google leaves out (deleted) or that have no audience to score are dropped.
struct UsableRecord
{
    model::VideoRecord record;
    std::size_t position = 0;  // in the ids asked for
};

std::vector<UsableRecord> usable_records(auth::Credentials& credentials, const std::vector<std::string>& video_ids)
{
    std::string ids;
    for (const auto& id : video_ids) {
        ids += (ids.empty() ? "" : ",") + id;
    }
    const auto details = api_get(credentials, std::string(DATA_API_URL) + "videos",
                                 {{"part", "snippet,statistics,status"}, {"id", ids}}, "videos.list");
    std::vector<UsableRecord> usable;
    auto records = video_records_from(details, video_ids);
    // `records` runs parallel to video_ids, so i is the upload's position in the request. If the
    // second of three is dropped, the result has positions 0 and 2, which keep the gap visible for
    // the cursor.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i]) {
            usable.push_back({std::move(*records[i]), i});
        }
    }
    return usable;
}

}  // namespace

AnalyticsWindow analytics_window(const QDate& today)
{
    // The window ends LAG_DAYS before today and counts both ends: if `end` is 28 January, `start`
    // is 1 January, which is 28 days.
    const QDate end = today.addDays(-LAG_DAYS);
    return {end.addDays(-27), end};
}

nlohmann::json parse_answer(const QByteArray& body, const char* request_name)
{
    auto doc = base::parse_outside_json<nlohmann::json>(body.toStdString());
    if (!doc.is_object()) {
        throw net::ResponseError(std::string("The answer to ") + request_name + " is not a JSON object.");
    }
    return doc;
}

std::optional<model::ChannelTotals> channel_totals_from(const nlohmann::json& answer)
{
    // No item means the account has no channel; the empty result lets callers tell that from a
    // failed request, which throws.
    const json* item = first_item(answer);
    if (item == nullptr) {
        return std::nullopt;
    }
    model::ChannelTotals totals;
    // Used where a section is absent, so each field falls to its own default, and the conditional
    // expressions below pick a reference without copying.
    static const json empty = json::object();
    const json* snippet = member(*item, "snippet");
    const json* statistics = member(*item, "statistics");
    const json* details = member(*item, "contentDetails");
    const json* related = details != nullptr ? member(*details, "relatedPlaylists") : nullptr;
    totals.channel_name = bounded(text_or(snippet != nullptr ? *snippet : empty, "title", ""), MAX_NAME_BYTES);
    totals.subscribers = count_text(
        bounded(text_or(statistics != nullptr ? *statistics : empty, "subscriberCount", "0"), MAX_COUNT_BYTES));
    totals.views = count_text(
        bounded(text_or(statistics != nullptr ? *statistics : empty, "viewCount", "0"), MAX_COUNT_BYTES));
    totals.videos = count_text(
        bounded(text_or(statistics != nullptr ? *statistics : empty, "videoCount", "0"), MAX_COUNT_BYTES));
    totals.uploads_playlist_id = text_or(related != nullptr ? *related : empty, "uploads", "");
    totals.created_at = bounded(text_or(snippet != nullptr ? *snippet : empty, "publishedAt", ""), MAX_COUNT_BYTES);
    // Cleared and not cut: a shortened id would name another playlist or none.
    if (totals.uploads_playlist_id.size() > MAX_ID_BYTES) {
        totals.uploads_playlist_id.clear();
    }
    return totals;
}

PlaylistPage playlist_page_from(const nlohmann::json& answer)
{
    PlaylistPage page;
    static const json empty = json::object();
    const json* token = member(answer, "nextPageToken");
    if (token != nullptr && token->is_string() && !token->get<std::string>().empty()) {
        page.next_page_token = token->get<std::string>();
        // The flag keeps a dropped token from looking like the end of the list; UploadsList turns
        // it into an error.
        if (page.next_page_token->size() > MAX_TOKEN_BYTES) {
            page.token_too_long = true;
            page.next_page_token.reset();
        }
    }
    const json* items = member(answer, "items");
    if (items == nullptr || !items->is_array()) {
        return page;
    }
    for (const auto& item : *items) {
        const json* snippet = member(item, "snippet");
        const json* resource = snippet != nullptr ? member(*snippet, "resourceId") : nullptr;
        std::string video_id = text_or(resource != nullptr ? *resource : empty, "videoId", "");
        // An item without a usable id is passed over and takes no place in video_ids, the list
        // that cursor positions count in.
        if (!video_id.empty() && video_id.size() <= MAX_ID_BYTES) {
            page.video_ids.push_back(std::move(video_id));
        }
    }
    return page;
}

std::optional<model::VideoRecord> video_record_from_item(const nlohmann::json& video, const std::string& video_id)
{
    static const json empty = json::object();
    const json* vsnippet = member(video, "snippet");
    const json& vs = vsnippet != nullptr ? *vsnippet : empty;
    const json* live = member(vs, "liveBroadcastContent");
    // Only "none" passes: a running or upcoming stream is left out, and so is an item that lacks
    // the field.
    if (live == nullptr || !live->is_string() || live->get<std::string>() != "none") {
        return std::nullopt;
    }
    // The owner sees private and scheduled uploads too; neither has an audience to score.
    const json* status = member(video, "status");
    const json* privacy = status != nullptr ? member(*status, "privacyStatus") : nullptr;
    // Here absence lets the video through: only a privacyStatus that is present and says "private"
    // drops it. Unlisted videos stay.
    if (privacy != nullptr && privacy->is_string() && privacy->get<std::string>() == "private") {
        return std::nullopt;
    }
    // An upload that failed to process, was rejected or deleted never went live.
    const json* upload = status != nullptr ? member(*status, "uploadStatus") : nullptr;
    if (upload != nullptr && upload->is_string()) {
        const auto& state = upload->get_ref<const std::string&>();
        if (state == "failed" || state == "rejected" || state == "deleted") {
            return std::nullopt;
        }
    }
    const json* stats_ptr = member(video, "statistics");
    const json& stats = stats_ptr != nullptr ? *stats_ptr : empty;
    const json* thumbs_ptr = member(vs, "thumbnails");
    const json& thumbs = thumbs_ptr != nullptr ? *thumbs_ptr : empty;

    model::VideoRecord record;
    record.title = bounded(text_or(vs, "title", ""), MAX_NAME_BYTES);
    record.views = count_of(stats, "viewCount");
    record.likes = count_of(stats, "likeCount");
    record.comments = count_of(stats, "commentCount");
    // The first ten characters of the RFC 3339 moment are its date: "2024-05-06T18:30:00Z" gives
    // "2024-05-06".
    record.publish_date = text_or(vs, "publishedAt", "").substr(0, 10);
    record.published_at = bounded(text_or(vs, "publishedAt", ""), MAX_STAMP_BYTES);
    record.video_id = video_id;
    record.thumbnail_url = thumbnail_url(thumbs, "medium");
    // Best size first: the loop stops at the first one that has an address, so a video without
    // "maxres" gets "high", and one with neither gets "medium".
    for (const char* size : {"maxres", "high", "medium"}) {
        record.thumbnail_url_maxres = thumbnail_url(thumbs, size);
        if (!record.thumbnail_url_maxres.empty()) {
            break;
        }
    }
    return record;
}

// Takes the first item without comparing its id with video_id, so the answer must come from a
// request for that one video.
std::optional<model::VideoRecord> video_record_from(const nlohmann::json& answer, const std::string& video_id)
{
    const json* video = first_item(answer);
    if (video == nullptr) {
        return std::nullopt;
    }
    return video_record_from_item(*video, video_id);
}

std::vector<std::optional<model::VideoRecord>> video_records_from(const nlohmann::json& answer,
                                                                  const std::vector<std::string>& video_ids)
{
    // The pointers lead into `answer`, which outlives the map. emplace keeps the first item for an
    // id that comes twice.
    std::map<std::string, const json*> by_id;
    if (const json* items = member(answer, "items"); items != nullptr && items->is_array()) {
        for (const auto& item : *items) {
            const json* id = member(item, "id");
            if (id != nullptr && id->is_string()) {
                by_id.emplace(id->get<std::string>(), &item);
            }
        }
    }
    std::vector<std::optional<model::VideoRecord>> out;
    out.reserve(video_ids.size());
    for (const auto& video_id : video_ids) {
        const auto it = by_id.find(video_id);
        // Each id gets exactly one slot, in order: for ids a, b, c and an answer with c and a, the
        // result is a, nothing, c. usable_records counts on this to find positions.
        out.push_back(it == by_id.end() ? std::nullopt : video_record_from_item(*it->second, video_id));
    }
    return out;
}

std::map<std::string, std::int64_t> subscribers_by_video_from(const nlohmann::json& answer)
{
    std::map<std::string, std::int64_t> out;
    for (const auto& row : rows_of(answer)) {
        if (row.size() >= 2 && row[0].is_string()) {
            // A new id starts at 0. Rows for the same video are added up, and the sum stops at the
            // limit of the type instead of overflowing.
            auto& sum = out[row[0].get<std::string>()];
            sum = base::saturating_add(sum, cell(row, 1));
        }
    }
    return out;
}

UploadsCursor read_uploads_cursor(const std::optional<std::string>& cursor)
{
    UploadsCursor out;
    if (!cursor) {
        return out;
    }
    // "@<taken>:<token>"; Google's page tokens never begin with '@', so any other text is a
    // bare token, as earlier versions saved it.
    static const QRegularExpression form(QStringLiteral("^@([0-9]{1,2}):(.*)$"));
    // With "@12:ABC" group 1 is 12 and group 2 is ABC: ask for page ABC and pass over its first 12
    // uploads. Text with '@' that does not fit the pattern, such as "@123:ABC", is treated as a
    // bare token.
    const auto match = form.match(QString::fromStdString(*cursor));
    if (!match.hasMatch()) {
        out.page_token = cursor;
        return out;
    }
    // Two digits allow up to 99; a page is asked for at most MAX_PAGE_SIZE uploads, so a larger
    // number is cut to that.
    out.taken = std::min(match.captured(1).toInt(), MAX_PAGE_SIZE);
    const std::string token = match.captured(2).toStdString();
    if (!token.empty()) {
        out.page_token = token;
    }
    return out;
}

std::optional<std::string> uploads_cursor_text(const UploadsCursor& cursor)
{
    // The inverse of read_uploads_cursor. With nothing taken the bare token is enough, and no
    // token gives no cursor; {12, ABC} becomes "@12:ABC".
    if (cursor.taken <= 0) {
        return cursor.page_token;
    }
    return "@" + std::to_string(cursor.taken) + ":" + cursor.page_token.value_or("");
}

std::int64_t subscribers_gained_from(const nlohmann::json& answer)
{
    std::int64_t total = 0;
    for (const auto& row : rows_of(answer)) {
        if (!row.empty()) {
            total = base::saturating_add(total, cell(row, 0));
        }
    }
    return total;
}

std::vector<model::ChannelDayRow> channel_days_from(const nlohmann::json& answer, const AnalyticsWindow& window)
{
    // Column 0 is the day, read by fill_window; the numbers here follow the order of
    // CHANNEL_DAY_METRICS, so changing that list means changing these indexes too.
    return fill_window<model::ChannelDayRow>(window, rows_of(answer), [](const json& row) {
        model::ChannelDayRow out;
        out.views = cell(row, 1);
        out.subs_gained = cell(row, 2);
        out.subs_lost = cell(row, 3);
        out.watch = watch_time_cells(row, 4);
        return out;
    });
}

std::vector<model::ChannelLifetimeDay> lifetime_days_from(const nlohmann::json& answer, const QDate& start,
                                                          const QDate& end)
{
    const auto real = [](const json& row, std::size_t index) -> std::optional<double> {
        if (index >= row.size() || !row[index].is_number()) {
            return std::nullopt;
        }
        return row[index].get<double>();
    };
    std::map<std::string, model::ChannelLifetimeDay> by_date;
    for (const auto& row : rows_of(answer)) {
        if (row.empty() || !row[0].is_string()) {
            continue;
        }
        model::ChannelLifetimeDay day{row[0].get<std::string>(),
                                      cell(row, 1),
                                      cell(row, 2),
                                      cell(row, 3),
                                      real(row, 4),
                                      real(row, 5),
                                      real(row, 6)};
        by_date[day.date] = day;
    }
    // Google leaves out days without data; stored as zero, so that they are not missing.
    std::vector<model::ChannelLifetimeDay> days;
    // isValid() ends the loop for a start that is no date; such a start, or one after `end`, gives
    // an empty list.
    for (QDate date = start; date.isValid() && date <= end; date = date.addDays(1)) {
        const auto key = iso(date);
        const auto found = by_date.find(key);
        // A day without a row gets 0 for the three counts, while its last three values stay
        // unknown.
        days.push_back(found != by_date.end() ? found->second : model::ChannelLifetimeDay{key, 0, 0, 0, {}, {}, {}});
    }
    return days;
}

std::vector<model::VideoDayRow> video_days_from(const nlohmann::json& answer, const AnalyticsWindow& window)
{
    // Same layout as the channel's days, but with likes and comments in columns 2 and 3; the
    // watch-time metrics again start at column 4.
    return fill_window<model::VideoDayRow>(window, rows_of(answer), [](const json& row) {
        model::VideoDayRow out;
        out.views = cell(row, 1);
        out.likes = cell(row, 2);
        out.comments = cell(row, 3);
        out.watch = watch_time_cells(row, 4);
        return out;
    });
}

std::vector<model::WatchMinutesDay> year_minutes_from(const nlohmann::json& answer, const AnalyticsWindow& year)
{
    // With one metric asked for, the minutes are in column 1, right after the day.
    return fill_window<model::WatchMinutesDay>(year, rows_of(answer), [](const json& row) {
        model::WatchMinutesDay out;
        out.minutes_watched = cell(row, 1);
        return out;
    });
}

AnalyticsWindow partner_program_year(const QDate& today)
{
    const QDate end = analytics_window(today).end;
    // Both ends count, so a period of N days starts N - 1 days before its end, as with the 27 in
    // analytics_window.
    return {end.addDays(-(PARTNER_PROGRAM_DAYS - 1)), end};
}

std::optional<model::ChannelTotals> get_channel_data(auth::Credentials& credentials)
{
    logger().debug("get_channel_data: build service");
    logger().debug("get_channel_data: calling channels.list");
    const Stopwatch watch;
    const auto answer = api_get(credentials, std::string(DATA_API_URL) + "channels",
                                {{"part", "snippet,statistics,contentDetails"}, {"mine", "true"}}, "channels.list");
    logger().debug("get_channel_data: channels.list returned in {}s", watch.seconds());
    auto totals = channel_totals_from(answer);
    if (!totals) {
        logger().warn("get_channel_data: response had no items");
    }
    return totals;
}

FetchOptions default_fetch_options()
{
    FetchOptions options;
    options.concurrency = config::settings().FETCH_CONCURRENCY;
    return options;
}

model::RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count,
                                          const std::optional<std::string>& cursor, const ProgressCallback& progress)
{
    return get_recent_videos(credentials, max_count, cursor, progress, default_fetch_options());
}

model::RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count,
                                          const std::optional<std::string>& cursor, const ProgressCallback& progress,
                                          const FetchOptions& options)
{
    const net::ThreadNetworkManager manager;
    return get_recent_videos(credentials, get_channel_data(credentials), max_count, cursor, progress, options);
}

model::RecentVideosPage get_recent_videos(auth::Credentials& credentials,
                                          const std::optional<model::ChannelTotals>& channel, int max_count,
                                          const std::optional<std::string>& cursor, const ProgressCallback& progress,
                                          const FetchOptions& options)
{
    // Kept between 1 and MAX_FETCH_CONCURRENCY, so a setting of 0 or less still lets one request
    // run at a time.
    const int concurrency = std::clamp(options.concurrency, 1, MAX_FETCH_CONCURRENCY);
    // Declared ahead of the scheduler, so it outlives the requests that run through it.
    const net::ThreadNetworkManager manager;
    model::RecentVideosPage page;
    if (!channel) {
        return page;
    }
    const auto collected = [&page] { return static_cast<int>(page.videos.size()); };
    const auto add = [&](model::VideoRecord record) {
        page.videos.push_back(std::move(record));
        report_progress(progress, collected(), max_count);
    };
    const UploadsCursor start = read_uploads_cursor(cursor);
    UploadsList uploads(credentials, channel->uploads_playlist_id, start.page_token);
    // Applies only to the first page read; it is set to 0 after that, since later pages are taken
    // from their start.
    std::size_t skip = static_cast<std::size_t>(start.taken);
    std::optional<UploadsCursor> stopped_inside;
    SubscribersQueries queries;
    OrderedScheduler subscribers(
        concurrency, [&options] { return options.cancelled != nullptr && options.cancelled->load(); },
        [&options] { return options.analytics_answered != nullptr && options.analytics_answered->load(); });
    // On entry to the body at least one video is still missing, which makes `missing` 1 or more
    // and the index missing - 1 valid below.
    while (collected() < max_count) {
        throw_if_cancelled(options);
        // Full pages cost what short ones do (one unit each); where the fetch stops inside one,
        // the cursor says how far into it, so the next fetch goes on after the last upload taken.
        const std::optional<std::string> page_token = uploads.next_token();
        // page_token was copied before this call because next_page replaces the token; a cursor
        // that points into this page needs the old one.
        auto video_ids = uploads.next_page(MAX_PAGE_SIZE);
        // A page can have become shorter since the cursor was saved; then everything in it is
        // passed over and the fetch goes on with the next page.
        const std::size_t first = std::min(skip, video_ids.size());
        skip = 0;
        video_ids.erase(video_ids.begin(), video_ids.begin() + static_cast<std::ptrdiff_t>(first));
        if (!video_ids.empty()) {
            throw_if_cancelled(options);
            auto usable = usable_records(credentials, video_ids);
            const auto missing = static_cast<std::size_t>(max_count - collected());
            // Strictly more: with exactly `missing` usable uploads, whatever follows them on the
            // page was dropped anyway, and the next page's token is the right cursor.
            if (usable.size() > missing) {
                // The position counts from the first upload not skipped, so `first` is added back.
                // With first = 10, missing = 5 and the fifth usable upload at position 6, taken is
                // 17: the next fetch passes over 17 uploads of this same page.
                stopped_inside = UploadsCursor{page_token, static_cast<int>(first + usable[missing - 1].position + 1)};
                usable.resize(missing);
            }
            std::vector<model::VideoRecord> records;
            records.reserve(usable.size());
            for (auto& entry : usable) {
                records.push_back(std::move(entry.record));
            }
            throw_if_cancelled(options);
            // The short circuit keeps the batched query from being tried again once one was
            // refused. A refusal leaves `records` whole, and the same page goes straight on to the
            // per-video queries.
            if (queries.per_video || !add_subscribers_gained_batched(credentials, records, add)) {
                queries.per_video = true;
                add_subscribers_gained(credentials, records, subscribers, add);
            }
        }
        // ended() has to stop the loop even when fewer than max_count were found: without a token
        // next_page would begin at the first page again.
        if (stopped_inside || uploads.ended()) {
            break;
        }
    }
    // When the count is reached at a page's end, the cursor is the next page's token; when the
    // list has ended, it is empty and there is nothing more to fetch.
    page.next_page_token = stopped_inside ? uploads_cursor_text(*stopped_inside) : uploads.cursor();
    return page;
}

std::vector<model::VideoRecord> get_newest_video_statistics(auth::Credentials& credentials,
                                                            const model::ChannelTotals& channel, int max_count)
{
    const net::ThreadNetworkManager manager;
    UploadsList uploads(credentials, channel.uploads_playlist_id, std::nullopt);
    // One page only, so at most 50 uploads are asked for: a max_count of 80 asks for 50 and 0 asks
    // for 1. Unusable uploads are not made up for, so the result may be shorter than asked.
    const auto video_ids = uploads.next_page(std::clamp(max_count, 1, 50));
    if (video_ids.empty()) {
        return {};
    }
    auto usable = usable_records(credentials, video_ids);
    std::vector<model::VideoRecord> records;
    records.reserve(std::min(usable.size(), static_cast<std::size_t>(std::max(max_count, 1))));
    for (auto& entry : usable) {
        if (records.size() >= static_cast<std::size_t>(std::max(max_count, 1))) {
            break;
        }
        // No subscribers query is made here, so the value is cleared to mean unknown and not 0.
        entry.record.subscribers_gained.reset();
        records.push_back(std::move(entry.record));
    }
    return records;
}

std::int64_t get_video_subscribers_gained(auth::Credentials& credentials, const std::string& video_id,
                                          const std::string& publish_date)
{
    logger().debug("get_video_subscribers_gained: video_id={}", base::escape_control_characters(video_id));
    const QDate published = publish_day(publish_date);
    if (!published.isValid()) {
        logger().debug("get_video_subscribers_gained: invalid publish_date '{}', returning 0",
                       base::escape_control_characters(publish_date));
        return 0;
    }
    const QDate end = analytics_window().end;
    // With a window that ends on 10 May, a video of 11 May has no reported day yet, while one of
    // 10 May is still asked about.
    if (published > end) {
        logger().debug("get_video_subscribers_gained: video too new for analytics window, returning 0");
        return 0;
    }
    const Stopwatch watch;
    json answer;
    try {
        answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                               {"metrics", "subscribersGained"},
                                               {"filters", "video==" + video_id},
                                               {"startDate", iso(published)},
                                               {"endDate", iso(end)}});
    } catch (...) {
        logger().error("get_video_subscribers_gained: API call failed for video_id={}\n{}",
                       base::escape_control_characters(video_id), base::current_exception_report());
        throw;
    }
    logger().debug("get_video_subscribers_gained: returned in {}s", watch.seconds());
    return subscribers_gained_from(answer);
}

std::vector<model::ChannelDayRow> get_channel_28day_history(auth::Credentials& credentials)
{
    // Taken once and used for both the query and the filling, so the dates agree even if midnight
    // passes during the request.
    const auto window = analytics_window();
    logger().info("get_channel_28day_history: starting");
    logger().debug("get_channel_28day_history: build service");
    logger().debug("get_channel_28day_history: window {} -> {}", iso(window.start), iso(window.end));
    // The text names the Analytics API's reports.query method; analytics_query sends it.
    logger().info("get_channel_28day_history: calling youtubeAnalytics.reports.query.execute()");
    const Stopwatch watch;
    json answer;
    try {
        answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                               {"startDate", iso(window.start)},
                                               {"endDate", iso(window.end)},
                                               {"metrics", CHANNEL_DAY_METRICS},
                                               {"dimensions", "day"}});
    } catch (...) {
        logger().error("get_channel_28day_history: API call FAILED\n{}", base::current_exception_report());
        throw;
    }
    // Read only for the log: it shows how many days Google sent, while the result below has 28
    // entries either way.
    const auto rows = rows_of(answer);
    logger().info("get_channel_28day_history: API call returned in {}s", watch.seconds());
    logger().debug("get_channel_28day_history: got {} rows", rows.size());
    auto days = channel_days_from(answer, window);
    logger().info("get_channel_28day_history: returning {} day entries", days.size());
    return days;
}

std::vector<model::ChannelLifetimeDay> get_channel_lifetime_days(auth::Credentials& credentials, const QDate& start,
                                                                 const QDate& end)
{
    logger().info("get_channel_lifetime_days: {} -> {}", iso(start), iso(end));
    const Stopwatch watch;
    // Errors are not logged here, in contrast to the 28-day query; they reach the caller as they
    // are.
    const auto answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                                      {"startDate", iso(start)},
                                                      {"endDate", iso(end)},
                                                      {"metrics", LIFETIME_METRICS},
                                                      {"dimensions", "day"}});
    auto days = lifetime_days_from(answer, start, end);
    logger().info("get_channel_lifetime_days: {} days in {}s", days.size(), watch.seconds());
    return days;
}

std::vector<model::VideoDayRow> get_video_history(auth::Credentials& credentials, const std::string& video_id)
{
    const auto window = analytics_window();
    const auto answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                                      {"startDate", iso(window.start)},
                                                      {"endDate", iso(window.end)},
                                                      {"metrics", VIDEO_DAY_METRICS},
                                                      {"dimensions", "day"},
                                                      {"filters", "video==" + video_id}});
    // Days before the video was published have no row and come out as zero, so the result spans
    // the full window.
    return video_days_from(answer, window);
}

std::vector<model::WatchMinutesDay> get_channel_year_watch_minutes(auth::Credentials& credentials)
{
    const auto year = partner_program_year();
    logger().debug("get_channel_year_watch_minutes: {} -> {}", iso(year.start), iso(year.end));
    json answer;
    try {
        answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                               {"startDate", iso(year.start)},
                                               {"endDate", iso(year.end)},
                                               {"metrics", "estimatedMinutesWatched"},
                                               {"dimensions", "day"}});
    } catch (...) {
        logger().error("get_channel_year_watch_minutes: API call FAILED\n{}", base::current_exception_report());
        throw;
    }
    // Has PARTNER_PROGRAM_DAYS entries whatever Google sent, since days without a row are filled
    // in.
    return year_minutes_from(answer, year);
}

auth::Credentials get_authenticated_service()
{
    auth::FlowOptions options;
    options.port = config::settings().OAUTH_LOCAL_PORT;
    // The setting is a plain number, taken here as seconds. Callers that need another port or wait
    // use the overload below, which does not read these two settings.
    options.redirect_wait = std::chrono::seconds(config::settings().SIGNIN_TIMEOUT_SECONDS);
    return get_authenticated_service(options);
}

auth::Credentials get_authenticated_service(const auth::FlowOptions& options)
{
    const auto client_config = config::get_oauth_client_config();
    return auth::run_installed_app_flow(client_config, SCOPES, options);
}

}  // namespace kavro::api
