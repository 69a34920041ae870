#include "api/youtube_api.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "api/http_client.h"
#include "config/client_config.h"
#include "config/config.h"
#include "core/app_logging.h"
#include "core/crash_handler.h"
#include "core/count_math.h"
#include "core/json_io.h"
#include "core/number_format.h"

namespace kavro::api {

namespace {

using json = nlohmann::json;

auto& logger()
{
    static const auto l = core::get_logger("kavro.api");
    return *l;
}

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
        return core::format_fixed(elapsed.count(), 2);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

std::string bearer_token(auth::Credentials& credentials)
{
    std::lock_guard lock(credentials_mutex());
    if (credentials.expired() && !credentials.refresh_token.empty()) {
        logger().debug("access token expired; refreshing it");
        auth::refresh_credentials(credentials);
    }
    return credentials.token;
}

json api_get(auth::Credentials& credentials, const std::string& address, const Fields& query, const char* name)
{
    const std::string token = bearer_token(credentials);
    const auto response =
        http_get(google_url(address), query, {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}});
    if (response.status < 200 || response.status >= 300) {
        std::string reason;
        const auto text = describe_error_response(response, &reason);
        throw HttpError(response.status, reason, text);
    }
    return parse_answer(response.body, name);
}

const json* member(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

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

std::int64_t whole_or_zero(const json* value)
{
    if (value == nullptr) {
        return 0;
    }
    return config::json_to_whole_number(nlohmann::ordered_json(*value)).value_or(0);
}

std::int64_t count_of(const json& object, const char* key) { return whole_or_zero(member(object, key)); }

std::string thumbnail_url(const json& thumbnails, const char* size)
{
    const json* entry = member(thumbnails, size);
    if (entry == nullptr) {
        return {};
    }
    return text_or(*entry, "url", "");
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

json analytics_query(auth::Credentials& credentials, const Fields& query)
{
    return api_get(credentials, ANALYTICS_REPORTS_URL, query, "reports.query");
}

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

std::int64_t cell(const json& row, std::size_t index)
{
    return index < row.size() ? whole_or_zero(row[index].is_null() ? nullptr : &row[index]) : 0;
}

// One row per day of the window, oldest first; later rows for a date replace earlier ones
// and dates outside the window are dropped.
template <typename Row, typename Build>
std::vector<Row> fill_window(const AnalyticsWindow& window, const std::vector<json>& rows, Build build)
{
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
    for (QDate day = window.start; day <= window.end; day = day.addDays(1)) {
        const auto key = iso(day);
        const auto it = by_date.find(key);
        if (it != by_date.end()) {
            out.push_back(it->second);
        } else {
            Row zero;
            zero.date = key;
            out.push_back(zero);
        }
    }
    return out;
}


// videos.list for one upload: its record without the subscribers gained, or nothing for an
// upload that is not a finished public video (deleted, private, live, upcoming).
std::optional<VideoRecord> fetch_video_record(auth::Credentials& credentials, const std::string& video_id)
{
    const auto details = api_get(credentials, std::string(DATA_API_URL) + "videos",
                                 {{"part", "snippet,statistics"}, {"id", video_id}}, "videos.list");
    return video_record_from(details, video_id);
}

QDate publish_day(const std::string& publish_date)
{
    return QDate::fromString(QString::fromStdString(publish_date), Qt::ISODate);
}

// Whether get_video_subscribers_gained sends a query for this publish date.
bool subscribers_query_needed(const std::string& publish_date)
{
    const QDate published = publish_day(publish_date);
    return published.isValid() && published <= analytics_window().end;
}

// One wave of uploads examined by a few threads of its own. Each thread runs its requests
// with a network manager and a local event loop of its own (http_get). The calling thread
// takes the results in playlist order. Requests for uploads after the earliest failure are
// not started; requests already in flight run to their end before the wave is left.
class WaveFetch
{
public:
    WaveFetch(auth::Credentials& credentials, const std::vector<std::string>& ids, int threads,
              bool& analytics_answered, const FetchOptions& options)
        : m_credentials(credentials)
        , m_ids(ids)
        , m_slots(ids.size())
        , m_first_failure(ids.size())
        , m_analytics_answered(analytics_answered)
        , m_analytics_hint(options.analytics_answered)
        , m_cancelled(options.cancelled)
    {
        const auto count = std::min(ids.size(), static_cast<std::size_t>(std::max(1, threads)));
        m_window = count + count / 2;
        m_active = static_cast<int>(count);
        m_threads.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i) {
                m_threads.emplace_back([this] {
                    core::prepare_thread_for_crash_dumps();
                    work();
                });
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                m_active -= static_cast<int>(count - m_threads.size());
            }
            finish();
            throw;
        }
    }

    ~WaveFetch() { finish(); }

    WaveFetch(const WaveFetch&) = delete;
    WaveFetch& operator=(const WaveFetch&) = delete;

    // Upload i's record, nothing when it was skipped; its error when it failed.
    std::optional<VideoRecord> take(std::size_t i)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_slots[i].stage == Stage::Done || m_slots[i].stage == Stage::Failed || m_active == 0;
        });
        Slot& slot = m_slots[i];
        if (slot.stage == Stage::Failed) {
            std::rethrow_exception(slot.error);
        }
        if (slot.stage != Stage::Done) {
            throw FetchCancelled();
        }
        return std::move(slot.record);
    }

