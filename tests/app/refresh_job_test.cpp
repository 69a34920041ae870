/*
 * Drives the refresh job against a fake Google server and checks its result, the progress it
 * reports, the files it saves and what is left after a failure. A local helper runs the job,
 * records each progress step as a percentage with its text and turns an exception into the user's
 * message, so that whole runs can be compared. The tests cover success, a repeated refresh, a
 * failure at each of several requests, and sequential against overlapping fetches. Separate tables
 * check how many uploads are fetched and how progress is divided over the bar.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/youtube_api.h"
#include "app/refresh_job.h"
#include "base/errors.h"
#include "config/config.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_google_fixture.h"

namespace kavro::app {
namespace {

using nlohmann::ordered_json;

using Stage = std::pair<int, std::string>;

// Reduces a payload to a comparable pair. A missing percentage becomes -1 and a missing text an
// empty string, so an incomplete update differs from the complete stages the tests expect.
Stage stage_of(const ProgressPayload& payload)
{
    const auto update = interpret_progress(payload);
    return {update.percent.value_or(-1), update.status.value_or(QString()).toStdString()};
}

// Ids in list order, without sorting, so comparing two results also compares their order.
std::vector<std::string> ids_of(const std::vector<model::VideoRecord>& videos)
{
    std::vector<std::string> ids;
    for (const auto& video : videos) {
        ids.push_back(video.video_id);
    }
    return ids;
}

std::vector<std::string> ids_of(const std::vector<model::VideoSnapshot>& snapshots)
{
    std::vector<std::string> ids;
    for (const auto& snapshot : snapshots) {
        ids.push_back(snapshot.video.video_id);
    }
    return ids;
}

// What a refresh leaves behind and reports, in a form that compares as a whole.
struct RefreshRun
{
    std::vector<Stage> stages;
    std::optional<RefreshResult> result;
    std::string error;  // refresh_error_message of the failure, empty when none
};

// Never lets the job's exception out. The stages are collected by reference while the job runs, so
// after a failure they still show how far it came; the result is then empty and the error set.
RefreshRun run_refresh(auth::Credentials& credentials, int target, const api::FetchOptions& options)
{
    RefreshRun run;
    try {
        run.result = run_refresh_job(
            credentials, target, [&run](const ProgressPayload& payload) { run.stages.push_back(stage_of(payload)); },
            options);
    } catch (...) {
        run.error = refresh_error_message(QString::fromStdString(base::current_exception_report())).toStdString();
    }
    return run;
}

// The credentials are issued once the base fixture has been built, and are then shared by all runs
// of one test.
class RefreshJob : public test::FakeGoogleTest
{
protected:
    auth::Credentials credentials = issued_credentials();
};

TEST_F(RefreshJob, SavesWhatItFetchedAndReportsEachStageInOrder)
{
    constexpr int target = 12;
    const RefreshRun run = run_refresh(credentials, target, api::default_fetch_options());
    ASSERT_TRUE(run.result) << run.error;

    // The whole sequence is compared, so a missing, doubled or misplaced stage fails. Each of the
    // twelve videos reports once, between the 10% and the 80% stage.
    std::vector<Stage> expected = {{5, "Fetching channel totals\u2026"}, {10, "Fetching 12 recent videos\u2026"}};
    for (int done = 1; done <= target; ++done) {
        // Taken from the production function, so this test checks order and number only; the
        // percentages themselves are pinned by the table at the end.
        expected.push_back(stage_of(refresh_video_progress(done, target)));
    }
    expected.push_back({80, "Fetching 28-day analytics\u2026"});
    expected.push_back({LIFETIME_PERCENT, "Fetching the channel's daily history\u2026"});
    expected.push_back({SAVING_PERCENT, "Saving\u2026"});
    expected.push_back({100, "Done!"});
    EXPECT_EQ(run.stages, expected);

    // The uploads are the ones the API lists from the start, with the cursor after them.
    const auto listed = api::get_recent_videos(credentials, target);
    ASSERT_EQ(run.result->recent.size(), static_cast<std::size_t>(target));
    EXPECT_EQ(ids_of(run.result->recent), ids_of(listed.videos));

    const auto cache = store::load_recent_videos_cache();
    ASSERT_TRUE(cache && cache->videos);
    // The JSON form compares every serialized field at once, so the cache must hold the very
    // records that the job returned.
    EXPECT_EQ(model::to_json(*cache->videos), model::to_json(run.result->recent));
    ASSERT_TRUE(listed.next_page_token);
    // The saved cursor must point just past the twelfth upload, or a later load-more would skip or
    // repeat some.
    EXPECT_EQ(cache->next_page_token, listed.next_page_token);

    const auto channel_history = store::load_channel_history();
    ASSERT_EQ(channel_history.size(), 1u);
    ASSERT_TRUE(run.result->channel_data);
    const auto& saved = channel_history[0].channel;
    EXPECT_EQ(saved.channel_name, fake.channel().title.toStdString());
    EXPECT_EQ(saved.subscribers, run.result->channel_data->subscribers);
    EXPECT_EQ(saved.views, run.result->channel_data->views);
    EXPECT_EQ(saved.videos, run.result->channel_data->videos);

    const auto video_history = store::load_video_history();
    EXPECT_EQ(ids_of(video_history), ids_of(run.result->recent));

    const auto days = store::load_channel_28d_cache();
    ASSERT_TRUE(days);
    ASSERT_EQ(run.result->channel_28d.size(), 28u);
    ASSERT_EQ(days->series.size(), 28u);
    // The cache holds columns where the result holds rows, so each day is compared index by index;
    // a shift by one would show in the dates.
    for (std::size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(engines::date_text(days->series.dates[i]), run.result->channel_28d[i].date);
        EXPECT_EQ(days->series.views[i], run.result->channel_28d[i].views);
        EXPECT_EQ(days->series.watch[i].minutes_watched, run.result->channel_28d[i].watch.minutes_watched);
    }

    // The rolling year, with the totals of the same refresh.
    const auto year = store::load_channel_year_cache();
    ASSERT_TRUE(year);
    EXPECT_EQ(year->days.size(), 365u);
    // The year and the 28 days end on the same day, so the two views agree on what the latest day
    // is.
    EXPECT_EQ(year->days.back().date, run.result->channel_28d.back().date);
    // The year stores the count as an optional number and the channel data as text. A missing
    // number would read "-1" and fail.
    EXPECT_EQ(std::to_string(year->subscribers.value_or(-1)), run.result->channel_data->subscribers);
}

// The year's query is one more beside the others: when it fails, the refresh still brings and
// saves everything else, and the year of an earlier refresh stays.
TEST_F(RefreshJob, AFailedYearQueryLeavesTheRestOfTheRefresh)
{
    // One day from 2020 is something this refresh could not fetch, so finding it afterwards proves
    // that the file was not rewritten.
    store::save_channel_year_cache({{"2020-01-01", 5}}, std::nullopt);
    // Both reports use the same path, so the query text has to single one out. The 28-day query
    // also asks for estimatedMinutesWatched, but its list begins with views and does not contain
    // "metrics=estimatedMinutesWatched".
    fake.add_fault("/v2/reports", fake_google::Fault::quota_exceeded(), fake_google::ALWAYS, 0,
                   QStringLiteral("metrics=estimatedMinutesWatched"));
    const RefreshRun run = run_refresh(credentials, 3, api::default_fetch_options());
    ASSERT_TRUE(run.result) << run.error;
    // The job still reaches 100% and returns a result: the failure is not passed on to the caller.
    EXPECT_EQ(run.stages.back().first, 100);
    EXPECT_EQ(store::load_channel_28d_cache()->series.size(), 28u);
    EXPECT_EQ(store::load_recent_videos_cache()->videos->size(), 3u);
    const auto year = store::load_channel_year_cache();
    ASSERT_TRUE(year);
    ASSERT_EQ(year->days.size(), 1u);
    EXPECT_EQ(year->days[0].date, "2020-01-01");
}

// Saving is a step of its own: when "Saving…" shows, every fetch is in and nothing is saved yet;
// when "Done!" shows, everything is.
TEST_F(RefreshJob, SavingShowsAfterTheFetchesAndBeforeAnySave)
{
    struct Seen
    {
        std::size_t channel_snapshots = 0;
        std::size_t video_snapshots = 0;
        bool caches = false;
    };
    std::map<std::string, Seen> seen;
    // The callback reads the store while the job waits for it to return, so each entry shows the
    // disk exactly as it was when that text was reported.
    run_refresh_job(credentials, 3, [&seen](const ProgressPayload& payload) {
        seen[stage_of(payload).second] = {store::load_channel_history().size(), store::load_video_history().size(),
                                          std::filesystem::exists(config::recent_videos_cache_path()) ||
                                              std::filesystem::exists(config::channel_28d_cache_path())};
    });
    // Has to come before the lookup. Operator [] on a map adds a missing key with zeros and false,
    // which are just the values expected below, so a stage that was never reported would pass.
    ASSERT_TRUE(seen.contains("Saving\u2026"));
    const Seen& saving = seen["Saving\u2026"];
    EXPECT_EQ(saving.channel_snapshots, 0u);
    EXPECT_EQ(saving.video_snapshots, 0u);
    // The flag is true when either cache file exists, so false here means that neither does.
    EXPECT_FALSE(saving.caches);
    // A missing "Done!" would give zeros and fail the checks. Adding an entry to a map leaves
    // references to others valid, so the one taken above still holds.
    const Seen& done = seen["Done!"];
    EXPECT_EQ(done.channel_snapshots, 1u);
    EXPECT_EQ(done.video_snapshots, 3u);
    EXPECT_TRUE(done.caches);
}

TEST_F(RefreshJob, ASecondRefreshAppendsToTheHistoriesAndReplacesTheCaches)
{
    ASSERT_TRUE(run_refresh(credentials, 4, api::default_fetch_options()).result);
    const RefreshRun second = run_refresh(credentials, 4, api::default_fetch_options());
    ASSERT_TRUE(second.result) << second.error;

    EXPECT_EQ(store::load_channel_history().size(), 2u);
    const auto video_history = store::load_video_history();
    // Histories grow, 4 + 4 = 8, while the cache further down still lists four. The fatal check
    // protects the indexing that follows.
    ASSERT_EQ(video_history.size(), 8u);
    // The second refresh's snapshots share one time stamp and follow the first's.
    EXPECT_EQ(video_history[4].timestamp, video_history[7].timestamp);
    // Not strictly later, because two quick refreshes can fall on the same time stamp.
    EXPECT_GE(video_history[4].timestamp, video_history[3].timestamp);
    EXPECT_EQ(store::load_recent_videos_cache()->videos->size(), 4u);
    EXPECT_EQ(store::load_channel_28d_cache()->series.size(), 28u);
}

// Which request fails, and what the earlier steps must have saved by then.
struct MidwayFailure
{
    const char* name;
    const char* path;
    // Narrows the fault to certain requests of a path. /v2/reports serves several queries, and
    // only the one for the channel's days is to fail.
    const char* query_item;
    int last_stage;  // the last percentage reported before the failure
    std::size_t channel_snapshots;
    bool videos_saved;
    bool days_saved;

    // GoogleTest finds this function by its argument type and prints the case's name instead of
    // the bytes of the struct.
    friend void PrintTo(const MidwayFailure& c, std::ostream* os) { *os << c.name; }
};

class RefreshJobFailure : public RefreshJob, public ::testing::WithParamInterface<MidwayFailure>
{
};

// A successful run saves nothing before its saving stage, yet a failed one still leaves what came
// in before the failing step. The job must therefore save those parts on its way out, and that is
// the behaviour held here.
TEST_P(RefreshJobFailure, KeepsWhatTheEarlierStepsSaved)
{
    const MidwayFailure& failure = GetParam();
    constexpr int target = 5;
    // Files from an earlier run, told apart from anything this refresh could write.
    model::VideoRecord earlier;
    earlier.video_id = "earlier-upload";
    store::save_recent_videos_cache({earlier}, std::string("EARLIER-CURSOR"));
    // A single day, so that the length of the series alone tells the old file from a new one with
    // 28 days.
    store::save_channel_28d_cache({model::ChannelDayRow{"2020-01-01", 1, 0, 0}});

    fake.add_fault(QString::fromLatin1(failure.path), fake_google::Fault::quota_exceeded(), fake_google::ALWAYS, 0,
                   QString::fromLatin1(failure.query_item));
    // Overlapping, as the window runs it: the steps and their saves still come in order.
    const RefreshRun run = run_refresh(credentials, target, api::default_fetch_options());

    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error.rfind("The Cloud project's daily YouTube quota is used up.", 0), 0u) << run.error;
    ASSERT_FALSE(run.stages.empty());
    // The last stage reported names the step that failed, although overlapping requests may have
    // finished in another order.
    EXPECT_EQ(run.stages.back().first, failure.last_stage);

    EXPECT_EQ(store::load_channel_history().size(), failure.channel_snapshots);
    const auto cache = store::load_recent_videos_cache();
    ASSERT_TRUE(cache && cache->videos);
    if (failure.videos_saved) {
        EXPECT_EQ(cache->videos->size(), static_cast<std::size_t>(target));
        // List and cursor belong together: a new list with the old cursor would continue from the
        // wrong place.
        EXPECT_NE(cache->next_page_token, std::optional<std::string>("EARLIER-CURSOR"));
        // The cache and the history are both written from the same uploads. In the other branch
        // neither is touched.
        EXPECT_EQ(ids_of(store::load_video_history()), ids_of(*cache->videos));
    } else {
        EXPECT_EQ(ids_of(*cache->videos), std::vector<std::string>{"earlier-upload"});
        EXPECT_EQ(cache->next_page_token, std::optional<std::string>("EARLIER-CURSOR"));
        EXPECT_TRUE(store::load_video_history().empty());
    }
    EXPECT_EQ(store::load_channel_28d_cache()->series.size(), failure.days_saved ? 28u : 1u);
}

// Each case goes one step further: without channel totals nothing is saved; without the upload
// list there is one channel snapshot; without the channel's days the videos are saved too. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, RefreshJobFailure,
    ::testing::Values(MidwayFailure{"ChannelTotals", "/youtube/v3/channels", "", 5, 0, false, false},
                      MidwayFailure{"UploadsList", "/youtube/v3/playlistItems", "", 10, 1, false, false},
                      MidwayFailure{"ChannelDays", "/v2/reports",
                                    "metrics=views,subscribersGained,subscribersLost,estimatedMinutesWatched,"
                                    "averageViewDuration,averageViewPercentage",
                                    80, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The refresh's three fetches overlap at a concurrency above 1, yet give what one request
// after another gives: results, progress, files and, on failure, the error.
TEST_F(RefreshJob, OverlapsItsFetchesWithTheSequentialOutcome)
{
    // The delay keeps requests open long enough to overlap. Without it a quick answer could hide a
    // dependence on the order of arrival.
    fake.set_latency(std::chrono::milliseconds(20));
    struct Run
    {
        RefreshRun refresh;
        ordered_json result;
        ordered_json recent_cache;
        std::multiset<QString> requests;
        std::vector<fake_google::RecordedRequest> log;
        std::size_t channel_history = 0;
        bool channel_28d_saved = false;
    };
    // Picks out the channel's own report: a request to the reports path whose query names no
    // filters.
    const auto is_channel_days = [](const fake_google::RecordedRequest& request) {
        return request.path == QStringLiteral("/v2/reports") && !request.raw_query.contains("filters");
    };
    const auto run = [this](int concurrency) {
        fake.clear_requests();
        // Removed before each run, so that the file's existence afterwards shows that this very
        // run saved it. The other files stay, which is why the channel history grows from run to
        // run.
        std::filesystem::remove(config::channel_28d_cache_path());
        Run out;
        api::FetchOptions options;
        options.concurrency = concurrency;
        out.refresh = run_refresh(credentials, 12, options);
        // Only the first of the runs finds the lifetime days missing.
        std::erase_if(out.refresh.stages, [](const Stage& stage) { return stage.first == LIFETIME_PERCENT; });
        // A failed run has no result, so its JSON stays null.
        if (const auto& result = out.refresh.result) {
            out.result = {
                {"channel_data", result->channel_data ? model::to_json(*result->channel_data) : ordered_json()},
                {"recent", model::to_json(result->recent)},
                {"channel_28d", model::to_json(result->channel_28d)}};
        }
        const auto cache = store::load_recent_videos_cache();
        if (cache) {
            // Without its save stamp, which differs from run to run.
            out.recent_cache = store::to_json(*cache);
            out.recent_cache.erase("updated_at");
        }
        // The lifetime query follows the bundle, and only while days are missing: not the bundle's.
        for (const auto& request : fake.requests()) {
            // A request is dropped only if it asks for the lifetime metrics and also starts before
            // the analytics window. One with the same metrics inside the window is kept.
            const QDate start = QDate::fromString(request.query_value(QStringLiteral("startDate")), Qt::ISODate);
            if (request.query_value(QStringLiteral("metrics")) != QString::fromLatin1(api::LIFETIME_METRICS) ||
                !(start < api::analytics_window().start)) {
                out.log.push_back(request);
            }
        }
        // A multiset forgets the order, which may differ between the runs, but still counts
        // repeats, so a request sent twice by one run only would show.
        for (const auto& request : out.log) {
            out.requests.insert(request.path + QLatin1Char('?') + QString::fromUtf8(request.raw_query));
        }
        out.channel_history = store::load_channel_history().size();
        out.channel_28d_saved = std::filesystem::exists(config::channel_28d_cache_path());
        return out;
    };

    // One request at a time gives the reference outcome; the run with six is measured against it.
    const Run one = run(1);
    const Run six = run(6);
    ASSERT_TRUE(one.refresh.error.empty()) << one.refresh.error;
    ASSERT_TRUE(six.refresh.error.empty()) << six.refresh.error;
    EXPECT_EQ(six.refresh.stages, one.refresh.stages);
    EXPECT_EQ(one.result["recent"].size(), 12u);
    EXPECT_EQ(six.result, one.result);
    EXPECT_EQ(six.recent_cache, one.recent_cache);
    EXPECT_EQ(six.requests, one.requests);
    EXPECT_TRUE(one.channel_28d_saved && six.channel_28d_saved);
    // One more than before, since the second run appends its own channel snapshot to the same
    // folder.
    EXPECT_EQ(six.channel_history, one.channel_history + 1);
    // One after another the channel's days are asked for last; overlapping, before any upload.
    EXPECT_TRUE(is_channel_days(one.log.back()));
    const auto days = std::find_if(six.log.begin(), six.log.end(), is_channel_days);
    const auto first_upload = std::find_if(six.log.begin(), six.log.end(), [](const auto& request) {
        return request.path == QStringLiteral("/youtube/v3/playlistItems");
    });
    // The iterators point into the same log, so the smaller one was received first. If the days
    // were never requested, the left side would be the end and the check would fail.
    EXPECT_LT(days, first_upload);

    // A failed upload listing: the same error, the channel totals saved, no later file.
    fake.add_fault(QStringLiteral("/youtube/v3/playlistItems"), fake_google::Fault::quota_exceeded(),
                   fake_google::ALWAYS);
    const Run failed_one = run(1);
    const Run failed_six = run(6);
    EXPECT_FALSE(failed_one.refresh.error.empty());
    // Other requests may be under way when the listing fails, yet the error shown must be the one
    // that the sequential run meets.
    EXPECT_EQ(failed_six.refresh.error, failed_one.refresh.error);
    EXPECT_EQ(failed_six.refresh.stages, failed_one.refresh.stages);
    // Each failed run still adds its channel snapshot, because the totals were fetched before the
    // listing failed.
    EXPECT_EQ(failed_one.channel_history, six.channel_history + 1);
    EXPECT_EQ(failed_six.channel_history, failed_one.channel_history + 1);
    EXPECT_FALSE(failed_one.channel_28d_saved || failed_six.channel_28d_saved);
    // The cache of the last successful run stays as it was; a failed listing must not empty it.
    EXPECT_EQ(failed_six.recent_cache, six.recent_cache);
}

struct TargetCase
{
    const char* name;
    std::optional<int> cached;  // none: no cache; -1: a cache whose "data" is not a list
    int page_size;
    int target;
    int existing;

    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

class RefreshTargetCount : public ::testing::TestWithParam<TargetCase>
{
};

// The refresh fetches as many uploads as the user has loaded, never fewer.
TEST_P(RefreshTargetCount, NeverShrinksTheList)
{
    const TargetCase& c = GetParam();
    // A home folder for this case alone, so no cache left by another case can be counted.
    test::ScopedHome home;
    if (c.cached && *c.cached >= 0) {
        std::vector<model::VideoRecord> videos(static_cast<std::size_t>(*c.cached));
        for (std::size_t i = 0; i < videos.size(); ++i) {
            videos[i].video_id = "cached" + std::to_string(i);
        }
        store::save_recent_videos_cache(videos, std::nullopt);
    } else if (c.cached) {
        // Written as raw text, because the store's save function takes a list of videos and could
        // not produce this shape.
        test::write_file(config::recent_videos_cache_path(),
                         R"({"updated_at": "2024-05-01T10:00:00", "data": {"not": "a list"}})");
    }
    // The target is the larger of the page size and the number cached: 3 with a page of 10 gives
    // 10, and 35 gives 35. The number cached is returned as well, and an unusable list counts as
    // 0.
    const TargetCount count = refresh_target_count(store::load_recent_videos_cache(), c.page_size);
    EXPECT_EQ(count.target, c.target);
    EXPECT_EQ(count.existing, c.existing);
    EXPECT_EQ(count.page_size, c.page_size);
}

INSTANTIATE_TEST_SUITE_P(Caches, RefreshTargetCount,
                         ::testing::Values(TargetCase{"NoCache", std::nullopt, 10, 10, 0},
                                           TargetCase{"DataNotAList", -1, 10, 10, 0},
                                           TargetCase{"FewerThanAPage", 3, 10, 10, 3},
                                           TargetCase{"ExactlyAPage", 10, 10, 10, 10},
                                           TargetCase{"MoreThanAPage", 35, 10, 35, 35}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefreshJobProgress, VideoStagesSpanTheirShareOfTheBar)
{
    struct Case
    {
        ProgressPayload payload;
        Stage expected;
    };
    // During a refresh the videos share 65 points from 10%, rounded down: 1 of 12 gives 10 + 5 =
    // 15, and 1500 of 2000 gives 10 + 48 = 58. Load-more spreads 90 points from 5%, so 3 of 10
    // gives 5 + 27 = 32. A total of zero stays at the start instead of dividing by it. With 14 of
    // 12 the text stops at 12 while the percentage runs on to 85. Thousands are grouped with a
    // comma.
    const Case cases[] = {
        {refresh_video_progress(0, 12), {10, "Fetching video 0/12\u2026"}},
        {refresh_video_progress(1, 12), {15, "Fetching video 1/12\u2026"}},
        {refresh_video_progress(12, 12), {75, "Fetching video 12/12\u2026"}},
        // The text never counts past the total.
        {refresh_video_progress(14, 12), {85, "Fetching video 12/12\u2026"}},
        {refresh_video_progress(0, 0), {10, "Fetching video 0/0\u2026"}},
        {refresh_video_progress(1500, 2000), {58, "Fetching video 1,500/2,000\u2026"}},
        {load_more_video_progress(0, 10), {5, "Fetching video 0/10\u2026"}},
        {load_more_video_progress(3, 10), {32, "Fetching video 3/10\u2026"}},
        {load_more_video_progress(10, 10), {95, "Fetching video 10/10\u2026"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stage_of(c.payload), c.expected);
    }
}

}  // namespace
}  // namespace kavro::app
