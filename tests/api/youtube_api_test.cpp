/*
 * Runs the YouTube client against a local fake of Google's services and checks both the values it
 * returns and the requests it sent. A fetch of recent videos goes through channels, playlistItems,
 * videos and the analytics reports in turn, and the tests count or break those steps one by one.
 * Fixtures differ only in the channel the fake serves; each holds credentials that the calls may
 * renew in place. The fake keeps a list of requests, which tests clear between phases so that
 * later counts start from zero. A few tests need no server and feed JSON or cursor text straight
 * to the reading functions.
 */
#include "api/youtube_api.h"

#include <algorithm>
#include <atomic>
#include <regex>

#include <gtest/gtest.h>

#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "fake_google/fake_youtube.h"
#include "support/fake_google_fixture.h"

namespace kavro::api {
namespace {

using namespace std::chrono_literals;
using fake_google::ChannelOptions;
using fake_google::VideoKind;

// Builds a channel without the live, private, scheduled and similar uploads, so that positions in
// the playlist can be used directly as positions among the normal uploads.
ChannelOptions plain_channel(int uploads)
{
    ChannelOptions options;
    options.upload_count = uploads;
    options.special_items = false;
    return options;
}

std::string iso(const QDate& d) { return d.toString(Qt::ISODate).toStdString(); }

class YouTubeApi : public test::FakeGoogleTest
{
protected:
    explicit YouTubeApi(const ChannelOptions& options = {})
        : test::FakeGoogleTest(options)
        , creds(issued_credentials())
    {
    }

    // Playlist order of the uploads that videos.list reports as finished public videos.
    std::vector<std::string> normal_uploads(std::size_t count) const
    {
        // Works on a copy of the fake's channel, and stops adding at `count`; a channel with fewer
        // normal uploads gives a shorter list, so callers that index the result must ask for no
        // more than exist.
        std::vector<std::string> ids;
        const auto channel = fake.channel();
        for (const auto& video : channel.uploads) {
            if (ids.size() < count && video.kind == VideoKind::Normal) {
                ids.push_back(video.video_id.toStdString());
            }
        }
        return ids;
    }

    static std::vector<std::string> ids_of(const model::RecentVideosPage& page)
    {
        std::vector<std::string> ids;
        for (const auto& video : page.videos) {
            ids.push_back(video.video_id);
        }
        return ids;
    }

    int subscriber_queries() const
    {
        int count = 0;
        for (const auto& r : fake.requests_to("/v2/reports")) {
            // Matches the metrics exactly, so history queries, which ask for several metrics, are
            // left out. The batched query and the one for a single video both count.
            count += r.query_value("metrics") == "subscribersGained" ? 1 : 0;
        }
        return count;
    }

