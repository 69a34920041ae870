/*
 * Checks the CSV and JSON export from single fields up to the command. sample_inputs builds the
 * caches and histories in memory, build_csv_files turns them into named contents, and parse_csv
 * reads those back under strict rules, so most tests compare decoded cells instead of raw bytes.
 * The later tests save the data under a temporary home and call run_export, which loads it from
 * there, then look at the exit status, both output streams and the written files. Status 0 is
 * success, 1 a folder that cannot be written and 2 wrong usage.
 */
#include <clocale>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "base/json_io.h"
#include "presenters/video_intelligence_view_model.h"
#include "report/csv_export.h"
#include "report/export_command.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/test_support.h"

namespace kavro::report {
namespace {

// A fixed clock for the inputs, so that ages and the scores resting on them do not change with the
// day the tests run.
const QDateTime NOW(QDate(2024, 5, 8), QTime(12, 0), Qt::UTC);

// A spreadsheet's reading of one file: the records, each a list of fields, with RFC 4180
// quoting undone. Fails the test on a bare line feed, a stray quote or a missing BOM.
std::vector<std::vector<std::string>> parse_csv(const std::string& content)
{
    // The checks here are EXPECT and not ASSERT because a fatal assertion can only return from a
    // void function. A malformed file is therefore still parsed to its end after the failure is
    // recorded.
    EXPECT_EQ(content.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte order mark";
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Remembers that the current field already had a quoted part, until a comma or line end starts
    // the next one. Without it, a second opening quote after an empty quoted field would pass
    // unnoticed, as the field is still empty then.
    bool was_quoted = false;
    // Starts behind the three bytes of the byte order mark.
    for (std::size_t i = 3; i < content.size(); ++i) {
        const char c = content[i];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote. This must be tested
            // before the closing quote, or the first of the pair would end the field. Commas and
            // line breaks in this state are plain text, hence the continue below.
            if (c == '"' && i + 1 < content.size() && content[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            EXPECT_TRUE(field.empty() && !was_quoted) << "stray quote in record " << records.size();
            quoted = was_quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            was_quoted = false;
        } else if (c == '\r') {
            // The line feed is consumed together with its carriage return, so any line feed that
            // reaches the last branch is a bare one.
            EXPECT_TRUE(i + 1 < content.size() && content[i + 1] == '\n') << "CR without LF";
            ++i;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            was_quoted = false;
        } else {
            EXPECT_NE(c, '\n') << "bare line feed in record " << records.size();
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote";
    // A final CRLF has already moved its record into the list, so anything left over here means
    // that the file ended in the middle of a line.
    EXPECT_TRUE(record.empty() && field.empty()) << "last record without CRLF";
    return records;
}

// Likes and comments are the same for each video, so the uploads differ in their views,
// subscribers and age. The publish date is the first ten characters of the timestamp, "2024-04-20"
// out of "2024-04-20T18:30:00Z".
model::VideoRecord video(const std::string& id, const std::string& title, const std::string& published, long long views,
                         long long subscribers)
{
    model::VideoRecord video;
    video.title = title;
    video.views = views;
    video.likes = 40;
    video.comments = 6;
    video.subscribers_gained = subscribers;
    video.publish_date = published.substr(0, 10);
    video.published_at = published;
    video.video_id = id;
    return video;
}

// 28 consecutive days from 2024-04-08 to 2024-05-05. Views rise by 10 a day, which makes a shifted
// or missing row visible.
std::vector<model::ChannelDayRow> channel_rows()
{
    std::vector<model::ChannelDayRow> rows;
    for (int i = 0; i < 28; ++i) {
        const QDate day = QDate(2024, 4, 8).addDays(i);
        // The fourth day loses 7 subscribers and gains 3, the clearly negative net of -4 that the
        // channel_days test looks for.
        rows.push_back({day.toString(Qt::ISODate).toStdString(), 1000 + 10 * i, i % 5, i == 3 ? 7 : 1});
    }
    return rows;
}

// The snapshots share one timestamp. Subscribers are optional here because an unknown count has to
// stay apart from 0 in the file.
model::VideoSnapshot video_snapshot(const std::string& id, const std::string& title, long long views, long long likes,
                                    long long comments, std::optional<std::int64_t> subscribers,
                                    const std::string& publish_date)
{
    model::VideoSnapshot snapshot;
    snapshot.timestamp = "2024-05-08T09:00:00";
    snapshot.video.video_id = id;
    snapshot.video.title = title;
    snapshot.video.views = views;
    snapshot.video.likes = likes;
    snapshot.video.comments = comments;
    snapshot.video.subscribers_gained = subscribers;
    snapshot.video.publish_date = publish_date;
    return snapshot;
}

// Three uploads whose scores do not follow the cache order, and titles that need care.
CsvInputs sample_inputs()
{
    CsvInputs inputs;
    inputs.now = NOW;
    store::RecentVideosCache recent;
    recent.updated_at = "2024-05-08T11:00:00";
    recent.videos = std::vector<model::VideoRecord>{
        video("-dashId01", "=HYPERLINK(\"http://x\",\"click\")", "2024-05-06T10:00:00Z", 900, 1),
        video("vidB", "Caf\u00e9 \u2615, \"quoted\" and\nsplit", "2024-04-20T18:30:00Z", 1234567, 480),
        video("vidC", "@home +tips", "2024-04-28T07:15:00Z", 50210, 33),
    };
    recent.next_page_token = "NEXT";
    inputs.recent_videos_cache = recent;

    store::ChannelDaysCache channel;
    channel.updated_at = "2024-05-08T11:00:00";
    // Splits the rows into the parallel lists of the series, where one index stands for one day.
    // The watch list stays empty on purpose: it stands for days saved without watch time.
    for (const auto& row : channel_rows()) {
        channel.series.dates.push_back(QDate::fromString(QString::fromStdString(row.date), Qt::ISODate));
        channel.series.views.push_back(row.views);
        channel.series.subs_gained.push_back(row.subs_gained);
        channel.series.subs_lost.push_back(row.subs_lost);
    }
    inputs.channel_cache = channel;

    // Channel figures are held as text, in the order name, subscribers, views, videos. The two
    // empty strings at the end have no column in the file. The first name begins with a minus sign
    // to exercise the formula guard, and the second timestamp has a fraction of a second.
    inputs.channel_history = {
        {"2024-05-07T09:00:00", {"-Minus Channel", "1500", "250000", "42", "", ""}},
        {"2024-05-08T09:00:00.250000", {"Plain", "1510", "251000", "43", "", ""}},
    };
    inputs.video_history = {
        video_snapshot("vidB", "+1 trick", 1234000, 40, 6, 470, "2024-04-20"),
        video_snapshot("vidC", "Normal", 50000, 1, 0, std::nullopt, "2024-04-28"),
    };
    return inputs;
}

// Parses each file and keys it by name, so tests need not rely on the order of the list. A file's
// own row count leaves out the header, hence the + 1; a line break that was not quoted properly
// would also upset this count.
std::map<std::string, std::vector<std::vector<std::string>>> parsed_files(const CsvInputs& inputs)
{
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    for (const auto& file : build_csv_files(inputs)) {
        out[file.name] = parse_csv(file.content);
        EXPECT_EQ(out[file.name].size(), file.rows + 1) << file.name;
    }
    return out;
}

// One text with its two encodings. csv_field only quotes; csv_text also puts an apostrophe in
// front of text that a spreadsheet could run as a formula.
struct FieldCase
{
    const char* name;
    std::string text;
    std::string field;    // csv_field
    std::string guarded;  // csv_text
};

// GoogleTest finds this overload by its name and uses it to print a failing case, which would
// otherwise appear as a dump of the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name << " (\"" << c.text << "\")"; }

class CsvFieldEncoding : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(CsvFieldEncoding, QuotesOnlyWhereNeededAndDisarmsFormulas)
{
    EXPECT_EQ(csv_field(GetParam().text), GetParam().field);
    EXPECT_EQ(csv_text(GetParam().text), GetParam().guarded);
}

// The guard goes on before the quoting, so it lands inside the quotes: =A1,B1 becomes "'=A1,B1".
// It also changes what needs quoting: "  =1+1" is quoted for its leading blanks, but behind an
// apostrophe they are no longer at the edge. The sign is looked for past blanks, tabs, line feeds
// and byte order marks, and in full-width form too, while a sign inside the text is harmless. NUL
// bytes are dropped first, so one cannot hide the sign; those cases give a length because a plain
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldEncoding,
    ::testing::Values(FieldCase{"Plain", "Hello world", "Hello world", "Hello world"}, FieldCase{"Empty", "", "", ""},
                      FieldCase{"Comma", "a,b", "\"a,b\"", "\"a,b\""},
                      FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
                      FieldCase{"LineFeed", "one\ntwo", "\"one\ntwo\"", "\"one\ntwo\""},
                      FieldCase{"CarriageReturn", "one\rtwo", "\"one\rtwo\"", "\"one\rtwo\""},
                      FieldCase{"OuterBlanks", " padded ", "\" padded \"", "\" padded \""},
                      FieldCase{"Equals", "=1+1", "=1+1", "'=1+1"},
                      FieldCase{"Plus", "+33 trick", "+33 trick", "'+33 trick"}, FieldCase{"Minus", "-2", "-2", "'-2"},
                      FieldCase{"At", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"}, FieldCase{"Tab", "\t=1", "\t=1", "'\t=1"},
                      FieldCase{"FormulaWithComma", "=A1,B1", "\"=A1,B1\"", "\"'=A1,B1\""},
                      FieldCase{"SignInside", "a=b-c", "a=b-c", "a=b-c"},
                      FieldCase{"SpacesBeforeEquals", "  =1+1", "\"  =1+1\"", "'  =1+1"},
                      FieldCase{"LineFeedBeforeAt", "\n@SUM(A1)", "\"\n@SUM(A1)\"", "\"'\n@SUM(A1)\""},
                      FieldCase{"TabsAndBomBeforeMinus", "\t\xEF\xBB\xBF\t-2", "\t\xEF\xBB\xBF\t-2",
                                "'\t\xEF\xBB\xBF\t-2"},
                      FieldCase{"BomBeforePlus", "\xEF\xBB\xBF+1", "\xEF\xBB\xBF+1", "'\xEF\xBB\xBF+1"},
                      FieldCase{"FullWidthEquals", "\uFF1D1+1", "\uFF1D1+1", "'\uFF1D1+1"},
                      FieldCase{"FullWidthPlus", "\uFF0B1", "\uFF0B1", "'\uFF0B1"},
                      FieldCase{"FullWidthMinus", " \uFF0D1", "\" \uFF0D1\"", "' \uFF0D1"},
                      FieldCase{"FullWidthAt", "\uFF20A1", "\uFF20A1", "'\uFF20A1"},
                      FieldCase{"BlanksThenText", "  plain", "\"  plain\"", "\"  plain\""},
                      FieldCase{"Nul", std::string("a\0b", 3), "ab", "ab"},
                      FieldCase{"NulBeforeEquals", std::string("\0=1", 3), "=1", "'=1"},
                      FieldCase{"NonAscii", "Caf\u00e9 \u2615", "Caf\u00e9 \u2615", "Caf\u00e9 \u2615"}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the list is part of what is checked, since the test of the streamed histories picks
// its files by index.
TEST(CsvExport, WritesTheFiveFilesWithBomCrlfAndOneHeaderRow)
{
    const auto files = build_csv_files(sample_inputs());
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].name, "videos.csv");
    EXPECT_EQ(files[1].name, "channel_days.csv");
    EXPECT_EQ(files[2].name, "channel_history.csv");
    EXPECT_EQ(files[3].name, "video_history.csv");
    EXPECT_EQ(files[4].name, "watch_time.csv");
    const auto parsed = parsed_files(sample_inputs());
    EXPECT_EQ(parsed.at("videos.csv")[0],
              (std::vector<std::string>{"video_id", "title", "published", "age_days", "views", "likes", "comments",
                                        "subscribers_gained", "views_per_day", "subs_per_1k_views",
                                        "engagement_per_1k_views", "score", "tier", "confidence", "freshness"}));
    EXPECT_EQ(parsed.at("channel_days.csv")[0],
              (std::vector<std::string>{"date", "views", "subscribers_gained", "subscribers_lost", "net_subscribers",
                                        "minutes_watched", "avg_view_duration_s", "avg_view_percentage"}));
    // A record with more or fewer cells than its header would shift values under the wrong
    // columns.
    for (const auto& [name, records] : parsed) {
        for (const auto& record : records) {
            EXPECT_EQ(record.size(), records[0].size()) << name;
        }
    }
}

TEST(CsvExport, VideosFollowTheListOrderWithTheViewsScoresAndDisarmedTitles)
{
    const CsvInputs inputs = sample_inputs();
    const auto rows = parsed_files(inputs).at("videos.csv");
    // The header and three videos.
    ASSERT_EQ(rows.size(), 4u);
    // Cache order, not score order; ids and titles read back as written, formulas disarmed.
    EXPECT_EQ(rows[1][0], "'-dashId01");
    EXPECT_EQ(rows[1][1], "'=HYPERLINK(\"http://x\",\"click\")");
    EXPECT_EQ(rows[2][0], "vidB");
    EXPECT_EQ(rows[2][1], "Caf\u00e9 \u2615, \"quoted\" and\nsplit");
    EXPECT_EQ(rows[3][1], "'@home +tips");
    EXPECT_EQ(rows[2][2], "2024-04-20");
    EXPECT_EQ(rows[2][4], "1234567");

    // The card of each video shows the same score, tier and freshness.
    const auto view = presenters::build_video_intelligence_view(inputs.recent_videos_cache, 10, inputs.now);
    ASSERT_EQ(view.cards.size(), 3u);
    // Cards and rows can be paired by index only because both keep the cache order.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = rows[i + 1];
        // The badge rounds to one place, the file to two.
        const std::string& badge = view.cards[i].badge;
        // Guards the substr(6) below, which skips "Score " so that stod starts at the number and
        // stops after it.
        ASSERT_EQ(badge.rfind("Score ", 0), 0u) << badge;
        // Rounding to one place moves a score by up to 0.05: 1.2499 is 1.2 on the badge and 1.25
        // in the file. The extra 0.0001 absorbs floating-point noise.
        EXPECT_NEAR(std::stod(row[11]), std::stod(badge.substr(6)), 0.0501) << badge;
        EXPECT_NE(view.cards[i].badge.find(row[12]), std::string::npos) << view.cards[i].badge;
        // The date and the age in days must agree as well, so the file and the card have to count
        // days in the same way.
        EXPECT_NE(view.cards[i].meta.find(row[2] + " \u2022 " + row[3] + "d old"), std::string::npos)
            << view.cards[i].meta;
    }
}

TEST(CsvExport, NumbersAreUngroupedWithADotWhateverTheLocale)
{
    // A C library set to a comma locale must not change a byte of the files.
    const std::string before = build_csv_files(sample_inputs())[0].content;
    // With a null name setlocale only asks. The returned string may be overwritten by the next
    // call, so it is copied before the loop changes the locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool switched = false;
    // Locale names and what is installed differ between systems, so the first one that exists is
    // taken. If none is, the comparison below is trivially equal, and its message says that
    // nothing was switched.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    const std::string after = build_csv_files(sample_inputs())[0].content;
    // The locale belongs to the whole process, so it is put back before anything else runs. The
    // stod calls below depend on it too: under a comma locale they would stop at the dot.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(before, after) << "locale switched: " << switched;

    const auto rows = parse_csv(before);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The computed columns: views_per_day, subs_per_1k_views, engagement_per_1k_views and
        // score.
        for (const std::size_t column : {8u, 9u, 10u, 11u}) {
            const std::string& value = rows[i][column];
            if (value.empty()) {
                // No rate below the engine's sample minimum (the first upload's 900 views).
                EXPECT_TRUE(i == 1 && column == 9u) << "row " << i << " column " << column;
                continue;
            }
            EXPECT_EQ(value.find(','), std::string::npos) << value;
            EXPECT_NE(value.find('.'), std::string::npos) << value;
            // stod accepts a number followed by other characters, so the count of characters used
            // shows whether the cell was a number to its end.
            std::size_t used = 0;
            std::stod(value, &used);
            EXPECT_EQ(used, value.size()) << value;
        }
    }
}

TEST(CsvExport, ChannelDaysHoldTheWindowWithSignedNetAndIsoDates)
{
    const auto rows = parsed_files(sample_inputs()).at("channel_days.csv");
    // The header and 28 days, so rows[n] is day n of the window, counted from 1.
    ASSERT_EQ(rows.size(), 29u);
    // The sample's days were saved without watch time: empty cells, never 0.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-04-08", "1000", "0", "1", "-1", "", "", ""}));
    // A negative net is a number, not a formula to disarm.
    EXPECT_EQ(rows[4], (std::vector<std::string>{"2024-04-11", "1030", "3", "7", "-4", "", "", ""}));
    EXPECT_EQ(rows[28][0], "2024-05-05");
}

TEST(CsvExport, HistoriesKeepEverySnapshot)
{
    const auto parsed = parsed_files(sample_inputs());
    const auto& channel = parsed.at("channel_history.csv");
    ASSERT_EQ(channel.size(), 3u);
    // Five cells, with the name guarded and the counts written as they were stored.
    EXPECT_EQ(channel[1], (std::vector<std::string>{"2024-05-07T09:00:00", "'-Minus Channel", "1500", "250000", "42"}));
    EXPECT_EQ(channel[2][2], "1510");
    const auto& videos = parsed.at("video_history.csv");
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_EQ(videos[1], (std::vector<std::string>{"2024-05-08T09:00:00", "vidB", "'+1 trick", "1234000", "40", "6",
                                                   "470", "2024-04-20"}));
    // An unknown subscriber count is an empty cell, whereas a real 0 would be written as a number.
    EXPECT_EQ(videos[2][6], "");
}

// The watch-time figures are those of `kavro report --json`, rounded as there.
TEST(CsvExport, WatchTimeFiguresAndDaysCarryWatchTime)
{
    CsvInputs inputs = sample_inputs();
    auto& series = inputs.channel_cache->series;
    // Every day gets 90 minutes, 200 seconds and 41.25 percent. 28 * 90 / 60 gives the 42.0 hours
    // below. The percentage is 41.25 in the days file but 41.2 among the figures, where it has one
    // place and the tie goes to the even digit.
    series.watch.assign(series.size(), model::WatchTime{90, 200, 41.25});
    store::ChannelYearCache year;
    year.subscribers = 640;
    year.views = 31000;
    // 6000 minutes are the 100.0 hours of the 365-day figure. 640 subscribers and 31000 views lead
    // to the next milestones of 1000 and 50000.
    year.days = {{"2024-05-05", 6000}};
    inputs.channel_year_cache = year;
    const auto parsed = parsed_files(inputs);
    EXPECT_EQ(parsed.at("channel_days.csv")[1],
              (std::vector<std::string>{"2024-04-08", "1000", "0", "1", "-1", "90", "200", "41.25"}));
    std::map<std::string, std::string> figures;
    // watch_time.csv has one figure per row, name first and value second, so it reads as a map.
    // The header row goes in too and does no harm.
    for (const auto& row : parsed.at("watch_time.csv")) {
        figures[row[0]] = row[1];
    }
    EXPECT_EQ(figures.at("watch_hours_28d"), "42.0");
    EXPECT_EQ(figures.at("avg_view_duration_s"), "200");
    EXPECT_EQ(figures.at("avg_view_percentage"), "41.2");
    EXPECT_EQ(figures.at("subscribers"), "640");
    EXPECT_EQ(figures.at("watch_hours_365d"), "100.0");
    EXPECT_EQ(figures.at("partner_program_reached"), "false");
    EXPECT_EQ(figures.at("next_subscriber_milestone"), "1000");
    EXPECT_EQ(figures.at("next_views_milestone"), "50000");

    // Without watch time in the days, the window's figures are empty, not 0.
    inputs.channel_cache->series.watch.clear();
    // Without this, a figure missing from the second file would still be found with its value from
    // the first.
    figures.clear();
    const auto without = parsed_files(inputs);
    for (const auto& row : without.at("watch_time.csv")) {
        figures[row[0]] = row[1];
    }
    EXPECT_EQ(figures.at("watch_hours_28d"), "");
    EXPECT_EQ(figures.at("watch_hours_365d"), "100.0");
}

// Absent caches are not an error: each file is still produced, with its header and a row count of
// 0.
TEST(CsvExport, NoCachesGiveHeaderOnlyFiles)
{
    CsvInputs inputs;
    inputs.now = NOW;
    for (const auto& file : build_csv_files(inputs)) {
        EXPECT_EQ(file.rows, 0u) << file.name;
        EXPECT_EQ(parse_csv(file.content).size(), 1u) << file.name;
    }
}

// Fixture for the command tests, with caches and histories saved in a temporary home. Members are
// constructed before SetUp runs, so the saves already go to that home. Each test gets a fresh one
// and may add to it.
class CsvExportFiles : public ::testing::Test
{
protected:
    // The caches and histories as a refresh leaves them.
    void SetUp() override
    {
        const CsvInputs inputs = sample_inputs();
        store::save_recent_videos_cache(*inputs.recent_videos_cache->videos, "NEXT");
        store::save_channel_28d_cache(channel_rows());
        store::save_channel_data({"Mine", "10", "20", "3", "UUmine", ""});
        // One snapshot for each of the three videos, which is where the 3 video snapshots in the
        // messages come from.
        store::save_video_data(*inputs.recent_videos_cache->videos);
    }

    // Maps each file name in the data folder to its full content. Comparing two such maps reveals
    // added, removed and changed files alike.
    std::map<std::string, std::string> data_files() const
    {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(home.dir() / "data")) {
            out[entry.path().filename().string()] = test::read_file(entry.path());
        }
        return out;
    }

    test::ScopedHome home;
};

TEST(CsvLifetimeDays, EveryStoredDayWithUnknownWatchTimeLeftEmpty)
{
    test::ScopedHome home;
    // The days are saved newest first and expected oldest first, so the export cannot simply
    // repeat the order of the call. Unknown watch values become empty cells and known ones get two
    // decimals, such as 61.50.
    store::save_channel_days({{"2024-01-02", 20, 1, 3, 61.5, 184.0, 41.25}, {"2024-01-01", 10, 2, 0, {}, {}, {}}},
                             std::nullopt);
    const auto dir = home.dir() / "export";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_export({"--csv", dir.string()}, out, err), 0) << err.str();
    EXPECT_EQ(test::read_file(dir / CHANNEL_LIFETIME_DAYS_CSV),
              "\xEF\xBB\xBF"
              "date,views,subscribers_gained,subscribers_lost,net_subscribers,estimated_minutes_watched,"
              "average_view_duration,average_view_percentage\r\n"
              "2024-01-01,10,2,0,2,,,\r\n"
              "2024-01-02,20,1,3,-2,61.50,184.00,41.25\r\n");
}

TEST_F(CsvExportFiles, CommandWritesTheFilesAndLeavesTheCachesAlone)
{
    // Taken before the export so that any write to the data folder shows up in the last check.
    const auto before = data_files();
    // Neither of the two folders exists yet; the command has to create both.
    const auto out_dir = home.dir() / "export" / "nested";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_export({"--csv", out_dir.string()}, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    // A count of one takes the singular, "1 channel snapshot", beside the plural of the others.
    EXPECT_EQ(out.str(), "Exported 3 videos, 28 channel days, 1 channel snapshot and 3 video snapshots to " +
                             out_dir.string() + "\n");
    for (const char* name : {VIDEOS_CSV, CHANNEL_DAYS_CSV, CHANNEL_HISTORY_CSV, VIDEO_HISTORY_CSV, WATCH_TIME_CSV,
                             CHANNEL_LIFETIME_DAYS_CSV}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(out_dir / name)) << name;
    }
    // The header and three snapshots.
    EXPECT_EQ(parse_csv(test::read_file(out_dir / VIDEO_HISTORY_CSV)).size(), 4u);
    EXPECT_EQ(data_files(), before);
}

// The histories go from the store to the files row by row; what they write is what the files
// built whole hold, and the JSON histories are byte for byte the form the history files had.
TEST_F(CsvExportFiles, StreamedHistoriesMatchTheWholeFilesAndTheOldJsonForm)
{
    // A second snapshot makes the channel history longer than one row, and its name holds
    // characters that need quoting in CSV and escaping in JSON.
    store::save_channel_data({"Caf\u00e9, \"quoted\"", "11", "21", "3", "UUmine", ""});
    const auto csv_dir = home.dir() / "csv";
    const auto json_dir = home.dir() / "json";
    std::ostringstream out;
    std::ostringstream err;
    // Uses both spellings of an option, a separate folder and one joined by an equals sign, and
    // both formats in one run.
    EXPECT_EQ(run_export({"--csv", csv_dir.string(), "--json=" + json_dir.string()}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Exported 3 videos, 28 channel days, 2 channel snapshots and 3 video snapshots to " +
                             csv_dir.string() + "\nExported 2 channel snapshots and 3 video snapshots as JSON to " +
                             json_dir.string() + "\n");

    // Built from the same store, but with a later clock than the export's. That does not matter
    // for the histories, whose timestamps were stored with the snapshots. Indexes 2 and 3 are the
    // channel and the video history.
    const auto whole = build_csv_files(load_csv_inputs(QDateTime::currentDateTime()));
    EXPECT_EQ(test::read_file(csv_dir / CHANNEL_HISTORY_CSV), whole[2].content);
    EXPECT_EQ(test::read_file(csv_dir / VIDEO_HISTORY_CSV), whole[3].content);

    // The expected text is one array dumped as a whole, so separators, indentation and the ending
    // of the streamed file must all match it.
    base::ordered_json channel_history = base::ordered_json::array();
    for (const auto& snapshot : store::load_channel_history()) {
        channel_history.push_back(store::to_json(snapshot));
    }
    base::ordered_json video_history = base::ordered_json::array();
    for (const auto& snapshot : store::load_video_history()) {
        video_history.push_back(store::to_json(snapshot));
    }
    EXPECT_EQ(test::read_file(json_dir / store::CHANNEL_HISTORY_FILE), base::dump_json(channel_history));
    EXPECT_EQ(test::read_file(json_dir / store::VIDEO_HISTORY_FILE), base::dump_json(video_history));
    // Two empty histories would also be equal, so this makes sure that there was something to
    // compare.
    EXPECT_EQ(video_history.size(), 3u);
}

// The streaming functions return the number of entries written. With none, the file must still be
// valid: a closed empty array for JSON, the mark and the header line for CSV.
TEST(CsvExportJson, AnEmptyHistoryIsAnEmptyList)
{
    test::ScopedHome home;
    EXPECT_EQ(stream_video_history_json(home.dir() / "out"), 0u);
    EXPECT_EQ(test::read_file(home.dir() / "out" / store::VIDEO_HISTORY_FILE), "[]");
    EXPECT_EQ(stream_channel_history_csv(home.dir() / "out"), 0u);
    EXPECT_EQ(test::read_file(home.dir() / "out" / CHANNEL_HISTORY_CSV),
              "\xEF\xBB\xBFtimestamp,channel_name,subscribers,views,videos\r\n");
}

// A command line that has to be refused, under the name that the test report shows.
struct UsageCase
{
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ExportUsage : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(ExportUsage, IsStatusTwoWithOneLine)
{
    std::ostringstream out;
    std::ostringstream err;
    // Nothing may appear on the normal output, so a script that reads it never takes an error for
    // a result.
    EXPECT_EQ(run_export(GetParam().args, out, err), 2);
    EXPECT_EQ(out.str(), "");
    ASSERT_FALSE(err.str().empty());
    // The first line feed being the last character means exactly one line, properly ended.
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
}

// A folder may be missing, empty or replaced by another option: in "--csv --json x" the word
// --json must not become the CSV folder. An option given twice is refused even when its two
// spellings differ, as in JsonTwice.
INSTANTIATE_TEST_SUITE_P(Options, ExportUsage,
                         ::testing::Values(UsageCase{"Nothing", {}}, UsageCase{"CsvWithoutFolder", {"--csv"}},
                                           UsageCase{"EmptyFolder", {"--csv="}}, UsageCase{"Unknown", {"--png", "x"}},
                                           UsageCase{"JsonWithoutFolder", {"--csv", "x", "--json"}},
                                           UsageCase{"JsonEmptyFolder", {"--json="}},
                                           UsageCase{"CsvTwice", {"--csv", "a", "--csv", "b"}},
                                           UsageCase{"JsonTwice", {"--json=a", "--csv", "c", "--json", "b"}},
                                           UsageCase{"OptionAsFolder", {"--csv", "--json"}},
                                           UsageCase{"OptionAsFolderWithJsonLast", {"--csv", "--json", "x"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsvExportFiles, UnwritableFolderIsStatusOneWithOneLineAndNoFile)
{
    // A file where the folder should be stops root as well as anyone.
    const auto blocker = home.dir() / "not-a-folder";
    test::write_file(blocker, "x");
    // Two ways to fail: the target itself is a file, or a folder would have to be created below a
    // file.
    for (const auto& dir : {blocker, blocker / "below"}) {
        std::ostringstream out;
        std::ostringstream err;
        // Status 1 sets this apart from the usage errors, since the command line itself is
        // correct.
        EXPECT_EQ(run_export({"--csv=" + dir.string()}, out, err), 1);
        EXPECT_EQ(out.str(), "");
        ASSERT_FALSE(err.str().empty());
        EXPECT_EQ(err.str().rfind("kavro export: ", 0), 0u) << err.str();
        EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    }
    // The file in the way must be neither replaced nor emptied by the failed export.
    EXPECT_EQ(test::read_file(blocker), "x");
}

}  // namespace
}  // namespace kavro::report
