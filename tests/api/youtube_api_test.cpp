#include "api/youtube_api.h"

#include <algorithm>
#include <atomic>
#include <regex>

#include <gtest/gtest.h>

#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "support/fake_google_fixture.h"

namespace kavro::api {
namespace {

using namespace std::chrono_literals;
using fake_google::ChannelOptions;
using fake_google::VideoKind;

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
            count += r.query_value("metrics") == "subscribersGained" ? 1 : 0;
        }
        return count;
    }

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
    EXPECT_EQ(fake.count_requests("/youtube/v3/playlistItems"), 0);
}

TEST_F(PlainChannel, APageHoldsNoMoreUploadsThanAreMissingSoTheNextCallGoesOnWhereThisOneEnded)
{
    const auto page = get_recent_videos(creds, 10);
    const auto all = normal_uploads(40);
    EXPECT_EQ(ids_of(page), std::vector<std::string>(all.begin(), all.begin() + 10));

    const auto listings = fake.requests_to("/youtube/v3/playlistItems");
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].query_value("maxResults"), "10");
    EXPECT_EQ(listings[0].query_value("part"), "snippet");
    EXPECT_EQ(listings[0].query_value("playlistId"), fake.channel().uploads_playlist_id);
    EXPECT_FALSE(listings[0].has_query("pageToken"));
    EXPECT_EQ(fake.count_requests("/youtube/v3/videos"), 1) << "one videos.list for the page";
    ASSERT_TRUE(page.next_page_token.has_value());

    fake.clear_requests();
    const auto next = get_recent_videos(creds, 1, page.next_page_token);
    EXPECT_EQ(ids_of(next), std::vector<std::string>{all[10]});
    const auto continued = fake.requests_to("/youtube/v3/playlistItems");
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_EQ(continued[0].query_value("pageToken").toStdString(), *page.next_page_token);
    EXPECT_EQ(continued[0].query_value("maxResults"), "1");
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
    EXPECT_EQ(record.likes, video->likes_hidden ? 0 : video->total_likes());
    EXPECT_EQ(record.comments, video->comments_disabled ? 0 : video->total_comments());
    EXPECT_EQ(record.publish_date, iso(video->published_at.date()));
    EXPECT_NE(record.thumbnail_url.find("mqdefault"), std::string::npos) << record.thumbnail_url;
    EXPECT_NE(record.thumbnail_url_maxres.find(video->has_maxres ? "maxresdefault" : "hqdefault"), std::string::npos)
        << record.thumbnail_url_maxres;

    const auto details = fake.requests_to("/youtube/v3/videos");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].query_value("part"), "snippet,statistics,status");
    EXPECT_EQ(details[0].query_value("id").toStdString(), record.video_id);

    std::vector<std::string> keys;
    const auto record_json = model::to_json(record);
    for (const auto& item : record_json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "views", "likes", "comments", "subscribers_gained",
                                              "publish_date", "video_id", "thumbnail_url", "thumbnail_url_maxres"}));
}

TEST_F(PlainChannel, ThirtyVideosAskForAPageOfThirtyAndOneVideosListOfThirtyIds)
{
    std::vector<std::pair<int, int>> reported;
    const auto page = get_recent_videos(creds, 30, std::nullopt, [&](int done, int maximum) {
        reported.emplace_back(done, maximum);
        throw std::runtime_error("progress display gone");
    });
    EXPECT_EQ(page.videos.size(), 30u);
    const auto listings = fake.requests_to("/youtube/v3/playlistItems");
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].query_value("maxResults"), "30");
    const auto details = fake.requests_to("/youtube/v3/videos");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].query_value("id").split(QLatin1Char(',')).size(), 30);
    ASSERT_EQ(reported.size(), 30u) << "a failing progress callback does not stop the fetch";
    EXPECT_EQ(reported.front(), std::make_pair(1, 30));
    EXPECT_EQ(reported.back(), std::make_pair(30, 30));
}