    // Not const on purpose: a call that renews the access token writes the new token and expiry
    // here, and the token tests read them back.
    auth::Credentials creds;
};

class PlainChannel : public YouTubeApi
{
protected:
    PlainChannel()
        : YouTubeApi(plain_channel(40))
    {
    }
};

TEST_F(YouTubeApi, ChannelTotalsComeFromTheFirstItem)
{
    test::LogCapture logs({"kavro.api"});
    const auto totals = get_channel_data(creds);
    ASSERT_TRUE(totals.has_value());
    const auto channel = fake.channel();
    EXPECT_EQ(totals->channel_name, channel.title.toStdString());
    EXPECT_EQ(totals->subscribers, std::to_string(channel.subscriber_count()));
    EXPECT_EQ(totals->views, std::to_string(channel.view_count()));
    EXPECT_EQ(totals->videos, std::to_string(channel.public_video_count()));
    EXPECT_EQ(totals->uploads_playlist_id, channel.uploads_playlist_id.toStdString());
    // Where the lifetime days begin; not kept in the cache form below.
    EXPECT_EQ(totals->created_at, channel.created_at.toString(Qt::ISODate).toStdString());
    // Compared as text, so the order of the keys is checked as well as their values; an ordered
    // JSON object is needed for that.
    EXPECT_EQ(model::to_json(*totals).dump(),
              nlohmann::ordered_json({{"channel_name", totals->channel_name},
                                      {"subscribers", totals->subscribers},
                                      {"views", totals->views},
                                      {"videos", totals->videos},
                                      {"uploads_playlist_id", totals->uploads_playlist_id}})
                  .dump());

    const auto sent = fake.requests_to("/youtube/v3/channels");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("part"), "snippet,statistics,contentDetails");
    EXPECT_EQ(sent[0].query_value("mine"), "true");
    EXPECT_EQ(sent[0].header("Authorization").toStdString(), "Bearer " + creds.token);
    // The duration varies from run to run, so only its form is checked: digits, a point and two
    // decimals.
    EXPECT_TRUE(
        std::regex_search(logs.text(), std::regex("get_channel_data: channels.list returned in \\d+\\.\\d\\ds")))
        << logs.text();
}

TEST_F(YouTubeApi, AccountWithoutChannelGivesNothingAndAnEmptyPage)
{
    fake.set_account_has_channel(false);
    test::LogCapture logs({"kavro.api"});
    EXPECT_FALSE(get_channel_data(creds).has_value());
    EXPECT_NE(logs.text().find("[warning] kavro.api: get_channel_data: response had no items"), std::string::npos);
    const auto page = get_recent_videos(creds, 10);
    EXPECT_TRUE(page.videos.empty());
    EXPECT_FALSE(page.next_page_token.has_value());
    EXPECT_EQ(model::to_json(page).dump(), R"({"videos":[],"next_page_token":null})");
    // Without a channel there is no uploads playlist to list, so the fetch stops after the channel
    // request.
    EXPECT_EQ(fake.count_requests("/youtube/v3/playlistItems"), 0);
}

TEST_F(PlainChannel, FullPagesAndACursorInsideAPageGoOnRightAfterTheLastUploadTaken)
{
    const auto all = normal_uploads(40);
    // A run of uploads that never went live costs no extra pages.
    for (int i = 0; i < 5; ++i) {
        // Marks the five newest uploads as failed, so the first ten good ones are positions 5 to
        // 14 of the playlist.
        fake.set_upload_status(QString::fromStdString(all[static_cast<std::size_t>(i)]), QStringLiteral("failed"));
    }
    const auto page = get_recent_videos(creds, 10);
    EXPECT_EQ(ids_of(page), std::vector<std::string>(all.begin() + 5, all.begin() + 15));
    const auto listings = fake.requests_to("/youtube/v3/playlistItems");
    ASSERT_EQ(listings.size(), 1u);
    // A whole page of 50 is asked for even though ten videos are wanted; the skipped uploads are
    // then made up from the same page.
    EXPECT_EQ(listings[0].query_value("maxResults"), "50");
    EXPECT_EQ(listings[0].query_value("part"), "snippet");
    EXPECT_EQ(listings[0].query_value("playlistId"), fake.channel().uploads_playlist_id);
    EXPECT_FALSE(listings[0].has_query("pageToken"));
    EXPECT_EQ(fake.count_requests("/youtube/v3/videos"), 1) << "one videos.list for the page";
    ASSERT_TRUE(page.next_page_token.has_value());

    fake.clear_requests();
    // Five failed uploads and ten taken ones have been passed, so reading resumes at position 15.
    // Ten would be wrong: the cursor counts positions in the page, not videos returned.
    const auto next = get_recent_videos(creds, 2, page.next_page_token);
    EXPECT_EQ(ids_of(next), (std::vector<std::string>{all[15], all[16]}));
    const auto continued = fake.requests_to("/youtube/v3/playlistItems");
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_FALSE(continued[0].has_query("pageToken")) << "the same first page, read on from inside it";
    EXPECT_EQ(continued[0].query_value("maxResults"), "50");
}

// Caches of earlier versions keep the bare page token of the next page.
TEST_F(YouTubeApi, ABarePageTokenAndACursorInsideALaterPageAreReadWhereTheyPoint)
{
    const auto channel = fake.channel();
    // Finds the first normal upload at or after a position, as the fetch does when it skips
    // others. There must be one, as the loop has no other end.
    const auto normal_from = [&channel](std::size_t position) {
        while (channel.uploads[position].kind != VideoKind::Normal) {
            ++position;
        }
        return channel.uploads[position].video_id.toStdString();
    };
    // A bare token points at the start of a page, so reading begins at upload 60 itself.
    const auto bare = get_recent_videos(creds, 1, fake_google::page_token_for(60).toStdString());
    EXPECT_EQ(ids_of(bare), std::vector<std::string>{normal_from(60)});
    // The page starts at upload 50 and 13 of its entries are already taken, so reading goes on at
    // 50 + 13 = 63.
    const UploadsCursor inside{fake_google::page_token_for(50).toStdString(), 13};
    const auto page = get_recent_videos(creds, 1, uploads_cursor_text(inside));
    EXPECT_EQ(ids_of(page), std::vector<std::string>{normal_from(63)});
    const auto after = read_uploads_cursor(page.next_page_token);
    EXPECT_EQ(after.page_token, inside.page_token);
    // One normal upload is taken, which moves the position from 13 to 14. If upload 63 is of
    // another kind it is passed over too, and the position is 15.
    EXPECT_EQ(after.taken, 13 + 1 + (channel.uploads[63].kind == VideoKind::Normal ? 0 : 1));
}

TEST(UploadsCursorText, KeepsThePageAndThePositionInIt)
{
    // At the start of a page the text is the token alone, and at the start of the first page there
    // is no cursor at all. Only a position inside a page needs the "@position:token" form, where
    // an empty token means the first page.
    EXPECT_EQ(uploads_cursor_text({std::string("EAAaBlBUOjUw"), 0}), "EAAaBlBUOjUw");
    EXPECT_EQ(uploads_cursor_text({std::nullopt, 0}), std::nullopt);
    EXPECT_EQ(uploads_cursor_text({std::nullopt, 7}), "@7:");
    EXPECT_EQ(uploads_cursor_text({std::string("EAAaBlBUOjUw"), 12}), "@12:EAAaBlBUOjUw");
    for (const auto& cursor : {UploadsCursor{std::nullopt, 7}, UploadsCursor{std::string("EAAaBlBUOjUw"), 12}}) {
        const auto read = read_uploads_cursor(uploads_cursor_text(cursor));
        EXPECT_EQ(read.page_token, cursor.page_token);
        EXPECT_EQ(read.taken, cursor.taken);
    }
    // More than a page holds is a page's worth; anything unknown is a bare token.
    EXPECT_EQ(read_uploads_cursor(std::string("@99:T")).taken, MAX_PAGE_SIZE);
    // What follows the "@" is not a number, so the whole text is taken as a token instead of being
    // refused.
    EXPECT_EQ(read_uploads_cursor(std::string("@x:T")).page_token, "@x:T");
    EXPECT_EQ(read_uploads_cursor(std::nullopt).page_token, std::nullopt);
}

TEST_F(PlainChannel, ARecordHoldsTheVideosStatisticsAndThumbnails)
{
    const auto page = get_recent_videos(creds, 1);
    ASSERT_EQ(page.videos.size(), 1u);
    const auto& record = page.videos[0];
    const auto channel = fake.channel();
    const auto* video = channel.find_video(QString::fromStdString(record.video_id));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(record.title, video->title.toStdString());
    EXPECT_EQ(record.views, video->total_views());
    // Counts that the owner has hidden or switched off read as zero, not as an error or a missing
    // value.
    EXPECT_EQ(record.likes, video->likes_hidden ? 0 : video->total_likes());
    EXPECT_EQ(record.comments, video->comments_disabled ? 0 : video->total_comments());
    EXPECT_EQ(record.publish_date, iso(video->published_at.date()));
    EXPECT_EQ(record.published_at,
              video->published_at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString());
    // The small thumbnail has one fixed size, while the large one falls back from maxresdefault to
    // hqdefault when the video has no such image.
    EXPECT_NE(record.thumbnail_url.find("mqdefault"), std::string::npos) << record.thumbnail_url;
    EXPECT_NE(record.thumbnail_url_maxres.find(video->has_maxres ? "maxresdefault" : "hqdefault"), std::string::npos)
        << record.thumbnail_url_maxres;

    const auto details = fake.requests_to("/youtube/v3/videos");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].query_value("part"), "snippet,statistics,status");
    EXPECT_EQ(details[0].query_value("id").split(QLatin1Char(',')).value(0).toStdString(), record.video_id);

    std::vector<std::string> keys;
    const auto record_json = model::to_json(record);
    for (const auto& item : record_json.items()) {
        keys.push_back(item.key());
    }
    // The order of the keys is part of the check, since the JSON object keeps the order in which
    // they were written.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"title", "views", "likes", "comments", "subscribers_gained", "publish_date",
                                        "video_id", "thumbnail_url", "thumbnail_url_maxres", "published_at"}));
}

