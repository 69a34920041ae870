/*
 * Feeds loosely typed JSON to the cache readers and pins down the records that come out. The
 * single-record tests start from one valid sample entry, replace or remove members and compare the
 * fields; others pass whole lists, daily rows and histories. Bad input is answered by level: an
 * odd value falls back to a default, an odd element is dropped or kept as a blank record depending
 * on the reader, and data of the wrong shape gives no list or an empty one. Further tests hand the
 * records to the video engine with a fixed clock, so the scores don't depend on the day of the
 * run.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>

#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "store/cache_reading.h"

// How the files' odd values become records: the one reading every view, the report and the
// export share.
namespace kavro::store {
namespace {

using ordered_json = nlohmann::ordered_json;

// 2024-05-22 is ten days before NOW: a video published then is mature.
const QDateTime NOW = QDateTime::fromString(QStringLiteral("2024-06-01T00:00:00Z"), Qt::ISODate);

// Builds a valid entry so that a test changes only the member it is about. The date is a JSON
// value rather than a string because some tests need a wrong type there, such as the number
// 20240522.
ordered_json entry(const std::string& id, ordered_json publish_date = "2024-05-22")
{
    return {{"title", "Video " + id},
            {"views", 700},
            {"likes", 0},
            {"comments", 0},
            {"subscribers_gained", nullptr},
            {"publish_date", std::move(publish_date)},
            {"video_id", id},
            {"thumbnail_url", "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"},
            {"thumbnail_url_maxres", nullptr}};
}

struct CountCase
{
    const char* name;
    ordered_json views;
    ordered_json subscribers_gained;
    std::int64_t expected_views;
    std::optional<std::int64_t> expected_subscribers;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class LooseCounts : public ::testing::TestWithParam<CountCase>
{
};

// Both counts get odd values side by side because their fallbacks differ: unreadable views become
// 0, while an unreadable subscriber gain becomes an empty optional, so that unknown is not
// mistaken for a gain of 0.
TEST_P(LooseCounts, ReadLikeWholeNumbers)
{
    const auto& c = GetParam();
    auto stored = entry("x");
    stored["views"] = c.views;
    stored["subscribers_gained"] = c.subscribers_gained;
    const model::VideoRecord video = read_video_record(stored);
    EXPECT_EQ(video.views, c.expected_views);
    EXPECT_EQ(video.subscribers_gained, c.expected_subscribers);
}

// Text must be a whole number once blanks are trimmed and a sign is read: "  +42 " gives 42, but
// "12.0" and "1,000" are unreadable. JSON numbers are treated more leniently: 12.9 gives 12, and
// -3.7 gives -3 rather than -4. Digits beyond the 64-bit range are clamped to INT64_MAX or
// INT64_MIN instead of counting as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, LooseCounts,
    ::testing::Values(
        CountCase{"Integer", 1200, 7, 1200, 7}, CountCase{"TextWithBlanksAndSign", "  +42 ", " -3", 42, -3},
        CountCase{"FractionTruncatedTowardZero", 12.9, -3.7, 12, -3}, CountCase{"Booleans", true, false, 1, 0},
        CountCase{"ThousandsSeparator", "1,000", "1,000", 0, std::nullopt},
        CountCase{"DecimalPointText", "12.0", "12.0", 0, std::nullopt}, CountCase{"EmptyText", "", "", 0, std::nullopt},
        CountCase{"List", ordered_json::array({1}), ordered_json::object(), 0, std::nullopt},
        CountCase{"Null", nullptr, nullptr, 0, std::nullopt},
        CountCase{"HugeTextSaturates", "99999999999999999999", "-99999999999999999999", INT64_MAX, INT64_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase
{
    const char* name;
    ordered_json stored;  // written over the sample entry; a null member is removed
    std::optional<std::string> title;
    std::string video_id;
    std::string publication;  // model::publication_text of the record read
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextFields : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextFields, ReadAsTextsOrTheirJsonText)
{
    const auto& c = GetParam();
    auto stored = entry("x");
    // A null in the case means removal, so a null "title" here tests an absent key. A title stored
    // as null can't be expressed in this table and has its own test below.
    for (const auto& [key, value] : c.stored.items()) {
        if (value.is_null()) {
            stored.erase(key);
        } else {
            stored[key] = value;
        }
    }
    const model::VideoRecord video = read_video_record(stored);
    EXPECT_EQ(video.title, c.title);
    EXPECT_EQ(video.video_id, c.video_id);
    EXPECT_EQ(model::publication_text(video), c.publication);
}

// A number as title or id is kept as its JSON text, 123 as "123", but the publication fields must
// be text: 17 in published_at is passed over for publish_date, and a numeric publish_date leaves
// the publication empty.
INSTANTIATE_TEST_SUITE_P(
    Table, TextFields,
    ::testing::Values(
        TextCase{"AsStored", ordered_json::object(), "Video x", "x", "2024-05-22"},
        TextCase{"MissingTitleIsUntitled", {{"title", nullptr}}, "Untitled", "x", "2024-05-22"},
        TextCase{"EmptyTitleStaysEmpty", {{"title", ""}}, "", "x", "2024-05-22"},
        TextCase{"NumericTitleIsItsJsonText", {{"title", 4.5}}, "4.5", "x", "2024-05-22"},
        TextCase{"NumericIdIsItsJsonText", {{"video_id", 123}}, "Video x", "123", "2024-05-22"},
        TextCase{"MissingIdIsUnknown", {{"video_id", nullptr}}, "Video x", "", "2024-05-22"},
        TextCase{
            "PublishedAtPreferred", {{"published_at", "2024-05-22T19:00:00Z"}}, "Video x", "x", "2024-05-22T19:00:00Z"},
        TextCase{"NonTextPublishedAtFallsBackToTheDate", {{"published_at", 17}}, "Video x", "x", "2024-05-22"},
        TextCase{"NonTextDateIsUnknown", {{"publish_date", 20240522}}, "Video x", "x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Absent and null are different states: without the key the title reads "Untitled", with a null it
// is an empty optional.
TEST(VideoRecordReading, NullTitleIsNoTitle)
{
    auto stored = entry("x");
    stored["title"] = nullptr;
    EXPECT_EQ(read_video_record(stored).title, std::nullopt);
}

// Key access on a number or a list throws in nlohmann::json, so the reader has to check the shape
// before it looks for members. The record then equals that of an object with no members, hence
// "Untitled" and not an empty title.
TEST(VideoRecordReading, AnEntryThatIsNoObjectHasNoFields)
{
    for (const auto& stored : {ordered_json(42), ordered_json("text"), ordered_json(), ordered_json::array()}) {
        const model::VideoRecord video = read_video_record(stored);
        EXPECT_EQ(video.title, "Untitled") << stored.dump();
        EXPECT_EQ(video.views, 0);
        EXPECT_EQ(video.subscribers_gained, std::nullopt);
        EXPECT_EQ(model::publication_text(video), "");
        EXPECT_EQ(video.video_id, "");
        EXPECT_EQ(video.thumbnail_url, "");
    }
}

TEST(VideoRecordReading, OnlyAListHoldsRecords)
{
    // The last value is a JSON string holding brackets, not a list, and is not parsed a second
    // time. An empty optional keeps "no list" apart from a list with nothing in it.
    for (const auto& data : {ordered_json(), ordered_json::object({{"video_id", "a"}}), ordered_json("[]")}) {
        EXPECT_EQ(read_video_records(data), std::nullopt) << data.dump();
    }
    // The 7 is not dropped: it becomes a record of defaults and keeps its position, so the size
    // stays 3 and "b" is found at index 2.
    const auto videos = read_video_records(ordered_json::array({entry("a"), 7, entry("b")}));
    ASSERT_TRUE(videos);
    ASSERT_EQ(videos->size(), 3U);
    EXPECT_EQ((*videos)[2].video_id, "b");
}

// A scored video may lack an id; the marker keeps such an entry visible in a failed comparison.
std::vector<std::string> ids(const std::vector<engines::ScoredVideo>& videos)
{
    std::vector<std::string> out;
    for (const auto& v : videos) {
        out.push_back(v.video_id.value_or("<null>"));
    }
    return out;
}

// What the video engine scores of a hand-edited file, read once here.
TEST(ReadAndScored, EntriesWithoutAReadablePublicationAreSkipped)
{
    // All eight entries become records, six of them with an empty publication. Leaving those out
    // is the engine's work, not the reader's, so only two ids remain after scoring.
    auto list = ordered_json::array({42, "text", nullptr, ordered_json::array(), entry("ok1")});
    list.push_back(entry("numeric", 20240522));
    auto no_date = entry("nodate");
    no_date.erase("publish_date");
    list.push_back(no_date);
    // A full moment that is no text gives way to the date.
    auto odd_moment = entry("oddmoment", "2024-02-29");
    odd_moment["published_at"] = ordered_json::array({"2024-05-22"});
    list.push_back(odd_moment);

    const auto s = engines::compute_video_intelligence_snapshot(*read_video_records(list), engines::LAG_DAYS, NOW);
    EXPECT_EQ(ids(s.video_scores), (std::vector<std::string>{"ok1", "oddmoment"}));
}

TEST(ReadAndScored, NothingUsableGivesTheEmptySnapshot)
{
    // Comparing the JSON of both snapshots checks each serialized field at once: unusable videos
    // must leave no trace compared with no videos at all.
    const auto empty = engines::to_json(engines::compute_video_intelligence_snapshot({}, engines::LAG_DAYS, NOW));
    const auto videos = read_video_records(ordered_json::array({1, "x", entry("bad", "not a date")}));
    EXPECT_EQ(engines::to_json(engines::compute_video_intelligence_snapshot(*videos, engines::LAG_DAYS, NOW)), empty);
}

TEST(ReadAndScored, AMissingTitleIsScoredAsUntitled)
{
    auto stored = entry("id1", "2024-05-01");
    stored.erase("title");
    stored["views"] = "500";
    stored["likes"] = 4;
    stored["comments"] = 1;
    // This test has its own clock, noon on 2024-05-08, a week after the publication date. The text
    // "500" must reach the engine as a number, and a video scored alone stands at percentile 100.
    const auto s = engines::compute_video_intelligence_snapshot(
        *read_video_records(ordered_json::array({stored})), engines::LAG_DAYS,
        QDateTime::fromString(QStringLiteral("2024-05-08T12:00:00Z"), Qt::ISODate));
    ASSERT_EQ(s.video_scores.size(), 1U);
    EXPECT_EQ(s.video_scores[0].title, "Untitled");
    EXPECT_EQ(s.video_scores[0].views, 500);
    EXPECT_EQ(engines::to_json(s)["outliers"]["breakout_videos"][0].dump(),
              R"({"video_id":"id1","title":"Untitled","score":35.0,"percentile":100.0,"label":"Breakout"})");
}

// A row needs a readable date to survive, so three of the seven remain. A moment is cut to its
// day, "2024-05-12T00:00:00" to "2024-05-12". A bad count costs only itself: "oops" becomes 0, the
// absent comments become 0, and the text "2" becomes 2.
TEST(VideoDaysReading, RowsWithADateInFileOrderWithUnreadableCountsAsZero)
{
    const auto rows = read_video_days(ordered_json::parse(R"([
        {"date": "2024-05-11", "views": 5, "likes": 1, "comments": 0},
        {"date": "2024-05-12T00:00:00", "views": 9, "likes": 3},
        {"date": "2024-05-13", "views": "oops", "likes": 4, "comments": "2"},
        {"date": "", "views": 100},
        {"date": "someday", "views": 100},
        {"views": 100},
        "not a row"])"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3U);
    EXPECT_EQ(model::to_json(*rows), ordered_json::parse(R"([
        {"date": "2024-05-11", "views": 5, "likes": 1, "comments": 0},
        {"date": "2024-05-12", "views": 9, "likes": 3, "comments": 0},
        {"date": "2024-05-13", "views": 0, "likes": 4, "comments": 2}])"));
    EXPECT_EQ(read_video_days(ordered_json()), std::nullopt);
    EXPECT_EQ(read_video_days(ordered_json::object()), std::nullopt);
}

// One unreadable count empties the whole series, even after a good first day, where the video days
// would put a 0. In the column form "x" stands beyond the only date and there is still no series.
TEST(ChannelDaysReading, ACountThatIsNoWholeNumberLeavesNoSeries)
{
    for (const auto& data : {ordered_json::parse(R"([{"date": "2024-05-01", "views": 120},
                                                     {"date": "2024-05-02", "views": "lots"}])"),
                             ordered_json::parse(R"({"dates": ["2024-05-01"], "views": [1, 2, "x"]})"),
                             ordered_json::parse(R"([{"date": "2024-05-01", "views": "many"}])"), ordered_json()}) {
        EXPECT_TRUE(read_channel_days(data).empty()) << data.dump();
    }
    // A bad date, unlike a bad count, costs only its own row: "nope" goes together with its 5
    // views, and the dates and views left over stay paired by index.
    const auto series = read_channel_days(ordered_json::parse(R"([{"date": "2024-05-01", "views": "120"},
                                                                  {"date": "nope", "views": 5},
                                                                  {"date": "2024-05-02", "views": 80}])"));
    EXPECT_EQ(series.dates, (std::vector<QDate>{QDate(2024, 5, 1), QDate(2024, 5, 2)}));
    EXPECT_EQ(series.views, (std::vector<std::int64_t>{120, 80}));
}

// The channel counts are texts in the record, so an unreadable or null count is "" and can be told
// from "0": "lots" gives "", 2.9 gives "2" and true gives "1". The 7 is left out here, whereas
// read_video_records would keep it as a blank record.
TEST(HistoryReading, EntriesThatAreObjectsWithTheirCountsAsTheStoreReadsThem)
{
    const auto channel = read_channel_snapshots(ordered_json::parse(R"([
        {"timestamp": "2024-05-07T09:00:00", "channel_name": "Mine", "subscribers": 1500, "views": "251000",
         "videos": "lots"},
        7,
        {"timestamp": 20240508, "channel_name": null, "subscribers": null, "views": 2.9, "videos": true}])"));
    ASSERT_EQ(channel.size(), 2U);
    EXPECT_EQ(channel[0].timestamp, "2024-05-07T09:00:00");
    EXPECT_EQ(channel[0].channel.subscribers, "1500");
    EXPECT_EQ(channel[0].channel.views, "251000");
    EXPECT_EQ(channel[0].channel.videos, "");
    EXPECT_EQ(channel[1].timestamp, "20240508");
    EXPECT_EQ(channel[1].channel.channel_name, "");
    EXPECT_EQ(channel[1].channel.subscribers, "");
    EXPECT_EQ(channel[1].channel.views, "2");
    EXPECT_EQ(channel[1].channel.videos, "1");
    EXPECT_TRUE(read_channel_snapshots(ordered_json::object()).empty());

    // Video snapshots follow the rules for single records: the empty title stays empty instead of
    // turning into "Untitled", and the null subscriber gain stays unknown.
    const auto videos = read_video_snapshots(ordered_json::parse(R"([
        {"timestamp": "2024-05-08T09:00:00", "video_id": "vidC", "title": "", "views": 50000,
         "subscribers_gained": null, "publish_date": "2024-04-28"},
        "not an entry"])"));
    ASSERT_EQ(videos.size(), 1U);
    EXPECT_EQ(videos[0].timestamp, "2024-05-08T09:00:00");
    EXPECT_EQ(videos[0].video.video_id, "vidC");
    EXPECT_EQ(videos[0].video.title, "");
    EXPECT_EQ(videos[0].video.views, 50000);
    EXPECT_EQ(videos[0].video.subscribers_gained, std::nullopt);
    EXPECT_EQ(videos[0].video.publish_date, "2024-04-28");
}

}  // namespace
}  // namespace kavro::store