TEST_F(YouTubeApi, LivePrivateScheduledDeletedAndUpcomingUploadsAreSkippedAndUnlistedOnesKept)
{
    const auto page = get_recent_videos(creds, 20);
    EXPECT_EQ(ids_of(page), normal_uploads(20));
    const auto channel = fake.channel();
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
    EXPECT_TRUE(details[0].query_value("id").contains(
        channel.uploads[static_cast<std::size_t>(fake_google::PRIVATE_POSITIONS[0])].video_id));
    EXPECT_TRUE(details[0].query_value("id").contains(channel.uploads[fake_google::SCHEDULED_POSITION].video_id));
}

TEST_F(YouTubeApi, APageTokenSeenBeforeEndsTheFetchWithAnError)
{
    fake_google::Fault loop;
    loop.status = 200;
    loop.body = R"({"kind": "youtube#playlistItemListResponse", "nextPageToken": "AGAIN", "items": []})";
    fake.add_fault("/youtube/v3/playlistItems", loop, fake_google::ALWAYS);
    try {
        get_recent_videos(creds, 10);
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
    channel.uploads[1].title = QString(300000, QLatin1Char('t'));
    fake.set_channel(channel);
    const auto totals = get_channel_data(creds);
    ASSERT_TRUE(totals);
    EXPECT_LE(totals->channel_name.size(), 1000u);
    EXPECT_GE(totals->channel_name.size(), 998u);
    EXPECT_TRUE(QString::fromStdString(totals->channel_name).toUtf8().toStdString() == totals->channel_name)
        << "cut at a character boundary";
    const auto page = get_recent_videos(creds, 1);
    ASSERT_EQ(page.videos.size(), 1u);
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
    EXPECT_EQ(model::to_json(page)["next_page_token"], nullptr);
}

TEST_F(PlainChannel, VideoTooNewForTheWindowSendsNoAnalyticsQuery)
{
    auto channel = fake.channel();
    channel.uploads[0].published_at = QDateTime(QDate::currentDate().addDays(-2), QTime(12, 0), Qt::UTC);
    fake.set_channel(channel);
    const auto page = get_recent_videos(creds, 1);
    ASSERT_EQ(page.videos.size(), 1u);
    EXPECT_EQ(page.videos[0].subscribers_gained, 0);
    EXPECT_EQ(subscriber_queries(), 0);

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
    EXPECT_EQ(rows.front().date, iso(QDate::currentDate().addDays(-30)));
    EXPECT_EQ(rows.back().date, iso(QDate::currentDate().addDays(-3)));
    const auto channel = fake.channel();
    for (const auto& row : rows) {
        for (const auto& day : channel.days) {
            if (iso(day.date) == row.date) {
                EXPECT_EQ(row.views, day.views) << row.date;
                EXPECT_EQ(row.subs_gained, day.subscribers_gained) << row.date;
                EXPECT_EQ(row.subs_lost, day.subscribers_lost) << row.date;
            }
        }
    }
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("metrics"), "views,subscribersGained,subscribersLost");
    EXPECT_EQ(sent[0].query_value("dimensions"), "day");
    EXPECT_FALSE(sent[0].has_query("filters"));
    EXPECT_EQ(sent[0].query_value("startDate").toStdString(), iso(window.start));
    EXPECT_EQ(sent[0].query_value("endDate").toStdString(), iso(window.end));
    const auto text = logs.text();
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
    EXPECT_EQ(zero_days, 23);
    EXPECT_EQ(model::to_json(days[0]).dump(),
              R"({"date":")" + iso(window.start) + R"(","views":7,"subs_gained":7,"subs_lost":7})");
    EXPECT_EQ(days[5].views, 101);
}

