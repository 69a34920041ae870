#pragma once

#include <cstdint>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

// A made-up YouTube channel, the same for the same options on every machine, so tests and
// the demo can rely on its ids, counts and numbers.
namespace kavro::fake_google {

enum class VideoKind {
    Normal,     // finished upload, public or (with `unlisted`) unlisted
    Private,    // videos.list tells the owner: privacyStatus "private"
    Scheduled,  // private until `publish_at`: privacyStatus "private" with status.publishAt
    Deleted,    // in the uploads playlist, absent from videos.list
    Live,       // liveBroadcastContent "live"
    Upcoming,   // liveBroadcastContent "upcoming"
};

struct VideoDay
{
    QDate date;
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    std::int64_t subscribers_gained = 0;
};

struct SyntheticVideo
{
    QString video_id;          // 11 characters of [A-Za-z0-9_-]
    QString playlist_item_id;  // the item's id in the uploads playlist
    QString title;
    QString description;
    QDateTime published_at;  // UTC
    VideoKind kind = VideoKind::Normal;
    bool unlisted = false;           // a Normal upload with privacyStatus "unlisted"
    QDateTime publish_at;            // Scheduled: when it goes public (UTC)
    bool has_maxres = true;          // older or low-resolution uploads lack the maxres and standard thumbnails
    bool likes_hidden = false;       // statistics without likeCount
    bool comments_disabled = false;  // statistics without commentCount
    // status.uploadStatus when set ("failed", "rejected", "deleted"); empty: "processed" for a
    // finished upload, "uploaded" for one not yet live.
    QString upload_status;
    std::vector<VideoDay> days;  // oldest first, from the publish date through "today"
    // How long a view lasts on average, the same every day, so that the averages times the
    // views give the minutes watched (to rounding) as Google's do.
    std::int64_t average_view_duration_s = 0;
    double average_view_percentage = 0.0;

    // A day's estimatedMinutesWatched: its views times the average duration, rounded.
    std::int64_t minutes_watched(const VideoDay& day) const;
    std::int64_t total_views() const;
    std::int64_t total_likes() const;
    std::int64_t total_comments() const;
};

struct ChannelDay
{
    QDate date;
    std::int64_t views = 0;
    std::int64_t subscribers_gained = 0;
    std::int64_t subscribers_lost = 0;
    std::int64_t minutes_watched = 0;
    double percentage_view_sum = 0.0;  // the views' average percentages, summed view by view

    // Google's averages of the day: 0 on a day without views.
    std::int64_t average_view_duration_s() const;
    double average_view_percentage() const;
};

struct SyntheticChannel
{
    bool exists = true;  // false: the signed-in account has no channel
    QString channel_id;
    QString uploads_playlist_id;
    QString title;
    QString custom_url;
    QString description;
    QDateTime created_at;  // UTC
    QDate today;
    int analytics_lag_days = 2;           // the newest analytics row is today minus this
    std::int64_t base_subscribers = 0;    // subscribers before the first day in `days`
    std::vector<SyntheticVideo> uploads;  // playlist order: newest upload first
    std::vector<ChannelDay> days;         // oldest first, through "today"

    QDate last_analytics_day() const;
    const SyntheticVideo* find_video(const QString& video_id) const;
    std::int64_t subscriber_count() const;
    std::int64_t view_count() const;
    std::int64_t public_video_count() const;
};

struct ChannelOptions
{
    std::uint64_t seed = 1;
    QDate today;             // invalid: the local date when the channel is made
    int upload_count = 120;  // playlist items, special ones included
    bool has_channel = true;
    bool special_items =
        true;  // place private, scheduled, unlisted, deleted, live and upcoming items (positions below)
    int analytics_lag_days = 2;
    // More than 0: the channel was made this many days ago, and the days before its oldest
    // listed upload bring views and subscribers of uploads long since removed (the demo's two
    // years of history). 0: made three weeks before its oldest upload, days from the uploads only.
    int lifetime_days = 0;
};

// Playlist positions (0 = newest) of the special items when `special_items` is on and the
// playlist is long enough.
inline constexpr int UPCOMING_POSITION = 0;
inline constexpr int SCHEDULED_POSITION = 2;
inline constexpr int LIVE_POSITION = 5;
inline constexpr int PRIVATE_POSITIONS[] = {8, 40};
inline constexpr int UNLISTED_POSITIONS[] = {12, 63};
inline constexpr int DELETED_POSITIONS[] = {17, 90};

SyntheticChannel make_synthetic_channel(const ChannelOptions& options = {});

// Rebuilds the channel's daily rows from its videos' days, after a test changed videos.
void rebuild_channel_days(SyntheticChannel& channel);

}  // namespace kavro::fake_google