private:
    enum class Stage { Waiting, Details, Ready, Subscribers, Done, Failed };
    struct Slot
    {
        Stage stage = Stage::Waiting;
        std::optional<VideoRecord> record;
        bool query_needed = false;
        std::exception_ptr error;
    };
    struct Task
    {
        std::size_t index;
        bool subscribers;  // else the videos.list request
        bool probe;
    };

    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // Under the lock. New uploads within a window ahead of the earliest unfinished one come
    // first, then the subscribers queries of uploads whose details are in, earliest first.
    // Keeping a few uploads' details ahead keeps every thread busy to the end of the wave
    // (sending queries first leaves the last uploads' queries alone in a final round), and
    // the window keeps results arriving roughly in the order they are taken.
    std::optional<Task> pick()
    {
        if (m_stopped || m_probing || (m_cancelled != nullptr && m_cancelled->load())) {
            return std::nullopt;
        }
        if (!m_analytics_answered && m_analytics_hint != nullptr && m_analytics_hint->load()) {
            m_analytics_answered = true;
        }
        while (m_first_unfinished < m_slots.size() && m_slots[m_first_unfinished].stage == Stage::Done) {
            ++m_first_unfinished;
        }
        std::optional<std::size_t> ready;
        for (std::size_t i = m_first_unfinished; i < m_first_failure; ++i) {
            if (m_slots[i].stage == Stage::Ready) {
                ready = i;
                break;
            }
        }
        if (ready && !m_analytics_answered && m_slots[*ready].query_needed) {
            // The first subscribers query goes alone; nothing new starts until it is answered.
            if (m_in_flight > 0) {
                return std::nullopt;
            }
            m_probing = true;
            return Task{*ready, true, true};
        }
        if (m_next < m_first_failure && m_next < m_first_unfinished + m_window) {
            return Task{m_next++, false, false};
        }
        if (ready) {
            return Task{*ready, true, false};
        }
        return std::nullopt;
    }

    void work()
    {
        const ThreadNetworkManager manager;
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto task = pick();
            if (!task) {
                if (m_in_flight == 0) {
                    break;
                }
                m_changed.wait(lock);
                continue;
            }
            ++m_in_flight;
            Slot& slot = m_slots[task->index];
            slot.stage = task->subscribers ? Stage::Subscribers : Stage::Details;
            const std::string publish_date = slot.record ? slot.record->publish_date : std::string();
            lock.unlock();

            std::optional<VideoRecord> record;
            std::int64_t subscribers = 0;
            std::exception_ptr error;
            try {
                if (task->subscribers) {
                    subscribers = get_video_subscribers_gained(m_credentials, m_ids[task->index], publish_date);
                } else {
                    record = fetch_video_record(m_credentials, m_ids[task->index]);
                }
            } catch (...) {
                error = std::current_exception();
            }

            lock.lock();
            --m_in_flight;
            if (task->probe) {
                m_probing = false;
                m_analytics_answered = !error;
            }
            if (error) {
                slot.stage = Stage::Failed;
                slot.error = error;
                m_first_failure = std::min(m_first_failure, task->index);
            } else if (task->subscribers) {
                slot.record->subscribers_gained = subscribers;
                slot.stage = Stage::Done;
            } else if (record) {
                slot.query_needed = subscribers_query_needed(record->publish_date);
                slot.record = std::move(record);
                slot.stage = Stage::Ready;
            } else {
                slot.stage = Stage::Done;
            }
            m_changed.notify_all();
        }
        --m_active;
        m_changed.notify_all();
    }

    auth::Credentials& m_credentials;
    const std::vector<std::string>& m_ids;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::size_t m_next = 0;
    std::size_t m_first_unfinished = 0;
    std::size_t m_window = 1;
    std::size_t m_first_failure;
    int m_in_flight = 0;
    int m_active = 0;
    bool m_stopped = false;
    bool m_probing = false;
    bool& m_analytics_answered;
    const std::atomic<bool>* m_analytics_hint;
    const std::atomic<bool>* m_cancelled;
    std::vector<std::thread> m_threads;
};

}  // namespace

