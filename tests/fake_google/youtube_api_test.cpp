/*
 * Sends HTTP requests to an in-process fake of the YouTube Data and Analytics endpoints and checks
 * status codes, JSON shapes and numbers. The fixture starts the service with a fixed seed and
 * date, then takes an access token from it; the helpers build on each other, from a plain
 * authorised GET to one that expects 200 and parses the body. Expected values come mostly from the
 * synthetic channel held by the same service, so an answer is compared with its source data and
 * not with a recorded reply. Literal dates and counts in the tests hold only for the fixed
 * options.
 */
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_google/fake_google_service.h"
#include "http_helpers.h"

namespace kavro::fake_google::test {
namespace {

// The report tests spell out dates that depend on this day: with data ending on 2024-06-28, the
// window 2024-05-31 to 2024-06-27 is fully covered and has 28 days. Moving it means moving those
// dates too.
const QDate TODAY(2024, 6, 30);

ChannelOptions fixed_options()
{
    // Both values must stay fixed. The tests pick uploads by position and name literal totals such
    // as 112 and 120, which a different seed or day could shift.
    ChannelOptions options;
    options.seed = 7;
    options.today = TODAY;
    return options;
}

// gtest builds a new fixture for each test, so a change to the service, such as taking the channel
// away from the account, ends with the test that made it.
class YouTubeApi : public ::testing::Test
{
protected:
    YouTubeApi()
        : service(fixed_options())
    {
    }

    void SetUp() override
    {
        service.start();
        token = service.issue_tokens().access_token.toLatin1();
    }

