/*
 * Fills a history database that has no video snapshots yet with hourly ones, made from the per-day
 * figures of the synthetic channel. seed_demo_snapshots picks the uploads and steps through their
 * hours, and counts_at turns the days into running totals for each hour. The batch is sorted by
 * time and handed to the store in a single append.
 */
#include "app/demo_history.h"

#include <algorithm>
#include <vector>

#include "base/timestamps.h"
#include "config/config.h"
#include "store/history_database.h"

namespace kavro::app {

namespace {

// Hours 1 to 29 carry the prefixed title, hour 30 and later the plain one.
constexpr int RETITLE_HOUR = 30;

// A count of the video's days up to `at`, the day of `at` in proportion to its hours passed.
struct Counts
{
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
};

// The fake counts today's views whole: spread here up to `now`, so that a refresh's snapshot
// goes on from the last seeded one.
Counts counts_at(const fake_google::SyntheticVideo& video, const QDateTime& at, const QDateTime& now)
{
    Counts counts;
    for (const auto& day : video.days) {
        if (day.date < at.date()) {
            counts.views += day.views;
            counts.likes += day.likes;
            counts.comments += day.comments;
            continue;
        }
        if (day.date == at.date()) {
            // On the publishing day the spread starts at publication, not at midnight: published
            // at 18:00, a snapshot at 21:00 has 3 of 6 hours, so 100 views count as 50.
            const QDateTime start = std::max(video.published_at, QDateTime(day.date, QTime(0, 0), Qt::UTC));
            const QDateTime end = day.date == now.date() ? now : QDateTime(day.date.addDays(1), QTime(0, 0), Qt::UTC);
            const double span = static_cast<double>(start.secsTo(end));
            const double share = span > 0 ? static_cast<double>(start.secsTo(at)) / span : 1.0;
            counts.views += static_cast<std::int64_t>(static_cast<double>(day.views) * share);
            counts.likes += static_cast<std::int64_t>(static_cast<double>(day.likes) * share);
            counts.comments += static_cast<std::int64_t>(static_cast<double>(day.comments) * share);
        }
        // The first day not before `at` ends the sum, which relies on video.days running from
        // oldest to newest.
        break;
    }
    return counts;
}

}  // namespace

fake_google::ChannelOptions demo_channel_options()
{
    fake_google::ChannelOptions options;
    options.lifetime_days = 2 * 365;
    return options;
}

void seed_demo_snapshots(const fake_google::SyntheticChannel& channel, const QDateTime& now)
{
    bool stored = false;
    store::for_each_young_video_snapshot(1e9, [&stored](const model::VideoSnapshot&) { stored = true; });
    if (stored) {
        return;
    }
    const QDateTime now_utc = now.toUTC();
    std::vector<model::VideoSnapshot> snapshots;
    int uploads = 0;
    for (const auto& video : channel.uploads) {
        // Counts the uploads taken, so skipped ones use up no place. The first ones in
        // channel.uploads win.
        if (uploads == DEMO_SNAPSHOT_UPLOADS) {
            break;
        }
        if (video.kind != fake_google::VideoKind::Normal || video.unlisted || video.published_at >= now_utc) {
            continue;
        }
        // Read before the increment, so it holds for the first accepted upload alone.
        const bool retitled = uploads == 0;
        ++uploads;
        model::VideoRecord record;
        record.video_id = video.video_id.toStdString();
        record.publish_date = video.published_at.date().toString(Qt::ISODate).toStdString();
        record.published_at = video.published_at.toString(Qt::ISODate).toStdString();
        record.subscribers_gained.reset();
        for (int hour = 1; hour <= DEMO_SNAPSHOT_HOURS; ++hour) {
            const QDateTime at = video.published_at.addSecs(static_cast<qint64>(hour) * 3600);
            // An upload five and a half hours old gets hours 1 to 5; a snapshot at or after now
            // would lie in the future.
            if (at >= now_utc) {
                break;
            }
            const Counts counts = counts_at(video, at, now_utc);
            record.views = counts.views;
            record.likes = counts.likes;
            record.comments = counts.comments;
            record.title = (retitled && hour < RETITLE_HOUR ? QStringLiteral("Working title: ") : QString())
                               .append(video.title)
                               .toStdString();
            // The record is copied here and reused for the next hour, which changes its counts and
            // title only. The sort below compares these timestamps as text.
            snapshots.push_back({base::format_local_timestamp(base::Moment{at.toLocalTime(), 0}), record});
        }
    }
    // In the order they were taken, as refreshes would have saved them.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    if (!snapshots.empty()) {
        store::append_video_snapshots(snapshots, now);
    }
}

}  // namespace kavro::app
