#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/youtube_api.h"
#include "auth/auth_cache.h"
#include "auth/credentials.h"
#include "base/errors.h"
#include "base/json_io.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/log_capture.h"
#include "support/store_faults.h"
#include "support/test_support.h"

namespace store = kavro::store;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using kavro::test::LogRecords;
using kavro::test::save_with_file_size_limit;
using kavro::test::SAVED;
using kavro::test::ScopedHome;
using kavro::test::WRITE_ERROR;

namespace {

constexpr int VIDEO_KEYS = 5;

std::string january(int day) { return "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day); }

std::vector<kavro::model::ChannelDayRow> rows_of(std::int64_t generation)
{
    std::vector<kavro::model::ChannelDayRow> rows;
    for (int day = 1; day <= 28; ++day) {
        rows.push_back({january(day), generation, day, 0});
    }
    return rows;
}

std::vector<kavro::model::VideoDayRow> video_rows_of(std::int64_t generation)
{
    std::vector<kavro::model::VideoDayRow> rows;
    for (int day = 1; day <= 28; ++day) {
        rows.push_back({january(day), generation, day, 0});
    }
    return rows;
}

kavro::model::VideoRecord video_with_id(const std::string& id, std::int64_t views = 0)
{
    kavro::model::VideoRecord video;
    video.video_id = id;
    video.views = views;
    return video;
}

kavro::model::ChannelTotals channel_with(const std::string& name, std::int64_t subscribers)
{
    kavro::model::ChannelTotals channel;
    channel.channel_name = name;
    channel.subscribers = std::to_string(subscribers);
    return channel;
}

// Large enough that a write takes a while and a kill can land in the middle of one.
std::vector<kavro::model::VideoRecord> videos_of(std::int64_t generation)
{
    std::vector<kavro::model::VideoRecord> videos;
    for (int i = 0; i < 300; ++i) {
        auto video = video_with_id("id" + std::to_string(i), generation);
        video.title = "Vid\u00e9o " + std::to_string(i) + " of a rather long title";
        videos.push_back(std::move(video));
    }
    return videos;
}

std::string video_key(std::int64_t generation) { return "v" + std::to_string(generation % VIDEO_KEYS); }

void save_generation(std::int64_t generation)
{
    store::save_channel_28d_cache(rows_of(generation));
    store::save_recent_videos_cache(videos_of(generation), "page-" + std::to_string(generation));
    store::save_video_28d_cache(video_key(generation), video_rows_of(generation));
    store::save_video_data({video_with_id("v", generation)});
    store::save_channel_data(channel_with("c", generation));
}

[[noreturn]] void save_forever(std::int64_t generation, int ready_fd)
{
    try {
        // One complete round before the parent starts its random wait, so every kill lands
        // after real progress even on a loaded machine.
        save_generation(generation++);
        const char ready = 1;
        if (::write(ready_fd, &ready, 1) != 1) {
            ::_exit(2);
        }
        for (;; ++generation) {
            save_generation(generation);
        }
    } catch (...) {
        ::_exit(3);
    }
}

// What the files held when last looked at; every later look must show the same or newer content.
struct Seen
{
    std::int64_t channel = -1;
    std::int64_t recent = -1;
    std::map<std::string, std::int64_t> videos;
    std::size_t video_history = 0;
    std::int64_t last_subscribers = -1;
};

template <typename Rows>
std::int64_t generation_of_rows(const json& rows, Rows (*rows_of_generation)(std::int64_t))
{
    EXPECT_TRUE(rows.is_array() && !rows.empty());
    const auto generation = rows.at(0).at("views").get<std::int64_t>();
    EXPECT_EQ(rows, kavro::model::to_json(rows_of_generation(generation)));
    return generation;
}

void check_files(const ScopedHome& home, Seen& seen)
{
    const auto dir = home.dir() / "data";
    const auto read = [&](const char* name) {
        auto value = kavro::base::read_json_file(dir / name);
        EXPECT_TRUE(value.has_value()) << name << " does not parse";
        return value.value_or(json());
    };

    const auto channel = read(store::CHANNEL_28D_CACHE_FILE);
    const auto channel_generation = generation_of_rows(channel.at("data"), rows_of);
    EXPECT_GE(channel_generation, seen.channel);
    seen.channel = channel_generation;

    const auto recent = read(store::RECENT_VIDEOS_CACHE_FILE);
    const auto recent_generation = recent.at("data").at(0).at("views").get<std::int64_t>();
    EXPECT_EQ(recent.at("data"), kavro::model::to_json(videos_of(recent_generation)));
    EXPECT_EQ(recent.at("next_page_token"), "page-" + std::to_string(recent_generation));
    EXPECT_GE(recent_generation, seen.recent);
    seen.recent = recent_generation;

    const auto map = read(store::VIDEO_28D_CACHE_FILE);
    ASSERT_TRUE(map.is_object());
    EXPECT_GE(map.size(), seen.videos.size()) << "a per-video entry was lost";
    for (const auto& [key, entry] : map.items()) {
        const auto generation = generation_of_rows(entry.at("data"), video_rows_of);
        EXPECT_EQ(video_key(generation), key);
        EXPECT_GE(generation, seen.videos[key]);
        seen.videos[key] = generation;
    }

    const auto video_history = store::load_video_history();
    EXPECT_GE(video_history.size(), seen.video_history);
    seen.video_history = video_history.size();

    const auto channel_history = store::load_channel_history();
    ASSERT_FALSE(channel_history.empty());
    const auto subscribers = std::stoll(channel_history.back().channel.subscribers);
    EXPECT_GE(subscribers, seen.last_subscribers);
    seen.last_subscribers = subscribers;
}

void wait_for_history_beyond(std::size_t entries)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (store::load_video_history().size() > entries) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(StoreRobustness, KilledWriterLeavesOldOrNewCompleteFiles)
{
    ScopedHome home;
    save_generation(0);
    Seen seen;
    check_files(home, seen);

    const auto seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(0, 25000);
    SCOPED_TRACE("seed " + std::to_string(seed));

    for (int kill = 1; kill <= 30; ++kill) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            save_forever(static_cast<std::int64_t>(kill) * 1000000, fds[1]);
        }
        ::close(fds[1]);
        char ready = 0;
        ASSERT_EQ(::read(fds[0], &ready, 1), 1);
        ::close(fds[0]);
        if (kill == 30) {
            // A slow build (sanitizers, a loaded machine) may finish no save within the random
            // delays; the last writer runs until it has added to the history.
            wait_for_history_beyond(seen.video_history);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
        check_files(home, seen);
        if (::testing::Test::HasFailure()) {
            FAIL() << "after kill " << kill;
        }
    }
    // The writers did get somewhere: some file moved past the first generation.
    EXPECT_GT(seen.video_history, 1U);
}

TEST(StoreRobustness, ConcurrentSavesKeepEveryEntry)
{
    ScopedHome home;
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                store::save_video_28d_cache(id, {{january(1), t, i, 0}});
                store::save_video_data({video_with_id(id)});
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 20; ++i) {
            store::purge_old_caches(7);
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
            const auto payload = store::load_video_28d_cache(id);
            ASSERT_TRUE(payload) << id;
            ASSERT_TRUE(payload->rows && payload->rows->size() == 1) << id;
            EXPECT_EQ(payload->rows->front().views, t);
            EXPECT_EQ(payload->rows->front().likes, i);
        }
    }
    EXPECT_EQ(store::load_video_history().size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

TEST(StoreRobustness, SavesIntoAFilePathThrowAndLoadsGiveDefaults)
{
    ScopedHome home;
    kavro::test::write_file(home.dir() / "blocker", "not a directory");
    home.settings().USER_DATA_DIR = home.dir() / "blocker" / "data";
    home.apply();
    using kavro::base::FileWriteError;
    EXPECT_THROW(store::save_channel_data(channel_with("c", 1)), FileWriteError);
    EXPECT_THROW(store::save_video_data({}), FileWriteError);
    EXPECT_THROW(store::save_channel_28d_cache({}), FileWriteError);
    EXPECT_THROW(store::save_recent_videos_cache({}), FileWriteError);
    EXPECT_THROW(store::save_video_28d_cache("v", {}), FileWriteError);
    EXPECT_TRUE(store::load_channel_history().empty());
    EXPECT_FALSE(store::load_channel_28d_cache());
    EXPECT_FALSE(store::load_video_28d_cache("v"));
    EXPECT_EQ(store::format_purge_report(store::purge_old_caches(7)),
              "{'channel_28d_file_deleted': 0, 'recent_videos_file_deleted': 0, 'video_28d_entries_removed': 0, "
              "'video_28d_file_deleted': 0}");

    // The data directory itself being a file fails the same way.
    home.settings().USER_DATA_DIR = home.dir() / "blocker";
    home.apply();
    EXPECT_THROW(store::save_channel_28d_cache({}), FileWriteError);
    EXPECT_EQ(kavro::test::read_file(home.dir() / "blocker"), "not a directory");
}

// ---------------------------------------------------------------------------------------
// A full disk, for every file Kavro writes: the save fails loudly and the file keeps its
// previous bytes, wherever in the write the space runs out.

const QDateTime FIXED_NOW(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime);

std::vector<kavro::model::VideoDayRow> long_rows(int days)
{
    std::vector<kavro::model::VideoDayRow> rows;
    for (int day = 0; day < days; ++day) {
        rows.push_back({"2024-01-01", day, day, day});
    }
    return rows;
}

std::vector<kavro::model::ChannelDayRow> long_channel_rows(int days)
{
    std::vector<kavro::model::ChannelDayRow> rows;
    for (int day = 0; day < days; ++day) {
        rows.push_back({"2024-01-01", day, day, day});
    }
    return rows;
}

// `units` videos of about 250 bytes each.
std::vector<kavro::model::VideoRecord> videos_sized(int units)
{
    std::vector<kavro::model::VideoRecord> videos;
    for (int i = 0; i < units; ++i) {
        auto video = video_with_id("id" + std::to_string(i), i);
        video.title = "Video " + std::to_string(i) + " of a rather long title";
        videos.push_back(std::move(video));
    }
    return videos;
}

kavro::auth::Credentials credentials_with(std::size_t token_size)
{
    kavro::auth::Credentials creds;
    creds.token = std::string(token_size, 't');
    creds.refresh_token = "refresh";
    creds.token_uri = "http://127.0.0.1:1/token";
    creds.client_id = "id";
    creds.client_secret = "secret";
    creds.scopes = kavro::api::SCOPES;  // a login without both permissions is discarded on load
    return creds;
}

fs::path client_secret_file()
{
    return kavro::config::settings().USER_CONFIG_DIR / kavro::config::CLIENT_SECRET_FILENAME;
}

// Every file Kavro writes, with the program's own save for it. A save of `units` writes
// roughly 100 bytes per unit; each size gives different content.
struct StoredFile
{
    const char* name;
    std::function<fs::path()> path;
    std::function<void(int units)> save;
    std::function<bool()> load;  // whether the program takes anything from the file
};

const std::vector<StoredFile>& stored_files()
{
    static const std::vector<StoredFile> files{
        {"Channel28dCache", kavro::config::channel_28d_cache_path,
         [](int units) { store::save_channel_28d_cache(long_channel_rows(units), FIXED_NOW); },
         [] { return store::load_channel_28d_cache().has_value(); }},

        {"RecentVideosCache", kavro::config::recent_videos_cache_path,
         [](int units) { store::save_recent_videos_cache(videos_sized(units), "next", FIXED_NOW); },
         [] { return store::load_recent_videos_cache().has_value(); }},

        {"Video28dCache", kavro::config::video_28d_cache_path,
         [](int units) { store::save_video_28d_cache(units == 1 ? "old" : "new", long_rows(units), FIXED_NOW); },
         [] { return store::load_video_28d_cache("old").has_value(); }},

        {"Preferences", kavro::config::preferences_path,
         [](int units) {
             if (units >= 100) {
                 // Other keys survive a rewrite: a large file is one that a later version or
                 // the user wrote, of the same length as the one this save then writes.
                 kavro::base::write_json_file_atomic(
                     kavro::config::preferences_path(),
                     json{{"video_page_size", 10}, {"notes", std::string(static_cast<std::size_t>(units) * 100, 'x')}});
             }
             kavro::config::set_video_page_size(units == 1 ? 10 : 20 + units % 2);
         },
         [] {
             return kavro::base::read_json_file(kavro::config::preferences_path()).has_value() &&
                    kavro::config::video_page_size() == 10;
         }},

        {"AuthCache", kavro::config::auth_cache_path,
         [](int units) { kavro::auth::save_creds(credentials_with(static_cast<std::size_t>(units) * 100)); },
         [] { return kavro::auth::load_creds().has_value(); }},

        // As Settings installs it.
        {"ClientSecret", client_secret_file,
         [](int units) {
             kavro::base::write_text_file_atomic(client_secret_file(),
                                                 R"({"installed": {"client_id": ")" +
                                                     std::string(static_cast<std::size_t>(units) * 100, 'c') + R"("}})",
                                                 /*owner_only=*/true);
         },
         [] {
             try {
                 return kavro::config::get_oauth_client_config(std::nullopt).contains("installed");
             } catch (const kavro::base::Error&) {
                 return false;
             }
         }},
    };
    return files;
}

