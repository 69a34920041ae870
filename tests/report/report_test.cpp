/*
 * Runs the report command in-process, with string streams in place of the terminal, and checks its
 * status, output and error text from end to end. Each test that calls run first creates a
 * ScopedHome and then writes the cache files it needs, since the command takes its data from
 * there. Most expectations pin --as-of, because ages, greeting and freshness depend on that
 * moment. Two tests go below the command line: one calls load_report_inputs and build_report
 * directly to count engine runs, the other checks the JSON writer on a hand-made value.
 */
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include "config/config.h"
#include "engines/analytics_lag.h"
#include "engines/video_intelligence_engine.h"
#include "report/report.h"
#include "report/report_json.h"
#include "store/cache_payload.h"
#include "store/history_database.h"
#include "support/test_support.h"

namespace kavro::report {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

struct RunResult
{
    // Starts at a value that is neither the 0 of a good run nor the 2 of a usage error, so an
    // unset status cannot pass for either.
    int status = -1;
    std::string out;
    std::string err;
};

// New streams are made per call, so a test can run the command several times without mixing the
// outputs.
RunResult run(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = run_report(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

void install_channel_fixture()
{
    // copy_file does not create missing directories, so the data directory has to be made first.
    fs::create_directories(config::data_dir());
    fs::copy_file(test::fixture("report/channel_28d_cache.json"), config::channel_28d_cache_path(),
                  fs::copy_options::overwrite_existing);
}

// Collects paths only, directories included. Comparing two such sets shows files that appeared or
// vanished, not files whose contents changed.
std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        files.insert(entry.path().string());
    }
    return files;
}

TEST(Report, JsonOfTheChannelFixture)
{
    test::ScopedHome home;
    install_channel_fixture();
    const RunResult result = run({"--json", "--as-of", "2024-05-08T14:00:00"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The comparison is byte for byte, so key order, indentation and number format count as well
    // as the values. A new field in the report means updating the expected file too.
    EXPECT_EQ(result.out, test::read_file(test::fixture("report/channel_report.json")));
}

TEST(Report, WithoutCachesEverySectionIsEmpty)
{
    test::ScopedHome home;
    // Uses the "--as-of=value" spelling and puts it before --json; other tests pass the value as a
    // separate argument after it.
    const RunResult result = run({"--as-of=2024-05-08T09:30:05", "--json"});
    ASSERT_EQ(result.status, 0);
    const auto report = ordered_json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& item : report.items()) {
        keys.push_back(item.key());
    }
    // ordered_json keeps the order in which keys were written, so this checks the order of the
    // sections and not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"as_of", "channel", "videos", "strategy", "views", "history", "events"}));
    EXPECT_EQ(report["as_of"], "2024-05-08T09:30:05");
    // Unlike channel, videos and strategy, the history is an object even with nothing stored: a
    // null for the days and an empty list for the videos.
    EXPECT_EQ(report["history"], ordered_json({{"channel_days", nullptr}, {"videos", ordered_json::array()}}));
    EXPECT_TRUE(report["channel"].is_null());
    EXPECT_TRUE(report["videos"].is_null());
    EXPECT_TRUE(report["strategy"].is_null());
    // The views show their no-data states.
    EXPECT_EQ(report["views"]["dashboard"]["greeting"], "Good morning.");
    EXPECT_EQ(report["views"]["dashboard"]["status"]["level"], "warning");
    EXPECT_EQ(report["views"]["dashboard"]["latest_delta"]["title"], "Latest delta | - vs -");
    EXPECT_EQ(report["views"]["channel_insights"]["cards"][0]["value"], "Insufficient Data");
    EXPECT_EQ(report["views"]["video_intelligence"]["empty_state"], true);
    EXPECT_TRUE(report["views"]["video_intelligence"]["footer"].is_null());
}

TEST(Report, AsOfWithAnOffsetIsShownInLocalTime)
{
    test::ScopedHome home;
    const RunResult result = run({"--json", "--as-of", "2024-05-08T14:00:00+02:00"});
    ASSERT_EQ(result.status, 0);
    // 14:00 at +02:00 is 12:00 UTC. The expected text is derived through toLocalTime, so the test
    // holds whatever time zone the machine is in.
    const QDateTime local = QDateTime(QDate(2024, 5, 8), QTime(12, 0), QTimeZone::utc()).toLocalTime();
    EXPECT_EQ(ordered_json::parse(result.out)["as_of"],
              local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString());
    const RunResult zulu = run({"--json", "--as-of", "2024-05-08T12:00:00Z"});
    // The same instant written with Z has to print the same local time.
    EXPECT_EQ(ordered_json::parse(zulu.out)["as_of"], ordered_json::parse(result.out)["as_of"]);
}

TEST(Report, ADateAloneMeansMidnight)
{
    test::ScopedHome home;
    const RunResult result = run({"--json", "--as-of", "2024-05-08"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(ordered_json::parse(result.out)["as_of"], "2024-05-08T00:00:00");
}

TEST(Report, TextIsTheDefaultAndSummarizesTheChannel)
{
    test::ScopedHome home;
    install_channel_fixture();
    const RunResult result = run({"--as-of", "2024-05-08T14:00:00"});
    ASSERT_EQ(result.status, 0);
    // Only fragments are searched for, so spacing and the order of lines may change without
    // breaking this test. Streaming the fragment into the failure names the one that is missing.
    for (const char* expected : {"as of 2024-05-08 14:00:00", "Kavro Rating     60 SILVER", "\U0001F4C8 +50.0%",
                                 "consistency A", "Streak 14d", "Peak Power 1.71x", "Floor 100%", "Stability 77",
                                 "High Volatility", "Acceleration Phase", "Intensity 2.23\u00D7", "14.36/1k", "20%"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(result.err, "");
}

// Counts of one take the singular: one day, one view, one net subscriber, one recent video.
TEST(Report, CountsOfOneAreSingular)
{
    test::ScopedHome home;
    fs::create_directories(config::data_dir());
    test::write_file(config::channel_28d_cache_path(),
                     R"({"updated_at": "2024-05-08T13:00:00", "data": [{"date": "2024-05-01", "views": 1,)"
                     R"( "subs_gained": 1, "subs_lost": 0}]})");
    test::write_file(config::recent_videos_cache_path(),
                     R"({"updated_at": "2024-05-08T13:00:00", "data": [{"video_id": "a", "title": "A", "views": 1,)"
                     R"( "likes": 0, "comments": 0, "publish_date": "2024-05-01"}]})");
    const RunResult result = run({"--as-of", "2024-05-08T14:00:00"});
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Window           1 day, 2024-05-01 to 2024-05-01: 1 view, +1 net subscriber\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  1 recent video, median score"), std::string::npos) << result.out;
}

TEST(Report, NeverWritesAFile)
{
    test::ScopedHome home;
    install_channel_fixture();
    const auto before = files_under(home.dir());
    // These runs leave out --as-of, so nothing here may depend on the dates in the output.
    EXPECT_EQ(run({"--json"}).status, 0);
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(files_under(home.dir()), before);
}

TEST(Report, ACountThatIsNoNumberLeavesTheSeriesEmpty)
{
    test::ScopedHome home;
    fs::create_directories(config::data_dir());
    // A single unreadable count empties the whole series instead of dropping that day or counting
    // it as zero. The channel section is still present, with the score of an empty series, while
    // the strategy becomes null.
    test::write_file(config::channel_28d_cache_path(),
                     R"({"updated_at": null, "data": [{"date": "2024-05-01", "views": "many"}]})");
    // With an uploads cache beside it every section reads the series, and none may stop.
    test::write_file(config::recent_videos_cache_path(), R"({"updated_at": null, "data": []})");
    for (const char* form : {"--json", "--text"}) {
        const RunResult result = run({form, "--as-of", "2024-05-08T14:00:00"});
        ASSERT_EQ(result.status, 0) << form;
    }
    const RunResult result = run({"--json", "--as-of", "2024-05-08T14:00:00"});
    const auto report = ordered_json::parse(result.out);
    const auto channel = report["channel"];
    EXPECT_TRUE(channel["updated_at"].is_null());
    EXPECT_EQ(channel["series"]["dates"], ordered_json::array());
    EXPECT_EQ(channel["score"]["kavro"], 43);
    EXPECT_TRUE(report["strategy"].is_null());
    EXPECT_EQ(report["views"]["channel_insights"]["cards"][0]["value"], "Insufficient Data");
}

TEST(Report, VideoIntelligenceViewFromTheRecentVideosCache)
{
    test::ScopedHome home;
    fs::create_directories(config::data_dir());
    // The first upload is complete; the second has a date that cannot be read and lacks likes,
    // comments and subscribers. It must still get a card, with dashes where a score would be. The
    // page token is what makes the footer say that more videos are available.
    test::write_file(config::recent_videos_cache_path(), R"({"updated_at": "2024-05-08T10:00:00", "data": [
        {"title": "First", "views": 5000, "likes": 100, "comments": 10, "subscribers_gained": 20,
         "publish_date": "2024-05-01", "video_id": "v1", "thumbnail_url": "", "thumbnail_url_maxres": ""},
        {"title": "Undated", "views": 10, "publish_date": "later", "video_id": "v2"}],
        "next_page_token": "CURSOR"})");
    // The stored page size shows up in the button text as "Load 25 more videos".
    test::write_file(config::preferences_path(), R"({"video_page_size": 25})");
    const RunResult result = run({"--json", "--as-of", "2024-05-08T12:00:00Z"});
    ASSERT_EQ(result.status, 0);
    const auto view = ordered_json::parse(result.out)["views"]["video_intelligence"];
    EXPECT_EQ(view["empty_state"], false);
    ASSERT_EQ(view["cards"].size(), 2U);
    EXPECT_EQ(view["cards"][0]["meta"], "2024-05-01 \u2022 7d old");
    // From 2024-05-01 to noon UTC on 2024-05-08 is 7.5 days, shown as 7d. The rate divides by an
    // effective age three days shorter: 5,000 / 4.5 is 1,111 views a day. Subscribers are 20 per
    // 5,000 views, or 4.00 per thousand.
    EXPECT_EQ(view["cards"][0]["rates"], "Views/day: 1,111 \u2022 Subs/1k: 4.00");
    EXPECT_EQ(view["cards"][0]["detail"]["kpis"][2]["subtitle"], "Healthy conversion");
    EXPECT_EQ(view["cards"][1]["badge"], "Score \u2014 \u2022 Unknown \u2022 Mature");
    EXPECT_EQ(view["summary_cards"][0]["subtitle"], "First");
    EXPECT_EQ(view["footer"], ordered_json::parse(R"({"count_text": "Showing 2 videos \u2014 more available.",
        "button_text": "Load 25 more videos", "button_enabled": true})"));
}

TEST(Report, TextEscapesControlCharactersInTitles)
{
    test::ScopedHome home;
    install_channel_fixture();
    // A title that would clear the terminal and forge a report line.
    test::write_file(config::recent_videos_cache_path(), R"({"updated_at": "2024-05-08T10:00:00", "data": [
        {"title": "Hit\u001b[2J\nSTRATEGY\u009b", "views": 5000, "likes": 100, "comments": 10,
         "subscribers_gained": 20, "publish_date": "2024-05-01", "video_id": "v1"}]})");
    const RunResult result = run({"--text", "--as-of", "2024-05-08T12:00:00"});
    ASSERT_EQ(result.status, 0);
    // The escape character and the line break come out as visible backslash sequences, and so does
    // U+009B, which some terminals read as the start of a control sequence. The title stays on one
    // line inside its quotes.
    EXPECT_NE(result.out.find("best: \"Hit\\x1b[2J\\nSTRATEGY\\u009b\""), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    // In UTF-8 U+009B is the two bytes C2 9B, so the search is for that pair.
    EXPECT_EQ(result.out.find("\xc2\x9b"), std::string::npos);
}

TEST(Report, RunsTheVideoEngineOnceForEverySectionThatShowsIt)
{
    test::ScopedHome home;
    install_channel_fixture();
    test::write_file(config::recent_videos_cache_path(), R"({"updated_at": "2024-05-08T10:00:00", "data": [
        {"title": "First", "views": 5000, "likes": 100, "comments": 10, "subscribers_gained": 20,
         "publish_date": "2024-05-01", "video_id": "v1", "thumbnail_url": "", "thumbnail_url_maxres": ""}]})");
    const QDateTime as_of(QDate(2024, 5, 8), QTime(14, 0));
    const ReportInputs inputs = load_report_inputs(as_of);
    int runs = 0;
    // build_report accepts the video engine as a callable. This one counts its calls and passes on
    // to the real engine with the standard lag, so the result can be compared with that of the
    // default engine below.
    const ordered_json counted = build_report(
        inputs, [&runs](const std::vector<model::VideoRecord>& uploads, const QDateTime& at) {
            ++runs;
            return engines::compute_video_intelligence_snapshot(uploads, engines::LAG_DAYS, at);
        });
    EXPECT_EQ(runs, 1);
    // One snapshot feeds the three sections exactly as each computed its own before.
    EXPECT_EQ(counted, build_report(inputs));
    ASSERT_TRUE(counted["strategy"].is_object());
    EXPECT_EQ(counted["videos"]["summary"]["video_count"], 1);
    EXPECT_EQ(counted["views"]["video_intelligence"]["cards"].size(), 1U);
}

// One wrong command line and the opening words of the message it should give. The rest of the
// message is left open, so its wording can change.
struct UsageCase
{
    const char* name;
    std::vector<std::string> args;
    std::string message_start;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ReportUsage : public ::testing::TestWithParam<UsageCase>
{
};

// Standard output must stay empty on a usage error, so a caller who pipes the report never
// receives half of one.
TEST_P(ReportUsage, ExitsTwoWithOneLineOnStderr)
{
    test::ScopedHome home;
    const RunResult result = run(GetParam().args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Has to stop the test when empty, because size() - 1 below would wrap round for an empty
    // string.
    ASSERT_FALSE(result.err.empty());
    // The first line break must also be the last character, which proves that there is exactly one
    // line and that it is terminated.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.err.rfind(GetParam().message_start, 0), 0U) << result.err;
}

// An empty value after "--as-of=" counts as a value that cannot be read, while a missing one is
// reported as needed. When both formats are given, the message names them in the order typed. The
// last argument turns each case name into part of the test name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportUsage,
    ::testing::Values(UsageCase{"UnknownOption", {"--yaml"}, "kavro report: unknown option '--yaml'"},
                      UsageCase{"PositionalArgument", {"--json", "today"}, "kavro report: unknown option 'today'"},
                      UsageCase{"AsOfWithoutValue", {"--json", "--as-of"}, "kavro report: --as-of needs"},
                      UsageCase{"AsOfInWords", {"--as-of", "yesterday"}, "kavro report: cannot read --as-of"},
                      UsageCase{
                          "AsOfImpossibleDate", {"--as-of=2024-13-45T10:00:00"}, "kavro report: cannot read --as-of"},
                      UsageCase{"AsOfEmpty", {"--as-of="}, "kavro report: cannot read --as-of"},
                      UsageCase{"JsonAndText", {"--json", "--text"}, "kavro report: --json and --text cannot be used"},
                      UsageCase{"TextAndJson",
                                {"--text", "--as-of=2024-01-01T00:00:00", "--json"},
                                "kavro report: --text and --json cannot be used"},
                      UsageCase{"AsOfTwice",
                                {"--as-of=2024-01-01T00:00:00", "--as-of", "2024-02-01T00:00:00"},
                                "kavro report: --as-of is given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportJson, RealsAreTheShortestTextThatReadsBack)
{
    ordered_json value = ordered_json::object();
    // A quotient with no short decimal form: the writer has to give enough digits to read the same
    // double back, and no more.
    value["ratio"] = 19.0 / 87544.0 * 100.0;
    // Must keep its ".0", so that a reader can tell a real from an integer such as the 7 below.
    value["whole_real"] = 1.0;
    value["integer"] = 7;
    value["nested"] = {{"empty_object", ordered_json::object()}, {"empty_list", ordered_json::array()}};
    // Covers the sign of negative zero and both directions of exponent, which are written with a
    // sign and at least two digits: 1e-05 and 1e+16.
    value["list"] = {1.5, -0.0, 1e-05, 1e16};
    value["text"] = "\u00D7 \U0001F4C8";
    // Text outside ASCII is escaped. U+1F4C8 does not fit in four hex digits, so it becomes the
    // surrogate pair d83d dcc8. Empty containers stay on one line, and no line break follows the
    // last brace.
    EXPECT_EQ(dump_report_json(value), "{\n"
                                       "  \"ratio\": 0.02170337201864205,\n"
                                       "  \"whole_real\": 1.0,\n"
                                       "  \"integer\": 7,\n"
                                       "  \"nested\": {\n"
                                       "    \"empty_object\": {},\n"
                                       "    \"empty_list\": []\n"
                                       "  },\n"
                                       "  \"list\": [\n"
                                       "    1.5,\n"
                                       "    -0.0,\n"
                                       "    1e-05,\n"
                                       "    1e+16\n"
                                       "  ],\n"
                                       "  \"text\": \"\\u00d7 \\ud83d\\udcc8\"\n"
                                       "}");
}

}  // namespace
}  // namespace kavro::report

namespace kavro::report {
namespace {

// The events told in the 7 days up to --as-of, newest first, in both forms; nothing told after it.
TEST(ReportEvents, TheLastSevenDaysUpToAsOfNewestFirst)
{
    test::ScopedHome home;
    // The window runs from 2024-05-01T14:00:00 to 2024-05-08T14:00:00. The first event misses it
    // by one second and the last comes one second after it, while the one exactly at the start is
    // included. They are stored oldest first, so the expected order also proves the sorting.
    store::claim_untold_events({{"milestone:subscribers:1000", "milestone", "2024-05-01T13:59:59", "Too old."},
                                {"breakout:b", "breakout", "2024-05-01T14:00:00", "Line\nbreak."},
                                {"above_usual:a", "above_usual", "2024-05-07T09:30:00.250000", "Newest."},
                                {"refresh_failed:quota:x", "refresh_failed", "2024-05-08T14:00:01", "After."}},
                               std::nullopt);
    const RunResult json = run({"--json", "--as-of", "2024-05-08T14:00:00"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(ordered_json::parse(json.out).at("events"),
              ordered_json::parse(R"([{"kind": "above_usual", "at": "2024-05-07T09:30:00.250000", "text": "Newest."},
                                      {"kind": "breakout", "at": "2024-05-01T14:00:00", "text": "Line\nbreak."}])"));
    const RunResult text = run({"--text", "--as-of", "2024-05-08T14:00:00"});
    // The text form cuts times to the minute and shows the line break as a backslash and an n, so
    // an event stays on one line. In JSON the fraction and the real line break are kept.
    EXPECT_NE(text.out.find("EVENTS (last 7 days)\n  2024-05-07 09:30  Newest.\n  2024-05-01 14:00  Line\\nbreak.\n"),
              std::string::npos)
        << text.out;
}

}  // namespace
}  // namespace kavro::report
