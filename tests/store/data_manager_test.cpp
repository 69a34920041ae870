/*
 * Runs the store against real files in a test home and checks what is written, read back, judged
 * fresh and purged. The usual path is to put raw text in a file or save through the store, then
 * load it again and compare records, JSON or exact bytes. Caches are envelopes of a save time and
 * data, the per-video cache is a map of such envelopes in a single file, and the histories only
 * grow. Times are passed in as NOW or an offset from it wherever a result depends on age, except
 * where the wall clock default is itself under test.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QDateTime>

#include "base/json_io.h"
#include "engines/daily_series.h"
#include "model/youtube_records.h"
#include "store/cache_payload.h"
#include "store/cache_reading.h"
#include "store/data_manager.h"
#include "support/test_support.h"

namespace store = kavro::store;
namespace model = kavro::model;
using store::CachePayload;
using json = nlohmann::ordered_json;
using kavro::test::read_file;
using kavro::test::ScopedHome;
using kavro::test::write_file;

namespace {

// Local time, because the stamps the store writes carry no offset and are read as local. With a
// UTC clock the expected "2024-01-15T12:00:00" would hold only on machines set to UTC.
const QDateTime NOW(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime);

std::string stamp(const QDateTime& t) { return kavro::base::local_timestamp(t); }

// For JSON lists only: read_video_records gives an empty optional for other values, and
// dereferencing that is undefined behaviour.
std::vector<kavro::model::VideoRecord> videos(const json& list) { return *store::read_video_records(list); }

// Builds rows without the store's own reader, so a test of saving does not depend on it. A row
// must have a date, since at() throws without one; absent counts become 0.
std::vector<kavro::model::ChannelDayRow> channel_rows(const json& list)
{
    std::vector<kavro::model::ChannelDayRow> rows;
    for (const auto& row : list) {
        rows.push_back({row.at("date").get<std::string>(), row.value("views", 0), row.value("subs_gained", 0),
                        row.value("subs_lost", 0)});
    }
    return rows;
}

std::vector<kavro::model::VideoDayRow> video_rows(const json& list)
{
    std::vector<kavro::model::VideoDayRow> rows;
    for (const auto& row : list) {
        rows.push_back({row.at("date").get<std::string>(), row.value("views", 0), row.value("likes", 0),
                        row.value("comments", 0)});
    }
    return rows;
}

kavro::model::VideoDayRow day(const char* date, std::int64_t views) { return {date, views, 0, 0}; }

// The counts are texts, as the record holds them, which lets a test pass "", " 4500 " or "lots"
// and see how saving converts them.
kavro::model::ChannelTotals totals(const std::string& name, const std::string& subscribers, const std::string& views,
                                   const std::string& videos)
{
    return {name, subscribers, views, videos, "UU1", ""};
}

// Gives each test its own home, since googletest builds a new fixture object per test. The store's
// functions take no path, so home must exist before the first store call and outlive the last one;
// as a member it does both.
class DataStore : public ::testing::Test
{
protected:
    std::filesystem::path file(const char* name) const { return home.dir() / "data" / name; }
    void put(const char* name, const std::string& text) const { write_file(file(name), text); }
    // Uses the same writer as the store, so the file has the store's own layout. Tests that need
    // damaged or oddly shaped text use put instead.
    void put_json(const char* name, const json& value) const { put(name, kavro::base::dump_json(value)); }
    bool exists(const char* name) const { return std::filesystem::exists(file(name)); }

    ScopedHome home;
};

// What a single cache file holds, and what loading it gives in the file's form (null: none): the
// envelope normalized, the data read into rows.
struct LoadCase
{
    const char* name;
    std::optional<std::string> content;  // none: no file
    json expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadChannelCache : public DataStore, public ::testing::WithParamInterface<LoadCase>
{
};

// A payload is turned back into JSON for the comparison and a missing one into null, so a single
// expected value covers both outcomes. A cache that loads is never null, as it is at least an
// object with updated_at and data.
TEST_P(LoadChannelCache, NormalizesTheEnvelope)
{
    if (GetParam().content) {
        put(store::CHANNEL_28D_CACHE_FILE, *GetParam().content);
    }
    const auto payload = store::load_channel_28d_cache();
    EXPECT_EQ(payload ? store::to_json(*payload) : json(), GetParam().expected);
}

// Three outcomes are kept apart. A missing, empty or broken file, invalid UTF-8 and a plain null
// are no cache. Any other JSON without an envelope, such as 5 or {"foo": 1}, is a cache with no
// stamp and no rows. A bare list is taken as the data itself: [1, 2] yields no rows because
// neither element is an object, while a real row is kept with " 7 " read as 7 and its absent
// counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LoadChannelCache,
    ::testing::Values(LoadCase{"Missing", std::nullopt, nullptr}, LoadCase{"Empty", "", nullptr},
                      LoadCase{"InvalidJson", "{\"updated_at\": ", nullptr},
                      LoadCase{"InvalidUtf8", "[\"\xff\"]", nullptr}, LoadCase{"Null", "null", nullptr},
                      LoadCase{"BareArray", "[1, 2]", json::parse(R"({"updated_at": null, "data": []})")},
                      LoadCase{"BareRows", R"([{"date": "2024-01-03", "views": " 7 "}])",
                               json::parse(R"({"updated_at": null, "data": [{"date": "2024-01-03", "views": 7,
                                               "subs_gained": 0, "subs_lost": 0}]})")},
                      LoadCase{"ObjectWithoutData", R"({"foo": 1})",
                               json::parse(R"({"updated_at": null, "data": []})")},
                      LoadCase{"ExtraKeysDropped",
                               R"({"extra": 1, "data": [{"date": "2024-01-03", "subs_lost": 2}],
                                   "updated_at": "2024-01-15T11:00:00"})",
                               json::parse(R"({"updated_at": "2024-01-15T11:00:00", "data": [{"date": "2024-01-03",
                                               "views": 0, "subs_gained": 0, "subs_lost": 2}]})")},
                      LoadCase{"DataNull", R"({"data": null})", json::parse(R"({"updated_at": null, "data": []})")},
                      LoadCase{"Number", "5", json::parse(R"({"updated_at": null, "data": []})")},
                      LoadCase{"Text", "\"hi\"", json::parse(R"({"updated_at": null, "data": []})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStore, RecentVideosCursorComesFromTheFileObject)
{
    // A bare list has nowhere to hold a cursor or a stamp, so both come back empty while the video
    // itself is still read.
    put(store::RECENT_VIDEOS_CACHE_FILE, R"([{"video_id": "a"}])");
    auto payload = store::load_recent_videos_cache();
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->updated_at.is_null());
    ASSERT_TRUE(payload->videos);
    ASSERT_EQ(payload->videos->size(), 1U);
    EXPECT_EQ(payload->videos->front().video_id, "a");
    EXPECT_FALSE(payload->next_page_token);

    put(store::RECENT_VIDEOS_CACHE_FILE, R"({"data": [], "next_page_token": "CURSOR"})");
    payload = store::load_recent_videos_cache();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->next_page_token, "CURSOR");
    EXPECT_EQ(store::to_json(*payload), json::parse(R"({"updated_at": null, "data": [],
                                                       "next_page_token": "CURSOR"})"));

    // Only text is a cursor. An absent key, a null and the number 5 all read as no further page,
    // and 5 is not turned into "5" the way a numeric id would be.
    for (const char* no_cursor :
         {R"({"data": []})", R"({"data": [], "next_page_token": null})", R"({"data": [], "next_page_token": 5})"}) {
        put(store::RECENT_VIDEOS_CACHE_FILE, no_cursor);
        EXPECT_FALSE(store::load_recent_videos_cache()->next_page_token) << no_cursor;
    }
    put(store::RECENT_VIDEOS_CACHE_FILE, R"({"data": {"video_id": "a"}})");
    EXPECT_FALSE(store::load_recent_videos_cache()->videos) << "data that is no list has no videos";
}

// An earlier version's JSON histories are imported as they read: lists only, entries that are
// objects only.
TEST_F(DataStore, JsonHistoriesImportListsOfObjectsOnly)
{
    // With neither a database nor a JSON file the history is empty rather than an error. A single
    // object that looks like a snapshot is not taken for a list of one, and broken JSON reads as
    // empty too.
    EXPECT_TRUE(store::load_channel_history().empty());
    put(store::CHANNEL_HISTORY_FILE, R"({"timestamp": "2024-01-15"})");
    EXPECT_TRUE(store::load_channel_history().empty());
    put(store::VIDEO_HISTORY_FILE, "[1,");
    EXPECT_TRUE(store::load_video_history().empty());
    // The 1 is skipped without spoiling the list, and the text count "3" is converted on the way
    // in.
    put(store::VIDEO_HISTORY_FILE, R"([1, {"timestamp": "2024-01-15T12:00:00", "video_id": "v", "views": "3"}])");
    const auto history = store::load_video_history();
    ASSERT_EQ(history.size(), 1U) << "entries that are no objects are left out";
    EXPECT_EQ(history[0].timestamp, "2024-01-15T12:00:00");
    EXPECT_EQ(history[0].video.video_id, "v");
    EXPECT_EQ(history[0].video.views, 3);
}

// The outer value must be an object keyed by video id; a list holding such an object is not
// searched. Within the map each entry is normalized like a file of its own: the bare list under
// "abc" becomes the data, its 1 is dropped and the moment is cut to the day. An entry that is null
// counts as absent, the same as an id that was never stored.
TEST_F(DataStore, VideoMapThatIsNoObjectReadsEmpty)
{
    put(store::VIDEO_28D_CACHE_FILE, R"([{"abc": {"data": []}}])");
    EXPECT_FALSE(store::load_video_28d_cache("abc"));
    put(store::VIDEO_28D_CACHE_FILE, R"({"abc": [1, {"date": "2024-01-02T10:00:00", "views": 4}], "nul": null})");
    EXPECT_EQ(store::to_json(*store::load_video_28d_cache("abc")),
              json::parse(R"({"updated_at": null, "data": [{"date": "2024-01-02", "views": 4, "likes": 0,
                                                            "comments": 0}]})"));
    EXPECT_FALSE(store::load_video_28d_cache("nul"));
    EXPECT_FALSE(store::load_video_28d_cache("other"));
}

// Watch time follows the counts, each figure only when known: an earlier version's rows read
// as unknown (never 0) and are written back in their own form.
TEST_F(DataStore, WatchTimeFollowsTheCountsAndOlderRowsReadAsUnknown)
{
    // The last braces hold minutes watched, average view duration in seconds and average view
    // percentage. The other day is saved without them and must come back as unknown, with its row
    // written without the three keys; a 0 would claim that nobody watched.
    model::ChannelDayRow watched{"2024-01-02", 20, 2, 1, {50, 150, 41.5}};
    store::save_channel_28d_cache({{"2024-01-01", 10, 1, 0}, watched}, NOW);
    const auto cache = store::load_channel_28d_cache();
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->series.watch.size(), 2U);
    EXPECT_EQ(cache->series.watch[0].minutes_watched, std::nullopt);
    EXPECT_EQ(cache->series.watch[1].minutes_watched, 50);
    EXPECT_EQ(cache->series.watch[1].avg_view_percentage, 41.5);
    EXPECT_EQ(store::to_json(*cache)["data"],
              json::parse(R"([{"date": "2024-01-01", "views": 10, "subs_gained": 1, "subs_lost": 0},
                              {"date": "2024-01-02", "views": 20, "subs_gained": 2, "subs_lost": 1,
                               "minutes_watched": 50, "avg_view_duration_s": 150, "avg_view_percentage": 41.5}])"));

    // Odd values in a hand-edited file cost the day its watch time, not its counts.
    put(store::VIDEO_28D_CACHE_FILE, R"({"v": {"updated_at": null, "data": [
        {"date": "2024-01-02", "views": 4, "likes": 1, "comments": 0, "minutes_watched": "lots",
         "avg_view_duration_s": 61.9, "avg_view_percentage": null}]}})");
    // Each figure is read by itself: "lots" and null become unknown, while 61.9 is cut to 61
    // because the duration is a whole number of seconds. The views in the same row stay at 4.
    const auto video = store::load_video_28d_cache("v");
    ASSERT_TRUE(video && video->rows && video->rows->size() == 1U);
    const model::VideoDayRow& row = video->rows->front();
    EXPECT_EQ(row.views, 4);
    EXPECT_EQ(row.watch.minutes_watched, std::nullopt);
    EXPECT_EQ(row.watch.avg_view_duration_s, 61);
    EXPECT_EQ(row.watch.avg_view_percentage, std::nullopt);
}

// The totals arrive as the texts "640" and "31000" but are written as JSON numbers, ahead of the
// days. A day with 0 minutes is written out as 0, so a known zero stays apart from an unknown
// figure.
TEST_F(DataStore, TheYearCacheKeepsTheDaysWithTheRefreshsTotals)
{
    EXPECT_FALSE(store::load_channel_year_cache());
    model::ChannelTotals totals;
    totals.subscribers = "640";
    totals.views = "31000";
    store::save_channel_year_cache({{"2024-01-01", 90}, {"2024-01-02", 0}}, totals, NOW);
    EXPECT_EQ(read_file(file(store::CHANNEL_YEAR_CACHE_FILE)), "{\n"
                                                               "  \"updated_at\": \"2024-01-15T12:00:00\",\n"
                                                               "  \"subscribers\": 640,\n"
                                                               "  \"views\": 31000,\n"
                                                               "  \"data\": [\n"
                                                               "    {\n"
                                                               "      \"date\": \"2024-01-01\",\n"
                                                               "      \"minutes_watched\": 90\n"
                                                               "    },\n"
                                                               "    {\n"
                                                               "      \"date\": \"2024-01-02\",\n"
                                                               "      \"minutes_watched\": 0\n"
                                                               "    }\n"
                                                               "  ]\n"
                                                               "}");
    const auto cache = store::load_channel_year_cache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->subscribers, 640);
    EXPECT_EQ(cache->days.size(), 2U);
    // Loading and serializing again must reproduce the file's JSON, including key order, since
    // nlohmann::ordered_json compares objects member by member in sequence.
    EXPECT_EQ(store::to_json(*cache), json::parse(read_file(file(store::CHANNEL_YEAR_CACHE_FILE))));

    // Without the totals, and from a damaged file.
    store::save_channel_year_cache({}, std::nullopt, NOW);
    EXPECT_EQ(store::load_channel_year_cache()->subscribers, std::nullopt);
    put(store::CHANNEL_YEAR_CACHE_FILE, "[1,");
    EXPECT_FALSE(store::load_channel_year_cache());
}

// Compares whole texts, so a change in indentation, key order or a newline at the end fails here.
// The layout is two spaces per level, fixed key order and no newline after the closing brace.
TEST_F(DataStore, CacheFilesHaveTheExactLayout)
{
    store::save_channel_28d_cache({{"2024-01-01", 10, 1, 0}}, NOW);
    EXPECT_EQ(read_file(file(store::CHANNEL_28D_CACHE_FILE)), "{\n"
                                                              "  \"updated_at\": \"2024-01-15T12:00:00\",\n"
                                                              "  \"data\": [\n"
                                                              "    {\n"
                                                              "      \"date\": \"2024-01-01\",\n"
                                                              "      \"views\": 10,\n"
                                                              "      \"subs_gained\": 1,\n"
                                                              "      \"subs_lost\": 0\n"
                                                              "    }\n"
                                                              "  ]\n"
                                                              "}");

    kavro::model::VideoRecord video;
    video.title = "Caf\u00e9 \U0001F600 \u20ac";
    video.views = 7;
    video.video_id = "v1";
    // The quarter second shows up as six digits, ".250000", while a time on the full second has no
    // fraction at all. Code that reads the stamps has to accept both forms.
    store::save_recent_videos_cache({video}, std::nullopt, NOW.addMSecs(250));
    EXPECT_EQ(read_file(file(store::RECENT_VIDEOS_CACHE_FILE)),
              "{\n"
              "  \"updated_at\": \"2024-01-15T12:00:00.250000\",\n"
              "  \"data\": [\n"
              "    {\n"
              "      \"title\": \"Caf\\u00e9 \\ud83d\\ude00 \\u20ac\",\n"
              "      \"views\": 7,\n"
              "      \"likes\": 0,\n"
              "      \"comments\": 0,\n"
              "      \"subscribers_gained\": 0,\n"
              "      \"publish_date\": \"\",\n"
              "      \"video_id\": \"v1\",\n"
              "      \"thumbnail_url\": \"\",\n"
              "      \"thumbnail_url_maxres\": \"\"\n"
              "    }\n"
              "  ],\n"
              "  \"next_page_token\": null\n"
              "}");

    store::save_recent_videos_cache({}, "NEXT", NOW);
    EXPECT_EQ(read_file(file(store::RECENT_VIDEOS_CACHE_FILE)),
              "{\n  \"updated_at\": \"2024-01-15T12:00:00\",\n  \"data\": [],\n  \"next_page_token\": \"NEXT\"\n}");
}

// Saving "b" again replaces its entry but keeps it in first place, where removing and adding it
// would move it behind "a". The order matters to the comparison because ordered_json objects are
// equal only in the same sequence. The stamp of "a" must not move when "b" is saved a minute
// later.
TEST_F(DataStore, VideoMapUpdatesOneEntryInPlace)
{
    store::save_video_28d_cache("b", {day("2024-01-01", 1)}, NOW);
    store::save_video_28d_cache("a", {day("2024-01-01", 2)}, NOW);
    store::save_video_28d_cache("b", {day("2024-01-01", 3)}, NOW.addSecs(60));
    const auto map = kavro::base::read_json_file(file(store::VIDEO_28D_CACHE_FILE));
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, json::parse(R"({"b": {"updated_at": "2024-01-15T12:01:00", "data": [{"date": "2024-01-01",
                                                "views": 3, "likes": 0, "comments": 0}]},
                                    "a": {"updated_at": "2024-01-15T12:00:00", "data": [{"date": "2024-01-01",
                                                "views": 2, "likes": 0, "comments": 0}]}})"));
}

// The channel history is no longer cut to 28 days: every snapshot ever taken stays, however
// old or oddly stamped.
TEST_F(DataStore, ChannelHistoryConvertsCountsAndKeepsEverySnapshot)
{
    // The JSON file is put in place before the first save, so its entries come ahead of the two
    // saved snapshots. Of its six elements the 7 is dropped and five are kept, whatever their
    // stamps: 400 days old, date only, absent, numeric or with an offset.
    put_json(store::CHANNEL_HISTORY_FILE,
             json::array({json{{"timestamp", stamp(NOW.addDays(-400))}, {"views", 1}},
                          json{{"timestamp", "2024-01-10"}, {"views", "4"}}, json{{"views", 5}},
                          json{{"timestamp", 1705320000}}, json(7),
                          json{{"timestamp", "2024-01-14T08:00:00+02:00"}, {"views", 8.9}}}));
    store::save_channel_data(totals("Kan\u00e4l", "120", " 4500 ", ""), NOW);
    store::save_channel_data(totals("Kan\u00e4l", "121", "4501", "1"), NOW.addDays(40));
    std::vector<json> history;
    for (const auto& snapshot : store::load_channel_history()) {
        history.push_back({{"timestamp", snapshot.timestamp},
                           {"views", snapshot.channel.views},
                           {"videos", snapshot.channel.videos}});
    }
    // The order is that of arrival, not of time: the entry with an empty stamp stays third.
    // Imported counts that are absent stay "", but saving turns an empty count into 0, so videos
    // is "" in the first five and "0" in the sixth. The padded " 4500 " is trimmed, and 8.9 is cut
    // to 8.
    EXPECT_EQ(history, (std::vector<json>{
                           {{"timestamp", stamp(NOW.addDays(-400))}, {"views", "1"}, {"videos", ""}},
                           {{"timestamp", "2024-01-10"}, {"views", "4"}, {"videos", ""}},
                           {{"timestamp", ""}, {"views", "5"}, {"videos", ""}},
                           {{"timestamp", "1705320000"}, {"views", ""}, {"videos", ""}},
                           {{"timestamp", "2024-01-14T08:00:00+02:00"}, {"views", "8"}, {"videos", ""}},
                           {{"timestamp", "2024-01-15T12:00:00"}, {"views", "4500"}, {"videos", "0"}},
                           {{"timestamp", stamp(NOW.addDays(40))}, {"views", "4501"}, {"videos", "1"}},
                       }));
    // Index 5 is the first snapshot saved by the store, right after the five imported ones. Its
    // counts go out as JSON numbers although the record holds texts.
    EXPECT_EQ(store::to_json(store::load_channel_history()[5]),
              json::parse(R"({"timestamp": "2024-01-15T12:00:00", "channel_name": "Kan\u00e4l",
                                          "subscribers": 120, "views": 4500, "videos": 0})"));
}

// Saving is stricter than reading: "lots" or "1.5" throws instead of turning into an empty count.
// The valid snapshot saved first shows that a failed save neither adds a row nor harms what is
// already there.
TEST_F(DataStore, BadCountReachesTheCallerAndStoresNothing)
{
    store::save_channel_data(totals("c", "1", "1", "1"), NOW);
    EXPECT_THROW(store::save_channel_data(totals("c", "lots", "1", "1"), NOW), kavro::engines::WholeNumberError);
    EXPECT_THROW(store::save_channel_data(totals("c", "1", "1.5", "1"), NOW), kavro::engines::WholeNumberError);
    EXPECT_EQ(store::load_channel_history().size(), 1U);
}

TEST_F(DataStore, VideoHistoryAppendsWithOneTimestamp)
{
    // Saving an empty list still creates the database file but adds no snapshot, so the existence
    // of the file says nothing about its content.
    store::save_video_data({}, NOW);
    EXPECT_TRUE(exists(store::HISTORY_DATABASE_FILE));
    EXPECT_TRUE(store::load_video_history().empty());
    // A record read from an odd cache: no title, no subscriber count.
    kavro::model::VideoRecord odd;
    odd.title = std::nullopt;
    odd.subscribers_gained = std::nullopt;
    const auto read = videos(json::parse(R"([{"title": "A", "views": 10, "likes": null, "video_id": "v1",
                                            "subscribers_gained": 4, "publish_date": "2024-01-01",
                                            "thumbnail_url": "t"}])"));
    // Both records of one call get the same stamp, which is what ties them together as one
    // refresh. The next call is a second later, so its record can be told apart.
    store::save_video_data({read.front(), odd}, NOW);
    kavro::model::VideoRecord with_moment = odd;
    with_moment.published_at = "2024-01-01T18:30:00Z";
    store::save_video_data({with_moment}, NOW.addSecs(1));

    std::vector<json> saved;
    for (const auto& snapshot : store::load_video_history()) {
        saved.push_back(store::to_json(snapshot));
    }
    // The history has no unknown: a missing title is stored as "" and an unknown subscriber gain
    // as 0. The key published_at is written only when the record has a moment, so the first two
    // snapshots lack it.
    EXPECT_EQ(saved, (std::vector<json>{json::parse(R"({"timestamp": "2024-01-15T12:00:00", "video_id": "v1",
        "title": "A", "views": 10, "likes": 0, "comments": 0, "subscribers_gained": 4, "publish_date": "2024-01-01",
        "thumbnail_url": "t", "thumbnail_url_maxres": ""})"),
                                        json::parse(R"({"timestamp": "2024-01-15T12:00:00", "video_id": "",
        "title": "", "views": 0, "likes": 0, "comments": 0, "subscribers_gained": 0, "publish_date": "",
        "thumbnail_url": "", "thumbnail_url_maxres": ""})"),
                                        json::parse(R"({"timestamp": "2024-01-15T12:00:01", "video_id": "",
        "title": "", "views": 0, "likes": 0, "comments": 0, "subscribers_gained": 0, "publish_date": "",
        "thumbnail_url": "", "thumbnail_url_maxres": "", "published_at": "2024-01-01T18:30:00Z"})")}));
}

// Loading a file the store wrote and writing it back gives the same bytes, and later saves
// leave earlier content byte for byte as it was.
TEST_F(DataStore, WrittenFilesReadBackByteIdentical)
{
    const auto rows = video_rows(json::parse(R"([{"date": "2024-01-14", "views": 12, "likes": 1, "comments": 0}])"));
    const auto channel_days = channel_rows(json::parse(R"([{"date": "2024-01-14", "views": 12, "subs_gained": 1}])"));
    // Picks the characters most likely to change on a round trip: accents, an emoji that needs a
    // surrogate pair, quotes, a backslash, a slash and a tab. An id with an accent also tests
    // escaping of a map key.
    const json video_json = json::parse(R"({"title": "\u00c9t\u00e9 \ud83c\udf1e \"quoted\" \\ / \t", "views": 3,
        "likes": 1, "comments": 0, "subscribers_gained": 2, "publish_date": "2024-01-02", "video_id": "v\u00e9",
        "thumbnail_url": "https://i.ytimg.com/vi/x/mqdefault.jpg", "thumbnail_url_maxres": ""})");
    const auto video = store::read_video_record(video_json);
    store::save_channel_data(totals("\u00c7h\u00e0nnel", "1", "0", "0"), NOW.addMSecs(1));
    store::save_video_data({video}, NOW.addMSecs(2));
    store::save_channel_28d_cache(channel_days, NOW);
    store::save_recent_videos_cache({video, video}, "T\u00f6ken", NOW);
    store::save_video_28d_cache("v\u00e9", rows, NOW);

    for (const char* name :
         {store::CHANNEL_28D_CACHE_FILE, store::RECENT_VIDEOS_CACHE_FILE, store::VIDEO_28D_CACHE_FILE}) {
        const auto bytes = read_file(file(name));
        // The byte is read as unsigned char because plain char may be signed; bytes from 0x80 up
        // would then be negative and pass the comparison.
        for (const unsigned char c : bytes) {
            ASSERT_LT(c, 0x80) << name << " is not pure ASCII";
        }
        const auto loaded = kavro::base::read_json_file(file(name));
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(kavro::base::dump_json(*loaded), bytes) << name;
    }

    // Each cache as loaded is its file again; a record read back writes the same bytes.
    EXPECT_EQ(store::to_json(*store::load_channel_28d_cache()),
              *kavro::base::read_json_file(file(store::CHANNEL_28D_CACHE_FILE)));
    EXPECT_EQ(store::to_json(*store::load_recent_videos_cache()),
              *kavro::base::read_json_file(file(store::RECENT_VIDEOS_CACHE_FILE)));
    // Comparing the dumped texts rather than the values also checks key order and number format.
    EXPECT_EQ(kavro::model::to_json(video).dump(), video_json.dump());

    // The rows as loaded go back out unchanged through the per-video map.
    const auto before = read_file(file(store::VIDEO_28D_CACHE_FILE));
    store::save_video_28d_cache("second", *store::load_video_28d_cache("v\u00e9")->rows, NOW);
    const auto after = read_file(file(store::VIDEO_28D_CACHE_FILE));
    // Adding an entry must only extend the file. The map ended in a newline and a brace, two
    // characters, so cutting those off and adding a comma, a newline and two spaces gives the text
    // expected before the new key.
    EXPECT_EQ(after.substr(0, after.find("\"second\"")), before.substr(0, before.size() - 2) + ",\n  ");

    // The history gives back what was saved.
    EXPECT_EQ(store::to_json(store::load_channel_history().at(0)).dump(-1, ' ', true),
              R"({"timestamp":"2024-01-15T12:00:00.001000","channel_name":"\u00c7h\u00e0nnel","subscribers":1,)"
              R"("views":0,"videos":0})");
    EXPECT_EQ(kavro::model::to_json(store::load_video_history().at(0).video).dump(), video_json.dump());

    // A purge that removes nothing rewrites the map with the same bytes.
    store::purge_old_caches(7, NOW);
    EXPECT_EQ(read_file(file(store::VIDEO_28D_CACHE_FILE)), after);
}

// Age and freshness are expected separately because the age in whole minutes can't decide
// freshness: two stamps can both be 60 minutes old while only one of them is still fresh.
struct AgeCase
{
    const char* name;
    std::optional<std::string> updated_at;  // none: null
    std::optional<std::int64_t> age_minutes;
    bool fresh;  // at the default 60 minutes
};

void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.name; }

class CacheAge : public ::testing::TestWithParam<AgeCase>
{
};

TEST_P(CacheAge, AgeAndFreshness)
{
    const auto& c = GetParam();
    // The payload is built directly with only its stamp set, so no file is involved. A case
    // without a stamp gets a JSON null, as a loaded cache without one would have.
    const CachePayload payload{c.updated_at ? json(*c.updated_at) : json()};
    EXPECT_EQ(store::get_cache_age_minutes(payload, NOW), c.age_minutes);
    EXPECT_EQ(store::is_cache_stale(payload, 60, NOW), !c.fresh);
}

// Age is rounded down: 119 seconds are 1 minute. The limit is inclusive and finer than a
// millisecond: exactly 60 minutes is fresh, one microsecond more is stale though the age still
// reads 60. A stamp ahead of the clock has age 0 but is stale, even by one microsecond, so a clock
// once set wrong can't keep a cache fresh for years. A bare date counts from midnight, which makes
// 720 minutes at noon.
INSTANTIATE_TEST_SUITE_P(
    Stamps, CacheAge,
    ::testing::Values(AgeCase{"JustSaved", "2024-01-15T12:00:00", 0, true},
                      AgeCase{"OneHundredNineteenSeconds", "2024-01-15T11:58:01", 1, true},
                      AgeCase{"BelowAMillisecondCounts", "2024-01-15T11:59:00.000001", 0, true},
                      AgeCase{"FiftyNineMinutes", "2024-01-15T11:01:00", 59, true},
                      AgeCase{"ExactlySixtyMinutes", "2024-01-15T11:00:00", 60, true},
                      AgeCase{"OneMicrosecondOlder", "2024-01-15T10:59:59.999999", 60, false},
                      AgeCase{"SixtyOneMinutes", "2024-01-15T10:59:00", 61, false},
                      AgeCase{"ThirtySecondsAhead", "2024-01-15T12:00:30", 0, false},
                      AgeCase{"OneMicrosecondAhead", "2024-01-15T12:00:00.000001", 0, false},
                      AgeCase{"YearsAhead", "2032-01-15T12:00:00", 0, false},
                      AgeCase{"DateOnly", "2024-01-15", 720, false},
                      AgeCase{"OffsetStampComparedAsInstant",
                              NOW.toUTC().addSecs(-90).toString("yyyy-MM-dd'T'HH:mm:ss'Z'").toStdString(), 1, true},
                      AgeCase{"Unparseable", "an hour ago", std::nullopt, false},
                      AgeCase{"Null", std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing to judge means stale, so a caller refreshes, while the age is empty rather than 0. The
// saved stamp is handed back as stored, here the number 5, but a number is not read as a date.
TEST(CacheAge, NoPayloadIsStaleAndAgeless)
{
    EXPECT_TRUE(store::is_cache_stale(std::nullopt, 60, NOW));
    EXPECT_FALSE(store::get_cache_age_minutes(std::nullopt, NOW));
    EXPECT_EQ(store::get_cache_saved_at(std::nullopt), json());
    const CachePayload payload{json(5)};
    EXPECT_EQ(store::get_cache_saved_at(payload), json(5));
    EXPECT_TRUE(store::is_cache_stale(payload, 60, NOW));
    EXPECT_FALSE(store::parse_iso_datetime(json(5)));
}

TEST_F(DataStore, FreshnessOfEachCache)
{
    EXPECT_FALSE(store::is_channel_28d_cache_fresh(60, NOW));
    // The stamps straddle the hour: 3600 seconds is fresh at a limit of 60 minutes, 3601 is not
    // until the limit is 61. The video saved 600 seconds ago passes at 10 and fails at 9. An id
    // without an entry is stale whatever the limit.
    store::save_channel_28d_cache({}, NOW.addSecs(-3600));
    store::save_recent_videos_cache({}, std::nullopt, NOW.addSecs(-3601));
    store::save_video_28d_cache("v", {}, NOW.addSecs(-600));
    EXPECT_TRUE(store::is_channel_28d_cache_fresh(60, NOW));
    EXPECT_FALSE(store::is_recent_videos_cache_fresh(60, NOW));
    EXPECT_TRUE(store::is_recent_videos_cache_fresh(61, NOW));
    EXPECT_TRUE(store::is_video_28d_cache_fresh("v", 10, NOW));
    EXPECT_FALSE(store::is_video_28d_cache_fresh("v", 9, NOW));
    EXPECT_FALSE(store::is_video_28d_cache_fresh("w", 60, NOW));
    // Saves stamp the wall clock when no time is given.
    store::save_channel_28d_cache({});
    EXPECT_TRUE(store::is_channel_28d_cache_fresh());
    EXPECT_EQ(store::get_cache_age_minutes(store::load_channel_28d_cache()), 0);
}

// What a recent-videos file holds, and the stamp read without the data (none: no cache).
struct StampCase
{
    const char* name;
    std::string content;
    // Two kinds of nothing: an empty optional means the file is no cache, while a JSON null inside
    // it means a cache that has no stamp.
    std::optional<json> stamp;
};

class CacheStamp : public DataStore, public ::testing::WithParamInterface<StampCase>
{
};

TEST_P(CacheStamp, IsReadFromTheHeadOrFromTheWholeFile)
{
    put(store::RECENT_VIDEOS_CACHE_FILE, GetParam().content);
    const auto stamp = store::load_recent_videos_stamp();
    // An assertion that stops the test, since the code below dereferences the expected stamp and
    // must not do so when only one side has a value.
    ASSERT_EQ(stamp.has_value(), GetParam().stamp.has_value());
    if (stamp) {
        EXPECT_EQ(stamp->updated_at, *GetParam().stamp);
        // Where the whole file reads, its load agrees with the stamp.
        if (const auto whole = store::load_recent_videos_cache()) {
            EXPECT_EQ(whole->updated_at, stamp->updated_at);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Heads, CacheStamp,
    ::testing::Values(StampCase{"AsWritten", "{\n  \"updated_at\": \"2024-01-15T11:30:00\",\n  \"data\": []\n}",
                                json("2024-01-15T11:30:00")},
                      StampCase{"NullStamp", R"({"updated_at": null, "data": [], "next_page_token": null})",
                                json(nullptr)},
                      StampCase{"EscapedStamp", R"({"updated_at": "2024-01-15T11:30:00\u002b00:00", "data": []})",
                                json("2024-01-15T11:30:00+00:00")},
                      StampCase{"DataBeforeStampReadsWhole", R"({"data": [], "updated_at": "2024-01-15T11:30:00"})",
                                json("2024-01-15T11:30:00")},
                      StampCase{"NoDataKeyReadsWhole", R"({"updated_at": "2024-01-15T11:30:00"})", json(nullptr)},
                      StampCase{"BareListReadsWhole", "[]", json(nullptr)},
                      StampCase{"NumberStampReadsWhole", R"({"updated_at": 5, "data": []})", json(5)},
                      StampCase{"DamagedHeadIsNoCache", R"({"updated_at": "2024-01-15T11:30)", std::nullopt},
                      // The data after a well-formed head is not read, so damage there does not hide the stamp.
                      StampCase{"DamagedDataKeepsTheStamp", R"({"updated_at": "2024-01-15T11:30:00", "data": [{"vid)",
                                json("2024-01-15T11:30:00")},
                      StampCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStore, FreshnessReadsTheStampAlone)
{
    // A cache of many uploads whose data is not read: the stamp decides.
    put(store::RECENT_VIDEOS_CACHE_FILE,
        "{\n  \"updated_at\": \"" + stamp(NOW.addSecs(-60)) + "\",\n  \"data\": [" + std::string(100000, '[') + "\n}");
    // The 100000 brackets are never closed, so a full parse fails, as the load below shows.
    // Freshness can come out true only if it is judged from the head of the file.
    EXPECT_TRUE(store::is_recent_videos_cache_fresh(60, NOW));
    EXPECT_FALSE(store::load_recent_videos_cache()) << "the whole file is no cache";
    // By this clock the stamp is 61 minutes old, so with a limit of 0 it is stale.
    EXPECT_FALSE(store::is_recent_videos_cache_fresh(0, NOW.addSecs(3600)));
}

TEST_F(DataStore, PurgeDeletesOnlyDatedOldCaches)
{
    // Two kinds of cache are set against each other: one with a stamp years old, which goes, and
    // one with no stamp, whose age can't be known and which must stay byte for byte. The histories
    // get entries four years old, far beyond the seven days.
    put(store::CHANNEL_28D_CACHE_FILE, R"({"updated_at": "2020-01-01T00:00:00", "data": []})");
    put(store::RECENT_VIDEOS_CACHE_FILE, R"([{"video_id": "a"}])");
    store::save_channel_data(totals("c", "1", "1", "1"), NOW.addYears(-4));
    store::save_video_data({kavro::model::VideoRecord()}, NOW.addYears(-4));
    const auto report = store::purge_old_caches(7, NOW);
    EXPECT_EQ(store::to_json(report), json::parse(R"({"channel_28d_file_deleted": 1, "recent_videos_file_deleted": 0,
                                                    "video_28d_entries_removed": 0, "video_28d_file_deleted": 0})"));
    EXPECT_FALSE(exists(store::CHANNEL_28D_CACHE_FILE));
    EXPECT_EQ(read_file(file(store::RECENT_VIDEOS_CACHE_FILE)), R"([{"video_id": "a"}])");
    EXPECT_EQ(store::load_channel_history().size(), 1U) << "the histories are never purged";
    EXPECT_EQ(store::load_video_history().size(), 1U);
}

TEST_F(DataStore, PurgeCutoffIsStrictlyBefore)
{
    // A cache saved exactly seven days ago stays, and one saved a millisecond earlier goes, so the
    // cutoff itself still counts as recent.
    store::save_channel_28d_cache({}, NOW.addDays(-7));
    store::save_recent_videos_cache({}, std::nullopt, NOW.addDays(-7).addMSecs(-1));
    const auto report = store::purge_old_caches(7, NOW);
    EXPECT_EQ(report.channel_28d_file_deleted, 0);
    EXPECT_EQ(report.recent_videos_file_deleted, 1);
}

TEST_F(DataStore, DamagedChannelCacheSurvivesThePurge)
{
    // The date in the text is old enough to purge, but a file that doesn't parse is not judged by
    // it. Freshness can be read from the head alone; deletion needs the whole file to read.
    put(store::CHANNEL_28D_CACHE_FILE, "{\"updated_at\": \"2020-01-01\", ");
    EXPECT_FALSE(store::load_channel_28d_cache());
    EXPECT_EQ(store::purge_old_caches(7, NOW).channel_28d_file_deleted, 0);
    EXPECT_TRUE(exists(store::CHANNEL_28D_CACHE_FILE));
    // Old by a well-formed head, damaged after it: still kept.
    put(store::CHANNEL_28D_CACHE_FILE, "{\"updated_at\": \"2020-01-01\", \"data\": [");
    EXPECT_EQ(store::purge_old_caches(7, NOW).channel_28d_file_deleted, 0);
    EXPECT_TRUE(exists(store::CHANNEL_28D_CACHE_FILE));
}

class PurgeEmptyVideoMap : public DataStore, public ::testing::WithParamInterface<const char*>
{
};

// A map with nothing usable in it is deleted whatever its text: broken JSON, a list, an empty
// object or one with only null entries. This differs from the channel cache, where a broken file
// is kept. The entry count stays 0, as no entry was removed for its age.
TEST_P(PurgeEmptyVideoMap, DeletesTheFile)
{
    put(store::VIDEO_28D_CACHE_FILE, GetParam());
    const auto report = store::purge_old_caches(7, NOW);
    EXPECT_EQ(report.video_28d_entries_removed, 0);
    EXPECT_EQ(report.video_28d_file_deleted, 1);
    EXPECT_FALSE(exists(store::VIDEO_28D_CACHE_FILE));
}

INSTANTIATE_TEST_SUITE_P(Contents, PurgeEmptyVideoMap,
                         ::testing::Values("{", "[{\"a\": {\"data\": []}}]", "{}", "{\"a\": null}"));

// Only "old" is counted as removed; the null entry "gone" disappears without being counted.
// Entries without a readable date can't be judged and stay. The survivors keep their order but are
// rewritten as envelopes: the bare [2] gets a null stamp and the extra "x" is dropped, while data
// of any shape, even the 4, passes through unread.
TEST_F(DataStore, PurgeWalksTheVideoMap)
{
    put(store::VIDEO_28D_CACHE_FILE, R"({"old": {"updated_at": "2020-01-01T00:00:00", "data": [1]},
        "undated": [2], "gone": null, "recent": {"data": [3], "updated_at": "2024-01-14T00:00:00", "x": 1},
        "odd": {"updated_at": "someday", "data": 4}})");
    const auto report = store::purge_old_caches(7, NOW);
    EXPECT_EQ(report.video_28d_entries_removed, 1);
    EXPECT_EQ(report.video_28d_file_deleted, 0);
    EXPECT_EQ(read_file(file(store::VIDEO_28D_CACHE_FILE)),
              kavro::base::dump_json(json::parse(R"({"undated": {"updated_at": null, "data": [2]},
                  "recent": {"updated_at": "2024-01-14T00:00:00", "data": [3]},
                  "odd": {"updated_at": "someday", "data": 4}})")));
}

TEST_F(DataStore, PurgeDefaultsToTheConfiguredRetention)
{
    // With a retention of one day a cache two days old goes; it would stay under a limit of seven.
    // The setting takes effect only after apply. No time is passed to the purge, so the cache is
    // stamped relative to the wall clock and not to NOW.
    home.settings().CACHE_RETENTION_DAYS = 1;
    home.apply();
    store::save_channel_28d_cache({}, QDateTime::currentDateTime().addDays(-2));
    EXPECT_EQ(store::purge_old_caches().channel_28d_file_deleted, 1);
}

TEST_F(DataStore, StartupPurgeUsesSevenDaysAndLogsTheReport)
{
    // The setting is one day, yet the channel cache two days old must survive, which proves that
    // the purge at startup does not use it.
    home.settings().CACHE_RETENTION_DAYS = 1;
    home.apply();
    store::save_channel_28d_cache({}, NOW.addDays(-2));
    store::save_video_28d_cache("a", {}, NOW.addDays(-8));
    store::save_video_28d_cache("b", {}, NOW.addDays(-9));
    // Both videos are past seven days, so two entries are removed, the map is left empty and its
    // file is deleted as well. That is why the report shows both a 2 and a 1 for the same file.
    const auto report = store::purge_at_startup(NOW);
    EXPECT_EQ(store::format_purge_report(report), "{'channel_28d_file_deleted': 0, 'recent_videos_file_deleted': 0, "
                                                  "'video_28d_entries_removed': 2, 'video_28d_file_deleted': 1}");
}

}  // namespace