TEST(LifetimeDays, EveryDayOfTheRangeWithUnknownWatchTimeWhereGoogleGaveNone)
{
    const nlohmann::json answer = {{"rows",
                                    {{"2024-01-02", 10, 2, 1, 31, 186, 42.5},
                                     {"2024-01-04", 40, 0, 0, nullptr, "x", 50},
                                     {"2024-01-09", 1, 1, 1},
                                     {"2024-01-03", 30, 3}}}};
    const auto days = lifetime_days_from(answer, QDate(2024, 1, 1), QDate(2024, 1, 4));
    ASSERT_EQ(days.size(), 4U);
    EXPECT_EQ(days[0].date, "2024-01-01");
    EXPECT_EQ(days[0].views, 0);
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
    EXPECT_EQ(days[3].average_view_percentage, 50.0);
    EXPECT_TRUE(lifetime_days_from(nlohmann::json::object(), QDate(2024, 1, 2), QDate(2024, 1, 1)).empty());
}

TEST_F(YouTubeApi, NoAnalyticsRowsGiveTwentyEightZeroDays)
{
    fake_google::Fault answer;
    answer.status = 200;
    answer.body = R"({"kind": "youtubeAnalytics#resultTable", "columnHeaders": []})";
    fake.add_fault("/v2/reports", answer, 2);
    const auto days = get_channel_28day_history(creds);
    ASSERT_EQ(days.size(), 28u);
    EXPECT_EQ(days.back().date, iso(QDate::currentDate().addDays(-3)));
    for (const auto& day : days) {
        EXPECT_EQ(day.views + day.subs_gained + day.subs_lost, 0);
    }
    const auto video_days = get_video_history(creds, "abc");
    ASSERT_EQ(video_days.size(), 28u);
    EXPECT_EQ(model::to_json(video_days[3]).dump(),
              R"({"date":")" + iso(analytics_window().start.addDays(3)) + R"(","views":0,"likes":0,"comments":0})");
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
            }
        }
    }
    const auto sent = fake.requests_to("/v2/reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("metrics"), "views,likes,comments");
    EXPECT_EQ(sent[0].query_value("dimensions"), "day");
    EXPECT_EQ(sent[0].query_value("filters"), "video==" + video.video_id);
}

TEST_F(PlainChannel, QuotaErrorEndsTheCallWithAReadableLastLine)
{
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
        EXPECT_EQ(report.substr(report.size() - last.size()), last) << report;
    }
    const auto sent = fake.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, "/v2/reports") << "the first failure ends the call";
    EXPECT_EQ(fake.count_requests("/v2/reports"), 1);
    EXPECT_NE(logs.text().find("[error] kavro.api: get_video_subscribers_gained: API call failed for video_id="),
              std::string::npos);

    try {
        get_channel_28day_history(creds);
        ADD_FAILURE() << "no error";
    } catch (const net::HttpError&) {
    }
    EXPECT_NE(logs.text().find("[error] kavro.api: get_channel_28day_history: API call FAILED"), std::string::npos);
}

struct FailureCase
{
    const char* name;
    const char* path;
    fake_google::Fault fault;
    std::string kind;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RequestFailure : public YouTubeApi, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(RequestFailure, EndsTheCallWithItsKind)
{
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
    fake.expire_access_tokens();
    EXPECT_TRUE(get_channel_data(creds).has_value());
    EXPECT_NE(creds.token, old_token);
    EXPECT_FALSE(creds.expired());
    EXPECT_EQ(fake.count_requests("/token"), 1);
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "auth_cache.json"));
    get_channel_data(creds);
    EXPECT_EQ(fake.count_requests("/token"), 1) << "a fresh token is not refreshed again";
}

TEST_F(YouTubeApi, TokenRefusedByTheServerIsNotRetried)
{
    fake.expire_access_tokens();
    try {
        get_channel_data(creds);
        ADD_FAILURE() << "no error";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 1);
}

TEST_F(YouTubeApi, ConcurrentJobsShareOneRefresh)
{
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
    EXPECT_EQ(fake.count_requests("/token"), 1);
}

}  // namespace
}  // namespace kavro::api