TEST_F(PlainChannel, ThirtyVideosCostOnePageOneVideosListAndOneSubscribersQuery)
{
    std::vector<std::pair<int, int>> reported;
    const auto page = get_recent_videos(creds, 30, std::nullopt, [&](int done, int maximum) {
        reported.emplace_back(done, maximum);
        // Throws on each report, after noting it, so the thirty notes below can only come from a
        // fetch that carries on past the failures.
        throw std::runtime_error("progress display gone");
    });
    ASSERT_EQ(page.videos.size(), 30u);
    EXPECT_EQ(fake.count_requests("/youtube/v3/playlistItems"), 1);
    const auto details = fake.requests_to("/youtube/v3/videos");
    ASSERT_EQ(details.size(), 1u);
    // The lookup covers the 40 uploads on the page and not just the 30 wanted, because which of
    // them count is known only from its answer.
    EXPECT_EQ(details[0].query_value("id").split(QLatin1Char(',')).size(), 40) << "the whole page";
    ASSERT_EQ(reported.size(), 30u) << "a failing progress callback does not stop the fetch";
    EXPECT_EQ(reported.front(), std::make_pair(1, 30));
    EXPECT_EQ(reported.back(), std::make_pair(30, 30));

    // The one query names the thirty videos and starts the day before the earliest of them.
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("ids"), "channel==MINE");
    EXPECT_EQ(sent[0].query_value("metrics"), "subscribersGained");
    EXPECT_EQ(sent[0].query_value("dimensions"), "video");
    EXPECT_EQ(sent[0].query_value("sort"), "-subscribersGained");
    // Videos published after the window's end gain nothing and are not asked for.
    QStringList ids;
    // Starts at the window's end, the latest date that can pass the test in the loop, so the
    // minimum is right from the first video on.
    QDate earliest = analytics_window().end;
    for (const auto& video : page.videos) {
        const QDate published = QDate::fromString(QString::fromStdString(video.publish_date), Qt::ISODate);
        if (published <= analytics_window().end) {
            ids.append(QString::fromStdString(video.video_id));
            earliest = std::min(earliest, published);
        }
    }
    // Makes sure enough videos are left for the query to be a real batch before its exact text is
    // compared.
    ASSERT_GT(ids.size(), 20);
    EXPECT_EQ(sent[0].query_value("maxResults"), QString::number(ids.size()));
    EXPECT_EQ(sent[0].query_value("filters"), "video==" + ids.join(QLatin1Char(',')));
    // The batched query starts one day before the earliest publish date, unlike the query for a
    // single video, which starts on the publish date itself.
    EXPECT_EQ(sent[0].query_value("startDate").toStdString(), iso(earliest.addDays(-1)));
    EXPECT_EQ(sent[0].query_value("endDate").toStdString(), iso(analytics_window().end));
    // The same numbers as one query per video.
    for (const auto& video : page.videos) {
        // These calls send further report requests; `sent` was copied before them and still holds
        // just the batched one.
        EXPECT_EQ(video.subscribers_gained, get_video_subscribers_gained(creds, video.video_id, video.publish_date))
            << video.video_id;
    }
}

TEST_F(PlainChannel, ARefusedBatchedQueryFallsBackToOneQueryPerVideoWithOneWarning)
{
    // Fetched while the batched query still works, to give the numbers that the fallback must
    // reproduce. Clearing the requests afterwards keeps this fetch out of the counts below.
    const auto batched = get_recent_videos(creds, 12);
    fake.set_refuse_batched_subscribers(true);
    fake.clear_requests();
    test::LogCapture logs({"kavro.api"});
    const auto page = get_recent_videos(creds, 45);
    EXPECT_EQ(model::to_json(page)["videos"][0], model::to_json(batched)["videos"][0]);
    for (std::size_t i = 0; i < batched.videos.size(); ++i) {
        EXPECT_EQ(page.videos[i].subscribers_gained, batched.videos[i].subscribers_gained);
    }
    // The batched form is tried once; every other query names one video.
    int batched_queries = 0;
    for (const auto& sent : fake.requests_to("/v2/reports")) {
        // Only the batched query carries a dimension, which splits its answer by video; the one
        // for a single video has none, and that tells the two apart.
        batched_queries += sent.has_query("dimensions") ? 1 : 0;
    }
    EXPECT_EQ(batched_queries, 1);
    const auto asked = std::count_if(page.videos.begin(), page.videos.end(), [](const model::VideoRecord& video) {
        return QDate::fromString(QString::fromStdString(video.publish_date), Qt::ISODate) <= analytics_window().end;
    });
    // One refused batched query, plus one for each video published by the window's end. Newer
    // videos have nothing to report and cost no request.
    EXPECT_EQ(subscriber_queries(), 1 + static_cast<int>(asked));
    const auto text = logs.text();
    const std::string warning = "[warning] kavro.api: Google refused the subscribers query for several videos";
    EXPECT_NE(text.find(warning), std::string::npos) << text;
    // The first and the last occurrence are the same, so the warning stands in the log exactly
    // once.
    EXPECT_EQ(text.find(warning), text.rfind(warning)) << "one warning";
}

