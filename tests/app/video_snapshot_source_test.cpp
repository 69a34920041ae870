/*
 * Checks that a snapshot source reads the stored uploads and derives its scores once, then serves
 * the same result until it is told to start over. Each test first sets up a ScopedHome, writes the
 * cache or leaves it absent, and then creates the source. The tests after that follow the reads:
 * cache() gives the stored list, snapshot() gives what is computed from it, and reading() gives
 * the badges as well.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include "app/video_snapshot_source.h"
#include "model/youtube_records.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/test_support.h"

namespace kavro::app {
namespace {

std::vector<model::VideoRecord> uploads(int count)
{
    std::vector<model::VideoRecord> list;
    for (int i = 0; i < count; ++i) {
        model::VideoRecord video;
        video.title = "Video " + std::to_string(i);
        // Views rise by 1000 from 1000, so three uploads hold 1000, 2000 and 3000 and no record
        // has zero views.
        video.views = 1000 * (i + 1);
        video.publish_date = "2024-05-01";
        video.video_id = "v" + std::to_string(i);
        list.push_back(std::move(video));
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
    // Compares the returned handles, not the contents: an equal but newly computed snapshot would
    // not do.
    EXPECT_EQ(source.snapshot(), first);
    EXPECT_EQ(source.computations(), 1);

    // A change on disk is seen only after invalidate().
    store::save_recent_videos_cache(uploads(5), std::nullopt);
    EXPECT_EQ(source.cache()->videos->size(), 3u);
    EXPECT_EQ(source.snapshot(), first);
    source.invalidate();
    EXPECT_EQ(source.cache()->videos->size(), 5u);
    EXPECT_FALSE(source.cache()->next_page_token);
    EXPECT_EQ(source.snapshot()->video_scores.size(), 5u);
    EXPECT_EQ(source.computations(), 2);
    // The earlier snapshot stays valid for a view still showing it.
    EXPECT_EQ(first->video_scores.size(), 3u);
}

TEST(VideoSnapshotSource, MissingCacheGivesTheEmptySnapshot)
{
    kavro::test::ScopedHome home;
    VideoSnapshotSource source;
    // A missing file is reported as an empty optional, while snapshot() still returns something
    // that can be dereferenced.
    EXPECT_FALSE(source.cache().has_value());
    const auto snapshot = source.snapshot();
    EXPECT_TRUE(snapshot->video_scores.empty());
    // The whole result is compared as JSON, so any field that differs from a computation over no
    // videos shows up, not just the scores.
    EXPECT_EQ(engines::to_json(*snapshot), engines::to_json(engines::compute_video_intelligence_snapshot({})));
}

}  // namespace
}  // namespace kavro::app

// Both ways a view reads the uploads, here and in a job, bring the badges of new uploads.
TEST(VideoSnapshotSource, EveryReadingCarriesTheBadgesOfNewUploads)
{
    kavro::test::ScopedHome home;
    kavro::model::VideoRecord fresh;
    fresh.video_id = "fresh";
    fresh.title = "Fresh";
    // Ten hours old, in UTC, so the date and the timestamp below name the same moment even when
    // local time is already on another day.
    const QDateTime published = QDateTime::currentDateTimeUtc().addSecs(-10 * 3600);
    fresh.publish_date = published.date().toString(Qt::ISODate).toStdString();
    fresh.published_at = published.toString(Qt::ISODate).toStdString();
    fresh.views = 50;
    kavro::store::save_recent_videos_cache({fresh}, std::nullopt);
    kavro::store::save_video_data({fresh});

    kavro::app::VideoSnapshotSource source;
    const auto here = source.reading();
    ASSERT_TRUE(here.growth_badges);
    EXPECT_EQ(here.growth_badges->at("fresh"), "Too early to compare");
    // read_videos() takes no source object and reads the stored data by itself, so equal badges
    // show that both paths agree.
    const auto in_job = kavro::app::read_videos();
    ASSERT_TRUE(in_job.growth_badges);
    EXPECT_EQ(*in_job.growth_badges, *here.growth_badges);
}
