/*
 * Keeps the JSON caches of the data directory: stamps and writes them, reads them back into
 * records, judges their age and deletes old ones, while snapshot histories are passed on to the
 * history database. A save wraps rows as an "updated_at" stamp followed by "data" and replaces the
 * file under that file's mutex. A load goes through safe_load and wrap_payload, which also accepts
 * older shapes, and then through the readers of cache_reading.h. Loads take no mutex and count on
 * files being replaced whole. Freshness, age and purging all rest on the stored stamp, parsed by
 * to_moment.
 */
#include "store/data_manager.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/file_checks.h"
#include "base/json_io.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "engines/daily_series.h"
#include "store/cache_payload.h"
#include "store/cache_reading.h"
#include "store/history_database.h"

namespace kavro::store {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MICROSECONDS_PER_MINUTE = 60LL * 1000 * 1000;
// The enumerators double as indexes into the mutex array of file_mutex, so a new one needs a
// larger array there and a case in path_of.
enum class StoreFile { Channel28d, RecentVideos, Video28d };

// One writer per file at a time inside the process: the per-video map is read, changed and
// written back, and two interleaved updates would lose one of them.
std::mutex& file_mutex(StoreFile file)
{
    // A function-local static is constructed on the first call, once even when several threads
    // arrive together.
    static std::array<std::mutex, 3> mutexes;
    return mutexes.at(static_cast<std::size_t>(file));
}

fs::path path_of(StoreFile file)
{
    switch (file) {
    case StoreFile::Channel28d:
        return config::channel_28d_cache_path();
    case StoreFile::RecentVideos:
        return config::recent_videos_cache_path();
    case StoreFile::Video28d:
        return config::video_28d_cache_path();
    }
    return {};
}

// Gives nothing for a missing path or one that is not a regular file, and otherwise whatever
// read_json_file gives. A missing cache is an ordinary state and passes silently; only the odd
// file is logged. An error while looking counts as missing, because the error_code overload does
// not throw.
std::optional<ordered_json> safe_load(const fs::path& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return std::nullopt;
    }
    if (base::is_unusable_file(path)) {
        config::get_logger("kavro")->warn("{} is not a regular file; ignoring it", path.string());
        return std::nullopt;
    }
    return base::read_json_file(path);
}

// The per-video map, with an empty object standing in for anything that is not an object, so that
// callers can look up or assign by id without a check. It takes no lock itself: the callers that
// write the map back already hold the file's mutex, which is not recursive.
ordered_json load_video_map()
{
    auto loaded = safe_load(path_of(StoreFile::Video28d));
    return (loaded && loaded->is_object()) ? std::move(*loaded) : ordered_json::object();
}

// Makes the folder first, so a first save into a new data directory works. A folder that already
// exists sets no error code, so only a real failure becomes a FileWriteError.
void write_store_file(const fs::path& path, const ordered_json& value)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        throw base::FileWriteError("Cannot write " + path.string() + ": " + ec.message());
    }
    base::write_json_file_atomic(path, value);
}

// A cache file's two parts: its stamp as stored and its "data". Older files are the data alone.
struct StoredCache  // NOLINT(bugprone-exception-escape): the JSON's noexcept destructor may allocate
{
    CachePayload stamp;
    ordered_json data;
};

// Splits a file, or one entry of the per-video map, into stamp and data. An object with a "data"
// key is taken apart, and a missing "updated_at" reads as null. Other content, such as a bare list
// of rows, becomes the data as a whole and gets no stamp from the file. JSON null means no cache
// at all.
std::optional<StoredCache> wrap_payload(const ordered_json& content)
{
    if (content.is_null()) {
        return std::nullopt;
    }
    StoredCache stored;
    if (content.is_object() && content.contains("data")) {
        stored.stamp.updated_at = content.value("updated_at", ordered_json());
        stored.data = content.at("data");
    } else {
        stored.data = content;
    }
    return stored;
}

// How much of a cache file's head is read for its stamp: the stamp comes first and is short.
constexpr std::size_t STAMP_HEAD_BYTES = 4096;