    // Sends the fixture's token with the request and leaves the status to the caller, which is
    // what the tests for 400 and 404 need.
    Reply api(const QString& path_and_query) const { return get(service.url(path_and_query), token); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a wrong
    // status the body is therefore still parsed and the caller goes on, with the path and body
    // already in the failure message.
    nlohmann::json ok_json(const QString& path_and_query) const
    {
        const Reply reply = api(path_and_query);
        EXPECT_EQ(reply.status, 200) << path_and_query.toStdString() << "\n" << reply.body.toStdString();
        return reply.json();
    }

    QString uploads() const { return service.channel().uploads_playlist_id; }

    FakeGoogleService service;
    QByteArray token;
};

TEST_F(YouTubeApi, EveryEndpointAnswers401WithoutAValidAccessToken)
{
    const QString ch = QStringLiteral("/youtube/v3/channels?part=snippet&mine=true");
    const QString paths[] = {
        ch,
        QStringLiteral("/youtube/v3/playlistItems?part=snippet&playlistId=") + uploads(),
        QStringLiteral("/youtube/v3/videos?part=snippet&id=") + service.channel().uploads[1].video_id,
        QStringLiteral(
            "/v2/reports?ids=channel%3D%3DMINE&startDate=2024-05-31&endDate=2024-06-27&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=day"),
    };
    // Two refusals are told apart by their reason: no token at all gives "required", a token the
    // service never issued gives "authError" and also names invalid_token in the WWW-Authenticate
    // header.
    for (const QString& path : paths) {
        const Reply missing = get(service.url(path));
        EXPECT_EQ(missing.status, 401) << path.toStdString();
        EXPECT_EQ(missing.json()["error"]["code"], 401);
        EXPECT_EQ(missing.json()["error"]["status"], "UNAUTHENTICATED");
        EXPECT_EQ(missing.json()["error"]["errors"][0]["reason"], "required");
        const Reply unknown = get(service.url(path), "ya29.a0not-a-token");
        EXPECT_EQ(unknown.status, 401) << path.toStdString();
        EXPECT_EQ(unknown.json()["error"]["errors"][0]["reason"], "authError");
        EXPECT_TRUE(unknown.header("WWW-Authenticate").contains("invalid_token"));
    }
    // A valid token with too narrow a scope is a 403, not a 401. With the read-only YouTube scope
    // alone, the report in paths[3] is refused while the channel list in paths[0] still answers.
    const TokenGrant data_only = service.issue_tokens({QString::fromLatin1(YOUTUBE_READONLY_SCOPE)});
    EXPECT_EQ(get(service.url(paths[3]), data_only.access_token.toLatin1()).status, 403);
    EXPECT_EQ(get(service.url(paths[0]), data_only.access_token.toLatin1()).status, 200);
}

TEST_F(YouTubeApi, ChannelsMineGivesTotalsAndTheUploadsPlaylist)
{
    const auto body = ok_json(
        QStringLiteral("/youtube/v3/channels?part=snippet%2Cstatistics%2CcontentDetails&mine=true"));
    EXPECT_EQ(body["kind"], "youtube#channelListResponse");
    ASSERT_EQ(body["items"].size(), 1U);
    const auto& item = body["items"][0];
    const SyntheticChannel channel = service.channel();
    EXPECT_EQ(item["id"], channel.channel_id.toStdString());
    EXPECT_EQ(item["snippet"]["title"], "Northwind Coffee Lab");
    EXPECT_EQ(item["contentDetails"]["relatedPlaylists"]["uploads"], channel.uploads_playlist_id.toStdString());
    // Counts are decimal texts, as Google sends them.
    EXPECT_EQ(item["statistics"]["subscriberCount"], std::to_string(channel.subscriber_count()));
    EXPECT_EQ(item["statistics"]["viewCount"], std::to_string(channel.view_count()));
    // Not the length of the uploads list: the playlist reports 120 entries for the same channel,
    // so neither number can stand in for the other.
    EXPECT_EQ(item["statistics"]["videoCount"], "112");

    // Only the parts asked for come back. Leaving out the mine selector or misspelling a part name
    // is a 400, not an answer with less in it.
    const auto snippet_only = ok_json(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true"));
    EXPECT_FALSE(snippet_only["items"][0].contains("statistics"));
    EXPECT_EQ(api(QStringLiteral("/youtube/v3/channels?part=snippet")).status, 400);
    EXPECT_EQ(api(QStringLiteral("/youtube/v3/channels?part=snipet&mine=true")).status, 400);
}

TEST_F(YouTubeApi, AnAccountWithoutAChannelHasNoItems)
{
    service.set_account_has_channel(false);
    const auto body = ok_json(
        QStringLiteral("/youtube/v3/channels?part=snippet%2Cstatistics%2CcontentDetails&mine=true"));
    // The items key is absent here, not an empty array, so a reader has to test for the key before
    // indexing. The videos endpoint differs: an id it does not find gives an items array that is
    // present and empty.
    EXPECT_FALSE(body.contains("items"));
    EXPECT_EQ(body["pageInfo"]["totalResults"], 0);
    EXPECT_EQ(api(QStringLiteral("/youtube/v3/playlistItems?part=snippet&playlistId=") + uploads()).status, 404);
}

// Walks the list by nextPageToken with seven items a page. 120 items make 17 full pages (119
// items) and an 18th with the single one left, which is where the expected 18 pages come from.
TEST_F(YouTubeApi, PlaylistItemsPageThroughTheWholeUploadsListNewestFirst)
{
    const SyntheticChannel channel = service.channel();
    std::vector<std::string> seen;
    QString cursor;
    int pages = 0;
    do {
        QString path =
            QStringLiteral("/youtube/v3/playlistItems?part=snippet&playlistId=%1&maxResults=7").arg(uploads());
        if (!cursor.isEmpty()) {
            path += QStringLiteral("&pageToken=") + cursor;
        }
        const auto body = ok_json(path);
        EXPECT_EQ(body["kind"], "youtube#playlistItemListResponse");
        EXPECT_EQ(body["pageInfo"]["totalResults"], 120);
        for (const auto& item : body["items"]) {
            // Compared before the push, so seen.size() is the index this item should have over all
            // pages. The position must run on from page to page and not start again at 0.
            EXPECT_EQ(item["snippet"]["position"], static_cast<int>(seen.size()));
            seen.push_back(item["snippet"]["resourceId"]["videoId"]);
        }
        // Runs after the page was added to seen: up to page 17 the total is at most 119, so seven
        // items are expected; on page 18 it reaches 120 and 120 - 7 * 17 = 1 is expected.
        EXPECT_EQ(body["items"].size(), seen.size() < 120 ? 7U : 120U - 7U * 17U);
        // A missing nextPageToken marks the last page and leaves the cursor empty, which ends the
        // loop. The limit of 50 pages stops the test from hanging should a token come back every
        // time.
        cursor = body.contains("nextPageToken") ? QString::fromStdString(body["nextPageToken"]) : QString();
        ++pages;
    } while (!cursor.isEmpty() && pages < 50);
    EXPECT_EQ(pages, 18);
    ASSERT_EQ(seen.size(), 120U);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], channel.uploads[i].video_id.toStdString());
    }

