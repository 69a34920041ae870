/*
 * Seeds a temporary home with a small channel history and runs the whole report command on it,
 * checking the history section in JSON and in text. The data goes in through the store's own
 * functions and is read back by run_report, so the ScopedHome has to exist before install_history
 * is called. Views grow linearly with time in the seeded snapshots, which lets the expected
 * quartiles, rank and hourly rate be worked out by hand. The home directory is listed after
 * seeding and again after the report, to show that reading adds no file.
 */
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTimeZone>

#include "base/timestamps.h"
#include "config/config.h"
#include "report/report.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/test_support.h"

namespace kavro::report {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

const QDateTime PUBLISHED = QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());

// The hours may be fractional; the product is cut to whole seconds. The instant is turned into
// local time before formatting, because snapshot stamps are local wall-clock text while PUBLISHED
// is in UTC.
std::string stamp_after(const QDateTime& from, double hours)
{
    const QDateTime at = from.addSecs(static_cast<qint64>(hours * 3600.0)).toLocalTime();
    return base::format_local_timestamp(base::Moment{at, 0});
}

model::VideoRecord upload(const std::string& id, int days_before, std::int64_t views, const std::string& title)
{
    model::VideoRecord video;
    video.video_id = id;
    video.title = title;
    video.views = views;
    // Both publication fields come from this one UTC instant, so they agree on the day: 10 days
    // before gives 2024-04-21.
    const QDateTime published = PUBLISHED.addDays(-days_before);
    video.publish_date = published.date().toString(Qt::ISODate).toStdString();
    video.published_at = published.toString(Qt::ISODate).toStdString();
    return video;
}

// Nine earlier uploads snapshotted at 0 and 100 hours (views 10 x hours x rank), and a new one
// at 5, 10 and 25 hours whose title changed at 10.
void install_history()
{
    std::vector<model::VideoSnapshot> snapshots;
    for (int i = 1; i <= 9; ++i) {
        auto video = upload("old" + std::to_string(i), 10 * i, 0, "Old " + std::to_string(i));
        const QDateTime published = PUBLISHED.addDays(-10 * i);
        snapshots.push_back({stamp_after(published, 0.0), video});
        // The first snapshot holds its own copy of the record, so this changes the second one
        // only. Upload 3 goes from 0 to 3,000 views in 100 h, which puts it at 750 at 25 h.
        video.views = 1000 * i;
        snapshots.push_back({stamp_after(published, 100.0), video});
    }
    auto fresh = upload("new", 0, 40, "First title");
    snapshots.push_back({stamp_after(PUBLISHED, 5.0), fresh});
    fresh.views = 60;
    fresh.title = "Second title";
    snapshots.push_back({stamp_after(PUBLISHED, 10.0), fresh});
    fresh.views = 1000;
    snapshots.push_back({stamp_after(PUBLISHED, 25.0), fresh});
    store::append_video_snapshots(snapshots, std::nullopt);
    store::save_channel_days({{"2024-04-29", 100, 5, 1, {}, {}, {}},
                              {"2024-04-30", 300, 2, 4, 12.0, {}, {}},
                              {"2024-05-01", 200, 1, 0, {}, {}, {}}},
                             std::nullopt);
    // By now fresh carries its last title and view count. The upload "unseen" is cached without
    // any snapshot, and the test expects it to be left out of the section's videos.
    store::save_recent_videos_cache({fresh, upload("unseen", 1, 5, "No snapshots")}, std::nullopt);
}

std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        files.insert(entry.path().string());
    }
    return files;
}

std::string run_report_of(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    // A failed status is recorded without stopping, so the output is still returned to the caller.
    EXPECT_EQ(run_report(args, out, err), 0);
    return out.str();
}

TEST(ReportHistory, ChannelDaysAndEachCachedUploadAgainstTheUsual)
{
    test::ScopedHome home;
    install_history();
    const auto before = files_under(home.dir());
    const auto report = ordered_json::parse(run_report_of({"--json", "--as-of", "2024-05-03T00:00:00"}));
    // Read in place: not even a WAL file beside the database.
    EXPECT_EQ(files_under(home.dir()), before);

    const auto& history = report["history"];
    EXPECT_EQ(history["channel_days"], ordered_json::parse(R"({"first_day": "2024-04-29", "last_day": "2024-05-01",
        "days": 3, "views": 600, "net_subscribers": 3, "best_day": {"date": "2024-04-30", "views": 300}})"));
    ASSERT_EQ(history["videos"].size(), 1U);
    const auto& video = history["videos"][0];
    EXPECT_EQ(video["video_id"], "new");
    EXPECT_EQ(video["title"], "Second title");
    EXPECT_EQ(video["published_at"], PUBLISHED.toString(Qt::ISODate).toStdString());
    // Age is that of the newest snapshot, not of the --as-of moment, which lies later.
    EXPECT_EQ(video["age_hours"], 25.0);
    EXPECT_EQ(video["views"], 1000);
    // (1000 - 60) views over 15 h, to two decimals.
    EXPECT_EQ(video["recent_views_per_hour"], 62.67);
    // At 25 h the earlier ones have 250 x rank: 250 ... 2,250.
    EXPECT_EQ(video["typical"], ordered_json::parse(R"({"p25": 750.0, "median": 1250.0, "p75": 1750.0,
        "comparable": 9})"));
    EXPECT_EQ(video["verdict"], "within");
    // Five earlier uploads have more than 1,000 views at 25 h (1,250 to 2,250), which makes this
    // one sixth. The upload with exactly 1,000 does not push it down.
    EXPECT_EQ(video["rank_of_10"], 6);
    ASSERT_EQ(video["retitles"].size(), 1U);
    EXPECT_EQ(video["retitles"][0]["from"], "First title");
    EXPECT_EQ(video["retitles"][0]["to"], "Second title");
    EXPECT_EQ(video["retitles"][0]["at"], stamp_after(PUBLISHED, 10.0));

    const std::string text = run_report_of({"--text", "--as-of", "2024-05-03T00:00:00"});
    EXPECT_NE(text.find("HISTORY\n  Channel days     3 days, 2024-04-29 to 2024-05-01: 600 views, +3 net subscribers; "
                        "best day 2024-04-30 (300 views)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Second title\"  25.00 h, 1,000 views: Within your usual (usual 750 to 1,750), 6 of 10"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kavro::report