TEST_F(YouTubeApi, LivePrivateScheduledDeletedAndUpcomingUploadsAreSkippedAndUnlistedOnesKept)
{
    const auto page = get_recent_videos(creds, 20);
    EXPECT_EQ(ids_of(page), normal_uploads(20));
    const auto channel = fake.channel();
    // These three check the fake's channel rather than the client: without such uploads in place,
    // the skipping would not be tested.
    ASSERT_EQ(channel.uploads[fake_google::UPCOMING_POSITION].kind, VideoKind::Upcoming);
    ASSERT_EQ(channel.uploads[fake_google::LIVE_POSITION].kind, VideoKind::Live);
    ASSERT_EQ(channel.uploads[fake_google::SCHEDULED_POSITION].kind, VideoKind::Scheduled);
    for (const auto& id : ids_of(page)) {
        EXPECT_EQ(channel.find_video(QString::fromStdString(id))->kind, VideoKind::Normal);
    }
    const auto unlisted = channel.uploads[static_cast<std::size_t>(fake_google::UNLISTED_POSITIONS[0])];
    ASSERT_TRUE(unlisted.unlisted);
    const auto ids = ids_of(page);
    EXPECT_NE(std::find(ids.begin(), ids.end(), unlisted.video_id.toStdString()), ids.end());
    // Private and scheduled uploads are reported to the owner, and must be read as such.
    const auto details = fake.requests_to("/youtube/v3/videos");
    ASSERT_FALSE(details.empty());
    // Private and scheduled uploads are sent to the lookup like the others. They are left out by
    // what its answer says, not by the playlist.
    EXPECT_TRUE(details[0].query_value("id").contains(
        channel.uploads[static_cast<std::size_t>(fake_google::PRIVATE_POSITIONS[0])].video_id));
    EXPECT_TRUE(details[0].query_value("id").contains(channel.uploads[fake_google::SCHEDULED_POSITION].video_id));
}

TEST_F(PlainChannel, UploadsThatFailedWereRejectedOrDeletedAreLeftOut)
{
    const auto all = normal_uploads(6);
    fake.set_upload_status(QString::fromStdString(all[0]), QStringLiteral("failed"));
    fake.set_upload_status(QString::fromStdString(all[2]), QStringLiteral("rejected"));
    fake.set_upload_status(QString::fromStdString(all[3]), QStringLiteral("deleted"));
    fake.set_upload_status(QString::fromStdString(all[4]), QStringLiteral("uploaded"));
    // Of the six, failed, rejected and deleted ones drop out, while the status "uploaded" is kept
    // along with the untouched ones. That leaves exactly the three asked for.
    EXPECT_EQ(ids_of(get_recent_videos(creds, 3)), (std::vector<std::string>{all[1], all[4], all[5]}));
}