    // Without maxResults a page holds five items. The largest size accepted is 50; 51 is refused
    // with a 400 and not cut down to 50. An unknown page token is a 400 as well, an unknown
    // playlist a 404.
    EXPECT_EQ(ok_json(QStringLiteral("/youtube/v3/playlistItems?part=snippet&playlistId=") + uploads())["items"].size(),
              5U);
    const auto all = ok_json(QStringLiteral("/youtube/v3/playlistItems?part=snippet&maxResults=50&playlistId=") +
                             uploads());
    EXPECT_EQ(all["items"].size(), 50U);
    EXPECT_EQ(
        api(QStringLiteral("/youtube/v3/playlistItems?part=snippet&maxResults=51&playlistId=") + uploads()).status,
        400);
    EXPECT_EQ(
        api(QStringLiteral("/youtube/v3/playlistItems?part=snippet&pageToken=bogus&playlistId=") + uploads()).status,
        400);
    EXPECT_EQ(api(QStringLiteral("/youtube/v3/playlistItems?part=snippet&playlistId=UUsomeoneelse")).status, 404);
}

TEST_F(YouTubeApi, VideosListLeavesOutDeletedAndMarksPrivateScheduledUnlistedLiveAndUpcoming)
{
    const SyntheticChannel channel = service.channel();
    // The index in ids equals the position in the uploads list, so the position constants used
    // below can index it directly.
    QStringList ids;
    for (int position = 0; position < 20; ++position) {
        ids.append(channel.uploads[static_cast<std::size_t>(position)].video_id);
    }
    const auto body = ok_json(QStringLiteral("/youtube/v3/videos?part=snippet%2Cstatistics%2Cstatus&id=") +
                              ids.join(QLatin1Char(',')));
    EXPECT_EQ(body["kind"], "youtube#videoListResponse");
    // Of the first 20 items, 17 is deleted; the owner sees the private and scheduled ones.
    ASSERT_EQ(body["items"].size(), 19U);
    // Keyed by video id, so the checks do not depend on the order of the answer. Reading with []
    // adds an empty entry for a missing id, which is why the deleted video is looked up with count
    // instead.
    std::map<std::string, std::string> content;
    std::map<std::string, std::string> privacy;
    for (const auto& item : body["items"]) {
        content[item["id"]] = item["snippet"]["liveBroadcastContent"];
        privacy[item["id"]] = item["status"]["privacyStatus"];
        EXPECT_TRUE(item["statistics"]["viewCount"].is_string());
    }
    EXPECT_EQ(content[ids[UPCOMING_POSITION].toStdString()], "upcoming");
    EXPECT_EQ(content[ids[LIVE_POSITION].toStdString()], "live");
    EXPECT_EQ(content.count(ids[17].toStdString()), 0U);
    EXPECT_EQ(content[ids[1].toStdString()], "none");
    EXPECT_EQ(privacy[ids[1].toStdString()], "public");
    EXPECT_EQ(privacy[ids[8].toStdString()], "private");
    // A scheduled video reports the same privacy as a private one and is not "upcoming" either.
    // What sets it apart is publishAt, which the loop below expects on this one item and on no
    // other.
    EXPECT_EQ(privacy[ids[SCHEDULED_POSITION].toStdString()], "private");
    EXPECT_EQ(content[ids[SCHEDULED_POSITION].toStdString()], "none");
    EXPECT_EQ(privacy[ids[UNLISTED_POSITIONS[0]].toStdString()], "unlisted");
    for (const auto& item : body["items"]) {
        EXPECT_EQ(item["status"].contains("publishAt"), item["id"] == ids[SCHEDULED_POSITION].toStdString());
    }

    const SyntheticVideo& video = channel.uploads[1];
    const auto one = ok_json(QStringLiteral("/youtube/v3/videos?part=snippet%2Cstatistics&id=") + video.video_id);
    const auto& item = one["items"][0];
    EXPECT_EQ(item["snippet"]["title"], video.title.toStdString());
    // The Z in the format is literal text and toString converts no time zone, so the expected text
    // is right only while published_at holds UTC.
    EXPECT_EQ(item["snippet"]["publishedAt"],
              video.published_at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString());
    EXPECT_EQ(item["statistics"]["viewCount"], std::to_string(video.total_views()));
    for (const char* size : {"default", "medium", "high"}) {
        EXPECT_TRUE(item["snippet"]["thumbnails"].contains(size));
    }
    EXPECT_EQ(item["snippet"]["thumbnails"].contains("maxres"), video.has_maxres);
    // The thumbnails are served by the fake itself, so nothing leaves the machine.
    const QUrl thumbnail(QString::fromStdString(item["snippet"]["thumbnails"]["medium"]["url"]));
    EXPECT_EQ(thumbnail.host(), QStringLiteral("127.0.0.1"));
    // Fetched without the token: thumbnails, unlike the API endpoints, answer a request that
    // carries no authorisation.
    const Reply image = get(thumbnail);
    EXPECT_EQ(image.status, 200);
    EXPECT_TRUE(image.body.startsWith("\x89PNG"));

    // Asking for the deleted video alone is still a 200, with an empty items array and a total of
    // 0; a missing video is not an error.
    const auto none = ok_json(QStringLiteral("/youtube/v3/videos?part=snippet&id=") + ids[17]);
    EXPECT_TRUE(none["items"].empty());
    EXPECT_EQ(none["pageInfo"]["totalResults"], 0);
}

// Google's watch time holds together: a day's average view times its views is its minutes, to
// rounding, for the channel and for each video; the percentage is a fraction.
TEST_F(YouTubeApi, WatchTimeMetricsAreConsistentWithTheViews)
{
    const SyntheticChannel channel = service.channel();
    const QString window = QStringLiteral("&startDate=2024-05-31&endDate=2024-06-27");
    const QString watch = QStringLiteral("%2CestimatedMinutesWatched%2CaverageViewDuration%2CaverageViewPercentage");
    const auto days = ok_json(QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
                              QStringLiteral("&metrics=views%2CsubscribersGained%2CsubscribersLost") + watch +
                              QStringLiteral("&dimensions=day"));
    // Columns follow the order of the query, with the dimension first: 0 day, 1 views, 2 and 3
    // subscribers gained and lost, 4 minutes watched, 5 average duration in seconds, 6 average
    // percentage. The indexes in the loop rely on this.
    ASSERT_EQ(days["columnHeaders"].size(), 7U);
    EXPECT_EQ(days["columnHeaders"][6]["dataType"], "FLOAT");
    ASSERT_EQ(days["rows"].size(), 28U);
    std::int64_t minutes = 0;
    for (const auto& row : days["rows"]) {
        const double views = row[1].get<double>();
        const double duration = row[5].get<double>();
        minutes += row[4].get<std::int64_t>();
        // Without views the product below would be 0 on both sides and prove nothing. As for its
        // tolerance, half a second for each of 1200 views is 600 s or 10 minutes, and the other
        // 0.5 covers the rounding of the minutes themselves.
        EXPECT_GT(views, 0.0);
        // The channel's average is whole seconds: off by up to half a second a view.
        EXPECT_NEAR(duration * views / 60.0, row[4].get<double>(), views / 120.0 + 0.5) << row[0];
        EXPECT_GT(row[6].get<double>(), 0.0);
        EXPECT_LT(row[6].get<double>(), 120.0);
    }
    // Covers the same 28 days as above despite the variable's name. Asked for alone, the minutes
    // must add up to the same sum as when they come with six other columns.
    const auto year = ok_json(QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
                              QStringLiteral("&metrics=estimatedMinutesWatched&dimensions=day"));
    ASSERT_EQ(year["columnHeaders"].size(), 2U);
    std::int64_t year_minutes = 0;
    for (const auto& row : year["rows"]) {
        year_minutes += row[1].get<std::int64_t>();
    }
    EXPECT_EQ(year_minutes, minutes);

    const SyntheticVideo& video = channel.uploads[10];
    const auto video_days = ok_json(QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
                                    QStringLiteral("&metrics=views%2Clikes%2Ccomments") + watch +
                                    QStringLiteral("&dimensions=day&filters=video%3D%3D") + video.video_id);
    // An empty answer would let the loop below pass without checking a single row.
    ASSERT_FALSE(video_days["rows"].empty());
    for (const auto& row : video_days["rows"]) {
        // Likes and comments take the places of the two subscriber columns, so minutes and
        // duration stay at 4 and 5. A video's average is one whole number for all its days, or 0
        // on a day without views; with no rounded average involved, half a minute of tolerance is
        // enough.
        EXPECT_EQ(row[5], row[1].get<std::int64_t>() > 0 ? video.average_view_duration_s : 0);
        EXPECT_NEAR(row[5].get<double>() * row[1].get<double>() / 60.0, row[4].get<double>(), 0.5) << row[0];
    }
}

TEST_F(YouTubeApi, ReportsAnswerTheThreeQueriesOfTheClient)
{
    const SyntheticChannel channel = service.channel();
    const QString window = QStringLiteral("&startDate=2024-05-31&endDate=2024-06-27");

    const auto days = ok_json(QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
                              QStringLiteral("&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=day"));
    EXPECT_EQ(days["kind"], "youtubeAnalytics#resultTable");
    ASSERT_EQ(days["columnHeaders"].size(), 4U);
    EXPECT_EQ(days["columnHeaders"][0]["name"], "day");
    EXPECT_EQ(days["columnHeaders"][0]["columnType"], "DIMENSION");
    EXPECT_EQ(days["columnHeaders"][3]["name"], "subscribersLost");
    ASSERT_EQ(days["rows"].size(), 28U);
    EXPECT_EQ(days["rows"][0][0], "2024-05-31");
    EXPECT_EQ(days["rows"][27][0], "2024-06-27");
    // channel.days has one entry per calendar day starting with the creation date, so the distance
    // in days from that date is the index.
    const ChannelDay& first =
        channel.days[static_cast<std::size_t>(channel.created_at.date().daysTo(QDate(2024, 5, 31)))];
    EXPECT_EQ(days["rows"][0][1], first.views);
    EXPECT_EQ(days["rows"][0][2], first.subscribers_gained);
    EXPECT_EQ(days["rows"][0][3], first.subscribers_lost);

    // Analytics stop two days before "today".
    const auto recent = ok_json(
        QStringLiteral("/v2/reports?ids=channel%3D%3DMINE&startDate=2024-06-20&endDate=2024-06-30"
                       "&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=day"));
    // From June 20 to June 28 inclusive is nine days; the 29th and 30th were asked for but get no
    // row, not a row of zeros.
    EXPECT_EQ(recent["rows"].size(), 9U);

    const SyntheticVideo& video = channel.uploads[10];
    const auto video_days = ok_json(
        QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
        QStringLiteral("&metrics=views%2Clikes%2Ccomments&dimensions=day&filters=video%3D%3D") + video.video_id);
    const QDate published = video.published_at.date();
    // Rows start at the later of publication and window start, and both ends count, hence the + 1.
    // For a video published on 2024-06-10 that is 17 + 1 = 18 rows.
    const int expected_rows = static_cast<int>(std::max(published, QDate(2024, 5, 31)).daysTo(QDate(2024, 6, 27))) + 1;
    ASSERT_EQ(video_days["rows"].size(), static_cast<std::size_t>(expected_rows));
    EXPECT_EQ(video_days["rows"][0][0], std::max(published, QDate(2024, 5, 31)).toString(Qt::ISODate).toStdString());

    // Without a dimension the answer is a single total, one row with one column. Starting at the
    // publication date makes it the sum of the video's days up to the end date.
    const auto subscribers = ok_json(
        QStringLiteral("/v2/reports?ids=channel%3D%3DMINE&startDate=") + published.toString(Qt::ISODate) +
        QStringLiteral("&endDate=2024-06-27&metrics=subscribersGained&filters=video%3D%3D") + video.video_id);
    std::int64_t gained = 0;
    for (const VideoDay& day : video.days) {
        // video.days can run past the end of the query, so later days add 0 to the expected total.
        gained += day.date <= QDate(2024, 6, 27) ? day.subscribers_gained : 0;
    }
    ASSERT_EQ(subscribers["columnHeaders"].size(), 1U);
    EXPECT_EQ(subscribers["rows"], nlohmann::json::array({nlohmann::json::array({gained})}));

    // A video without data in the window has no rows at all.
    const auto upcoming = ok_json(
        QStringLiteral("/v2/reports?ids=channel%3D%3DMINE") + window +
        QStringLiteral("&metrics=views%2Clikes%2Ccomments&dimensions=day&filters=video%3D%3D") +
        channel.uploads[UPCOMING_POSITION].video_id);
    // The rows key itself is missing, so a client has to check for it before it iterates.
    EXPECT_FALSE(upcoming.contains("rows"));
}

TEST_F(YouTubeApi, ReportsRefuseEveryOtherQuery)
{
    const QString id = service.channel().uploads[10].video_id;
    const QString base = QStringLiteral("/v2/reports?startDate=2024-05-31&endDate=2024-06-27");
    // Each entry departs in one respect from a query the fake accepts: ids missing or for another
    // channel, metrics reordered, the dimension missing, changed or added, the video filter
    // missing, an extra parameter, a month without its leading zero, an end before the start, no
    // start at all. The last three spell out the whole path because base already carries valid
    // dates.
    const QString cases[] = {
        base + QStringLiteral("&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=day"),  // no ids
        base + QStringLiteral(
                   "&ids=channel%3D%3DUC123&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=day"),
        base +
            QStringLiteral("&ids=channel%3D%3DMINE&metrics=subscribersGained%2Cviews%2CsubscribersLost&dimensions=day"),
        base + QStringLiteral("&ids=channel%3D%3DMINE&metrics=views%2CsubscribersGained%2CsubscribersLost"),
        base + QStringLiteral(
                   "&ids=channel%3D%3DMINE&metrics=views%2CsubscribersGained%2CsubscribersLost&dimensions=month"),
        base + QStringLiteral("&ids=channel%3D%3DMINE&metrics=subscribersGained&dimensions=day&filters=video%3D%3D") +
            id,
        base + QStringLiteral("&ids=channel%3D%3DMINE&metrics=subscribersGained"),
        base + QStringLiteral("&ids=channel%3D%3DMINE&metrics=views%2Clikes%2Ccomments&dimensions=day"),
        base +
            QStringLiteral(
                "&ids=channel%3D%3DMINE&metrics=views%2Clikes%2Ccomments&dimensions=day&filters=video%3D%3D") +
            id + QStringLiteral("&maxResults=10"),
        QStringLiteral(
            "/v2/reports?ids=channel%3D%3DMINE&startDate=2024-5-31&endDate=2024-06-27&metrics=subscribersGained&filters=video%3D%3D") +
            id,
        QStringLiteral(
            "/v2/reports?ids=channel%3D%3DMINE&startDate=2024-06-28&endDate=2024-06-27&metrics=subscribersGained&filters=video%3D%3D") +
            id,
        QStringLiteral(
            "/v2/reports?ids=channel%3D%3DMINE&endDate=2024-06-27&metrics=subscribersGained&filters=video%3D%3D") +
            id,
    };
    for (const QString& path : cases) {
        // Sent with a valid token of sufficient scope, so a 400 is about the query and not about
        // access.
        const Reply reply = api(path);
        EXPECT_EQ(reply.status, 400) << path.toStdString();
        EXPECT_EQ(reply.json()["error"]["code"], 400) << path.toStdString();
    }
}

}  // namespace
}  // namespace kavro::fake_google::test
