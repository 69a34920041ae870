#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/refresh_bundle.h"
#include "api/youtube_api.h"
#include "fake_google/fake_youtube.h"
#include "support/fake_google_fixture.h"

// A concurrent video fetch must be the sequential one with other timings: the same requests,
// records, cursor, progress and error.
namespace kavro::api {
namespace {

using namespace std::chrono_literals;
using fake_google::Fault;
using fake_google::VideoKind;

// What a fetch gave and what it sent.
struct FetchRun
{
    // Compared as text, so a difference in any serialized field or in the order of the videos
    // shows up.
    std::string page;   // the page's JSON, or empty after an error
    std::string error;  // "Kind: message", or empty
    // Pairs of done and maximum in the order they were reported. They are left unsorted because
    // that order is part of what must match.
    std::vector<std::pair<int, int>> progress;
    std::vector<std::string> requests;  // "path?query" as received, sorted
    std::vector<fake_google::RecordedRequest> log;
};

// Long beside the 2 ms of the fixture, so that in the mid-page failure test other requests overlap
// the failing one.
constexpr auto LATENCY = 40ms;

class ConcurrentFetch : public test::FakeGoogleTest
{
protected:
    ConcurrentFetch()
        : creds(issued_credentials())
    {
        // Enough latency that answers overlap and arrive out of order.
        fake.set_latency(2ms);
        // The per-video queries, which run concurrently, are the fallback for a Google that
        // refuses the batched one.
        fake.set_refuse_batched_subscribers(true);
    }