// The save stamp at the head of a cache file in the form the store writes,
// {"updated_at": text or null, "data": …}; nothing when the file does not start so (an older
// shape, a hand edit). The data is not read: deciding whether to refresh must not cost a parse
// of thousands of cached uploads.
std::optional<ordered_json> leading_stamp(const fs::path& path)
{
    // A file that cannot be opened needs no check of its own: the read then yields no bytes, the
    // head shrinks to empty and the first take fails.
    std::ifstream in(path, std::ios::binary);
    std::string head(STAMP_HEAD_BYTES, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was really read, so that a file shorter than the head is not
    // followed by padding zeros.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < head.size() && (head[at] == ' ' || head[at] == '\n' || head[at] == '\r' || head[at] == '\t')) {
            ++at;
        }
    };
    // Consumes one token after optional blanks, and moves on only when it matches. The position
    // never passes the end of the head, which compare needs: a start equal to the size is allowed,
    // a larger one throws.
    const auto take = [&](std::string_view word) {
        skip_blanks();
        if (head.compare(at, word.size(), word) != 0) {
            return false;
        }
        at += word.size();
        return true;
    };
    if (!take("{") || !take("\"updated_at\"") || !take(":")) {
        return std::nullopt;
    }
    skip_blanks();
    // Stays null when the file says null. The caller then gets a stamp that holds null, which
    // differs from nothing, the sign to load the whole file.
    ordered_json stamp;
    if (head.compare(at, 4, "null") == 0) {
        at += 4;
    } else if (at < head.size() && head[at] == '"') {
        std::size_t end = at + 1;
        while (end < head.size() && head[end] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // text. The step of two may jump past the end of the head, hence the >= in the test
            // after the loop.
            end += head[end] == '\\' ? 2 : 1;
        }
        if (end >= head.size()) {
            return std::nullopt;
        }
        // The slice keeps both quotes, so that the JSON parser decodes any escapes. With the
        // opening quote at 14 and the closing one at 34, it is 34 + 1 - 14 = 21 characters: a
        // 19-character stamp and its quotes.
        stamp = base::parse_outside_json(std::string_view(head).substr(at, end + 1 - at));
        if (!stamp.is_string()) {
            return std::nullopt;
        }
        at = end + 1;
    } else {
        return std::nullopt;
    }
    // "data" must come right after the stamp. An object with "updated_at" but no "data" is an
    // older shape whose stamp wrap_payload does not use; accepting it here would make the quick
    // reading and the whole one disagree.
    if (!take(",") || !take("\"data\"") || !take(":")) {
        return std::nullopt;
    }
    return stamp;
}

// Only texts can be dates; a null, a number or an unreadable text gives nothing. The Local choice
// matches the saves, which stamp with local_timestamp.
std::optional<base::Moment> to_moment(const ordered_json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return base::parse_iso_moment(value.get_ref<const std::string&>(), base::NoOffset::Local);
}

// The result is negative when the stamp lies after now. Callers handle that case differently:
// is_payload_fresh refuses it, get_cache_age_minutes turns it into 0.
std::optional<std::int64_t> microseconds_since_save(const std::optional<CachePayload>& payload, const Now& now)
{
    if (!payload) {
        return std::nullopt;
    }
    const auto saved = to_moment(payload->updated_at);
    if (!saved) {
        return std::nullopt;
    }
    return base::current_moment(now).microseconds_since_epoch() - saved->microseconds_since_epoch();
}

bool is_payload_fresh(const std::optional<CachePayload>& payload, int max_age_minutes, const Now& now)
{
    // A stamp in the future means the clock moved back since the save; how old the data
    // really is cannot be told, so it is refreshed rather than trusted for hours.
    const auto elapsed = microseconds_since_save(payload, now);
    // The cast comes before the multiplication because the product outgrows 32 bits: 60 minutes
    // are 3,600,000,000 microseconds. A negative maximum makes nothing fresh, as no elapsed time
    // can be both at least 0 and below it.
    return elapsed && *elapsed >= 0 && *elapsed <= static_cast<std::int64_t>(max_age_minutes) * MICROSECONDS_PER_MINUTE;
}

// Tries the head of the file first and falls back to a full parse when the head does not have the
// expected form. A path that is not a regular file skips the head reading and goes to safe_load,
// which logs it and gives nothing.
std::optional<CachePayload> load_stamp(StoreFile file)
{
    const auto path = path_of(file);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return std::nullopt;
    }
    if (!base::is_unusable_file(path)) {
        if (auto stamp = leading_stamp(path)) {
            return CachePayload{std::move(*stamp)};
        }
    }
    const auto loaded = safe_load(path);
    const auto stored = loaded ? wrap_payload(*loaded) : std::nullopt;
    return stored ? std::optional<CachePayload>(stored->stamp) : std::nullopt;
}