TEST_F(YouTubeApi, APageTokenSeenBeforeEndsTheFetchWithAnError)
{
    fake_google::Fault loop;
    loop.status = 200;
    // Each answer is empty and names the same next page. The first request carries no token and
    // gets "AGAIN"; the second sends it and gets it back, which ends the fetch after two requests
    // instead of looping.
    loop.body = R"({"kind": "youtube#playlistItemListResponse", "nextPageToken": "AGAIN", "items": []})";
    fake.add_fault("/youtube/v3/playlistItems", loop, fake_google::ALWAYS);
    try {
        get_recent_videos(creds, 10);
        // Reached only when nothing was thrown; it marks the test as failed, which an empty try
        // block would not do.
        ADD_FAILURE() << "no error";
    } catch (const net::ResponseError& e) {
        EXPECT_NE(std::string(e.what()).find("page token it had sent before"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.count_requests("/youtube/v3/playlistItems"), 2);
}

TEST_F(YouTubeApi, APageTokenTooLongForTheCursorEndsTheFetchWithAnError)
{
    fake_google::Fault page;
    page.status = 200;
    page.body = QByteArray::fromStdString(R"({"kind": "youtube#playlistItemListResponse", "nextPageToken": ")" +
                                          std::string(4097, 'T') +
                                          R"(", "items": [{"snippet": {"resourceId": {"videoId": "v1"}}}]})");
    fake.add_fault("/youtube/v3/playlistItems", page, fake_google::ALWAYS);
    try {
        get_recent_videos(creds, 10);
        ADD_FAILURE() << "no error";
    } catch (const net::ResponseError& e) {
        EXPECT_NE(std::string(e.what()).find("page token longer than 4096 bytes"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.count_requests("/youtube/v3/playlistItems"), 1);
    EXPECT_EQ(fake.count_requests("/youtube/v3/videos"), 0) << "the page's uploads are not looked up";
}

TEST_F(YouTubeApi, RunawayTextIsCutBeforeItReachesTheFiles)
{
    auto channel = fake.channel();
    channel.title = QString(5000, QChar(0x00E9));  // two bytes each in UTF-8
    // The expected length holds only if this upload is the first one the fetch returns.
    channel.uploads[1].title = QString(300000, QLatin1Char('t'));
    fake.set_channel(channel);
    const auto totals = get_channel_data(creds);
    ASSERT_TRUE(totals);
    EXPECT_LE(totals->channel_name.size(), 1000u);
    // The limit is in bytes, and a cut may fall inside a character. Going back to the last whole
    // one can cost a little, so a length slightly under 1000 is accepted.
    EXPECT_GE(totals->channel_name.size(), 998u);
    // Qt replaces broken UTF-8 when it reads the text, so only a string cut between characters
    // survives the round trip unchanged.
    EXPECT_TRUE(QString::fromStdString(totals->channel_name).toUtf8().toStdString() == totals->channel_name)
        << "cut at a character boundary";
    const auto page = get_recent_videos(creds, 1);
    ASSERT_EQ(page.videos.size(), 1u);
    // Each letter is one byte here, so the cut lands on the limit exactly.
    EXPECT_EQ(page.videos[0].title.value_or("").size(), 1000u);
}

class ShortChannel : public YouTubeApi
{
protected:
    ShortChannel()
        : YouTubeApi(plain_channel(5))
    {
    }
};

TEST_F(ShortChannel, FewerUploadsThanAskedForEndWithANullCursor)
{
    const auto page = get_recent_videos(creds, 10);
    EXPECT_EQ(page.videos.size(), 5u);
    EXPECT_FALSE(page.next_page_token.has_value());
    // The key is still written, with null as its value, so readers can tell the end of the uploads
    // from the JSON alone.
    EXPECT_EQ(model::to_json(page)["next_page_token"], nullptr);
}

TEST_F(PlainChannel, VideoTooNewForTheWindowSendsNoAnalyticsQuery)
{
    auto channel = fake.channel();
    // The window ends three days ago, so a video published two days ago lies just after it.
    channel.uploads[0].published_at = QDateTime(QDate::currentDate().addDays(-2), QTime(12, 0), Qt::UTC);
    fake.set_channel(channel);
    const auto page = get_recent_videos(creds, 1);
    ASSERT_EQ(page.videos.size(), 1u);
    EXPECT_EQ(page.videos[0].subscribers_gained, 0);
    EXPECT_EQ(subscriber_queries(), 0);

    // A date that cannot be read gives zero without a request, the same as a video that is too
    // new.
    EXPECT_EQ(get_video_subscribers_gained(creds, page.videos[0].video_id, "not a date"), 0);
    EXPECT_EQ(subscriber_queries(), 0);
}

TEST_F(PlainChannel, SubscribersGainedSumsFromThePublishDateToTheWindowEnd)
{
    const auto channel = fake.channel();
    const auto& video = channel.uploads[10];
    const QDate end = analytics_window().end;
    const QDate published = video.published_at.date();
    std::int64_t expected = 0;
    for (const auto& day : video.days) {
        // Both ends are included, which matches a query whose start is the publish date and whose
        // end is the window's last day.
        if (day.date >= published && day.date <= end) {
            expected += day.subscribers_gained;
        }
    }
    EXPECT_EQ(get_video_subscribers_gained(creds, video.video_id.toStdString(), iso(published)), expected);
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("ids"), "channel==MINE");
    EXPECT_EQ(sent[0].query_value("metrics"), "subscribersGained");
    EXPECT_EQ(sent[0].query_value("filters"), "video==" + video.video_id);
    EXPECT_EQ(sent[0].query_value("startDate").toStdString(), iso(published));
    EXPECT_EQ(sent[0].query_value("endDate").toStdString(), iso(end));
    EXPECT_FALSE(sent[0].has_query("dimensions"));

    fake.clear_requests();
    // The edge next to the too-new case: when start and end are the same day the query is still
    // sent.
    get_video_subscribers_gained(creds, video.video_id.toStdString(), iso(end));
    EXPECT_EQ(fake.requests_to("/v2/reports").at(0).query_value("startDate").toStdString(), iso(end))
        << "published on the window's last day: a one-day query";
}

TEST_F(YouTubeApi, ChannelHistoryIsTheWindowsTwentyEightDays)
{
    test::LogCapture logs({"kavro.api"});
    const auto rows = get_channel_28day_history(creds);
    const auto window = analytics_window();
    ASSERT_EQ(rows.size(), 28u);
    // From 30 days ago to 3 days ago, both included, makes the 28 days. The last two days and
    // today are left out.
    EXPECT_EQ(rows.front().date, iso(QDate::currentDate().addDays(-30)));
    EXPECT_EQ(rows.back().date, iso(QDate::currentDate().addDays(-3)));
    const auto channel = fake.channel();
    for (const auto& row : rows) {
        for (const auto& day : channel.days) {
            // Only dates that the fake's channel knows are compared.
            if (iso(day.date) == row.date) {
                EXPECT_EQ(row.views, day.views) << row.date;
                EXPECT_EQ(row.subs_gained, day.subscribers_gained) << row.date;
                EXPECT_EQ(row.subs_lost, day.subscribers_lost) << row.date;
                EXPECT_EQ(row.watch.minutes_watched, day.minutes_watched) << row.date;
                EXPECT_EQ(row.watch.avg_view_duration_s, day.average_view_duration_s()) << row.date;
                EXPECT_EQ(row.watch.avg_view_percentage, day.average_view_percentage()) << row.date;
            }
        }
    }
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("metrics"), "views,subscribersGained,subscribersLost,estimatedMinutesWatched,"
                                              "averageViewDuration,averageViewPercentage");
    EXPECT_EQ(sent[0].query_value("dimensions"), "day");
    EXPECT_FALSE(sent[0].has_query("filters"));
    EXPECT_EQ(sent[0].query_value("startDate").toStdString(), iso(window.start));
    EXPECT_EQ(sent[0].query_value("endDate").toStdString(), iso(window.end));
    const auto text = logs.text();
    // Checks that each line is there, not in which order they come.
    for (const std::string& line : std::vector<std::string>{
             "[info] kavro.api: get_channel_28day_history: starting",
             "[debug] kavro.api: get_channel_28day_history: window " + iso(window.start) + " -> " + iso(window.end),
             "[info] kavro.api: get_channel_28day_history: calling youtubeAnalytics.reports.query.execute()",
             "[debug] kavro.api: get_channel_28day_history: got 28 rows",
             "[info] kavro.api: get_channel_28day_history: returning 28 day entries"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(YouTubeApi, MissingDaysAreZeroAndStrayRowsDropped)
{
    const auto window = analytics_window();
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) {
        // Gives rows for days 0, 5, 10, 15 and 20 of the window and leaves the others without one.
        // The rows have no watch-time columns, which is why the JSON of the first day further down
        // shows no watch time.
        rows.push_back({iso(window.start.addDays(i * 5)), 100 + i, 2, 1});
    }
    rows.push_back({iso(window.start), 7, 7, 7});                 // same date again: the later row wins
    rows.push_back({iso(window.end.addDays(1)), 999, 999, 999});  // outside the window
    fake_google::Fault answer;
    answer.status = 200;
    answer.body = QByteArray::fromStdString(
        nlohmann::json({{"kind", "youtubeAnalytics#resultTable"}, {"rows", rows}}).dump());
    fake.add_fault("/v2/reports", answer);

    const auto days = get_channel_28day_history(creds);
    ASSERT_EQ(days.size(), 28u);
    int zero_days = 0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(days[i].date, iso(window.start.addDays(static_cast<int>(i))));
        zero_days += (days[i].views == 0 && days[i].subs_gained == 0 && days[i].subs_lost == 0) ? 1 : 0;
    }
    // Five of the 28 days have a row, which leaves 23. The stray row after the window must not add
    // a day or change one.
    EXPECT_EQ(zero_days, 23);
    EXPECT_EQ(model::to_json(days[0]).dump(),
              R"({"date":")" + iso(window.start) + R"(","views":7,"subs_gained":7,"subs_lost":7})");
    // Day 5 comes from the row with i = 1, so its views are 100 + 1.
    EXPECT_EQ(days[5].views, 101);
}

// A count below zero is no count: it would show in the CSV and in every rate made from it.
TEST(AnswerReading, NegativeCountsReadAsZero)
{
    // The counts arrive here as strings and are also kept as strings in the totals, so a negative
    // one becomes the text "0".
    const auto channels = nlohmann::json::parse(R"({"items": [{"snippet": {"title": "Mine"},
        "statistics": {"subscriberCount": "-1", "viewCount": "-5", "videoCount": "12"}}]})");
    const auto totals = channel_totals_from(channels);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->subscribers, "0");
    EXPECT_EQ(totals->views, "0");
    EXPECT_EQ(totals->videos, "12");

    // Counts may come as strings or as plain numbers; one of each is negative, so both ways of
    // reading them are covered.
    const auto videos = nlohmann::json::parse(
        R"({"items": [{"id": "v1", "snippet": {"title": "T", "liveBroadcastContent": "none"},
        "statistics": {"viewCount": "-5", "likeCount": -2, "commentCount": "3"}}]})");
    const auto video = video_record_from(videos, "v1");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->views, 0);
    EXPECT_EQ(video->likes, 0);
    EXPECT_EQ(video->comments, 3);

    // A fixed date makes the window the same whenever the test runs.
    const auto window = analytics_window(QDate(2024, 3, 30));
    const auto reports = nlohmann::json({{"rows", {{iso(window.start), -100, -2, 4}}}});
    const auto days = channel_days_from(reports, window);
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days[0].views, 0);
    EXPECT_EQ(days[0].subs_gained, 0);
    EXPECT_EQ(days[0].subs_lost, 4);
}

