/*
 * Checks the generated channel data directly, without a service or network. Each test builds a
 * channel from a seed and a fixed "today" and examines its uploads, per-day figures and totals.
 * The generator is expected to be repeatable, to keep uploads newest first with special items at
 * known positions, and to make the channel totals agree with the videos. Most limits are loose, as
 * they describe the character of the data, while sizes, positions and dates are exact.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "fake_google/synthetic_channel.h"

namespace kavro::fake_google {
namespace {

// The date is pinned so that results do not depend on the day the tests run; the literal dates
// further down are worked out from it and must move with it.
ChannelOptions options_for(std::uint64_t seed)
{
    ChannelOptions options;
    options.seed = seed;
    options.today = QDate(2024, 6, 30);
    return options;
}

TEST(SyntheticChannel, IsTheSameForTheSameSeedAndDiffersForAnother)
{
    const SyntheticChannel a = make_synthetic_channel(options_for(7));
    const SyntheticChannel b = make_synthetic_channel(options_for(7));
    const SyntheticChannel c = make_synthetic_channel(options_for(8));
    EXPECT_EQ(a.channel_id, b.channel_id);
    // Asserted, because the loop uses the size of one list to index the other.
    ASSERT_EQ(a.uploads.size(), b.uploads.size());
    for (std::size_t i = 0; i < a.uploads.size(); ++i) {
        EXPECT_EQ(a.uploads[i].video_id, b.uploads[i].video_id);
        EXPECT_EQ(a.uploads[i].title, b.uploads[i].title);
        EXPECT_EQ(a.uploads[i].total_views(), b.uploads[i].total_views());
    }
    EXPECT_EQ(a.view_count(), b.view_count());
    // Two samples are enough to show that the seed reaches both the channel and its videos.
    EXPECT_NE(a.channel_id, c.channel_id);
    EXPECT_NE(a.uploads[3].video_id, c.uploads[3].video_id);
}

TEST(SyntheticChannel, HoldsAYearOfVariedUploadsNewestFirst)
{
    const SyntheticChannel channel = make_synthetic_channel(options_for(1));
    ASSERT_EQ(channel.uploads.size(), 120U);
    EXPECT_TRUE(channel.channel_id.startsWith(QStringLiteral("UC")));
    EXPECT_EQ(channel.channel_id.size(), 24);
    // The playlist id is the channel id with "UC" replaced by "UU"; the remaining 22 characters
    // are the same.
    EXPECT_EQ(channel.uploads_playlist_id, QStringLiteral("UU") + channel.channel_id.mid(2));

    // Duplicates collapse in a set, so a final size of 120 proves that no id or title occurs
    // twice.
    std::set<QString> ids;
    std::set<QString> titles;
    int shorts = 0;
    int questions = 0;
    for (std::size_t i = 0; i < channel.uploads.size(); ++i) {
        const SyntheticVideo& video = channel.uploads[i];
        EXPECT_EQ(video.video_id.size(), 11);
        ids.insert(video.video_id);
        titles.insert(video.title);
        shorts += video.title.contains(QStringLiteral("#shorts")) ? 1 : 0;
        questions += video.title.endsWith(QLatin1Char('?')) ? 1 : 0;
        if (i > 0) {
            // Equal times are allowed; only an upload newer than the one before it breaks the
            // order.
            EXPECT_LE(video.published_at, channel.uploads[i - 1].published_at) << i;
        }
        // The window reaches from 1 July 2023 to 30 June 2024, both included. It holds for the
        // scheduled video too, whose future date is in publish_at and not in published_at.
        EXPECT_GE(video.published_at.date(), QDate(2024, 6, 30).addDays(-365));
        EXPECT_LE(video.published_at.date(), QDate(2024, 6, 30));
    }
    EXPECT_EQ(ids.size(), 120U);
    EXPECT_EQ(titles.size(), 120U);
    EXPECT_GT(shorts, 3);
    EXPECT_GT(questions, 3);
}

TEST(SyntheticChannel, PlacesSpecialItemsAtTheDocumentedPositions)
{
    const SyntheticChannel channel = make_synthetic_channel(options_for(1));
    EXPECT_EQ(channel.uploads[UPCOMING_POSITION].kind, VideoKind::Upcoming);
    EXPECT_EQ(channel.uploads[LIVE_POSITION].kind, VideoKind::Live);
    EXPECT_EQ(channel.uploads[SCHEDULED_POSITION].kind, VideoKind::Scheduled);
    EXPECT_GT(channel.uploads[SCHEDULED_POSITION].publish_at.date(), QDate(2024, 6, 30));
    EXPECT_TRUE(channel.uploads[SCHEDULED_POSITION].days.empty());
    for (int position : UNLISTED_POSITIONS) {
        // Unlisted is a flag on a normal video and not a kind, so these two are part of the normal
        // count below.
        EXPECT_EQ(channel.uploads[static_cast<std::size_t>(position)].kind, VideoKind::Normal);
        EXPECT_TRUE(channel.uploads[static_cast<std::size_t>(position)].unlisted);
    }
    for (int position : PRIVATE_POSITIONS) {
        EXPECT_EQ(channel.uploads[static_cast<std::size_t>(position)].kind, VideoKind::Private);
    }
    for (int position : DELETED_POSITIONS) {
        EXPECT_EQ(channel.uploads[static_cast<std::size_t>(position)].kind, VideoKind::Deleted);
    }
    const auto normal = std::count_if(channel.uploads.begin(), channel.uploads.end(),
                                      [](const SyntheticVideo& video) { return video.kind == VideoKind::Normal; });
    // 120 uploads less 7 of other kinds: one upcoming, one live, one scheduled, and four private
    // or deleted. Taking off the two unlisted and adding the live one gives the 112 public videos.
    EXPECT_EQ(normal, 113);
    EXPECT_EQ(channel.public_video_count(), 112);  // the live one, and neither unlisted one
    EXPECT_TRUE(channel.uploads[UPCOMING_POSITION].days.empty());

    ChannelOptions plain = options_for(1);
    // With the switch off, the same positions hold normal videos, so tests that need plain data
    // need not step around them.
    plain.special_items = false;
    const SyntheticChannel all_normal = make_synthetic_channel(plain);
    EXPECT_TRUE(std::all_of(all_normal.uploads.begin(), all_normal.uploads.end(),
                            [](const SyntheticVideo& video) { return video.kind == VideoKind::Normal; }));
}

TEST(SyntheticChannel, DailyViewsHaveAWeeklyRhythmAndBreakouts)
{
    const SyntheticChannel channel = make_synthetic_channel(options_for(1));
    ASSERT_FALSE(channel.days.empty());
    EXPECT_EQ(channel.days.back().date, QDate(2024, 6, 30));
    double weekend = 0;
    double weekday = 0;
    int weekend_days = 0;
    int weekdays = 0;
    std::int64_t video_views = 0;
    for (const SyntheticVideo& video : channel.uploads) {
        video_views += video.total_views();
    }
    for (const ChannelDay& day : channel.days) {
        EXPECT_GE(day.subscribers_gained, 0);
        EXPECT_GE(day.subscribers_lost, 0);
        // Days before 4 September 2023 are left out of the averages, but they have already passed
        // the two sign checks above.
        if (day.date < QDate(2024, 6, 30).addDays(-300)) {
            continue;
        }
        (day.date.dayOfWeek() >= 6 ? weekend : weekday) += static_cast<double>(day.views);
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so 6 and up is the weekend. Views
        // and days are split by the same condition, which keeps the averages right.
        ++(day.date.dayOfWeek() >= 6 ? weekend_days : weekdays);
    }
    // Compares averages per day, not sums, as there are more weekdays: with 1000 views on an
    // average weekday, the weekend average must be above 1100.
    EXPECT_GT(weekend / weekend_days, 1.1 * weekday / weekdays);
    EXPECT_EQ(channel.view_count(), video_views);

    // A breakout: some video has a day far above its launch day, well after the launch.
    int breakouts = 0;
    for (const SyntheticVideo& video : channel.uploads) {
        // Keeps begin() + 3 inside the list and the searched range non-empty, so peak can be
        // dereferenced. Videos without days are skipped here as well.
        if (video.days.size() < 10) {
            continue;
        }
        const auto peak = std::max_element(video.days.begin() + 3, video.days.end(),
                                           [](const VideoDay& a, const VideoDay& b) { return a.views < b.views; });
        // The first three days do not count as a breakout. With 100 views on the launch day, a
        // later day needs at least 201.
        breakouts += peak->views > 2 * video.days.front().views ? 1 : 0;
    }
    EXPECT_GE(breakouts, 3);
    EXPECT_GT(channel.subscriber_count(), 1000);
}

TEST(SyntheticChannel, AnalyticsEndBeforeToday)
{
    ChannelOptions options = options_for(1);
    options.analytics_lag_days = 5;
    const SyntheticChannel channel = make_synthetic_channel(options);
    // Five days before 30 June.
    EXPECT_EQ(channel.last_analytics_day(), QDate(2024, 6, 25));
    // Compares addresses: find_video points into the channel's own list and makes no copy, so the
    // pointer is good only as long as that list is. An unknown id gives null.
    EXPECT_EQ(channel.find_video(channel.uploads[4].video_id), &channel.uploads[4]);
    EXPECT_EQ(channel.find_video(QStringLiteral("nope")), nullptr);
}

}  // namespace
}  // namespace kavro::fake_google