// Strictly earlier than the cutoff; a stamp equal to it is kept. A missing or unreadable stamp
// answers false, which is how undated caches survive a purge.
bool saved_before(const std::optional<CachePayload>& stamp, const base::Moment& cutoff)
{
    if (!stamp) {
        return false;
    }
    const auto saved = to_moment(stamp->updated_at);
    return saved && saved->microseconds_since_epoch() < cutoff.microseconds_since_epoch();
}

bool saved_before(const std::optional<StoredCache>& stored, const base::Moment& cutoff)
{
    return stored && saved_before(std::optional<CachePayload>(stored->stamp), cutoff);
}

// The order of the assignments matters: ordered_json writes keys as they were inserted, and
// leading_stamp recognises a file only when "updated_at" comes first and "data" next. Otherwise
// each freshness check would parse the whole file.
ordered_json cache_envelope(const ordered_json& data, const Now& now)
{
    ordered_json out = ordered_json::object();
    out["updated_at"] = base::local_timestamp(now);
    out["data"] = data;
    return out;
}

// The same form as cache_envelope, but with the stamp the data already had. The purge rewrites
// surviving entries through it, so they keep their age instead of looking newly saved.
ordered_json cache_file_form(const CachePayload& stamp, ordered_json data)
{
    ordered_json out = ordered_json::object();
    out["updated_at"] = stamp.updated_at;
    out["data"] = std::move(data);
    return out;
}

// True only when this call deleted something: fs::remove returns false, without an error, for a
// path that does not exist.
bool remove_file(const fs::path& path)
{
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
}

// Deletes one single-cache file when it was saved before the cutoff; 1 when deleted.
int purge_single_cache(StoreFile file, const base::Moment& cutoff)
{
    // Held from the first look at the stamp to the deletion, so that a save in this process cannot
    // put a new file in place between the two and have it deleted as old.
    std::lock_guard lock(file_mutex(file));
    if (!saved_before(load_stamp(file), cutoff)) {
        return 0;
    }
    // Old by its stamp: only a file that reads whole as a cache is deleted.
    const auto path = path_of(file);
    const auto loaded = safe_load(path);
    if (!loaded || !saved_before(wrap_payload(*loaded), cutoff)) {
        return 0;
    }
    return remove_file(path) ? 1 : 0;
}

void purge_video_map(const base::Moment& cutoff, PurgeReport& report)
{
    std::lock_guard lock(file_mutex(StoreFile::Video28d));
    const auto path = path_of(StoreFile::Video28d);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return;
    }
    const ordered_json map = load_video_map();
    ordered_json kept = ordered_json::object();
    for (const auto& [video_id, entry] : map.items()) {
        const auto payload = wrap_payload(entry);
        // A null entry holds no cache: it is left out of the rewritten map and not counted as
        // removed.
        if (!payload) {
            continue;
        }
        if (saved_before(payload, cutoff)) {
            ++report.video_28d_entries_removed;
            continue;
        }
        // Survivors are written in the current form, so an entry that was a bare list becomes an
        // object with its rows under "data".
        kept[video_id] = cache_file_form(payload->stamp, payload->data);
    }
    if (kept.empty()) {
        report.video_28d_file_deleted = remove_file(path) ? 1 : 0;
        return;
    }
    try {
        write_store_file(path, kept);
    } catch (const std::exception&) {
        // The purge reports what it did; a map it could not rewrite simply stays as it was.
    }
}

}  // namespace

// Serves as the default argument of purge_old_caches, which C++ evaluates at each call that omits
// it, so the settings are read then and not once at start.
int cache_retention_days_default() { return config::settings().CACHE_RETENTION_DAYS; }

ordered_json to_json(const ChannelDaysCache& cache)
{
    std::vector<model::ChannelDayRow> rows;
    rows.reserve(cache.series.size());
    for (std::size_t i = 0; i < cache.series.size(); ++i) {
        // Turns the column-wise series back into rows. The dates set the row count, and the views
        // and subscriber columns are indexed unchecked, so they must be as long. The watch column
        // may be shorter: with 28 dates and no watch values, all 28 rows get an empty WatchTime.
        rows.push_back({engines::date_text(cache.series.dates[i]), cache.series.views[i], cache.series.subs_gained[i],
                        cache.series.subs_lost[i],
                        i < cache.series.watch.size() ? cache.series.watch[i] : model::WatchTime{}});
    }
    return cache_file_form(cache, model::to_json(rows));
}