TEST(LifetimeDays, EveryDayOfTheRangeWithUnknownWatchTimeWhereGoogleGaveNone)
{
    // The rows are out of order, one lies outside the range, one stops after two counts, and one
    // holds a null and a text where numbers belong. Each is placed by its date, not by its
    // position.
    const nlohmann::json answer = {{"rows",
                                    {{"2024-01-02", 10, 2, 1, 31, 186, 42.5},
                                     {"2024-01-04", 40, 0, 0, nullptr, "x", 50},
                                     {"2024-01-09", 1, 1, 1},
                                     {"2024-01-03", 30, 3}}}};
    const auto days = lifetime_days_from(answer, QDate(2024, 1, 1), QDate(2024, 1, 4));
    ASSERT_EQ(days.size(), 4U);
    EXPECT_EQ(days[0].date, "2024-01-01");
    EXPECT_EQ(days[0].views, 0);
    // A day without a row has zero views but unknown watch time here. The 28-day history differs:
    // there such a day counts as zero minutes watched.
    EXPECT_FALSE(days[0].estimated_minutes_watched);
    EXPECT_EQ(days[1].views, 10);
    EXPECT_EQ(days[1].subs_lost, 1);
    EXPECT_EQ(days[1].estimated_minutes_watched, 31.0);
    EXPECT_EQ(days[1].average_view_duration, 186.0);
    EXPECT_EQ(days[1].average_view_percentage, 42.5);
    EXPECT_EQ(days[2].subs_gained, 3);  // a short row: what it lacks is zero or unknown
    EXPECT_FALSE(days[2].average_view_percentage);
    EXPECT_FALSE(days[3].estimated_minutes_watched);
    EXPECT_FALSE(days[3].average_view_duration);
    // The bad values beside it do not spoil this one: each watch-time column is read by itself,
    // and a whole number is accepted too.
    EXPECT_EQ(days[3].average_view_percentage, 50.0);
    // A range that ends before it starts has no days, and an answer without rows is not an error.
    EXPECT_TRUE(lifetime_days_from(nlohmann::json::object(), QDate(2024, 1, 2), QDate(2024, 1, 1)).empty());
}

TEST_F(YouTubeApi, NoAnalyticsRowsGiveTwentyEightZeroDays)
{
    fake_google::Fault answer;
    answer.status = 200;
    answer.body = R"({"kind": "youtubeAnalytics#resultTable", "columnHeaders": []})";
    // Set for two requests, as the channel history and the video history below each send one.
    fake.add_fault("/v2/reports", answer, 2);
    const auto days = get_channel_28day_history(creds);
    ASSERT_EQ(days.size(), 28u);
    EXPECT_EQ(days.back().date, iso(QDate::currentDate().addDays(-3)));
    for (const auto& day : days) {
        EXPECT_EQ(day.views + day.subs_gained + day.subs_lost, 0);
    }
    const auto video_days = get_video_history(creds, "abc");
    ASSERT_EQ(video_days.size(), 28u);
    // A day without a row has zero minutes watched, but no average duration or percentage: those
    // keys are left out instead of being written as zero.
    EXPECT_EQ(model::to_json(video_days[3]).dump(), R"({"date":")" + iso(analytics_window().start.addDays(3)) +
                                                        R"(","views":0,"likes":0,"comments":0,"minutes_watched":0})");
}