void PrintTo(const StoredFile& file, std::ostream* out) { *out << file.name; }

class FullDisk : public ::testing::TestWithParam<StoredFile>
{
protected:
    // Logging is set up first so that its own file is open before any limit applies.
    void SetUp() override { kavro::config::setup_logging(); }
};

TEST_P(FullDisk, FailsAndLeavesThePreviousFileByteForByte)
{
    const auto& file = GetParam();
    ScopedHome home;
    kavro::config::ensure_dirs();
    file.save(1);
    const auto path = file.path();
    const std::string before = kavro::test::read_file(path);

    // A new file that fits in Qt's 16 KB write buffer, and one that spans several.
    for (const int units : {30, 1000}) {
        const auto save = [&file, units] { file.save(units); };
        // The size of the new file, found by saving it once without a limit.
        ASSERT_EQ(save_with_file_size_limit(save, RLIM_INFINITY), SAVED);
        const std::string after = kavro::test::read_file(path);
        ASSERT_TRUE(units < 100 ? after.size() < 16384 : after.size() > 3 * 16384) << after.size();
        kavro::test::write_file(path, before);

        // In the first buffer, in the middle, and at the very last byte (the final flush).
        for (const rlim_t limit : {rlim_t{1}, rlim_t{after.size() / 2}, rlim_t{after.size() - 1}}) {
            SCOPED_TRACE("file size limit " + std::to_string(limit) + " of " + std::to_string(after.size()));
            EXPECT_EQ(save_with_file_size_limit(save, limit), WRITE_ERROR);
            EXPECT_EQ(kavro::test::read_file(path), before);
        }
        EXPECT_EQ(save_with_file_size_limit(save, after.size()), SAVED);
        // The login's own save time may have moved on by a second; everything else is fixed.
        const std::string saved = kavro::test::read_file(path);
        EXPECT_EQ(saved.size(), after.size());
        EXPECT_TRUE(file.name == std::string("AuthCache") || saved == after);
        kavro::test::write_file(path, before);
    }
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        entries += entry.path().filename().string().starts_with(path.filename().string()) ? 1 : 0;
    }
    EXPECT_EQ(entries, 1U);
}

