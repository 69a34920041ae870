/*
 * Checks how a further page of uploads is fetched, merged into the cached list and saved.
 * merge_loaded_page works on values alone; save_loaded_page reads the cache at that moment, merges
 * the page, writes list and cursor back and adds the new videos to the history. run_load_more_job
 * fetches and writes nothing, while load_and_save_next_page takes the cursor from the cache and
 * goes the whole way. The fake Google serves the job tests; the others build their pages by hand.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/youtube_api.h"
#include "app/load_more_merge.h"
#include "app/refresh_job.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_google_fixture.h"

namespace kavro::app {
namespace {

model::VideoRecord video(const std::string& id, std::int64_t views = 0)
{
    model::VideoRecord record;
    record.video_id = id;
    record.title = "Video " + id;
    record.views = views;
    return record;
}

std::vector<model::VideoRecord> videos(std::initializer_list<const char*> ids)
{
    std::vector<model::VideoRecord> out;
    for (const char* id : ids) {
        out.push_back(video(id));
    }
    return out;
}

model::RecentVideosPage page_of(std::initializer_list<const char*> ids, std::optional<std::string> cursor)
{
    return {videos(ids), std::move(cursor)};
}

std::vector<std::string> ids_of(const std::vector<model::VideoRecord>& records)
{
    std::vector<std::string> ids;
    for (const auto& record : records) {
        ids.push_back(record.video_id);
    }
    return ids;
}

// One id per stored snapshot, in the order they are loaded, so a video written twice would show up
// twice.
std::vector<std::string> history_ids()
{
    std::vector<std::string> ids;
    for (const auto& snapshot : store::load_video_history()) {
        ids.push_back(snapshot.video.video_id);
    }
    return ids;
}

struct MergeCase
{
    const char* name;
    std::vector<model::VideoRecord> cached;
    model::RecentVideosPage page;
    std::vector<std::string> kept;
    std::vector<std::string> combined;
};

TEST(MergeLoadedPage, KeepsOrderAndSkipsIdsAlreadyThere)
{
    const MergeCase cases[] = {
        {"new ones after the cached, in page order",
         videos({"a", "b"}),
         page_of({"c", "d"}, "NEXT"),
         {"c", "d"},
         {"a", "b", "c", "d"}},
        {"cached ids left out wherever they sit in the page",
         videos({"a", "b"}),
         page_of({"b", "x", "a", "y"}, std::nullopt),
         {"x", "y"},
         {"a", "b", "x", "y"}},
        // Uploads shift between two pages while the user reads: a page may repeat an id itself.
        {"an id repeated within the page kept once",
         videos({"a"}),
         page_of({"x", "y", "x"}, std::nullopt),
         {"x", "y"},
         {"a", "x", "y"}},
        {"nothing new", videos({"a", "b"}), page_of({"b", "a"}, "NEXT"), {}, {"a", "b"}},
        {"nothing cached", {}, page_of({"a", "b"}, "NEXT"), {"a", "b"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadMoreMerge merge = merge_loaded_page(c.cached, c.page);
        EXPECT_EQ(ids_of(merge.kept), c.kept);
        EXPECT_EQ(ids_of(merge.combined), c.combined);
        // The cursor always moves on to the page's, even when the page brought nothing new.
        EXPECT_EQ(merge.next_page_token, c.page.next_page_token);
    }
}

TEST(MergeLoadedPage, KeepsTheRecordsWhole)
{
    std::vector<model::VideoRecord> cached = {video("a", 5)};
    cached[0].subscribers_gained = std::nullopt;
    // The two copies of a differ in views, 5 cached and 99 in the page, so the comparison below
    // shows which one was kept.
    model::RecentVideosPage page = {{video("a", 99), video("b", 7)}, std::nullopt};
    // Set on this record only, so a merge that copied just id, title and views would lose it and
    // fail the comparison.
    page.videos[1].published_at = "2024-05-01T10:00:00Z";

    const LoadMoreMerge merge = merge_loaded_page(cached, page);
    ASSERT_EQ(merge.combined.size(), 2u);
    // A cached record is not replaced by the page's newer copy of it.
    EXPECT_EQ(model::to_json(merge.combined[0]), model::to_json(cached[0]));
    EXPECT_EQ(model::to_json(merge.combined[1]), model::to_json(page.videos[1]));
    ASSERT_EQ(merge.kept.size(), 1u);
    EXPECT_EQ(model::to_json(merge.kept[0]), model::to_json(page.videos[1]));
}

class SaveLoadedPage : public ::testing::Test
{
protected:
    test::ScopedHome home;
};

TEST_F(SaveLoadedPage, MergesIntoTheCacheAsItIsWhenSaved)
{
    store::save_recent_videos_cache(videos({"a", "b"}), std::string("C1"));
    const auto page = page_of({"b", "x", "c"}, "C2");
    // While the page was being fetched, a refresh rewrote the cache.
    store::save_recent_videos_cache(videos({"a", "b", "c"}), std::string("C1"));

    const LoadMoreSaved saved = save_loaded_page(page);
    // Against the cache as it now is, only x of b, x, c is new. Merged into the earlier a, b, the
    // page would have added x and c, and the count would be 2.
    EXPECT_EQ(saved.appended, 1u);
    EXPECT_EQ(saved.total, 4u);
    EXPECT_TRUE(saved.more);
    const auto cache = store::load_recent_videos_cache();
    ASSERT_TRUE(cache && cache->videos);
    EXPECT_EQ(ids_of(*cache->videos), (std::vector<std::string>{"a", "b", "c", "x"}));
    EXPECT_EQ(cache->next_page_token, std::optional<std::string>("C2"));
    EXPECT_EQ(model::to_json(cache->videos->back()), model::to_json(page.videos[1]));
}

TEST_F(SaveLoadedPage, AppendsOnlyTheNewVideosToTheHistory)
{
    store::save_recent_videos_cache(videos({"a", "b"}), std::string("C1"));
    // Puts a and b in the history beforehand. Saving the page must add to them and not write the
    // whole merged list again, which would give a and b twice.
    store::save_video_data(videos({"a", "b"}));

    // x comes twice in the page and b is cached already, so two snapshots are added, not four.
    save_loaded_page(page_of({"b", "x", "y", "x"}, "C2"));
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"a", "b", "x", "y"}));

    // Nothing new on the last page: no snapshot, and the cursor still moves on, to none.
    const LoadMoreSaved last = save_loaded_page(page_of({"y", "a"}, std::nullopt));
    EXPECT_EQ(last.appended, 0u);
    EXPECT_EQ(last.total, 4u);
    EXPECT_FALSE(last.more);
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"a", "b", "x", "y"}));
    const auto cache = store::load_recent_videos_cache();
    ASSERT_TRUE(cache && cache->videos);
    EXPECT_EQ(cache->videos->size(), 4u);
    EXPECT_FALSE(cache->next_page_token);
}

// A page continues the list before its cursor: with that list gone (the local data cleared
// while it was fetched), saving it would make uploads 11-20 the whole cache.
TEST_F(SaveLoadedPage, WithoutACacheSavesNothing)
{
    for (const char* damaged : {"", R"({"updated_at": "2024-05-01T10:00:00", "data": {"not": "a list"}})"}) {
        SCOPED_TRACE(damaged);
        // The rounds share one home, so the history is removed first and the empty check below
        // speaks for this round alone.
        std::filesystem::remove(config::history_database_path());
        // One round has no cache file. The other has one that parses as JSON but holds an object
        // where the list belongs; both have to count as no list.
        if (*damaged != '\0') {
            test::write_file(config::recent_videos_cache_path(), damaged);
        } else {
            std::filesystem::remove(config::recent_videos_cache_path());
        }
        const LoadMoreSaved saved = save_loaded_page(page_of({"x", "y"}, "C2"));
        EXPECT_TRUE(saved.dropped);
        EXPECT_EQ(saved.appended, 0u);
        const auto cache = store::load_recent_videos_cache();
        // Either outcome will do: no cache at all, or one read without a video list. What must not
        // appear is a list made of x and y.
        EXPECT_TRUE(!cache || !cache->videos);
        EXPECT_TRUE(history_ids().empty());
    }
}

class LoadMoreJob : public test::FakeGoogleTest
{
protected:
    auth::Credentials credentials = issued_credentials();
};

TEST_F(LoadMoreJob, FetchesThePageAfterTheCursorAndSavesNothing)
{
    const auto first = api::get_recent_videos(credentials, 4);
    ASSERT_TRUE(first.next_page_token);
    // Asking for eight at once gives the same uploads as two pages of four, so its last four and
    // its cursor are what the job must return.
    const auto expected = api::get_recent_videos(credentials, 8);

    std::vector<std::pair<int, QString>> stages;
    const auto page = run_load_more_job(credentials, 4, *first.next_page_token, [&stages](const ProgressPayload& p) {
        const auto update = interpret_progress(p);
        // A payload without a percent or a status would show as -1 or an empty text and break the
        // comparison, so each stage has to carry both.
        stages.emplace_back(update.percent.value_or(-1), update.status.value_or(QString()));
    });

    ASSERT_EQ(page.videos.size(), 4u);
    const auto expected_ids = ids_of(expected.videos);
    EXPECT_EQ(ids_of(page.videos), std::vector<std::string>(expected_ids.begin() + 4, expected_ids.end()));
    EXPECT_EQ(page.next_page_token, expected.next_page_token);
    // The percentages fit 5 + 90 * i / 4 rounded down: 27.5 becomes 27 for the first video, 72.5
    // becomes 72 for the third, and the fourth ends at 95, which leaves the last 5 for the closing
    // stage.
    const std::vector<std::pair<int, QString>> wanted = {{27, QString::fromUtf8("Fetching video 1/4\u2026")},
                                                         {50, QString::fromUtf8("Fetching video 2/4\u2026")},
                                                         {72, QString::fromUtf8("Fetching video 3/4\u2026")},
                                                         {95, QString::fromUtf8("Fetching video 4/4\u2026")},
                                                         {100, QStringLiteral("Done!")}};
    EXPECT_EQ(stages, wanted);
    // The page is merged into the cache as it is at save time, by save_loaded_page.
    EXPECT_FALSE(std::filesystem::exists(config::data_dir()) && !std::filesystem::is_empty(config::data_dir()));
}

// The cursor comes from the file as it is when the job runs, never from an earlier reading.
TEST_F(LoadMoreJob, TakesTheCursorFromTheFile)
{
    const auto first = api::get_recent_videos(credentials, 4);
    const auto eight = api::get_recent_videos(credentials, 8);
    ASSERT_TRUE(first.next_page_token);

    // With no cache there is no cursor to go on from, so nothing is saved and no cache comes into
    // being.
    const LoadMoreSaved none = load_and_save_next_page(credentials, 4, {});
    EXPECT_TRUE(none.dropped);
    EXPECT_FALSE(store::load_recent_videos_cache());

    store::save_recent_videos_cache(first.videos, first.next_page_token);
    const LoadMoreSaved saved = load_and_save_next_page(credentials, 4, {});
    EXPECT_FALSE(saved.dropped);
    EXPECT_EQ(saved.appended, 4u);
    EXPECT_EQ(ids_of(*store::load_recent_videos_cache()->videos), ids_of(eight.videos));

    // Puts the list back to four videos with no cursor, as after the last page. The call is
    // dropped and has to leave those four in place.
    store::save_recent_videos_cache(first.videos, std::nullopt);
    EXPECT_TRUE(load_and_save_next_page(credentials, 4, {}).dropped);
    EXPECT_EQ(store::load_recent_videos_cache()->videos->size(), 4u);
}

}  // namespace
}  // namespace kavro::app