TEST_F(PlainChannel, VideoHistoryIsTheVideosDays)
{
    const auto channel = fake.channel();
    const auto& video = channel.uploads[15];
    const auto rows = get_video_history(creds, video.video_id.toStdString());
    ASSERT_EQ(rows.size(), 28u);
    for (const auto& row : rows) {
        for (const auto& day : video.days) {
            if (iso(day.date) == row.date) {
                EXPECT_EQ(row.views, day.views) << row.date;
                EXPECT_EQ(row.likes, day.likes) << row.date;
                EXPECT_EQ(row.comments, day.comments) << row.date;
                // The fake works out a video's minutes from the day and the video together, so the
                // expected value comes from its own method instead of a field.
                EXPECT_EQ(row.watch.minutes_watched, video.minutes_watched(day)) << row.date;
            }
        }
    }
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("metrics"),
              "views,likes,comments,estimatedMinutesWatched,averageViewDuration,averageViewPercentage");
    EXPECT_EQ(sent[0].query_value("dimensions"), "day");
    EXPECT_EQ(sent[0].query_value("filters"), "video==" + video.video_id);
}

TEST_F(YouTubeApi, YearWatchTimeIsTheYearEndingWithTheWindow)
{
    const auto days = get_channel_year_watch_minutes(creds);
    const auto window = analytics_window();
    ASSERT_EQ(days.size(), 365u);
    EXPECT_EQ(days.back().date, iso(window.end));
    // Going back 364 days from the last one gives 365 days with both ends counted.
    EXPECT_EQ(days.front().date, iso(window.end.addDays(-364)));
    std::int64_t expected = 0;
    std::int64_t fetched = 0;
    for (const auto& day : fake.channel().days) {
        if (day.date >= window.end.addDays(-364) && day.date <= window.end) {
            expected += day.minutes_watched;
        }
    }
    for (const auto& day : days) {
        fetched += day.minutes_watched;
    }
    // Without this, a channel with no watch time would let the sums match as 0 and 0.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(fetched, expected);
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("metrics"), "estimatedMinutesWatched");
    EXPECT_EQ(sent[0].query_value("dimensions"), "day");
    EXPECT_EQ(sent[0].query_value("startDate").toStdString(), iso(window.end.addDays(-364)));
    EXPECT_EQ(sent[0].query_value("endDate").toStdString(), iso(window.end));
}

// An answer whose rows lack the watch-time columns (or hold no number there) says nothing of
// them: unknown, not zero.
TEST_F(YouTubeApi, RowsWithoutWatchTimeColumnsReadAsUnknown)
{
    const auto window = analytics_window();
    // Three kinds of row: without the watch-time columns, with only the minutes usable, and
    // complete. Each value that is no number becomes unknown by itself, so the second day keeps
    // its 30 minutes.
    const nlohmann::json rows = {{iso(window.start), 10, 1, 0},
                                 {iso(window.start.addDays(1)), 12, 1, 0, 30, nullptr, "n/a"},
                                 {iso(window.start.addDays(2)), 20, 2, 1, 50, 150, 41.5}};
    fake_google::Fault answer;
    answer.status = 200;
    answer.body = QByteArray::fromStdString(
        nlohmann::json({{"kind", "youtubeAnalytics#resultTable"}, {"rows", rows}}).dump());
    fake.add_fault("/v2/reports", answer);
    const auto days = get_channel_28day_history(creds);
    ASSERT_EQ(days.size(), 28u);
    EXPECT_EQ(days[0].watch.minutes_watched, std::nullopt);
    EXPECT_EQ(days[0].watch.avg_view_duration_s, std::nullopt);
    EXPECT_EQ(days[1].watch.minutes_watched, 30);
    EXPECT_EQ(days[1].watch.avg_view_duration_s, std::nullopt);
    EXPECT_EQ(days[1].watch.avg_view_percentage, std::nullopt);
    EXPECT_EQ(model::to_json(days[2]).dump(),
              R"({"date":")" + iso(window.start.addDays(2)) +
                  R"(","views":20,"subs_gained":2,"subs_lost":1,"minutes_watched":50,"avg_view_duration_s":150,)"
                  R"("avg_view_percentage":41.5})");
    // A day without a row was not watched.
    EXPECT_EQ(days[3].watch.minutes_watched, 0);
}

TEST_F(PlainChannel, QuotaErrorEndsTheCallWithAReadableLastLine)
{
    // Only the reports are refused, so the fetch gets through the channel, the page and the video
    // lookup before it fails.
    fake.add_fault("/v2/reports", fake_google::Fault::quota_exceeded(), fake_google::ALWAYS);
    test::LogCapture logs({"kavro.api"});
    try {
        get_recent_videos(creds, 10);
        ADD_FAILURE() << "no error";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.reason(), "quotaExceeded");
        const auto report = base::error_report(e);
        const std::string last = "HttpError: 403 quotaExceeded: The request cannot be completed because you have "
                                 "exceeded your quota.";
        // Compares just the end of the report, since the lines before it are not what this test is
        // about.
        EXPECT_EQ(report.substr(report.size() - last.size()), last) << report;
    }
    const auto sent = fake.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, "/v2/reports") << "the first failure ends the call";
    // A quota error does not lead to one query per video, as a refused batched query does; a
    // single request shows that the fallback was not tried.
    EXPECT_EQ(fake.count_requests("/v2/reports"), 1);
    EXPECT_NE(logs.text().find("[error] kavro.api: get_recent_videos: the subscribers query failed"),
              std::string::npos);

    try {
        // The fault is still in place, so the history call fails in the same way and must log its
        // own line.
        get_channel_28day_history(creds);
        ADD_FAILURE() << "no error";
    } catch (const net::HttpError&) {
    }
    EXPECT_NE(logs.text().find("[error] kavro.api: get_channel_28day_history: API call FAILED"), std::string::npos);
}