AnalyticsWindow analytics_window(const QDate& today)
{
    const QDate end = today.addDays(-LAG_DAYS);
    return {end.addDays(-27), end};
}

nlohmann::json parse_answer(const QByteArray& body, const char* request_name)
{
    auto doc = core::parse_outside_json<nlohmann::json>(body.toStdString());
    if (!doc.is_object()) {
        throw ResponseError(std::string("The answer to ") + request_name + " is not a JSON object.");
    }
    return doc;
}

std::optional<ChannelTotals> channel_totals_from(const nlohmann::json& answer)
{
    const json* item = first_item(answer);
    if (item == nullptr) {
        return std::nullopt;
    }
    ChannelTotals totals;
    static const json empty = json::object();
    const json* snippet = member(*item, "snippet");
    const json* statistics = member(*item, "statistics");
    const json* details = member(*item, "contentDetails");
    const json* related = details != nullptr ? member(*details, "relatedPlaylists") : nullptr;
    totals.channel_name = text_or(snippet != nullptr ? *snippet : empty, "title", "");
    totals.subscribers = text_or(statistics != nullptr ? *statistics : empty, "subscriberCount", "0");
    totals.views = text_or(statistics != nullptr ? *statistics : empty, "viewCount", "0");
    totals.videos = text_or(statistics != nullptr ? *statistics : empty, "videoCount", "0");
    totals.uploads_playlist_id = text_or(related != nullptr ? *related : empty, "uploads", "");
    return totals;
}

PlaylistPage playlist_page_from(const nlohmann::json& answer)
{
    PlaylistPage page;
    static const json empty = json::object();
    const json* token = member(answer, "nextPageToken");
    if (token != nullptr && token->is_string() && !token->get<std::string>().empty()) {
        page.next_page_token = token->get<std::string>();
    }
    const json* items = member(answer, "items");
    if (items == nullptr || !items->is_array()) {
        return page;
    }
    for (const auto& item : *items) {
        const json* snippet = member(item, "snippet");
        const json* resource = snippet != nullptr ? member(*snippet, "resourceId") : nullptr;
        std::string video_id = text_or(resource != nullptr ? *resource : empty, "videoId", "");
        if (!video_id.empty()) {
            page.video_ids.push_back(std::move(video_id));
        }
    }
    return page;
}

