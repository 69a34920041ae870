/*
 * Checks when the strategy section is null and, when it is not, that it holds exactly what the
 * strategy engine and its presenter give for the same inputs. Small caches built in memory serve
 * the direct calls to strategy_section, while two tests write cache files and run the whole
 * command to cover the way through the store. Expected sections are computed with the production
 * functions, so they follow changes in the engine; a few fixed values guard against both sides
 * being wrong together.
 */
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "report/report.h"
#include "report/strategy_section.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"
#include "support/test_support.h"

namespace kavro::report {
namespace {

using nlohmann::ordered_json;

// Passing false gives a cache that has a time stamp but no days, which is a different case from
// having no cache at all.
std::optional<store::ChannelDaysCache> channel_cache(bool with_days = true)
{
    store::ChannelDaysCache cache;
    cache.updated_at = "2024-05-20T10:00:00";
    if (with_days) {
        cache.series.dates = {QDate(2024, 5, 1), QDate(2024, 5, 2)};
        cache.series.views = {120, 80};
        cache.series.subs_gained = {2, 1};
        cache.series.subs_lost = {0, 1};
    }
    return cache;
}

std::optional<store::RecentVideosCache> no_uploads()
{
    store::RecentVideosCache cache;
    cache.updated_at = "2024-05-20T10:00:00";
    // The list is optional, so it has to be created. An empty list means that there are no
    // uploads; without this line there would be no list.
    cache.videos.emplace();
    return cache;
}

TEST(StrategySection, NullExactlyWhenTheViewHasNoData)
{
    EXPECT_FALSE(strategy_section(std::nullopt, no_uploads()));
    EXPECT_FALSE(strategy_section(channel_cache(), std::nullopt));
    // Days are required but uploads are not: an empty upload list still gives a section, as the
    // snapshot test below shows.
    EXPECT_FALSE(strategy_section(channel_cache(false), no_uploads()));
}

// Found by fuzzing: a count that is no whole number escaped the report as an exception.
TEST(StrategySection, ACountThatIsNoWholeNumberGivesTheNoDataState)
{
    test::ScopedHome home;
    std::filesystem::create_directories(config::data_dir());
    // The first day is well formed, yet the expected series is empty: one bad count discards the
    // good days with it.
    test::write_file(config::channel_28d_cache_path(), R"({"updated_at": "2024-05-20T10:00:00", "data": [
        {"date": "2024-05-01", "views": 120, "subs_gained": 2, "subs_lost": 0},
        {"date": "2024-05-02", "views": "lots", "subs_gained": 1, "subs_lost": 1}]})");
    // With uploads saved as well, the null strategy can be put down to the bad count.
    store::save_recent_videos_cache({});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_report({"--json"}, out, err), 0);
    const auto report = ordered_json::parse(out.str());
    EXPECT_TRUE(report["strategy"].is_null());
    EXPECT_EQ(report["channel"]["series"]["dates"], ordered_json::array());
}

TEST(StrategySection, HoldsTheSnapshotAndItsPresenter)
{
    // The same moment goes to the section and to the engine below; with different ones the
    // snapshots need not match.
    const base::Now as_of = QDateTime(QDate(2024, 5, 20), QTime(12, 0));
    const auto typed = strategy_section(channel_cache(), no_uploads(), as_of);
    ASSERT_TRUE(typed);
    const ordered_json section = to_json(*typed);
    ASSERT_EQ(section.size(), 2U);
    EXPECT_EQ(section.begin().key(), "snapshot");

    const auto inputs = strategy::strategy_lab_inputs(channel_cache(), no_uploads());
    const auto snapshot = strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, as_of);
    // Comparing the dumped text is stricter than comparing the values, since JSON equality treats
    // 1 and 1.0 as the same number.
    EXPECT_EQ(section.at("snapshot").dump(), strategy::to_json(snapshot).dump());
    EXPECT_EQ(section.at("presenter").dump(),
              strategy::to_json(strategy::build_strategy_lab_presenter(snapshot)).dump());
    EXPECT_EQ(section.at("presenter").at("timing").at("lines"),
              (ordered_json{"Day: No clear signal yet", "Time: No reliable hour-level signal", "Confidence: Low"}));
    EXPECT_EQ(section.at("snapshot").at("hero").at("theme"), "content_strategy");
}

TEST(StrategySection, FillsTheReportWhenBothCachesExist)
{
    test::ScopedHome home;
    std::filesystem::create_directories(config::data_dir());
    // No overwrite option is given, so the copy fails if the file is already there. In a new home
    // it is not.
    std::filesystem::copy_file(test::fixture("report/channel_28d_cache.json"), config::channel_28d_cache_path());
    const QDateTime as_of(QDate(2024, 5, 8), QTime(14, 0));
    const auto upload = [](const char* id, const char* title, const char* date, int views, int likes, int comments,
                           int subscribers) {
        model::VideoRecord video;
        video.title = title;
        video.views = views;
        video.likes = likes;
        video.comments = comments;
        video.subscribers_gained = subscribers;
        video.publish_date = date;
        video.video_id = id;
        return video;
    };
    // The first upload gains 10 subscribers per thousand views (40 of 4,000), the second 2.5 (5 of
    // 2,000), which gives the engine a clear difference to work on.
    store::save_recent_videos_cache({upload("a", "Beginner guide", "2024-04-30", 4000, 40, 4, 40),
                                     upload("b", "Patch notes", "2024-04-23", 2000, 10, 1, 5)},
                                    std::nullopt, as_of);

    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_report({"--json", "--as-of", "2024-05-08T14:00:00"}, out, err), 0);
    const ordered_json report = ordered_json::parse(out.str());
    // Loads the same files that the command has just read and uses the same local time as its
    // --as-of text, so both sides start from equal inputs.
    const auto expected = strategy_section(store::load_channel_28d_cache(), store::load_recent_videos_cache(), as_of);
    ASSERT_TRUE(expected);
    EXPECT_EQ(report.at("strategy").dump(), to_json(*expected).dump());
    EXPECT_EQ(report.at("strategy").at("snapshot").at("evidence").at("top_content_pattern"), "Tutorial");

    std::ostringstream text;
    ASSERT_EQ(run_report({"--as-of", "2024-05-08T14:00:00"}, text, err), 0);
    EXPECT_NE(text.str().find("DO MORE OF: "), std::string::npos);
}

}  // namespace
}  // namespace kavro::report
