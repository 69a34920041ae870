/*
 * Checks which changes in channel data become notification events, and the key and text each event
 * gets. The tests feed the event functions with uploads, totals before and after a snapshot,
 * outlier lists or a failure cause, and expect an empty result where there is no news. Keys are
 * built from the kind of event and what it concerns, such as a video id or a milestone, so the
 * same news gives the same key again.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "presenters/notification_events.h"
#include "support/growth_fixtures.h"

using namespace kavro::presenters;
using kavro::engines::GrowthPoint;
using kavro::engines::VideoGrowth;

namespace {

constexpr const char* AT = "2024-05-04T10:00:00";

using kavro::test::channel_with;

// Sets the upload's own title apart from the titles in its points ("t" below), so the event texts
// show that they quote the former.
VideoGrowth upload(const std::string& id, std::int64_t published_hour, std::vector<GrowthPoint> points)
{
    VideoGrowth growth = kavro::test::growth_upload(id, published_hour, std::move(points));
    growth.title = "Title of " + id;
    return growth;
}

// Counts are passed as text, which lets a test hand in unreadable ones such as "hidden".
kavro::model::ChannelTotals totals(const std::string& subscribers, const std::string& views)
{
    kavro::model::ChannelTotals channel;
    channel.subscribers = subscribers;
    channel.views = views;
    return channel;
}

TEST(AboveUsualEvents, OnlyAYoungUploadAboveTheUsualIsToldWithItsAgeAndRank)
{
    struct Case
    {
        double age;
        std::int64_t views;
        bool told;
    };
    // The second case is old enough to compare but within the usual range. The third has by far
    // the most views, yet at 168 h (seven days) age alone rules it out.
    for (const Case c : {Case{30.5, 5000, true}, Case{30.5, 400, false}, Case{168.0, 90000, false}}) {
        SCOPED_TRACE(c.age);
        const auto events = above_usual_events(channel_with(upload("new", 100, {{c.age, c.views, "t", ""}})), AT);
        ASSERT_EQ(events.size(), c.told ? 1U : 0U);
        if (c.told) {
            EXPECT_EQ(events[0].key, "above_usual:new");
            EXPECT_EQ(events[0].at, AT);
            // The age 30.5 h is told as 30 h, not 31.
            EXPECT_EQ(events[0].text, "\u201cTitle of new\u201d is above your usual: 5,000 views at 30 h, 1 of 10 at "
                                      "that age. Open Kavro \u2192 Video Intelligence");
        }
    }
    // A title with a line break stays one line.
    auto odd = upload("new", 100, {{30.5, 5000, "t", ""}});
    odd.title = "Two\nlines";
    const auto events = above_usual_events(channel_with(odd), AT);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].text.find('\n'), std::string::npos);
}

TEST(MilestoneEvents, TheHighestMilestoneCrossedSinceTheLastSnapshotIsTold)
{
    const kavro::model::ChannelSnapshot after{"2024-05-04T10:00:00", totals("1200", "30000")};
    // Subscribers go from 450 to 1,200 and pass 1,000; views go from 9,000 to 30,000 and pass
    // 25,000. Each count gives one event at most here, subscribers first, and the date in the text
    // comes from the later snapshot.
    const auto crossed = milestone_events(totals("450", "9000"), after);
    ASSERT_EQ(crossed.size(), 2U);
    EXPECT_EQ(crossed[0].key, "milestone:subscribers:1000");
    EXPECT_EQ(crossed[0].text, "Your channel passed 1,000 subscribers on 2024-05-04. Open Kavro \u2192 Dashboard");
    EXPECT_EQ(crossed[1].key, "milestone:views:25000");

    // Exactly at a milestone counts as crossing it; standing still, falling back, no earlier
    // snapshot or an unreadable count tell nothing.
    EXPECT_EQ(milestone_events(totals("99", "0"), {AT, totals("100", "0")}).size(), 1U);
    EXPECT_TRUE(milestone_events(totals("1200", "30000"), after).empty());
    EXPECT_TRUE(milestone_events(totals("1200", "30000"), {AT, totals("900", "20000")}).empty());
    EXPECT_TRUE(milestone_events(std::nullopt, after).empty());
    EXPECT_TRUE(milestone_events(totals("hidden", "x"), after).empty());
}

TEST(BreakoutEvents, EachNewBreakoutWithAnIdIsOneEvent)
{
    kavro::engines::VideoOutliers outliers;
    outliers.breakout_videos.push_back({std::string("b1"), std::string("Big one"), 2.5, 97.4, "Breakout"});
    outliers.breakout_videos.push_back({std::nullopt, std::string("No id"), 2.0, 96.0, "Breakout"});
    outliers.high_performers.push_back({std::string("h1"), std::string("High"), 1.0, 80.0, "High Performer"});
    // The set holds the ids that were breakouts before. "h1" in it does not hold back "b1", and
    // the entry without an id is dropped because no key could be formed from it.
    const auto events = breakout_events(outliers, {"h1"}, AT);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].key, "breakout:b1");
    EXPECT_EQ(events[0].text,
              "\u201cBig one\u201d is a breakout: among the top tenth of your recent uploads. Open Kavro \u2192 "
              "Video Intelligence");
    // One that was a breakout before the refresh already is no news.
    EXPECT_EQ(breakout_ids(outliers), (std::unordered_set<std::string>{"b1"}));
    // Feeding the current ids back as the earlier ones leaves nothing new. Callers therefore have
    // to collect the ids before a refresh replaces the data.
    EXPECT_TRUE(breakout_events(outliers, breakout_ids(outliers), AT).empty());
}

TEST(RefreshFailureEvents, NoNetworkWaitsForTheThirdRunAndAStreakHasOneKey)
{
    struct Case
    {
        FailureCause cause;
        int runs;
        const char* key;  // nullptr: nothing told
    };
    // A lost network is told from the third failed run on, the other causes shown at once. Runs 3
    // and 4 share a key because it ends in the streak's "S" and not in the run count.
    for (const Case c :
         {Case{FailureCause::QuotaUsedUp, 1, "refresh_failed:quota:S"},
          Case{FailureCause::SignInEnded, 1, "refresh_failed:sign_in:S"},
          Case{FailureCause::Other, 2, "refresh_failed:other:S"}, Case{FailureCause::NoNetwork, 2, nullptr},
          Case{FailureCause::NoNetwork, 3, "refresh_failed:no_network:S"},
          Case{FailureCause::NoNetwork, 4, "refresh_failed:no_network:S"}}) {
        SCOPED_TRACE(c.runs);
        const auto event = refresh_failure_event(c.cause, "The reason.", c.runs, "S", AT);
        // A failed ASSERT ends the whole test, so the cases after it are not run; the trace names
        // the run count of the failing one.
        ASSERT_EQ(event.has_value(), c.key != nullptr);
        if (event) {
            EXPECT_EQ(event->key, c.key);
            EXPECT_EQ(event->kind, EventKind::RefreshFailed);
            EXPECT_TRUE(event->text.starts_with("Kavro's refresh failed: The reason.")) << event->text;
        }
    }
}

TEST(EventKinds, KeysRoundTrip)
{
    for (const EventKind kind : EVENT_KINDS) {
        EXPECT_EQ(event_kind_of_key(event_kind_key(kind)), kind);
    }
    // An unknown key gives an empty optional instead of falling back to some kind.
    EXPECT_FALSE(event_kind_of_key("nonsense").has_value());
}

}  // namespace