std::optional<VideoRecord> video_record_from(const nlohmann::json& answer, const std::string& video_id)
{
    const json* video = first_item(answer);
    if (video == nullptr) {
        return std::nullopt;
    }
    static const json empty = json::object();
    const json* vsnippet = member(*video, "snippet");
    const json& vs = vsnippet != nullptr ? *vsnippet : empty;
    const json* live = member(vs, "liveBroadcastContent");
    if (live == nullptr || !live->is_string() || live->get<std::string>() != "none") {
        return std::nullopt;
    }
    const json* stats_ptr = member(*video, "statistics");
    const json& stats = stats_ptr != nullptr ? *stats_ptr : empty;
    const json* thumbs_ptr = member(vs, "thumbnails");
    const json& thumbs = thumbs_ptr != nullptr ? *thumbs_ptr : empty;

    VideoRecord record;
    record.title = text_or(vs, "title", "");
    record.views = count_of(stats, "viewCount");
    record.likes = count_of(stats, "likeCount");
    record.comments = count_of(stats, "commentCount");
    record.publish_date = text_or(vs, "publishedAt", "").substr(0, 10);
    record.video_id = video_id;
    record.thumbnail_url = thumbnail_url(thumbs, "medium");
    for (const char* size : {"maxres", "high", "medium"}) {
        record.thumbnail_url_maxres = thumbnail_url(thumbs, size);
        if (!record.thumbnail_url_maxres.empty()) {
            break;
        }
    }
    return record;
}

std::int64_t subscribers_gained_from(const nlohmann::json& answer)
{
    std::int64_t total = 0;
    for (const auto& row : rows_of(answer)) {
        if (!row.empty()) {
            total = core::saturating_add(total, cell(row, 0));
        }
    }
    return total;
}

std::vector<ChannelDayRow> channel_days_from(const nlohmann::json& answer, const AnalyticsWindow& window)
{
    return fill_window<ChannelDayRow>(window, rows_of(answer), [](const json& row) {
        ChannelDayRow out;
        out.views = cell(row, 1);
        out.subs_gained = cell(row, 2);
        out.subs_lost = cell(row, 3);
        return out;
    });
}

std::vector<VideoDayRow> video_days_from(const nlohmann::json& answer, const AnalyticsWindow& window)
{
    return fill_window<VideoDayRow>(window, rows_of(answer), [](const json& row) {
        VideoDayRow out;
        out.views = cell(row, 1);
        out.likes = cell(row, 2);
        out.comments = cell(row, 3);
        return out;
    });
}

std::optional<ChannelTotals> get_channel_data(auth::Credentials& credentials)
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

RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count,
                                   const std::optional<std::string>& cursor, const ProgressCallback& progress)
{
    return get_recent_videos(credentials, max_count, cursor, progress, default_fetch_options());
}

RecentVideosPage get_recent_videos(auth::Credentials& credentials, int max_count,
                                   const std::optional<std::string>& cursor, const ProgressCallback& progress,
                                   const FetchOptions& options)
{
    const int concurrency = std::clamp(options.concurrency, 1, MAX_FETCH_CONCURRENCY);
    const auto check_cancelled = [&options] {
        if (options.cancelled != nullptr && options.cancelled->load()) {
            throw FetchCancelled();
        }
    };
    const ThreadNetworkManager manager;
    RecentVideosPage page;
    const auto channel = get_channel_data(credentials);
    if (!channel) {
        return page;
    }
    std::optional<std::string> next = cursor;
    const auto collected = [&page] { return static_cast<int>(page.videos.size()); };
    const auto add = [&](VideoRecord record) {
        page.videos.push_back(std::move(record));
        if (progress) {
            try {
                progress(collected(), max_count);
            } catch (...) {
                // A failing progress report must not lose the fetch.
            }
        }
    };
    bool analytics_answered = false;
    while (collected() < max_count) {
        check_cancelled();
        const int page_size = std::max(1, std::min(50, 2 * (max_count - collected())));
        Fields query{{"part", "snippet"},
                     {"playlistId", channel->uploads_playlist_id},
                     {"maxResults", std::to_string(page_size)}};
        if (next) {
            query.emplace_back("pageToken", *next);
        }
        const auto listing = api_get(credentials, std::string(DATA_API_URL) + "playlistItems", query,
                                     "playlistItems.list");
        auto listed = playlist_page_from(listing);
        next = std::move(listed.next_page_token);
        const auto& ids = listed.video_ids;
        std::size_t examined = 0;
        while (examined < ids.size() && collected() < max_count) {
            if (concurrency == 1) {
                check_cancelled();
                const std::string& video_id = ids[examined++];
                auto record = fetch_video_record(credentials, video_id);
                if (!record) {
                    continue;
                }
                record->subscribers_gained =
                    get_video_subscribers_gained(credentials, video_id, record->publish_date);
                add(std::move(*record));
                continue;
            }
            // Every upload of a wave is one the sequential fetch would examine too: it
            // stops only once the missing count is reached, which needs them all.
            const auto wave_size =
                std::min(ids.size() - examined, static_cast<std::size_t>(max_count - collected()));
            const std::vector<std::string> wave(ids.begin() + static_cast<std::ptrdiff_t>(examined),
                                                ids.begin() + static_cast<std::ptrdiff_t>(examined + wave_size));
            examined += wave_size;
            if (options.analytics_answered != nullptr && options.analytics_answered->load()) {
                analytics_answered = true;
            }
            WaveFetch fetch(credentials, wave, concurrency, analytics_answered, options);
            for (std::size_t i = 0; i < wave.size(); ++i) {
                if (auto record = fetch.take(i)) {
                    add(std::move(*record));
                }
            }
            if (collected() >= max_count) {
                break;
            }
        }
        if (!next) {
            break;
        }
    }
    page.next_page_token = next;
    return page;
}