    // Keeps duplicates and the raw query, so a request sent twice or with another parameter makes
    // two runs differ. extra_requests() relies on the sorting.
    static std::vector<std::string> sorted_requests(const std::vector<fake_google::RecordedRequest>& log)
    {
        std::vector<std::string> out;
        for (const auto& r : log) {
            out.push_back(r.path.toStdString() + "?" + r.raw_query.toStdString());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    FetchRun fetch(int concurrency, int max_count, const std::optional<std::string>& cursor = std::nullopt)
    {
        fake.clear_requests();
        FetchRun run;
        FetchOptions options;
        options.concurrency = concurrency;
        try {
            run.page = model::to_json(get_recent_videos(
                                          creds, max_count, cursor,
                                          [&run](int done, int maximum) { run.progress.emplace_back(done, maximum); },
                                          options))
                           .dump();
        } catch (const base::Error& e) {
            run.error = base::error_line(e.kind(), e.what());
        }
        run.log = fake.requests();
        run.requests = sorted_requests(run.log);
        return run;
    }

    // Requests of `more` that are not in `fewer` (multisets); empty when `fewer` is not a part of `more`.
    static std::vector<std::string> extra_requests(const std::vector<std::string>& fewer,
                                                   const std::vector<std::string>& more, bool& contained)
    {
        std::vector<std::string> extra;
        // Both lists must be sorted. Duplicates count: {a, b} is contained in {a, a, b, c} and
        // leaves {a, c} as extra, whereas {a, a} is not contained in {a, b}.
        contained = std::includes(more.begin(), more.end(), fewer.begin(), fewer.end());
        // Computed whether or not `fewer` is contained, so callers must look at `contained` and
        // not at the result being empty.
        std::set_difference(more.begin(), more.end(), fewer.begin(), fewer.end(), std::back_inserter(extra));
        return extra;
    }

    // at() throws on a position outside the channel, so a mistaken number in a test fails there
    // and does not read past the list.
    std::string video_at(int position) const
    {
        return fake.channel().uploads.at(static_cast<std::size_t>(position)).video_id.toStdString();
    }

    // Finds the first upload whose id occurs anywhere in the request. A request naming several ids
    // therefore gives the lowest of their positions, and one naming none, such as a playlist page,
    // gives -1.
    int position_of(const std::string& request) const
    {
        const auto channel = fake.channel();
        for (std::size_t i = 0; i < channel.uploads.size(); ++i) {
            if (request.find(channel.uploads[i].video_id.toStdString()) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The playlist position a cursor goes on from: its page's first upload plus those taken.
    static std::optional<int> position_of_cursor(const nlohmann::json& cursor)
    {
        if (!cursor.is_string()) {
            return std::nullopt;
        }
        const auto read = read_uploads_cursor(cursor.get<std::string>());
        const auto offset = read.page_token
                                ? fake_google::offset_from_page_token(QString::fromStdString(*read.page_token))
                                : std::optional<int>(0);
        return offset ? std::optional<int>(*offset + read.taken) : std::nullopt;
    }

    auth::Credentials creds;
};

TEST_F(ConcurrentFetch, SkippedItemsPagesAndCursorsGiveTheSequentialResult)
{
    // The default channel has an upcoming item at 0, a scheduled one at 2, a live one at 5,
    // private ones at 8 and 40, deleted ones at 17 and 90 and unlisted ones at 12 and 63, in
    // 120 uploads.
    const auto channel = fake.channel();
    ASSERT_EQ(channel.uploads.size(), 120u);
    ASSERT_EQ(channel.uploads[fake_google::LIVE_POSITION].kind, VideoKind::Live);
    ASSERT_EQ(channel.uploads[fake_google::SCHEDULED_POSITION].kind, VideoKind::Scheduled);

    struct Case
    {
        int max_count;
        std::optional<int> start;  // the cursor's offset
        std::optional<int> expected_cursor;
        int pages;
    };
    const Case cases[] = {
        {10, std::nullopt, 14, 1},  // four skipped, the cursor inside the first page of fifty
        {45, std::nullopt, 51, 2},
        {50, std::nullopt, 56, 2},
        {30, 20, 51, 1},                       // continues from a cursor
        {7, 37, 45, 1},                        // from a cursor in the middle of an earlier page
        {200, std::nullopt, std::nullopt, 3},  // the whole channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max_count << " from " << c.start.value_or(0));
        const std::optional<std::string> cursor = c.start ? std::optional<std::string>(
                                                                fake_google::page_token_for(*c.start).toStdString())
                                                          : std::nullopt;
        fake.set_latency(0ms);  // the sequential requests do not depend on it
        const FetchRun one = fetch(1, c.max_count, cursor);
        fake.set_latency(2ms);
        const FetchRun six = fetch(6, c.max_count, cursor);
        const FetchRun sixteen = fetch(16, c.max_count, cursor);
        ASSERT_TRUE(one.error.empty()) << one.error;
        EXPECT_EQ(six.page, one.page);
        EXPECT_EQ(sixteen.page, one.page);
        EXPECT_EQ(six.progress, one.progress);
        EXPECT_EQ(sixteen.progress, one.progress);
        EXPECT_EQ(six.requests, one.requests);
        EXPECT_EQ(sixteen.requests, one.requests);

        const auto page = nlohmann::json::parse(one.page);
        EXPECT_EQ(position_of_cursor(page["next_page_token"]), c.expected_cursor) << page["next_page_token"];
        EXPECT_EQ(std::count_if(one.requests.begin(), one.requests.end(),
                                [](const std::string& r) { return r.rfind("/youtube/v3/playlistItems?", 0) == 0; }),
                  c.pages);
        // One videos.list per page, not one per upload.
        EXPECT_EQ(std::count_if(one.requests.begin(), one.requests.end(),
                                [](const std::string& r) { return r.rfind("/youtube/v3/videos?", 0) == 0; }),
                  c.pages);
        // Every usable upload from the cursor on, in playlist order, none left out: the
        // scheduled and private ones are skipped, the unlisted ones kept.
        std::vector<std::string> expected_ids;
        for (std::size_t i = static_cast<std::size_t>(c.start.value_or(0));
             i < channel.uploads.size() && static_cast<int>(expected_ids.size()) < c.max_count; ++i) {
            if (channel.uploads[i].kind == VideoKind::Normal) {
                expected_ids.push_back(channel.uploads[i].video_id.toStdString());
            }
        }
        std::vector<std::string> ids;
        for (const auto& video : page["videos"]) {
            ids.push_back(video["video_id"].get<std::string>());
        }
        EXPECT_EQ(ids, expected_ids);
        const int videos = static_cast<int>(page["videos"].size());
        ASSERT_EQ(static_cast<int>(one.progress.size()), videos);
        for (int i = 0; i < videos; ++i) {
            EXPECT_EQ(one.progress[static_cast<std::size_t>(i)], std::make_pair(i + 1, c.max_count));
        }
    }
}

TEST_F(ConcurrentFetch, LoadMoreFromEachCursorShowsEveryUploadOnceAndEndsOnlyAtTheEnd)
{
    // Pages of ten, as the load-more button asks, until the cursor runs out.
    std::vector<std::string> seen;
    // Starts without a value, which asks for the newest uploads; afterwards it carries each
    // answer's cursor into the next call.
    std::optional<std::string> cursor;
    int calls = 0;
    do {
        const auto page = get_recent_videos(creds, 10, cursor);
        for (const auto& video : page.videos) {
            seen.push_back(video.video_id);
        }
        cursor = page.next_page_token;
        // The 113 usable uploads take 12 calls of ten. The limit ends the test if a cursor never
        // runs out.
        ASSERT_LT(++calls, 20);
    } while (cursor);
    std::vector<std::string> expected;
    for (const auto& upload : fake.channel().uploads) {
        if (upload.kind == VideoKind::Normal) {
            expected.push_back(upload.video_id.toStdString());
        }
    }
    // Compared in order, so a repeated, missing or misplaced upload at a page boundary fails.
    EXPECT_EQ(seen, expected);
}

TEST_F(ConcurrentFetch, AFailureMidPageIsTheSequentialErrorWithAtMostTheRequestsInFlightBeyond)
{
    struct Case
    {
        const char* name;
        std::vector<int> faults;  // playlist positions whose subscribers query fails
        // The lowest of the fault positions, whichever query happens to fail first in time.
        int expected_position;    // the failure reported
    };
    const Case cases[] = {
        {"subscribers query", {23}, 23},
        {"the earlier of two", {31, 14}, 14},
        {"the earlier of two, later first in the page", {11, 16}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_faults();
        for (const int position : c.faults) {
            const std::string id = video_at(position);
            // The message carries the video id, so the error text tells which of two failures was
            // reported.
            const auto fault = Fault::api_error(500, "backendError", QString::fromStdString("Backend Error at " + id));
            // A 500 is retried, so the fault has to hit every attempt; a single one would be
            // recovered from and the fetch would succeed.
            fake.add_fault("/v2/reports", fault, fake_google::ALWAYS, 0,
                           QString::fromStdString("filters=video==" + id));
        }
        fake.set_latency(0ms);  // the sequential requests do not depend on it
        const FetchRun one = fetch(1, 40);
        fake.set_latency(LATENCY);
        const FetchRun six = fetch(6, 40);
        EXPECT_EQ(one.error, "HttpError: 500 backendError: Backend Error at " + video_at(c.expected_position));
        EXPECT_EQ(six.error, one.error);
        EXPECT_TRUE(six.progress == one.progress) << "the videos before the failure are reported in order";

        bool contained = false;
        const auto extra = extra_requests(one.requests, six.requests, contained);
        EXPECT_TRUE(contained) << "every request of the sequential fetch is sent";
        // Only uploads a few places ahead of the earliest unanswered one are started, however
        // long a failing query's retries take. No clock is read: on a loaded machine an
        // answer's arrival says nothing about when the client saw it.
        EXPECT_LE(extra.size(), 2u * 6u);
        // The bound above says how many; here, that every extra one lies past the failure.
        for (const auto& request : extra) {
            // A request without an upload id has position -1 and fails here as well, so asking for
            // the next playlist page too early is also caught.
            EXPECT_GT(position_of(request), c.expected_position) << request;
        }
    }
}

TEST_F(ConcurrentFetch, AFailingSecondPageIsTheSameError)
{
    // The last two arguments are how many requests get the fault and how many pass before it: the
    // first page is answered, the second refused.
    fake.add_fault("/youtube/v3/playlistItems", Fault::quota_exceeded(), 1, 1);
    const FetchRun one = fetch(1, 50);
    // The first run has used up the fault, so it is cleared and added anew to give the second run
    // the same conditions.
    fake.clear_faults();
    fake.add_fault("/youtube/v3/playlistItems", Fault::quota_exceeded(), 1, 1);
    const FetchRun six = fetch(6, 50);
    EXPECT_NE(one.error.find("HttpError: 403 quotaExceeded"), std::string::npos) << one.error;
    EXPECT_EQ(six.error, one.error);
    EXPECT_EQ(six.requests, one.requests) << "the second page is asked for after the first page's uploads";
    // The first page holds 50 uploads, of which six are skipped, and all 44 others are reported
    // before the error.
    EXPECT_EQ(six.progress.size(), 44u);
}

TEST_F(ConcurrentFetch, AnAnalyticsApiThatRefusesEveryQueryCostsOneQuery)
{
    fake.add_fault("/v2/reports", Fault::quota_exceeded(), fake_google::ALWAYS);
    const FetchRun six = fetch(6, 30);
    EXPECT_NE(six.error.find("403 quotaExceeded"), std::string::npos) << six.error;
    // A count of one at concurrency 6 holds only if no second analytics query is sent before the
    // first has been answered. An exceeded quota is not retried either.
    EXPECT_EQ(std::count_if(six.requests.begin(), six.requests.end(),
                            [](const std::string& r) { return r.rfind("/v2/reports?", 0) == 0; }),
              1);
}

TEST_F(ConcurrentFetch, ACancelledFetchStartsNoFurtherRequest)
{
    fake.set_latency(20ms);
    // Atomic because the progress callback sets it while the fetch may be reading it. The options
    // hold only its address, so it must outlive the call.
    std::atomic<bool> cancelled{false};
    FetchOptions options;
    options.concurrency = 4;
    options.cancelled = &cancelled;
    EXPECT_THROW(get_recent_videos(
                     creds, 40, std::nullopt, [&](int done, int) { cancelled = done >= 3; }, options),
                 FetchCancelled);
    // Counted as soon as the exception arrives, as the baseline for the second count below.
    const auto sent = fake.requests().size();
    EXPECT_LT(sent, 24u) << "a few videos and the requests in flight, not forty";
    // Three times the latency, enough for a request still under way at the throw to reach the log.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(fake.requests().size(), sent) << "nothing is left running";
}

// The steps of a refresh as a list of names, for comparing runs.
struct StepLog
{
    std::vector<std::string> steps;
    RefreshSteps hooks()
    {
        RefreshSteps s;
        s.fetching_channel = [this] { steps.push_back("fetching channel"); };
        s.channel_fetched = [this](const std::optional<model::ChannelTotals>& c) {
            steps.push_back("channel " + (c ? c->channel_name : std::string("none")));
        };
        s.fetching_videos = [this] { steps.push_back("fetching videos"); };
        s.video_progress = [this](int done, int maximum) {
            steps.push_back("video " + std::to_string(done) + "/" + std::to_string(maximum));
        };
        s.videos_fetched = [this](const model::RecentVideosPage& p) {
            steps.push_back("videos " + std::to_string(p.videos.size()));
        };
        s.fetching_analytics = [this] { steps.push_back("fetching analytics"); };
        s.analytics_fetched = [this](const std::vector<model::ChannelDayRow>& rows) {
            steps.push_back("analytics " + std::to_string(rows.size()));
        };
        return s;
    }
};

TEST_F(ConcurrentFetch, TheRefreshBundleTakesItsStepsInOrderWithTheSameRequests)
{
    std::map<int, std::pair<std::vector<std::string>, std::vector<std::string>>> runs;  // steps, requests
    std::map<int, std::string> results;
    for (int concurrency : {1, 6}) {
        fake.clear_requests();
        StepLog log;
        FetchOptions options;
        options.concurrency = concurrency;
        const auto bundle = fetch_refresh_bundle(creds, 12, log.hooks(), options);
        results[concurrency] = model::to_json(bundle.recent).dump() + model::to_json(bundle.channel_28d).dump() +
                               (bundle.channel_data ? model::to_json(*bundle.channel_data).dump() : "none");
        runs[concurrency] = {log.steps, sorted_requests(fake.requests())};
    }
    EXPECT_EQ(results[6], results[1]);
    EXPECT_EQ(runs[6].first, runs[1].first);
    EXPECT_EQ(runs[6].second, runs[1].second);
    const auto& steps = runs[1].first;
    ASSERT_EQ(steps.size(), 3u + 12u + 3u);
    EXPECT_EQ(steps[0], "fetching channel");
    EXPECT_EQ(steps[1], "channel " + fake.channel().title.toStdString());
    EXPECT_EQ(steps[2], "fetching videos");
    EXPECT_EQ(steps[3], "video 1/12");
    EXPECT_EQ(steps[14], "video 12/12");
    EXPECT_EQ(steps[15], "videos 12");
    EXPECT_EQ(steps[16], "fetching analytics");
    EXPECT_EQ(steps[17], "analytics 28");
}

TEST_F(ConcurrentFetch, TheRefreshBundleReportsTheEarliestStepsError)
{
    struct Case
    {
        const char* name;
        const char* path;
        const char* query_item;
        std::vector<std::string> steps_before_error;
    };
    const Case cases[] = {
        {"channel totals", "/youtube/v3/channels", "", {"fetching channel"}},
        {"channel days",
         "/v2/reports",
         "dimensions=day",
         {"fetching channel", "channel", "fetching videos", "videos", "fetching analytics"}},
    };
    for (const auto& c : cases) {
        for (int concurrency : {1, 6}) {
            SCOPED_TRACE(testing::Message() << c.name << " at concurrency " << concurrency);
            fake.clear_faults();
            fake.add_fault(c.path, Fault::api_error(503, "backendError", "Unavailable"), fake_google::ALWAYS, 0,
                           c.query_item);
            StepLog log;
            FetchOptions options;
            options.concurrency = concurrency;
            try {
                fetch_refresh_bundle(creds, 3, log.hooks(), options);
                ADD_FAILURE() << "no error";
            } catch (const net::HttpError& e) {
                EXPECT_EQ(e.status(), 503);
            }
            std::vector<std::string> kinds;  // the steps without their details and the per-video progress
            for (const auto& step : log.steps) {
                if (step.rfind("fetching", 0) == 0) {
                    kinds.push_back(step);
                } else if (step.rfind("video ", 0) != 0) {
                    kinds.push_back(step.substr(0, step.find(' ')));
                }
            }
            EXPECT_EQ(kinds, c.steps_before_error);
        }
    }
}

}  // namespace
}  // namespace kavro::api
