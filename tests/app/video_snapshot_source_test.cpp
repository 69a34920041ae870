#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/video_snapshot_source.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/test_support.h"

namespace kavro::app {
namespace {

using nlohmann::ordered_json;

ordered_json uploads(int count)
{
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"title", "Video " + std::to_string(i)},
                        {"views", 1000 * (i + 1)},
                        {"publish_date", "2024-05-01"},
                        {"video_id", "v" + std::to_string(i)}});
    }
    return list;
}

TEST(VideoSnapshotSource, ReadsAndComputesOncePerInvalidation)
{
    kavro::test::ScopedHome home;
    store::save_recent_videos_cache(uploads(3), "NEXT");
    VideoSnapshotSource source;

    ASSERT_TRUE(source.cache().has_value());
    const auto first = source.snapshot();
    EXPECT_EQ(first->video_scores.size(), 3u);
    EXPECT_EQ(source.snapshot(), first);
    EXPECT_EQ(source.computations(), 1);

    // A change on disk is seen only after invalidate().
    store::save_recent_videos_cache(uploads(5), std::nullopt);
    EXPECT_EQ(source.cache()->data.size(), 3u);
    EXPECT_EQ(source.snapshot(), first);
    source.invalidate();
    EXPECT_EQ(source.cache()->data.size(), 5u);
    EXPECT_FALSE(source.cache()->next_page_token->is_string());
    EXPECT_EQ(source.snapshot()->video_scores.size(), 5u);
    EXPECT_EQ(source.computations(), 2);
    // The earlier snapshot stays valid for a view still showing it.
    EXPECT_EQ(first->video_scores.size(), 3u);
}

TEST(VideoSnapshotSource, MissingCacheGivesTheEmptySnapshot)
{
    kavro::test::ScopedHome home;
    VideoSnapshotSource source;
    EXPECT_FALSE(source.cache().has_value());
    const auto snapshot = source.snapshot();
    EXPECT_TRUE(snapshot->video_scores.empty());
    EXPECT_EQ(engines::to_json(*snapshot),
              engines::to_json(engines::compute_video_intelligence_snapshot(ordered_json::array())));
}

}  // namespace
}  // namespace kavro::app
