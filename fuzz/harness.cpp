/*
 * Turns one fuzz input into a file on disk, an API answer or a redirect request, runs the
 * program's own readers and engines on it and aborts as soon as a rule fails. prepare() must run
 * before a target, since it points the settings at a throwaway directory and a refused port. The
 * file-based targets then empty that directory, write the input where the program expects it and
 * load it through the store, config or auth code. Most rules are round trips: what was read is
 * written, read again and compared, because the raw input itself may be junk. A target that
 * returns gives 0; a broken rule is reported by ending the process.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>

#include "api/youtube_api.h"
#include "auth/auth_cache.h"
#include "auth/credentials.h"
#include "auth/oauth_flow.h"
#include "base/json_io.h"
#include "channel_engines.h"
#include "config/client_config.h"
#include "config/config.h"
#include "engines/daily_series.h"
#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "net/http_client.h"
#include "report/report.h"
#include "report/report_json.h"
#include "store/cache_payload.h"
#include "store/cache_reading.h"
#include "store/data_manager.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"

namespace kavro::fuzz {

namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// Aborting is what makes the fuzzer keep the input: SIGABRT counts as a crash, while a return
// value or an exception caught further up would let the run go on.
[[noreturn]] void broken(const char* rule, const char* file, int line)
{
    std::fprintf(stderr, "fuzz rule broken at %s:%d: %s\n", file, line, rule);
    std::abort();
}

// Unlike assert, this stays active in builds with NDEBUG, and the condition is evaluated exactly
// once, so it may contain calls. The loop wrapper makes it a single statement. A comma in the
// condition must sit inside parentheses, or the preprocessor takes it for a second argument.
#define KAVRO_FUZZ_CHECK(cond)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            broken(#cond, __FILE__, __LINE__);                                                                         \
        }                                                                                                              \
    } while (false)

// The moment every target takes as "now", so that a failing input fails again tomorrow.
QDateTime fixed_now() { return QDateTime(QDate(2024, 6, 15), QTime(12, 0, 0)); }

// The length is passed along, so zero bytes inside the input survive; engines() relies on that to
// find its separator.
std::string bytes_of(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Binary mode keeps the bytes exactly as given, which the later comparisons with the input need.
// The parent directory is created first because not every target's path is sure to exist after
// clear_home().
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives nullopt and an empty file gives an empty string, so auth_cache() can tell a
// deleted login from an emptied one.
std::optional<std::string> read_bytes(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every input starts from an empty per-user directory.
void clear_home()
{
    const auto& s = config::settings();
    std::error_code ec;
    // The data directory lies inside the config directory (see prepare), so one removal clears
    // both and the next line brings both back. The error_code overloads keep a failed removal from
    // throwing out of a target.
    fs::remove_all(s.USER_CONFIG_DIR, ec);
    fs::create_directories(s.USER_DATA_DIR, ec);
}

// Gives nullopt for text the parser rejects. The JSON value null is a successful parse and comes
// back as a filled optional holding null, so callers still have to test the type.
std::optional<ordered_json> parse(const std::string& bytes)
{
    auto doc = base::parse_outside_json(bytes);
    if (doc.is_discarded()) {
        return std::nullopt;
    }
    return doc;
}

// The counts are texts, as in the API's answers. The accented name makes the save and load in
// data_files() carry a character outside ASCII.
model::ChannelTotals sample_channel() { return {"Fuzz \u00e9", "120", "5000", "3", "UUfuzz", ""}; }

// One upload whose id, fuzzvid, is what data_files() looks for at the end of the video history
// after saving.
std::vector<model::VideoRecord> sample_videos()
{
    model::VideoRecord video;
    video.title = "A video";
    video.views = 10;
    video.publish_date = "2024-06-01";
    video.video_id = "fuzzvid";
    return {video};
}

std::vector<model::VideoDayRow> sample_rows() { return {{"2024-06-01", 1, 0, 0}}; }

// A single day: data_files() expects the saved series to hold exactly this one date, so a changed
// date or a second row here needs the checks there changed too.
std::vector<model::ChannelDayRow> sample_channel_rows() { return {{"2024-06-01", 1, 0, 0}}; }

// A file that does not exist passes; one that exists must parse. This catches a save that left
// half a document behind without demanding that each file be present.
bool is_whole_file(const fs::path& path)
{
    std::error_code ec;
    return !fs::exists(path, ec) || base::read_json_file(path).has_value();
}

// The columns of a series run in parallel, index i being the same day in each, so a column of
// another length would pair counts with the wrong dates or be read past its end.
void check_series(const engines::DailySeries& series)
{
    KAVRO_FUZZ_CHECK(series.views.size() == series.size());
    KAVRO_FUZZ_CHECK(series.subs_gained.size() == series.size());
    KAVRO_FUZZ_CHECK(series.subs_lost.size() == series.size());
    for (const auto& date : series.dates) {
        KAVRO_FUZZ_CHECK(date.isValid());
    }
}

// The store's reading of any value a file may hold: it never fails, keeps what it promises,
// and what it reads is written and read back unchanged.
void check_reading(const ordered_json& value)
{
    // An array gives one record per element, however odd the element: [1, "x"] must come back as
    // two records. Anything that is not an array gives nullopt.
    const auto videos = store::read_video_records(value);
    KAVRO_FUZZ_CHECK(videos.has_value() == value.is_array());
    if (videos) {
        KAVRO_FUZZ_CHECK(videos->size() == value.size());
        const ordered_json written = model::to_json(*videos);
        KAVRO_FUZZ_CHECK(model::to_json(*store::read_video_records(written)) == written);
    }

    // Unlike video records, day rows may be dropped, so the count is only bounded from above; the
    // rows that remain must carry a valid ISO date.
    const auto days = store::read_video_days(value);
    KAVRO_FUZZ_CHECK(days.has_value() == value.is_array());
    if (days) {
        KAVRO_FUZZ_CHECK(days->size() <= value.size());
        for (const auto& row : *days) {
            KAVRO_FUZZ_CHECK(QDate::fromString(QString::fromStdString(row.date), Qt::ISODate).isValid());
        }
        // Compared against the written form rather than the input, since the first reading may
        // drop or normalize rows. The second reading may be dereferenced because the written value
        // is an array, for which the rule above demands a result.
        const ordered_json written = model::to_json(*days);
        KAVRO_FUZZ_CHECK(model::to_json(*store::read_video_days(written)) == written);
    }

    // The same cache object is written twice with only its series replaced, so its other fields
    // are equal on both sides and a difference can come only from reading the days back.
    store::ChannelDaysCache channel;
    channel.series = store::read_channel_days(value);
    check_series(channel.series);
    const ordered_json channel_written = store::to_json(channel);
    channel.series = store::read_channel_days(channel_written["data"]);
    KAVRO_FUZZ_CHECK(store::to_json(channel) == channel_written);

    // The history readers return a plain list, so a value that is no array must give an empty one,
    // and elements may be skipped. Once written back, no entry may be skipped again: the counts
    // have to match before the entries are compared by index.
    const auto channel_history = store::read_channel_snapshots(value);
    ordered_json channel_entries = ordered_json::array();
    for (const auto& snapshot : channel_history) {
        channel_entries.push_back(store::to_json(snapshot));
    }
    KAVRO_FUZZ_CHECK(channel_history.size() <= (value.is_array() ? value.size() : 0));
    const auto channel_again = store::read_channel_snapshots(channel_entries);
    KAVRO_FUZZ_CHECK(channel_again.size() == channel_history.size());
    for (std::size_t i = 0; i < channel_again.size(); ++i) {
        KAVRO_FUZZ_CHECK(store::to_json(channel_again[i]) == channel_entries[i]);
    }

    // Here each entry is read back alone, in an array of one, so a failure points at the snapshot
    // that caused it.
    const auto video_history = store::read_video_snapshots(value);
    KAVRO_FUZZ_CHECK(video_history.size() <= (value.is_array() ? value.size() : 0));
    for (const auto& snapshot : video_history) {
        const ordered_json entry = store::to_json(snapshot);
        const auto again = store::read_video_snapshots(ordered_json::array({entry}));
        KAVRO_FUZZ_CHECK(again.size() == 1 && store::to_json(again.front()) == entry);
    }
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. A new target needs its name and function here to be reachable through this list.
const std::vector<NamedTarget>& targets()
{
    static const std::vector<NamedTarget> all{
        {"data_files", data_files},         {"preferences", preferences}, {"auth_cache", auth_cache},
        {"client_secret", client_secret},   {"api_answers", api_answers}, {"engines", engines},
        {"oauth_redirect", oauth_redirect},
    };
    return all;
}

// Changes a copy of the settings and installs it as a whole. Retention, page size and login age
// are pinned so that a failing input behaves the same on another machine.
void prepare(const fs::path& home)
{
    auto s = config::settings();
    s.USER_CONFIG_DIR = home;
    s.USER_DATA_DIR = home / "data";
    s.PROJECT_ROOT = home / "app";
    // With no override set, the lookup has to land on the file that client_secret() writes into
    // the config directory.
    s.CLIENT_SECRET_OVERRIDE.reset();
    s.AUTH_MAX_AGE_DAYS = 7;
    s.CACHE_RETENTION_DAYS = 7;
    s.VIDEO_PAGE_SIZE_DEFAULT = 10;
    s.OAUTH_LOCAL_PORT = 0;
    // A port that was free a moment ago: every Google address meets a refused connection.
    QTcpServer probe;
    // Listening on port 0 lets the system choose a free port. The number must be read before
    // close(), because a server that is not listening reports port 0.
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const auto port = probe.serverPort();
    probe.close();
    s.GOOGLE_BASE_URL = "http://127.0.0.1:" + std::to_string(port);
    config::override_settings(s);
    // A short limit, so that an input which does reach for the network cannot hold up the run for
    // long.
    net::set_network_timeout(std::chrono::milliseconds(500));
    // Must come after override_settings(): clear_home() deletes whatever directory the current
    // settings name, which before the override would be the user's own.
    clear_home();
}

// The first byte picks the file and the rest becomes its content: a first byte of 7 gives 7 % 5 =
// 2, the channel's 28-day cache. The input is then read, judged for freshness, purged and saved
// over, in that order, so each step meets what the one before left on disk.
int data_files(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    clear_home();
    // The order matters: the two histories must stay first, because is_history below is decided by
    // the index being under 2.
    const fs::path files[] = {config::channel_history_path(), config::video_history_path(),
                              config::channel_28d_cache_path(), config::recent_videos_cache_path(),
                              config::video_28d_cache_path()};
    const fs::path& target = files[data[0] % 5];
    const auto written = bytes_of(data + 1, size - 1);
    write_bytes(target, written);
    const bool is_history = data[0] % 5 < 2;
    const auto as_written = parse(written);
    // Covers both bytes that do not parse and valid JSON of the wrong shape: a history holding {}
    // counts as damaged just like one cut off in the middle.
    const bool damaged_history = is_history && !(as_written && as_written->is_array());
    const auto now = std::optional<QDateTime>(fixed_now());

    // The readers are tried on the whole document, on each member and on a member's own "data",
    // because the caches keep their rows below the top level; without the descent those rows would
    // only be met through the loaders.
    if (as_written) {
        check_reading(*as_written);
        if (as_written->is_object()) {
            for (const auto& item : as_written->items()) {
                check_reading(item.value());
                if (item.value().is_object() && item.value().contains("data")) {
                    check_reading(item.value()["data"]);
                }
            }
        }
    }
    const auto channel_history_read = store::load_channel_history();
    const auto video_history_read = store::load_video_history();
    // If the input went into a cache file, neither history exists yet; if it damaged a history,
    // that one must read as empty instead of failing. A history that is an array may hold entries,
    // so nothing is claimed for it here.
    if (!is_history || damaged_history) {
        KAVRO_FUZZ_CHECK(channel_history_read.empty() && video_history_read.empty());
    }
    const auto channel = store::load_channel_28d_cache();
    const auto recent = store::load_recent_videos_cache();
    if (channel) {
        check_series(channel->series);
        base::dump_json(store::to_json(*channel));
    }
    if (recent) {
        base::dump_json(store::to_json(*recent));
    }
    // Starts with an empty id and one that may be absent, then adds keys from the file itself. The
    // loop stops once the list holds seven, so at most five keys are taken and a large map cannot
    // slow the run.
    std::vector<std::string> ids{"", "fuzzvid"};
    if (const auto map = base::read_json_file(config::video_28d_cache_path()); map && map->is_object()) {
        for (const auto& item : map->items()) {
            ids.push_back(item.key());
            if (ids.size() > 6) {
                break;
            }
        }
    }
    for (const auto& id : ids) {
        if (const auto entry = store::load_video_28d_cache(id)) {
            base::dump_json(store::to_json(*entry));
        }
        // The answer is not compared with anything; the call only has to return for an id that may
        // be missing or hold a malformed entry.
        store::is_video_28d_cache_fresh(id, 60, now);
    }
    // Reduces either kind of cache to its CachePayload part, so one loop can check both; a cache
    // that did not load stays nullopt and is checked as well.
    const auto stamp_of = [](const auto& cache) {
        return cache ? std::optional<store::CachePayload>(*cache) : std::nullopt;
    };
    for (const auto& payload : {stamp_of(channel), stamp_of(recent)}) {
        const bool stale = store::is_cache_stale(payload, 60, now);
        const auto age = store::get_cache_age_minutes(payload, now);
        if (age) {
            // Below 60 minutes yet stale: stamped in the future, which reads as 0 minutes.
            KAVRO_FUZZ_CHECK(*age >= 0);
            // With a limit of 60, an age of 59 may not be called stale and an age of 61 may not be
            // called fresh. Exactly 60 is accepted either way.
            KAVRO_FUZZ_CHECK(stale ? *age >= 60 || *age == 0 : *age <= 60);
        }
        if (!payload) {
            // No cache at all must count as stale, so that it gets fetched, and must have no age
            // rather than an age of 0.
            KAVRO_FUZZ_CHECK(stale && !age);
        }
        store::get_cache_saved_at(payload);
    }
    // Freshness reads the stamp alone; where the whole file reads as a cache, both agree.
    const auto channel_stamp = store::load_channel_28d_stamp();
    const auto recent_stamp = store::load_recent_videos_stamp();
    KAVRO_FUZZ_CHECK(store::is_channel_28d_cache_fresh(60, now) == !store::is_cache_stale(channel_stamp, 60, now));
    KAVRO_FUZZ_CHECK(store::is_recent_videos_cache_fresh(60, now) == !store::is_cache_stale(recent_stamp, 60, now));
    // (A hand-made file may name its stamp twice; the head then gives the first, a parse the last.)
    const auto one_stamp = [](const std::filesystem::path& path) {
        // Counts the raw text, so the name inside a string or a nested object also counts as a
        // second stamp. That merely skips the comparison for such a file.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto first = text.find("updated_at");
        return first == std::string::npos || text.find("updated_at", first + 1) == std::string::npos;
    };
    if (channel && one_stamp(config::channel_28d_cache_path())) {
        KAVRO_FUZZ_CHECK(channel_stamp && channel_stamp->updated_at == channel->updated_at);
    }
    if (recent && one_stamp(config::recent_videos_cache_path())) {
        KAVRO_FUZZ_CHECK(recent_stamp && recent_stamp->updated_at == recent->updated_at);
    }

    // Runs on the untouched input with seven days' retention. Three counters stand for one file
    // each and can only be 0 or 1; the entry counter has no upper bound here.
    const auto report = store::purge_old_caches(7, now);
    KAVRO_FUZZ_CHECK(report.channel_28d_file_deleted == 0 || report.channel_28d_file_deleted == 1);
    KAVRO_FUZZ_CHECK(report.recent_videos_file_deleted == 0 || report.recent_videos_file_deleted == 1);
    KAVRO_FUZZ_CHECK(report.video_28d_entries_removed >= 0);
    KAVRO_FUZZ_CHECK(report.video_28d_file_deleted == 0 || report.video_28d_file_deleted == 1);
    store::format_purge_report(report);
    // The input may have put junk in this very file, so the purge has to have deleted it or left
    // something that parses.
    KAVRO_FUZZ_CHECK(is_whole_file(config::video_28d_cache_path()));

    // Saves on top of whatever is left must work and leave complete files.
    store::save_channel_data(sample_channel(), now);
    // The new snapshot is looked for at the end, since a save appends to whatever entries the
    // input left in the history.
    const auto channel_history = store::load_channel_history();
    KAVRO_FUZZ_CHECK(!channel_history.empty());
    KAVRO_FUZZ_CHECK(channel_history.back().channel.channel_name == "Fuzz \u00e9");
    KAVRO_FUZZ_CHECK(channel_history.back().channel.subscribers == "120");
    store::save_video_data(sample_videos(), now);
    const auto video_history = store::load_video_history();
    KAVRO_FUZZ_CHECK(!video_history.empty());
    KAVRO_FUZZ_CHECK(video_history.back().video.video_id == "fuzzvid");
    store::save_video_28d_cache("fuzzvid", sample_rows(), now);
    const auto entry = store::load_video_28d_cache("fuzzvid");
    KAVRO_FUZZ_CHECK(entry && entry->rows && model::to_json(*entry->rows) == model::to_json(sample_rows()));
    store::save_recent_videos_cache(sample_videos(), std::string("CURSOR"), now);
    const auto saved_recent = store::load_recent_videos_cache();
    KAVRO_FUZZ_CHECK(saved_recent && saved_recent->videos &&
                     model::to_json(*saved_recent->videos) == model::to_json(sample_videos()));
    KAVRO_FUZZ_CHECK(saved_recent->next_page_token == std::string("CURSOR"));
    KAVRO_FUZZ_CHECK(store::is_recent_videos_cache_fresh(60, now));
    store::save_channel_28d_cache(sample_channel_rows(), now);
    // Exactly one day must remain: the save replaces the earlier cache instead of merging with the
    // days the input may have put there.
    const auto saved_channel = store::load_channel_28d_cache();
    KAVRO_FUZZ_CHECK(saved_channel && saved_channel->series.size() == 1 &&
                     saved_channel->series.dates.front() == QDate(2024, 6, 1));
    // By now each of the five files has been saved to, so the one that held the input must parse
    // as well.
    for (const auto& file : files) {
        KAVRO_FUZZ_CHECK(is_whole_file(file));
    }
    // A history that did not read as one is kept aside byte for byte, never overwritten.
    int kept_aside = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(target.filename().string() + ".damaged-")) {
            KAVRO_FUZZ_CHECK(read_bytes(entry.path()) == written);
            ++kept_aside;
        }
    }
    // Exactly one copy, although the history was loaded and saved several times above; a second
    // copy would mean that the damage was found again after the repair. A damaged cache file gets
    // no copy.
    KAVRO_FUZZ_CHECK(kept_aside == (damaged_history ? 1 : 0));
    return 0;
}

// Whatever the file holds, the page size read from it must lie between 1 and 50, and setting a new
// size must leave a readable JSON object.
int preferences(const std::uint8_t* data, std::size_t size)
{
    clear_home();
    const auto bytes = bytes_of(data, size);
    write_bytes(config::preferences_path(), bytes);
    const int read = config::video_page_size();
    KAVRO_FUZZ_CHECK(read >= 1 && read <= 50);

    const auto before = parse(bytes);
    // The last byte, taken as signed and multiplied by 7, gives sizes from -896 to 889, so both
    // limits are exercised: 0xFF gives -7 and is clamped to 1, 0x03 gives 21 and is kept, 0x10
    // gives 112 and is clamped to 50.
    const long long wanted = size == 0 ? 0 : static_cast<long long>(static_cast<signed char>(data[size - 1])) * 7;
    config::set_video_page_size(wanted);
    const long long clamped = std::min(50LL, std::max(1LL, wanted));
    KAVRO_FUZZ_CHECK(config::video_page_size() == clamped);
    const auto after = base::read_json_file(config::preferences_path());
    KAVRO_FUZZ_CHECK(after && after->is_object());
    KAVRO_FUZZ_CHECK((*after)["video_page_size"] == clamped);
    if (before && before->is_object()) {
        // Every other key survives the rewrite unchanged.
        for (const auto& item : before->items()) {
            if (item.key() != "video_page_size") {
                KAVRO_FUZZ_CHECK(after->contains(item.key()) && (*after)[item.key()] == item.value());
            }
        }
        // Together with the loop above this rules out extra keys: the object grows by one only if
        // the size was not in it before.
        KAVRO_FUZZ_CHECK(after->size() == before->size() + (before->contains("video_page_size") ? 0 : 1));
    } else {
        // A file that was no JSON object has nothing to carry over, so it is replaced by an object
        // with the page size alone.
        KAVRO_FUZZ_CHECK(after->size() == 1);
    }
    return 0;
}

int auth_cache(const std::uint8_t* data, std::size_t size)
{
    clear_home();
    const auto bytes = bytes_of(data, size);
    const auto path = config::auth_cache_path();
    write_bytes(path, bytes);

    // Never throws; the file is either left exactly as it was or deleted (no refresh can
    // succeed against the closed port, so nothing is ever saved here: an expired login is
    // kept as it is for the next try).
    const auto creds = auth::load_creds(fixed_now());
    // Read after load_creds(), since the point is what that call did to the file.
    const auto left = read_bytes(path);
    KAVRO_FUZZ_CHECK(!left || *left == bytes);
    // A login that is handed out must be able to renew itself, must still be on disk and must
    // cover each scope the program asks for; one granted fewer scopes may not be returned.
    if (creds) {
        KAVRO_FUZZ_CHECK(!creds->refresh_token.empty());
        KAVRO_FUZZ_CHECK(left.has_value());
        for (const auto& scope : api::SCOPES) {
            KAVRO_FUZZ_CHECK(std::find(creds->scopes.begin(), creds->scopes.end(), scope) != creds->scopes.end());
        }
    }

    // The authorized-user reader on the record, wherever it sits.
    const auto doc = parse(bytes);
    if (!doc) {
        return 0;
    }
    // Points into doc, which outlives it. The record is the "creds" member if there is one,
    // otherwise the document itself, which need not be an object.
    const ordered_json* record = &*doc;
    if (doc->is_object()) {
        if (const auto it = doc->find("creds"); it != doc->end()) {
            record = &*it;
        }
    }
    try {
        const auto read = auth::Credentials::from_authorized_user_info(*record);
        const auto written = read.to_json();
        // The input may hold extra or oddly typed fields, so the comparison starts from the first
        // written form, which must not change on another pass.
        const auto again = auth::Credentials::from_authorized_user_info(written).to_json();
        KAVRO_FUZZ_CHECK(again == written);
        base::dump_json(written);
    } catch (const base::Error& e) {
        KAVRO_FUZZ_CHECK(e.kind() == "ValueError");
    }
    return 0;
}

int client_secret(const std::uint8_t* data, std::size_t size)
{
    clear_home();
    const auto path = config::settings().USER_CONFIG_DIR / config::CLIENT_SECRET_FILENAME;
    write_bytes(path, bytes_of(data, size));
    const auto found = config::client_secret_path();
    // The path is found because the file exists; its content is judged only when the client config
    // is read below.
    KAVRO_FUZZ_CHECK(found && *found == path);

    ordered_json client_config;
    // A file either yields a config or fails with ClientConfigError. An error of another kind
    // breaks the rule, since its message would not be about the file.
    try {
        client_config = config::get_oauth_client_config(std::nullopt);
    } catch (const base::Error& e) {
        KAVRO_FUZZ_CHECK(e.kind() == "ClientConfigError");
        return 0;
    }
    auth::FlowOptions options;
    // Port 0 takes any free port, and with no waiting time the flow gives up at once, as no
    // browser is going to answer.
    options.port = 0;
    options.redirect_wait = std::chrono::milliseconds(0);
    bool opened = false;
    // Stands in for the browser. It captures a local by reference, which holds because the flow
    // ends before this function does.
    options.opener = [&opened](const QUrl& url) {
        opened = true;
        // Whatever the file names, the consent page requested is the loopback override's.
        KAVRO_FUZZ_CHECK(url.host() == QStringLiteral("127.0.0.1"));
    };
    try {
        auth::run_installed_app_flow(client_config, api::SCOPES, options);
        // A negated string literal is false, so reaching this line always fails and prints the
        // sentence as the broken rule.
        KAVRO_FUZZ_CHECK(!"a flow without a browser answer succeeded");
    } catch (const auth::OAuthError& e) {
        const std::string message = e.what();
        KAVRO_FUZZ_CHECK(!message.empty());
        // Ties the two outcomes together: a time-out message means that the consent page was
        // requested, and any other error must have come before that.
        KAVRO_FUZZ_CHECK(opened == (message.rfind("The sign-in timed out", 0) == 0));
    }
    return 0;
}

// The first byte picks the reader and the rest is the answer's body. Values 0 to 5 are the data
// readers, 6 is an error response, and 7 falls through to the token endpoint.
int api_answers(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const int which = data[0] % 8;
    if (which == 6) {
        // An error status: Google's message is read out of whatever body came with it.
        net::HttpResponse response;
        // Keeps the status within 400 to 599: a first byte of 198 gives 598, and 206 wraps around
        // to 406.
        response.status = 400 + data[0] % 200;
        response.reason = "Reason";
        response.body = body;
        std::string reason;
        const auto text = net::describe_error_response(response, &reason);
        KAVRO_FUZZ_CHECK(text.rfind(std::to_string(response.status), 0) == 0);
        base::error_report(net::HttpError(response.status, reason, text));
        return 0;
    }
    nlohmann::json answer;
    // A body that is not a JSON object must be refused here with ResponseError, so the readers
    // below may count on an object, though not on anything inside it.
    try {
        answer = api::parse_answer(body, "fuzz");
    } catch (const net::ResponseError&) {
        return 0;
    }
    KAVRO_FUZZ_CHECK(answer.is_object());
    // For 15 June 2024 the window runs from 16 May to 12 June, both included, which is 28 days;
    // cases 4 and 5 check against these dates.
    const api::AnalyticsWindow window = api::analytics_window(QDate(2024, 6, 15));
    switch (which) {
    case 0:
        if (const auto totals = api::channel_totals_from(answer)) {
            base::dump_json(model::to_json(*totals));
            try {
                // The history's entry reads back as the snapshot it was written from.
                const auto entry = store::to_json(model::ChannelSnapshot{"2024-06-15T12:00:00", *totals});
                const auto read = store::read_channel_snapshots(ordered_json::array({entry}));
                KAVRO_FUZZ_CHECK(read.size() == 1 && read.front().channel.channel_name == totals->channel_name);
                KAVRO_FUZZ_CHECK(store::to_json(read.front()) == entry);
            } catch (const engines::WholeNumberError&) {
                // Counts stay the API's texts; one that is no number fails the save, and
                // with it the refresh, with a readable error.
            }
        }
        break;
    case 1: {
        const auto page = api::playlist_page_from(answer);
        for (const auto& id : page.video_ids) {
            KAVRO_FUZZ_CHECK(!id.empty());
        }
        // The end of the list is a missing token, never an empty one.
        KAVRO_FUZZ_CHECK(!page.next_page_token || !page.next_page_token->empty());
        break;
    }
    case 2:
        if (const auto video = api::video_record_from(answer, "fuzzvid")) {
            // Ten characters is the length of a date such as 2024-06-01, so no time of day may be
            // left on it. The id comes from the caller, not from the answer.
            KAVRO_FUZZ_CHECK(video->publish_date.size() <= 10);
            KAVRO_FUZZ_CHECK(video->video_id == "fuzzvid");
            const auto record = model::to_json(*video);
            base::dump_json(record);
            // A record as fetched reads back from its cache form as itself.
            KAVRO_FUZZ_CHECK(model::to_json(store::read_video_record(record)) == record);
            const auto entry = store::to_json(model::VideoSnapshot{"2024-06-15T12:00:00", *video});
            const auto read = store::read_video_snapshots(ordered_json::array({entry}));
            KAVRO_FUZZ_CHECK(read.size() == 1 && read.front().video.video_id == "fuzzvid");
        }
        {
            // A whole page's answer: one entry per id asked for, whatever the answer holds.
            const std::vector<std::string> ids{"fuzzvid", "other", "fuzzvid"};
            // The repeated id is deliberate: positions 0 and 2 must each get their own entry, and
            // a video missing from the answer leaves an empty entry instead of shifting the later
            // ones.
            const auto records = api::video_records_from(answer, ids);
            KAVRO_FUZZ_CHECK(records.size() == ids.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                KAVRO_FUZZ_CHECK(!records[i] || (records[i]->video_id == ids[i] &&
                                                 (!records[i]->title || records[i]->title->size() <= 1000)));
            }
        }
        break;
    case 3:
        api::subscribers_gained_from(answer);
        break;
    case 4: {
        const auto days = api::channel_days_from(answer, window);
        // One row per day of the window even if the answer has none, repeats some or names days
        // outside it, with row i being the start plus i days.
        KAVRO_FUZZ_CHECK(days.size() == 28);
        for (std::size_t i = 0; i < days.size(); ++i) {
            KAVRO_FUZZ_CHECK(days[i].date ==
                             window.start.addDays(static_cast<qint64>(i)).toString(Qt::ISODate).toStdString());
        }
        const auto series = store::read_channel_days(model::to_json(days));
        KAVRO_FUZZ_CHECK(series.size() == 28);
        // Watch time as fetched reads back from its cache form as it was: unknown stays unknown.
        for (std::size_t i = 0; i < days.size(); ++i) {
            KAVRO_FUZZ_CHECK(series.watch[i].minutes_watched == days[i].watch.minutes_watched);
            KAVRO_FUZZ_CHECK(series.watch[i].avg_view_duration_s == days[i].watch.avg_view_duration_s);
        }
        break;
    }
    case 5: {
        const auto days = api::video_days_from(answer, window);
        KAVRO_FUZZ_CHECK(days.size() == 28);
        KAVRO_FUZZ_CHECK(days.front().date == "2024-05-16" && days.back().date == "2024-06-12");
        // The same answer read as the rolling year's minutes: one row a day of the year.
        const api::AnalyticsWindow year{window.end.addDays(-364), window.end};
        // Going back 364 days from 12 June 2024 gives 14 June 2023; with both ends included that
        // makes 365 rows.
        const auto minutes = api::year_minutes_from(answer, year);
        KAVRO_FUZZ_CHECK(minutes.size() == 365 && minutes.back().date == "2024-06-12");
        break;
    }
    default: {
        // The token endpoint's answer to a code exchange or a refresh.
        auth::Credentials credentials;
        // Seeded because an answer may bring no refresh token; the checks below then demand that
        // the login does not end up without one.
        credentials.refresh_token = "old-refresh";
        try {
            auth::apply_token_response(credentials, answer, fixed_now().toUTC());
            KAVRO_FUZZ_CHECK(!credentials.token.empty());
            KAVRO_FUZZ_CHECK(!credentials.refresh_token.empty());
            // These credentials were built without a client id and secret, so both are filled in
            // before the record goes back through the reader.
            const auto again = auth::Credentials::from_authorized_user_info([&] {
                auto record = credentials.to_json();
                record["client_id"] = "id";
                record["client_secret"] = "secret";
                return record;
            }());
            KAVRO_FUZZ_CHECK(again.token == credentials.token);
        } catch (const auth::RefreshError&) {
        }
        break;
    }
    }
    return 0;
}

int engines(const std::uint8_t* data, std::size_t size)
{
    clear_home();
    const auto bytes = bytes_of(data, size);
    // JSON text cannot contain a raw zero byte, so the first one separates the two files without
    // taking anything from either. Without one, the whole input is the channel cache and no
    // uploads cache is written.
    const auto split = bytes.find('\0');
    write_bytes(config::channel_28d_cache_path(), bytes.substr(0, split));
    if (split != std::string::npos) {
        write_bytes(config::recent_videos_cache_path(), bytes.substr(split + 1));
    }
    const auto now = fixed_now();
    const auto channel = store::load_channel_28d_cache();
    const auto recent = store::load_recent_videos_cache();

    // A cache that did not load becomes an empty series, so the engines are also run with no days
    // at all.
    const engines::DailySeries series = channel ? channel->series : engines::DailySeries{};
    check_series(series);
    run_channel_engines(series);

    const std::vector<model::VideoRecord> uploads = recent && recent->videos ? *recent->videos
                                                                             : std::vector<model::VideoRecord>();
    base::dump_json(
        engines::to_json(engines::compute_video_intelligence_snapshot(uploads, engines::LAG_DAYS, now.toUTC())));

    // strategy_lab_inputs() may decline the caches, in which case this block is skipped; the call
    // after it runs the snapshot regardless, on the plain and possibly empty data.
    if (const auto inputs = strategy::strategy_lab_inputs(channel, recent)) {
        const auto snapshot = strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, now);
        base::dump_json(strategy::to_json(snapshot));
        base::dump_json(strategy::to_json(strategy::build_strategy_lab_presenter(snapshot)));
    }
    base::dump_json(strategy::to_json(strategy::compute_strategy_lab_snapshot(series, uploads, now)));

    // The report loads the same two files again by its own route, so its readers meet the input
    // too. Its JSON and text are produced only to show that they can be.
    const auto report = report::compute_report(report::load_report_inputs(now));
    report::dump_report_json(report::to_json(report));
    report::render_report_text(report);
    return 0;
}

int oauth_redirect(const std::uint8_t* data, std::size_t size)
{
    const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The raw bytes go in first and the result is ignored: any request head, however malformed,
    // must be parsed without a crash or an exception.
    auth::parse_redirect_request(head);

    // What the consent page sends back is read back exactly: split the bytes into a state
    // and a code, encode them as the authorization server does and parse the request.
    const auto bytes = bytes_of(data, size);
    // The input abc, newline, xyz gives the state abc and the code xyz; later newlines stay in the
    // code. With no newline, everything is the state and the code is empty.
    const auto cut = bytes.find('\n');
    const std::string state = bytes.substr(0, cut);
    const std::string code = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    // Converting to QString replaces invalid UTF-8, so such text comes back changed and could not
    // pass the exact comparison below; those inputs stop here.
    const auto utf8_clean = [](const std::string& text) { return QString::fromStdString(text).toStdString() == text; };
    if (!utf8_clean(state) || !utf8_clean(code)) {
        return 0;
    }
    // Encoding is needed because a raw blank would end the request target and a raw & would start
    // a new field. The scope holds a blank and is one more field the parser has to step over.
    const QByteArray request = "GET /?" + net::form_encode({{"state", state}, {"code", code}, {"scope", "a b"}}) +
                               " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: fuzz";
    const auto answer = auth::parse_redirect_request(request);
    KAVRO_FUZZ_CHECK(answer.state == state);
    KAVRO_FUZZ_CHECK(answer.code == code);
    KAVRO_FUZZ_CHECK(!answer.error);
    return 0;
}

}  // namespace kavro::fuzz
