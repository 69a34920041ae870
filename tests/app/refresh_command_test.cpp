/*
 * Runs the refresh command from options to exit status against a fake Google server, then checks
 * both output streams, the saved files and the requests the server recorded. The fixture puts a
 * sign-in on disk and sets a small page size, and its run helper captures the output of one run at
 * a time. Results are read back through the store's own loading functions. Order matters within
 * several tests: load-more continues from the cache an earlier refresh wrote, and where only a
 * later run's requests count, the recorded ones are cleared first.
 */
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/youtube_api.h"
#include "app/refresh_command.h"
#include "auth/auth_cache.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_google_fixture.h"

// The steps of `kavro refresh [--load-more]` run here, in the test's process, on its event
// loop; tests/cli runs the built binary.
namespace kavro::app {
namespace {

struct OptionsCase
{
    std::vector<std::string> args;
    bool load_more;
    const char* error;  // nullptr: accepted
};

TEST(ParseRefreshOptions, AcceptsLoadMoreAndNamesAnythingElse)
{
    // A repeated --load-more is harmless, but the first unknown argument rejects the whole line,
    // even after a valid one. Options match whole, so "--load-more=yes" and the empty argument
    // count as unknown. The last case uses only known options and fails on their combination, with
    // a message of its own.
    const OptionsCase cases[] = {
        {{}, false, nullptr},
        {{"--load-more"}, true, nullptr},
        {{"--load-more", "--load-more"}, true, nullptr},
        {{"--all"}, false, "kavro refresh: unknown option '--all' (usage: kavro refresh [--load-more | --snapshot])"},
        {{"--load-more", "-x"},
         false,
         "kavro refresh: unknown option '-x' (usage: kavro refresh [--load-more | --snapshot])"},
        {{"--load-more=yes"},
         false,
         "kavro refresh: unknown option '--load-more=yes' (usage: kavro refresh [--load-more | --snapshot])"},
        {{""}, false, "kavro refresh: unknown option '' (usage: kavro refresh [--load-more | --snapshot])"},
        {{"--snapshot"}, false, nullptr},
        {{"--snapshot", "--load-more"},
         false,
         "kavro refresh: --load-more and --snapshot exclude each other (usage: kavro refresh [--load-more | "
         "--snapshot])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (c.error == nullptr) {
            EXPECT_EQ(parse_refresh_options(c.args).load_more, c.load_more);
        } else {
            try {
                parse_refresh_options(c.args);
                // Reached only when no exception came. The failure is not fatal, so the remaining
                // cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const RefreshUsageError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
}

struct CommandRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Splits captured output at newlines and drops them. A final newline adds no empty line, so
// "a\nb\n" gives two entries and empty text gives none; a blank line in the middle is kept as an
// empty string.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads the ids back from disk in cache order. A missing cache and one without a video list both
// come back empty.
std::vector<std::string> cached_ids()
{
    std::vector<std::string> ids;
    const auto cache = store::load_recent_videos_cache();
    if (cache && cache->videos) {
        for (const auto& video : *cache->videos) {
            ids.push_back(video.video_id);
        }
    }
    return ids;
}

// Six uploads are one full page of four and a rest of two, so a single load-more reaches the end
// of the list.
fake_google::ChannelOptions six_uploads()
{
    fake_google::ChannelOptions options;
    options.upload_count = 6;
    options.special_items = false;
    return options;
}

// A signed-in folder with a page size of four, over a channel of `channel`'s uploads.
class RefreshCommand : public test::FakeGoogleTest
{
protected:
    explicit RefreshCommand(const fake_google::ChannelOptions& channel = {})
        : FakeGoogleTest(channel)
    {
        home.settings().VIDEO_PAGE_SIZE_DEFAULT = 4;
        home.apply();
        // run_refresh receives only options and streams, no credentials, so a login has to be
        // saved before the first run.
        auth::save_creds(issued_credentials());
    }

    // `watched`: both outputs are terminals.
    CommandRun run(bool load_more, bool watched = true, bool snapshot = false)
    {
        // New streams for each call keep the output of one run out of the next one's checks.
        std::ostringstream out;
        std::ostringstream err;
        RefreshCommandOptions options;
        options.load_more = load_more;
        options.show_progress = watched;
        options.show_summary = watched;
        options.snapshot = snapshot;
        CommandRun result;
        result.status = run_refresh(options, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Counts requests to the Data API and the Analytics API by path prefix. Token requests fall
    // outside both prefixes, so renewing a login does not disturb a check for zero.
    int api_requests() const
    {
        int count = 0;
        for (const auto& request : fake.requests()) {
            count += request.path.startsWith(QStringLiteral("/youtube")) ||
                     request.path.startsWith(QStringLiteral("/v2"));
        }
        return count;
    }
};

TEST_F(RefreshCommand, ASnapshotCostsThreeDataApiUnitsAndStoresOnlySnapshots)
{
    // The full refresh first gives the snapshot existing caches and histories to leave alone or
    // append to. Its requests are cleared below, so that only the snapshot's are listed.
    ASSERT_EQ(run(false).status, REFRESH_EXIT_OK);
    const auto caches_before = store::load_recent_videos_cache();
    const auto videos_before = store::load_video_history().size();
    const auto channel_before = store::load_channel_history().size();
    fake.clear_requests();

    const CommandRun snapshot = run(false, true, true);
    ASSERT_EQ(snapshot.status, REFRESH_EXIT_OK) << snapshot.err;
    const auto history = store::load_video_history();
    // The first page of uploads whole (50, the usable ones of them), not the 4 the cache lists.
    const auto added = history.size() - videos_before;
    EXPECT_GT(added, 4U);
    EXPECT_EQ(snapshot.out,
              "Snapshot done: \"" + fake.channel().title.toStdString() + "\", " + std::to_string(added) + " videos\n");
    // Collected in the order received, so the comparison below fixes the sequence as well as the
    // number of calls. Token requests are left out because they are not Data API calls.
    QStringList paths;
    for (const auto& request : fake.requests()) {
        if (request.path != QStringLiteral("/token")) {
            paths << request.path;
        }
    }
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/youtube/v3/channels"), QStringLiteral("/youtube/v3/playlistItems"),
                                  QStringLiteral("/youtube/v3/videos")}));
    EXPECT_EQ(
        fake.requests_to(QStringLiteral("/youtube/v3/playlistItems"))[0].query_value(QStringLiteral("maxResults")),
        QStringLiteral("50"));

    // No Analytics query: what a snapshot cannot know stays unknown, never a zero.
    EXPECT_FALSE(history.back().video.subscribers_gained);
    // The videos and the channel totals of one snapshot carry the same time stamp, which ties the
    // two histories together.
    EXPECT_EQ(history.back().timestamp, store::load_channel_history().back().timestamp);
    EXPECT_EQ(store::load_channel_history().size(), channel_before + 1);
    const auto caches_after = store::load_recent_videos_cache();
    ASSERT_TRUE(caches_before && caches_after);
    // Compared as whole JSON, so a change to any stored field shows, not just a different list of
    // videos.
    EXPECT_EQ(store::to_json(*caches_after), store::to_json(*caches_before));
}

TEST_F(RefreshCommand, RefreshSavesTheFilesAndPrintsProgressThenOneSummary)
{
    const CommandRun refresh = run(false);
    ASSERT_EQ(refresh.status, REFRESH_EXIT_OK) << refresh.err;
    EXPECT_EQ(refresh.out,
              "Refresh done: \"" + fake.channel().title.toStdString() + "\", 4 videos, 28 days of channel analytics\n");
    const auto err_lines = lines_of(refresh.err);
    // Fatal, because front() and back() below need at least one line.
    ASSERT_GE(err_lines.size(), 2u);
    EXPECT_EQ(err_lines.front(), "  5% Fetching channel totals\u2026");
    EXPECT_EQ(err_lines.back(), "100% Done!");
    // Every line a right-aligned percentage and its text.
    const std::regex progress_line(R"(^[ \d]{2}\d% \S.*$)");
    // The pattern takes two characters that are spaces or digits, one more digit, "%", one space
    // and then text: "  5% Fetching" and "100% Done!" both fit, while "5% Fetching" lacks the
    // padding.
    for (const auto& line : err_lines) {
        EXPECT_TRUE(std::regex_match(line, progress_line)) << line;
    }
    EXPECT_EQ(cached_ids().size(), 4u);
    EXPECT_EQ(store::load_channel_history().size(), 1u);
    EXPECT_EQ(store::load_video_history().size(), 4u);
    EXPECT_EQ(store::load_channel_28d_cache()->series.size(), 28u);
}

TEST_F(RefreshCommand, FailedRefreshIsStatusOneWithTheWindowsErrorLine)
{
    // The fault applies to every request for the channel totals, so asking again cannot turn the
    // failure into a success.
    fake.add_fault(QStringLiteral("/youtube/v3/channels"), fake_google::Fault::quota_exceeded(), fake_google::ALWAYS);
    const CommandRun refresh = run(false);
    EXPECT_EQ(refresh.status, REFRESH_EXIT_FAILED);
    EXPECT_TRUE(refresh.out.empty()) << refresh.out;
    const auto err_lines = lines_of(refresh.err);
    ASSERT_FALSE(err_lines.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // sentence gives a local time and a remaining duration, which change with the clock and zone
    // of the machine.
    EXPECT_EQ(err_lines.back().rfind("kavro refresh: Refresh failed: The Cloud project's daily YouTube quota is used "
                                     "up. It renews at midnight Pacific time: ",
                                     0),
              0u)
        << refresh.err;
    // The channel totals are asked for before the uploads, so a failure there leaves no video
    // cache behind.
    EXPECT_FALSE(std::filesystem::exists(config::recent_videos_cache_path()));
}

// Under cron or a timer: nothing on success, the error's one line on failure.
TEST_F(RefreshCommand, UnwatchedRefreshPrintsNothingButAFailure)
{
    // The order of the two values matters: the plain refresh writes the cache of four that
    // load-more then extends by another four, which gives the eight ids checked below.
    for (const bool load_more : {false, true}) {
        SCOPED_TRACE(load_more ? "load more" : "refresh");
        const CommandRun quiet = run(load_more, false);
        EXPECT_EQ(quiet.status, REFRESH_EXIT_OK) << quiet.err;
        EXPECT_EQ(quiet.out + quiet.err, "");
    }
    EXPECT_EQ(cached_ids().size(), 8u);

    fake.add_fault(QStringLiteral("/youtube/v3/channels"), fake_google::Fault::quota_exceeded(), fake_google::ALWAYS);
    const CommandRun failed = run(false, false);
    EXPECT_EQ(failed.status, REFRESH_EXIT_FAILED);
    EXPECT_EQ(failed.out, "");
    // With progress switched off the error stream holds the message alone, so one failure is
    // exactly one line.
    ASSERT_EQ(lines_of(failed.err).size(), 1u) << failed.err;
    EXPECT_EQ(failed.err.rfind("kavro refresh: Refresh failed: ", 0), 0u) << failed.err;
}

// Load-more from a cache that already holds part of the next page: only the new uploads
// count, in the files and in the summary.
TEST_F(RefreshCommand, LoadMoreAppendsOnlyTheUploadsNotCachedYet)
{
    // The cache is built by hand: uploads 0 to 3 with the cursor after them, plus upload 4. The
    // next page brings uploads 4 to 7, of which 4 is already there, so three are new and 5 + 3 = 8
    // are listed.
    auto credentials = issued_credentials();
    const auto first = api::get_recent_videos(credentials, 4);
    const auto both = api::get_recent_videos(credentials, 8);
    ASSERT_TRUE(first.next_page_token);
    auto cached = first.videos;
    cached.push_back(both.videos[4]);
    store::save_recent_videos_cache(cached, first.next_page_token);

    const CommandRun more = run(true);
    ASSERT_EQ(more.status, REFRESH_EXIT_OK) << more.err;
    EXPECT_EQ(more.out, "Loaded 3 more videos (8 in all, more available)\n");
    EXPECT_EQ(lines_of(more.err).back(), "100% Done!");
    std::vector<std::string> expected;
    for (const auto& video : cached) {
        expected.push_back(video.video_id);
    }
    for (std::size_t i = 5; i < 8; ++i) {
        expected.push_back(both.videos[i].video_id);
    }
    // The cached entries keep their places and the new ones follow in upload order, with upload 4
    // appearing once.
    EXPECT_EQ(cached_ids(), expected);
    EXPECT_EQ(store::load_recent_videos_cache()->next_page_token, both.next_page_token);
    // Saving the cache directly wrote no history, so these three entries are the snapshots of the
    // newly loaded uploads alone.
    EXPECT_EQ(store::load_video_history().size(), 3u);
}

// The base class takes the channel in its constructor, so a channel of another length needs a
// fixture of its own.
class RefreshCommandToTheEnd : public RefreshCommand
{
protected:
    RefreshCommandToTheEnd()
        : RefreshCommand(six_uploads())
    {
    }
};

TEST_F(RefreshCommandToTheEnd, LoadMoreStopsAtTheEndOfTheUploadsAndNeedsACache)
{
    // Without a cache there is nothing to go on from.
    const CommandRun nothing = run(true);
    EXPECT_EQ(nothing.status, REFRESH_EXIT_FAILED);
    EXPECT_TRUE(nothing.out.empty());
    EXPECT_EQ(nothing.err, "kavro refresh: no videos cached yet; run kavro refresh first\n");
    // The missing cache is noticed before any API call, so the failed run costs no quota.
    EXPECT_EQ(api_requests(), 0);

    ASSERT_EQ(run(false).status, REFRESH_EXIT_OK);
    const CommandRun last = run(true);
    ASSERT_EQ(last.status, REFRESH_EXIT_OK) << last.err;
    EXPECT_EQ(last.out, "Loaded 2 more videos (6 in all, all videos loaded)\n");
    EXPECT_EQ(cached_ids().size(), 6u);
    // An absent cursor is how the cache records that the list is complete; the next run relies on
    // it.
    EXPECT_FALSE(store::load_recent_videos_cache()->next_page_token);

    // No cursor left: nothing is asked of Google.
    fake.clear_requests();
    const CommandRun exhausted = run(true);
    // Having nothing left to load is a success, not an error, and even a watched run prints no
    // progress for it.
    EXPECT_EQ(exhausted.status, REFRESH_EXIT_OK) << exhausted.err;
    EXPECT_EQ(exhausted.out, "All videos loaded: 6 videos, nothing more to fetch\n");
    EXPECT_TRUE(exhausted.err.empty()) << exhausted.err;
    EXPECT_EQ(api_requests(), 0);
    // Four snapshots from the refresh and two from the load-more; the run with nothing to fetch
    // adds none.
    EXPECT_EQ(store::load_video_history().size(), 6u);
}

}  // namespace
}  // namespace kavro::app