std::int64_t get_video_subscribers_gained(auth::Credentials& credentials, const std::string& video_id,
                                          const std::string& publish_date)
{
    logger().debug("get_video_subscribers_gained: video_id={}", video_id);
    const QDate published = publish_day(publish_date);
    if (!published.isValid()) {
        logger().debug("get_video_subscribers_gained: invalid publish_date '{}', returning 0", publish_date);
        return 0;
    }
    const QDate end = analytics_window().end;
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
        logger().error("get_video_subscribers_gained: API call failed for video_id={}\n{}", video_id,
                       core::current_exception_report());
        throw;
    }
    logger().debug("get_video_subscribers_gained: returned in {}s", watch.seconds());
    return subscribers_gained_from(answer);
}

std::vector<ChannelDayRow> get_channel_28day_history(auth::Credentials& credentials)
{
    const auto window = analytics_window();
    logger().info("get_channel_28day_history: starting");
    logger().debug("get_channel_28day_history: build service");
    logger().debug("get_channel_28day_history: window {} -> {}", iso(window.start), iso(window.end));
    logger().info("get_channel_28day_history: calling youtubeAnalytics.reports.query.execute()");
    const Stopwatch watch;
    json answer;
    try {
        answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                               {"startDate", iso(window.start)},
                                               {"endDate", iso(window.end)},
                                               {"metrics", "views,subscribersGained,subscribersLost"},
                                               {"dimensions", "day"}});
    } catch (...) {
        logger().error("get_channel_28day_history: API call FAILED\n{}", core::current_exception_report());
        throw;
    }
    const auto rows = rows_of(answer);
    logger().info("get_channel_28day_history: API call returned in {}s", watch.seconds());
    logger().debug("get_channel_28day_history: got {} rows", rows.size());
    auto days = channel_days_from(answer, window);
    logger().info("get_channel_28day_history: returning {} day entries", days.size());
    return days;
}

std::vector<VideoDayRow> get_video_history(auth::Credentials& credentials, const std::string& video_id)
{
    const auto window = analytics_window();
    const auto answer = analytics_query(credentials, {{"ids", "channel==MINE"},
                                                      {"startDate", iso(window.start)},
                                                      {"endDate", iso(window.end)},
                                                      {"metrics", "views,likes,comments"},
                                                      {"dimensions", "day"},
                                                      {"filters", "video==" + video_id}});
    return video_days_from(answer, window);
}

auth::Credentials get_authenticated_service()
{
    auth::FlowOptions options;
    options.port = config::settings().OAUTH_LOCAL_PORT;
    options.redirect_wait = std::chrono::seconds(config::settings().SIGNIN_TIMEOUT_SECONDS);
    return get_authenticated_service(options);
}

auth::Credentials get_authenticated_service(const auth::FlowOptions& options)
{
    const auto client_config = config::get_oauth_client_config();
    return auth::run_installed_app_flow(client_config, SCOPES, options);
}

}  // namespace kavro::api