struct FailureCase
{
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores; the names must differ from each other.
    const char* name;
    const char* path;
    fake_google::Fault fault;
    std::string kind;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RequestFailure : public YouTubeApi, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(RequestFailure, EndsTheCallWithItsKind)
{
    // Set before the call so that the stalled case ends after half a second instead of holding up
    // the test.
    net::set_network_timeout(500ms);
    fake.add_fault(GetParam().path, GetParam().fault, fake_google::ALWAYS);
    try {
        get_recent_videos(creds, 3);
        ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), GetParam().kind) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

// The paths pick which step of the fetch breaks: channels comes first, then playlistItems, then
// videos. The fault stays on for the whole test, so a repeated request would meet it too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestFailure,
    ::testing::Values(FailureCase{"MalformedJson", "/youtube/v3/videos", fake_google::Fault::malformed_json(),
                                  "ResponseError"},
                      FailureCase{"DroppedConnection", "/youtube/v3/playlistItems",
                                  fake_google::Fault::dropped_connection(), "TransportError"},
                      FailureCase{"Stalled", "/youtube/v3/channels", fake_google::Fault::stall(), "TransportError"},
                      FailureCase{"ServerError", "/youtube/v3/channels",
                                  fake_google::Fault::api_error(500, "backendError", "Backend Error"), "HttpError"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(YouTubeApi, ExpiredTokenIsRefreshedInMemoryOnly)
{
    const auto old_token = creds.token;
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-5);
    // The fake refuses the old token as well, so the call can succeed only with a new one.
    fake.expire_access_tokens();
    EXPECT_TRUE(get_channel_data(creds).has_value());
    EXPECT_NE(creds.token, old_token);
    EXPECT_FALSE(creds.expired());
    EXPECT_EQ(fake.count_requests("/token"), 1);
    // The new token lives only in the credentials object; the call itself must not write the login
    // file.
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "auth_cache.json"));
    // The expiry is now in the future and the token is accepted, so neither reason for a renewal
    // is left.
    get_channel_data(creds);
    EXPECT_EQ(fake.count_requests("/token"), 1) << "a fresh token is not refreshed again";
}

// Google can end an access token before its expiry; the login's refresh token renews it.
TEST_F(YouTubeApi, ATokenRefusedBeforeItsExpiryIsRenewedOnceAndTheRequestSentAgain)
{
    const auto old_token = creds.token;
    // The expiry on the client's side is still ahead, so only the refusal can reveal that the
    // token is dead.
    fake.expire_access_tokens();
    EXPECT_TRUE(get_channel_data(creds).has_value());
    EXPECT_NE(creds.token, old_token);
    EXPECT_EQ(fake.count_requests("/token"), 1);
    // One request that was refused and one sent again with the new token.
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 2);

    // Refused again after the renewal: the second 401 is the answer.
    fake.clear_requests();
    // Now the new token is refused too. Just one renewal and one repeat are made, which keeps a
    // lasting 401 from turning into an endless loop.
    fake.add_fault(QStringLiteral("/youtube/v3/channels"), fake_google::Fault::invalid_credentials(),
                   fake_google::ALWAYS);
    try {
        get_channel_data(creds);
        ADD_FAILURE() << "no error";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 2);
    EXPECT_EQ(fake.count_requests("/token"), 1);

    // A login Google ended: the renewal's invalid_grant is the failure.
    fake.clear_faults();
    fake.expire_access_tokens();
    fake.set_refresh_invalid_grant(true);
    try {
        get_channel_data(creds);
        ADD_FAILURE() << "no error";
    } catch (const auth::RefreshError& e) {
        EXPECT_TRUE(e.login_refused());
    }
}

TEST_F(YouTubeApi, RequestsRefusedTogetherRenewTheTokenOnce)
{
    fake.expire_access_tokens();
    // The delay keeps the four requests under way together, so that several can be refused while
    // they carry the same old token.
    fake.set_latency(50ms);
    std::atomic<int> ok{0};
    auto* pool = QThreadPool::globalInstance();
    for (int i = 0; i < 4; ++i) {
        pool->start([this, &ok] {
            try {
                if (get_channel_data(creds)) {
                    ++ok;
                }
            } catch (...) {
            }
        });
    }
    // The jobs use `ok` and the fixture's credentials by reference, so they have to be finished
    // before the test reads the results or ends.
    pool->waitForDone();
    EXPECT_EQ(ok.load(), 4);
    // The first job to renew serves the others: they must go on with its token instead of asking
    // for one each.
    EXPECT_EQ(fake.count_requests("/token"), 1);
}

// A lifetime Google would never send makes the token expire at once, so the next request
// renews it first rather than sending a token the client believes to live for ever.
TEST_F(YouTubeApi, AnOddLifetimeInTheTokenAnswerMeansExpiringAtOnce)
{
    // In turn: no lifetime at all, a negative one, a text, a fraction, and a number far too large.
    // They are put into the JSON as they stand, so the quoted one is a JSON string.
    for (const char* lifetime : {"", "-30", "\"soon\"", "3599.5", "1e9"}) {
        SCOPED_TRACE(std::string("expires_in: ") + (*lifetime != 0 ? lifetime : "(missing)"));
        fake.set_expires_in_json(QByteArray(lifetime));
        fake.clear_requests();
        // Sets off the first renewal. The odd answer leaves the new token expired as well, so the
        // second call renews again, which makes the two token requests counted below.
        creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-5);
        ASSERT_TRUE(get_channel_data(creds).has_value());
        // An unusable lifetime must still give an expiry time; the check also has to come before
        // the token is asked whether it has expired.
        ASSERT_TRUE(creds.expiry.has_value()) << "saved without expiry";
        EXPECT_TRUE(creds.expired());
        get_channel_data(creds);
        EXPECT_EQ(fake.count_requests("/token"), 2);
    }
}

TEST_F(YouTubeApi, ConcurrentJobsShareOneRefresh)
{
    // The expiry has passed on the client's side, so the jobs see the need for a renewal before
    // they send anything. Above, they learn of it only from the refusals.
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-5);
    fake.set_latency(50ms);
    std::atomic<int> ok{0};
    auto* pool = QThreadPool::globalInstance();
    for (int i = 0; i < 4; ++i) {
        pool->start([this, &ok] {
            try {
                if (get_channel_data(creds)) {
                    ++ok;
                }
            } catch (...) {
            }
        });
    }
    pool->waitForDone();
    EXPECT_EQ(ok.load(), 4);
    // Four jobs find the token expired at about the same time, yet one renewal has to do for all
    // of them.
    EXPECT_EQ(fake.count_requests("/token"), 1);
}

}  // namespace
}  // namespace kavro::api