ordered_json to_json(const RecentVideosCache& cache)
{
    // Unknown videos are written as null and an empty list as []. The difference survives a
    // reload, since read_video_records gives nothing for data that is not a list.
    ordered_json out = cache_file_form(cache, cache.videos ? model::to_json(*cache.videos) : ordered_json());
    out["next_page_token"] = cache.next_page_token ? ordered_json(*cache.next_page_token) : ordered_json();
    return out;
}

ordered_json to_json(const VideoDaysCache& cache)
{
    return cache_file_form(cache, cache.rows ? model::to_json(*cache.rows) : ordered_json());
}

ordered_json to_json(const PurgeReport& report)
{
    ordered_json out = ordered_json::object();
    out["channel_28d_file_deleted"] = report.channel_28d_file_deleted;
    out["recent_videos_file_deleted"] = report.recent_videos_file_deleted;
    out["video_28d_entries_removed"] = report.video_28d_entries_removed;
    out["video_28d_file_deleted"] = report.video_28d_file_deleted;
    return out;
}

std::string format_purge_report(const PurgeReport& report)
{
    std::string text = "{";
    bool first = true;
    // Kept in a named variable because items() only refers to the object: a temporary inside the
    // loop header could be destroyed before the first pass.
    const ordered_json fields = to_json(report);
    for (const auto& [key, value] : fields.items()) {
        // Reads each field as an int, so a field added to the report's JSON must be a number, or
        // get throws.
        text += fmt::format("{}'{}': {}", first ? "" : ", ", key, value.get<int>());
        first = false;
    }
    return text + "}";
}

ordered_json to_json(const model::ChannelSnapshot& snapshot)
{
    ordered_json out = ordered_json::object();
    out["timestamp"] = snapshot.timestamp;
    out["channel_name"] = snapshot.channel.channel_name;
    out["subscribers"] = engines::to_whole_number(snapshot.channel.subscribers);
    out["views"] = engines::to_whole_number(snapshot.channel.views);
    out["videos"] = engines::to_whole_number(snapshot.channel.videos);
    return out;
}

ordered_json to_json(const model::VideoSnapshot& snapshot)
{
    // The record's own form after the time stamp and the id, so that a new field of the record
    // reaches the history without a line here. A history entry has always held text and counts:
    // an unknown title is "" and an unknown subscriber count 0.
    ordered_json out = ordered_json::object();
    out["timestamp"] = snapshot.timestamp;
    out["video_id"] = snapshot.video.video_id;
    ordered_json record = model::to_json(snapshot.video);
    for (auto& [key, value] : record.items()) {
        if (key == "video_id") {
            continue;
        }
        if (value.is_null()) {
            // The choice goes by key: a null title becomes "", and a null under another key
            // becomes 0. A new text field that can be null needs its own case here.
            value = key == "title" ? ordered_json("") : ordered_json(0);
        }
        out[key] = std::move(value);
    }
    return out;
}

void save_channel_data(const model::ChannelTotals& channel, const Now& now)
{
    // The counts as the history keeps them, whole numbers: one that is no whole number fails
    // the save before the database is opened.
    model::ChannelSnapshot snapshot{base::local_timestamp(now), {}};
    snapshot.channel.channel_name = channel.channel_name;
    // Writing the number back as plain digits lets the database layer store it as an integer;
    // channel_count there keeps a text it cannot parse completely as text.
    snapshot.channel.subscribers = std::to_string(engines::to_whole_number(channel.subscribers));
    snapshot.channel.views = std::to_string(engines::to_whole_number(channel.views));
    snapshot.channel.videos = std::to_string(engines::to_whole_number(channel.videos));
    append_channel_snapshot(snapshot, now);
}

// The time is taken once, before the loop, so the snapshots of one save share it exactly. An empty
// list adds no rows, but the save still opens the database and creates it if there is none.
void save_video_data(const std::vector<model::VideoRecord>& videos, const Now& now)
{
    const auto timestamp = base::local_timestamp(now);
    std::vector<model::VideoSnapshot> snapshots;
    snapshots.reserve(videos.size());
    for (const auto& video : videos) {
        model::VideoSnapshot snapshot{timestamp, video};
        // As the JSON history wrote them, so that a save reads back as it always did.
        snapshot.video.title = video.title.value_or(std::string());
        snapshot.video.subscribers_gained = video.subscribers_gained.value_or(0);
        snapshots.push_back(std::move(snapshot));
    }
    append_video_snapshots(snapshots, now);
}