// As root, the same on a real full file system: a small tmpfs.
TEST_P(FullDisk, OnAFullTmpfsFailsAndLeavesThePreviousFile)
{
    const auto& file = GetParam();
    ScopedHome home;
    const auto mount_point = home.dir() / "tmpfs";
    fs::create_directories(mount_point);
    if (::mount("kavro-test", mount_point.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount
    {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    home.settings().USER_CONFIG_DIR = mount_point;
    home.settings().USER_DATA_DIR = mount_point / "data";
    home.apply();
    kavro::config::ensure_dirs();
    file.save(1);
    const auto path = file.path();
    const std::string before = kavro::test::read_file(path);
    try {
        file.save(1000);
        ADD_FAILURE() << "the save did not fail";
    } catch (const kavro::base::FileWriteError& error) {
        // The reason the user reads, not Qt's "Unknown error".
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
    }
    EXPECT_EQ(kavro::test::read_file(path), before);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, FullDisk, ::testing::ValuesIn(stored_files()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The histories cannot be fetched again: one that does not read as a history is kept aside.

struct DamagedCase
{
    const char* name;
    std::string content;
};

void PrintTo(const DamagedCase& damage, std::ostream* out) { *out << damage.name; }

// The JSON histories of earlier versions, each with the save that opens the database (and so
// imports them) and the number of snapshots stored.
struct LegacyHistory
{
    const char* name;
    std::function<fs::path()> path;
    std::function<void()> save;
    std::function<std::size_t()> stored;
};

void PrintTo(const LegacyHistory& history, std::ostream* out) { *out << history.name; }

const LegacyHistory CHANNEL_JSON{"ChannelHistory", kavro::config::channel_history_path,
                                 [] { store::save_channel_data(channel_with("c", 1), FIXED_NOW); },
                                 [] { return store::load_channel_history().size(); }};
const LegacyHistory VIDEO_JSON{"VideoHistory", kavro::config::video_history_path,
                               [] { store::save_video_data({video_with_id("v")}, FIXED_NOW); },
                               [] { return store::load_video_history().size(); }};

class DamagedHistory : public ::testing::TestWithParam<std::tuple<LegacyHistory, DamagedCase>>
{
};

TEST_P(DamagedHistory, IsKeptAsideOwnerOnlyWithAWarningAndNotImported)
{
    const auto& [file, damage] = GetParam();
    ScopedHome home;
    const LogRecords logs;
    const auto path = file.path();
    kavro::test::write_file(path, damage.content);
    file.save();

    EXPECT_EQ(file.stored(), 1U) << "only the save's own snapshot";
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    auto aside = path;
    aside += ".damaged-20240115-120000";
    ASSERT_TRUE(fs::is_regular_file(aside));
    EXPECT_EQ(kavro::test::read_file(aside), damage.content);
    struct stat info = {};
    ASSERT_EQ(::stat(aside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    const auto log = logs.text();
    EXPECT_NE(log.find("[warning] " + path.filename().string() + " does not read as a history; kept it as " +
                       aside.string() + " and did not import it"),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Histories, DamagedHistory,
    ::testing::Combine(::testing::Values(CHANNEL_JSON, VIDEO_JSON),
                       ::testing::Values(DamagedCase{"Empty", ""},
                                         DamagedCase{"Truncated", "[{\"timestamp\": \"2024-01"},
                                         DamagedCase{"NotAList", "{\"timestamp\": \"2024-01-15\"}"},
                                         DamagedCase{"TooDeep", std::string(100000, '[') + std::string(100000, ']')})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

TEST(DamagedHistory, OnlyTheNewestFewCopiesAreKept)
{
    ScopedHome home;
    const auto path = kavro::config::video_history_path();
    for (int minute = 0; minute < 5; ++minute) {
        kavro::test::write_file(path, "damaged " + std::to_string(minute));
        store::save_video_data({video_with_id("v")}, FIXED_NOW.addSecs(60 * minute));
    }
    // Two damaged histories within one second do not overwrite each other either.
    kavro::test::write_file(path, "damaged again");
    store::save_video_data({video_with_id("w")}, FIXED_NOW.addSecs(60 * 4));

    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("video_history.json.damaged-")) {
            kept.push_back(name + "=" + kavro::test::read_file(entry.path()));
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"video_history.json.damaged-20240115-120300=damaged 3",
                                              "video_history.json.damaged-20240115-120400-2=damaged again",
                                              "video_history.json.damaged-20240115-120400=damaged 4"}));
    EXPECT_EQ(store::load_video_history().size(), 6U) << "every save is kept; no damaged file was imported";
}

TEST(DamagedHistory, AValidHistoryIsNeverMovedAside)
{
    ScopedHome home;
    store::save_video_data({video_with_id("a")}, FIXED_NOW);
    store::save_video_data({video_with_id("b")}, FIXED_NOW);
    EXPECT_EQ(store::load_video_history().size(), 2U);
    for (const auto& entry : fs::directory_iterator(kavro::config::video_history_path().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos);
    }
}

// A FIFO under a data file's name, the history database's or an earlier version's history's,
// is never opened (nobody writes to it, so a read would block); the loads go on without it and
// the saves put a real file in its place.
TEST(StoreRobustness, FifosNamedLikeDataFilesNeitherBlockNorBreakSaves)
{
    ScopedHome home;
    kavro::config::ensure_dirs();
    std::vector<fs::path> fifos{kavro::config::history_database_path(), kavro::config::channel_history_path(),
                                kavro::config::video_history_path()};
    for (const auto& file : stored_files()) {
        if (file.path().parent_path() == kavro::config::settings().USER_DATA_DIR) {
            fifos.push_back(file.path());
        }
    }
    for (const auto& fifo : fifos) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    ::alarm(60);  // a blocked open ends the test instead of hanging it
    EXPECT_TRUE(store::load_channel_history().empty());
    EXPECT_TRUE(store::load_video_history().empty());
    EXPECT_FALSE(store::load_channel_28d_cache());
    EXPECT_FALSE(store::load_recent_videos_cache());
    EXPECT_FALSE(store::load_video_28d_cache("v"));
    EXPECT_TRUE(store::is_cache_stale(store::load_channel_28d_cache()));
    store::purge_old_caches(7);
    for (const auto& file : stored_files()) {
        if (file.path().parent_path() == kavro::config::settings().USER_DATA_DIR) {
            EXPECT_NO_THROW(file.save(1)) << file.name;
            EXPECT_TRUE(kavro::base::read_json_file(file.path())) << file.name;
        }
    }
    EXPECT_NO_THROW(store::save_video_data({video_with_id("v")}));
    EXPECT_NO_THROW(store::save_channel_data(channel_with("c", 1)));
    ::alarm(0);
    EXPECT_TRUE(fs::is_regular_file(kavro::config::history_database_path()));
    EXPECT_EQ(store::load_video_history().size(), 1U);
    EXPECT_EQ(store::load_channel_history().size(), 1U);
}

// What a broken tool or an attacker may leave under each file's name: a value nested far too
// deep (which once crashed the program by its depth alone) and a FIFO (which once blocked it).
// Either reads as no file, and the next save puts a complete file in its place.
enum class Hostile { TooDeep, Fifo };

void PrintTo(Hostile hostile, std::ostream* out) { *out << (hostile == Hostile::TooDeep ? "TooDeep" : "Fifo"); }

class HostileFile : public ::testing::TestWithParam<std::tuple<StoredFile, Hostile>>
{
};

TEST_P(HostileFile, ReadsAsMissingAndTheNextSaveWritesACompleteFile)
{
    const auto& [file, hostile] = GetParam();
    ScopedHome home;
    kavro::config::ensure_dirs();
    const auto path = file.path();
    const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
    if (hostile == Hostile::TooDeep) {
        kavro::test::write_file(path, deep);
    } else {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    ::alarm(60);  // a blocked open ends the test instead of hanging it
    EXPECT_FALSE(file.load());
    EXPECT_FALSE(file.load()) << "reading changed the file";
    if (hostile == Hostile::TooDeep) {
        EXPECT_EQ(kavro::test::read_file(path), deep);
    } else {
        EXPECT_TRUE(fs::is_fifo(path));
    }

    EXPECT_NO_THROW(file.save(1));
    ::alarm(0);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_TRUE(kavro::base::read_json_file(path));
    EXPECT_TRUE(file.load());
}

INSTANTIATE_TEST_SUITE_P(EveryFile, HostileFile,
                         ::testing::Combine(::testing::ValuesIn(stored_files()),
                                            ::testing::Values(Hostile::TooDeep, Hostile::Fifo)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Hostile::TooDeep ? "TooDeep" : "Fifo");
                         });

// A link in place of a file Kavro saves, left by another user or program: the save replaces
// the link by a regular file of its own and never writes to wherever the link points.
TEST(SymbolicLinks, AreReplacedByTheSaveAndTheirTargetsLeftAlone)
{
    struct Case
    {
        const char* name;
        std::function<fs::path()> path;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"cache", kavro::config::recent_videos_cache_path,
         [] { kavro::store::save_recent_videos_cache({}, std::nullopt); }},
        {"login", kavro::config::auth_cache_path, [] { kavro::auth::save_creds(credentials_with(10)); }},
        {"preferences", kavro::config::preferences_path, [] { kavro::config::set_video_page_size(20); }},
        {"history", kavro::config::history_database_path,
         [] {
             kavro::model::ChannelTotals totals;
             totals.channel_name = "Mine";
             kavro::store::save_channel_data(totals);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kavro::test::ScopedHome home;
        kavro::config::ensure_dirs();
        const fs::path target = home.dir() / "elsewhere" / "precious.txt";
        fs::create_directories(target.parent_path());
        kavro::test::write_file(target, "precious\n");
        fs::create_symlink(target, c.path());
        kavro::test::LogCapture log({"kavro"});

        c.save();

        EXPECT_FALSE(fs::is_symlink(c.path()));
        EXPECT_TRUE(fs::is_regular_file(c.path()));
        EXPECT_EQ(kavro::test::read_file(target), "precious\n");
        EXPECT_NE(log.text().find("[warning] kavro: " + c.path().string() + " was a symbolic link"), std::string::npos)
            << log.text();
    }
}

// A data folder on a disk of the user's choice, linked in place, is used as it is.
TEST(SymbolicLinks, ALinkedDataFolderKeepsWorking)
{
    kavro::test::ScopedHome home;
    const fs::path disk = home.dir() / "other-disk";
    fs::create_directories(disk);
    fs::create_symlink(disk, kavro::config::data_dir());
    kavro::store::save_recent_videos_cache({}, std::nullopt);
    kavro::model::ChannelTotals totals;
    kavro::store::save_channel_data(totals);
    EXPECT_TRUE(fs::is_symlink(kavro::config::data_dir()));
    EXPECT_TRUE(fs::is_regular_file(disk / kavro::config::recent_videos_cache_path().filename()));
    EXPECT_TRUE(fs::is_regular_file(disk / kavro::config::history_database_path().filename()));
    EXPECT_EQ(kavro::store::load_channel_history().size(), 1u);
}

}  // namespace
