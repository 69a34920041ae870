/*
 * Checks that the cache and history files survive a writer being killed, many threads saving at
 * once, and a data folder that cannot be made. What is saved is derived from a generation number,
 * so a file can be read back, its number taken out, and the whole content rebuilt and compared; a
 * mix of two saves cannot match. In the kill test a forked child saves rising generations until it
 * is killed, and check_files() then compares the files with what Seen remembers from earlier
 * rounds.
 */
#include <csignal>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/json_io.h"
#include "data/data_manager.h"
#include "support/test_support.h"

namespace data = kavro::data;
using json = nlohmann::ordered_json;
using kavro::test::ScopedHome;

namespace {

// Few enough that the keys come round again, so saves both add entries to the shared map and
// replace old ones.
constexpr int VIDEO_KEYS = 5;

// The generation is repeated in all 28 rows, so rows from two different saves in one file are
// noticed. Days below 10 get a leading zero, as in "2024-01-09".
json rows_of(std::int64_t generation)
{
    json rows = json::array();
    for (int day = 1; day <= 28; ++day) {
        rows.push_back(json{{"date", "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day)},
                            {"views", generation},
                            {"subs_gained", day},
                            {"subs_lost", 0}});
    }
    return rows;
}

// Large enough that a write takes a while and a kill can land in the middle of one.
json videos_of(std::int64_t generation)
{
    json videos = json::array();
    for (int i = 0; i < 300; ++i) {
        videos.push_back(json{{"title", "Vid\u00e9o " + std::to_string(i) + " of a rather long title"},
                              {"views", generation},
                              {"video_id", "id" + std::to_string(i)}});
    }
    return videos;
}

// Generation 7 goes to "v2". The key follows from the number, so check_files() can tell whether an
// entry sits under the right one.
std::string video_key(std::int64_t generation) { return "v" + std::to_string(generation % VIDEO_KEYS); }

// The files are saved one after another, so a kill between two saves leaves the earlier files a
// generation ahead. That is allowed, and it is why Seen follows each file by itself.
void save_generation(std::int64_t generation)
{
    data::save_channel_28d_cache(rows_of(generation));
    data::save_recent_videos_cache(videos_of(generation), "page-" + std::to_string(generation));
    data::save_video_28d_cache(video_key(generation), rows_of(generation));
    data::save_video_data(json::array({json{{"video_id", "v"}, {"views", generation}}}));
    data::save_channel_data(json{{"channel_name", "c"}, {"subscribers", std::to_string(generation)}});
}

// Runs in the forked child and leaves by _exit() or by the signal. Returning or exiting normally
// would run cleanup copied from the parent, such as the destructor of the scratch home. Code 2
// means the pipe failed, code 3 that a save threw.
[[noreturn]] void save_forever(std::int64_t generation, int ready_fd)
{
    try {
        // One complete round before the parent starts its random wait, so every kill lands
        // after real progress even on a loaded machine.
        save_generation(generation++);
        // One byte is enough: the parent waits for its arrival, not for its value.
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
    // The -1 lies below generation 0, so the first look passes and sets the real mark.
    std::int64_t channel = -1;
    std::int64_t recent = -1;
    std::map<std::string, std::int64_t> videos;
    // The history grows by appending, so its length is what must not shrink.
    std::size_t video_history = 0;
    std::int64_t last_subscribers = -1;
};

// Takes the number from the first row and requires the rest to match it. The checked at() throws
// on a wrong shape, so damaged content ends in an error and not in undefined behaviour.
std::int64_t generation_of_rows(const json& rows)
{
    EXPECT_TRUE(rows.is_array() && !rows.empty());
    const auto generation = rows.at(0).at("views").get<std::int64_t>();
    EXPECT_EQ(rows, rows_of(generation));
    return generation;
}

void check_files(const ScopedHome& home, Seen& seen)
{
    const auto dir = home.dir() / "data";
    const auto read = [&](const char* name) {
        auto value = kavro::core::read_json_file(dir / name);
        EXPECT_TRUE(value.has_value()) << name << " does not parse";
        // A file that does not parse has already been recorded as a failure; the null returned in
        // its place makes the next at() throw.
        return value.value_or(json());
    };

    const auto channel = read(data::CHANNEL_28D_CACHE_FILE);
    const auto channel_generation = generation_of_rows(channel.at("data"));
    EXPECT_GE(channel_generation, seen.channel);
    seen.channel = channel_generation;

    const auto recent = read(data::RECENT_VIDEOS_CACHE_FILE);
    const auto recent_generation = recent.at("data").at(0).at("views").get<std::int64_t>();
    // The token and the videos belong to one save, so they are checked against the same number.
    EXPECT_EQ(recent.at("data"), videos_of(recent_generation));
    EXPECT_EQ(recent.at("next_page_token"), "page-" + std::to_string(recent_generation));
    EXPECT_GE(recent_generation, seen.recent);
    seen.recent = recent_generation;

    const auto map = read(data::VIDEO_28D_CACHE_FILE);
    ASSERT_TRUE(map.is_object());
    // A save that wrote back just its own entry would shrink the map from five keys to one.
    EXPECT_GE(map.size(), seen.videos.size()) << "a per-video entry was lost";
    for (const auto& [key, entry] : map.items()) {
        const auto generation = generation_of_rows(entry.at("data"));
        EXPECT_EQ(video_key(generation), key);
        // For a key not seen before, operator[] inserts 0, the lowest generation, so a new entry
        // passes.
        EXPECT_GE(generation, seen.videos[key]);
        seen.videos[key] = generation;
    }

    const auto video_history = read(data::VIDEO_HISTORY_FILE);
    ASSERT_TRUE(video_history.is_array());
    EXPECT_GE(video_history.size(), seen.video_history);
    seen.video_history = video_history.size();

    const auto channel_history = read(data::CHANNEL_HISTORY_FILE);
    ASSERT_TRUE(channel_history.is_array());
    ASSERT_FALSE(channel_history.empty());
    // Saved as text but read as an integer: get() throws on a JSON string, so this also shows that
    // the count was converted.
    const auto subscribers = channel_history.back().at("subscribers").get<std::int64_t>();
    EXPECT_GE(subscribers, seen.last_subscribers);
    seen.last_subscribers = subscribers;
}

// Polls while the child is still writing, so a failed read just means another try. After 30
// seconds it returns without an error and leaves the verdict to the last check of the test.
void wait_for_history_beyond(const ScopedHome& home, std::size_t entries)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto history = kavro::core::read_json_file(home.dir() / "data" / data::VIDEO_HISTORY_FILE);
        if (history && history->is_array() && history->size() > entries) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(StoreRobustness, KilledWriterLeavesOldOrNewCompleteFiles)
{
    ScopedHome home;
    // The parent saves once itself, so the files exist before the first kill and the writers have
    // something to replace.
    save_generation(0);
    Seen seen;
    check_files(home, seen);

    const auto seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(0, 25000);
    // The seed goes into each failure message, so the same delays can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));

    for (int kill = 1; kill <= 30; ++kill) {
        int fds[2];
        // Has to come before the fork so that both processes share the pipe.
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Every child starts a million higher, the second at 2000000, so its numbers lie above
            // those of the one before unless that one saved a million rounds.
            save_forever(static_cast<std::int64_t>(kill) * 1000000, fds[1]);
        }
        ::close(fds[1]);
        char ready = 0;
        // Blocks until the child has finished one round. The parent has closed its own write end
        // by now, so a child that dies early gives 0 bytes here and not an endless wait.
        ASSERT_EQ(::read(fds[0], &ready, 1), 1);
        ::close(fds[0]);
        if (kill == 30) {
            // A slow build (sanitizers, a loaded machine) may finish no save within the random
            // delays; the last writer runs until it has added to the history.
            wait_for_history_beyond(home, seen.video_history);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Besides collecting the child, this makes sure it has stopped writing before the files
        // are read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that left with code 2 or 3 was not killed, so the round would have proved
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
        check_files(home, seen);
        // A fatal check inside check_files() leaves just that function, so the loop has to look
        // for failures itself before it starts another writer.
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
                // The payload repeats the two numbers of the id, so an entry stored under the
                // wrong id is caught below.
                data::save_video_28d_cache(id, json::array({t, i}));
                data::save_video_data(json::array({json{{"video_id", id}}}));
            }
        });
    }
    // Purges run against the savers with a limit of 7 days. The entries are seconds old, so a
    // purge that loses one has overwritten a save made in the meantime.
    threads.emplace_back([] {
        for (int i = 0; i < 20; ++i) {
            data::purge_old_caches(7);
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
            const auto payload = data::load_video_28d_cache(id);
            ASSERT_TRUE(payload) << id;
            EXPECT_EQ(payload->data, json::array({t, i}));
        }
    }
    // 8 threads with 25 saves each must leave 200 entries; two saves that read the same old
    // history would leave fewer.
    EXPECT_EQ(data::load_video_history().size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

TEST(StoreRobustness, SavesIntoAFilePathThrowAndLoadsGiveDefaults)
{
    ScopedHome home;
    kavro::test::write_file(home.dir() / "blocker", "not a directory");
    // No folder can be created below a regular file, so the saves fail whoever runs the test.
    home.settings().USER_DATA_DIR = home.dir() / "blocker" / "data";
    home.apply();
    using kavro::core::FileWriteError;
    EXPECT_THROW(data::save_channel_data(json{{"subscribers", "1"}}), FileWriteError);
    // Null input ends in the write error as well, not in a quiet return.
    EXPECT_THROW(data::save_video_data(nullptr), FileWriteError);
    EXPECT_THROW(data::save_channel_28d_cache(json::array()), FileWriteError);
    EXPECT_THROW(data::save_recent_videos_cache(json::array()), FileWriteError);
    EXPECT_THROW(data::save_video_28d_cache("v", json::array()), FileWriteError);
    // Loading does not throw: the history comes back as an empty array and the caches as empty
    // optionals, the same as on a first start.
    EXPECT_EQ(data::load_channel_history(), json::array());
    EXPECT_FALSE(data::load_channel_28d_cache());
    EXPECT_FALSE(data::load_video_28d_cache("v"));
    EXPECT_EQ(data::format_purge_report(data::purge_old_caches(7)),
              "{'channel_28d_file_deleted': 0, 'recent_videos_file_deleted': 0, 'video_28d_entries_removed': 0, "
              "'video_28d_file_deleted': 0}");

    // The data directory itself being a file fails the same way.
    home.settings().USER_DATA_DIR = home.dir() / "blocker";
    home.apply();
    EXPECT_THROW(data::save_channel_28d_cache(json::array()), FileWriteError);
    // The failed save must leave the file that is in its way as it was.
    EXPECT_EQ(kavro::test::read_file(home.dir() / "blocker"), "not a directory");
}

}  // namespace