void save_channel_28d_cache(const std::vector<model::ChannelDayRow>& rows, const Now& now)
{
    std::lock_guard lock(file_mutex(StoreFile::Channel28d));
    write_store_file(path_of(StoreFile::Channel28d), cache_envelope(model::to_json(rows), now));
}

void save_recent_videos_cache(const std::vector<model::VideoRecord>& videos,
                              const std::optional<std::string>& next_page_token, const Now& now)
{
    ordered_json out = cache_envelope(model::to_json(videos), now);
    out["next_page_token"] = next_page_token ? ordered_json(*next_page_token) : ordered_json();
    // Locked only for the write: this file is replaced whole and nothing in it is read first, so
    // the JSON can be built outside the lock.
    std::lock_guard lock(file_mutex(StoreFile::RecentVideos));
    write_store_file(path_of(StoreFile::RecentVideos), out);
}

void save_video_28d_cache(const std::string& video_id, const std::vector<model::VideoDayRow>& rows, const Now& now)
{
    // Taken before the map is loaded and held until it is written back, since the save changes one
    // entry and carries the others over from the file.
    std::lock_guard lock(file_mutex(StoreFile::Video28d));
    ordered_json map = load_video_map();
    map[video_id] = cache_envelope(model::to_json(rows), now);
    write_store_file(path_of(StoreFile::Video28d), map);
}

namespace {

fs::path channel_year_cache_path() { return config::settings().USER_DATA_DIR / CHANNEL_YEAR_CACHE_FILE; }

// The year cache is not a StoreFile, so it has a mutex of its own, and purge_old_caches does not
// touch it.
std::mutex& channel_year_mutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ordered_json to_json(const ChannelYearCache& cache)
{
    ordered_json out = ordered_json::object();
    out["updated_at"] = cache.updated_at;
    out["subscribers"] = cache.subscribers ? ordered_json(*cache.subscribers) : ordered_json(nullptr);
    out["views"] = cache.views ? ordered_json(*cache.views) : ordered_json(nullptr);
    ordered_json days = ordered_json::array();
    for (const auto& day : cache.days) {
        days.push_back(model::to_json(day));
    }
    out["data"] = std::move(days);
    return out;
}

void save_channel_year_cache(const std::vector<model::WatchMinutesDay>& days,
                             const std::optional<model::ChannelTotals>& channel, const Now& now)
{
    ChannelYearCache cache;
    cache.updated_at = base::local_timestamp(now);
    cache.days = days;
    // Without totals both counts stay unset and are written as null; the days are saved either
    // way.
    if (channel) {
        // The totals are texts as Google sends them; the file keeps them as numbers.
        cache.subscribers = read_optional_count(ordered_json(channel->subscribers));
        cache.views = read_optional_count(ordered_json(channel->views));
    }
    std::lock_guard lock(channel_year_mutex());
    write_store_file(channel_year_cache_path(), to_json(cache));
}

std::optional<ChannelYearCache> load_channel_year_cache()
{
    const auto loaded = safe_load(channel_year_cache_path());
    // The lookups below need this check: value() throws on JSON that is not an object. For a
    // missing key it returns the null passed as default, which the readers take as an unknown
    // count.
    if (!loaded || !loaded->is_object()) {
        return std::nullopt;
    }
    ChannelYearCache cache;
    cache.updated_at = loaded->value("updated_at", ordered_json());
    cache.subscribers = read_optional_count(loaded->value("subscribers", ordered_json()));
    cache.views = read_optional_count(loaded->value("views", ordered_json()));
    cache.days = read_watch_minutes_days(loaded->value("data", ordered_json()));
    return cache;
}

// A read failure part way through is logged by the database layer and ends the list there, so the
// snapshots read before it are still returned.
std::vector<model::ChannelSnapshot> load_channel_history() { return stored_channel_snapshots(); }

std::vector<model::VideoSnapshot> load_video_history() { return stored_video_snapshots(); }

// A cache without a readable stamp is still returned with its days; it merely never counts as
// fresh.
std::optional<ChannelDaysCache> load_channel_28d_cache()
{
    const auto loaded = safe_load(path_of(StoreFile::Channel28d));
    const auto stored = loaded ? wrap_payload(*loaded) : std::nullopt;
    if (!stored) {
        return std::nullopt;
    }
    ChannelDaysCache cache;
    cache.updated_at = stored->stamp.updated_at;
    cache.series = read_channel_days(stored->data);
    return cache;
}

std::optional<RecentVideosCache> load_recent_videos_cache()
{
    const auto loaded = safe_load(path_of(StoreFile::RecentVideos));
    const auto stored = loaded ? wrap_payload(*loaded) : std::nullopt;
    if (!stored) {
        return std::nullopt;
    }
    RecentVideosCache cache;
    cache.updated_at = stored->stamp.updated_at;
    cache.videos = read_video_records(stored->data);
    // An older file may be a bare list, on which value() would throw, so the token is looked up
    // only in an object. A null or other non-text token leaves next_page_token unset.
    const auto& token = loaded->is_object() ? loaded->value("next_page_token", ordered_json()) : ordered_json();
    if (token.is_string()) {
        cache.next_page_token = token.get<std::string>();
    }
    return cache;
}

std::optional<VideoDaysCache> load_video_28d_cache(const std::string& video_id)
{
    const ordered_json map = load_video_map();
    const auto it = map.find(video_id);
    // An id that is not in the map and an entry that is null both come out as no cache.
    const auto stored = it == map.end() ? std::nullopt : wrap_payload(*it);
    if (!stored) {
        return std::nullopt;
    }
    VideoDaysCache cache;
    cache.updated_at = stored->stamp.updated_at;
    cache.rows = read_video_days(stored->data);
    return cache;
}

std::optional<CachePayload> load_channel_28d_stamp() { return load_stamp(StoreFile::Channel28d); }

std::optional<CachePayload> load_recent_videos_stamp() { return load_stamp(StoreFile::RecentVideos); }

bool is_channel_28d_cache_fresh(int max_age_minutes, const Now& now)
{
    return is_payload_fresh(load_channel_28d_stamp(), max_age_minutes, now);
}

bool is_recent_videos_cache_fresh(int max_age_minutes, const Now& now)
{
    return is_payload_fresh(load_recent_videos_stamp(), max_age_minutes, now);
}

// The stamps of single videos lie inside the map, out of reach of the head reading, so this loads
// the whole map and reads the video's rows, then judges the stamp alone.
bool is_video_28d_cache_fresh(const std::string& video_id, int max_age_minutes, const Now& now)
{
    return is_payload_fresh(load_video_28d_cache(video_id), max_age_minutes, now);
}

bool is_cache_stale(const std::optional<CachePayload>& payload, int max_age_minutes, const Now& now)
{
    return !is_payload_fresh(payload, max_age_minutes, now);
}

ordered_json get_cache_saved_at(const std::optional<CachePayload>& payload)
{
    return payload ? payload->updated_at : ordered_json();
}

std::optional<QDateTime> parse_iso_datetime(const ordered_json& value)
{
    const auto moment = to_moment(value);
    return moment ? std::optional<QDateTime>(moment->at) : std::nullopt;
}

std::optional<std::int64_t> get_cache_age_minutes(const std::optional<CachePayload>& payload, const Now& now)
{
    const auto elapsed = microseconds_since_save(payload, now);
    if (!elapsed) {
        return std::nullopt;
    }
    // Integer division drops the started minute: 150 seconds are 150,000,000 / 60,000,000 = 2. An
    // age of 0 does not prove freshness, because a stamp in the future gives 0 here and is stale
    // for is_cache_stale.
    return *elapsed > 0 ? *elapsed / MICROSECONDS_PER_MINUTE : 0;
}

PurgeReport purge_old_caches(int retention_days, const Now& now)
{
    // Worked out once, so that both single files and every map entry are judged against the same
    // moment. A retention of 0 days puts the cutoff at now, which makes every cache with an
    // earlier readable stamp old.
    const auto cutoff = base::add_local_days(base::current_moment(now), -retention_days);
    PurgeReport report;
    report.channel_28d_file_deleted = purge_single_cache(StoreFile::Channel28d, cutoff);
    report.recent_videos_file_deleted = purge_single_cache(StoreFile::RecentVideos, cutoff);
    purge_video_map(cutoff, report);
    return report;
}

PurgeReport purge_at_startup(const Now& now)
{
    const auto report = purge_old_caches(STARTUP_PURGE_RETENTION_DAYS, now);
    config::get_logger("kavro")->info("Cache cleanup: {}", format_purge_report(report));
    return report;
}

}  // namespace kavro::store
