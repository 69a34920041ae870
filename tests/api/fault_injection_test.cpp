#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/youtube_api.h"
#include "support/fake_google_fixture.h"

// Every request an operation sends, failed in turn with each fault the network can deal:
// the operation must end with one error whose report's last line reads "Kind: message",
// send nothing after the failed request (Google's passing troubles are sent three times in
// all, and succeed when an attempt is answered), leak no secret, and leave the client usable.
namespace kavro::api {
namespace {

using namespace std::chrono_literals;
using fake_google::Fault;

fake_google::ChannelOptions plain_channel()
{
    fake_google::ChannelOptions options;
    options.upload_count = 12;
    options.special_items = false;
    return options;
}

struct InjectedFault
{
    const char* name;
    Fault fault;
    const char* api_kind;    // the error of a YouTube request
    const char* token_kind;  // the error of the token refresh before a request
    const char* last_line;   // the report's last line when fixed (a prefix when it ends with '*')
    int times = 1;           // requests that get the fault, from the chosen one on
    int sent = 1;            // requests sent from the chosen one on before the error
    int sent_max = 0;        // when above `sent`: at most this many (Qt's own resends vary)
    bool recovers = false;   // the retry gets an answer: the operation succeeds
    int token_sent = 0;      // for the token endpoint, when not `sent`: it renews nothing itself
};

// A well-formed answer nested far deeper than any real one, as a hostile or broken server
// might send; it must be refused before anything walks it.
Fault too_deep_answer()
{
    Fault fault;
    fault.status = 200;
    fault.body = "{\"items\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    return fault;
}

// Qt sends a request once more when its connection closes before any answer (not always on a
// retry's fresh connection), so a dropped connection is one that drops that second one too.
constexpr int QT_RESENDS = 2;

std::vector<InjectedFault> faults()
{
    std::vector<InjectedFault> out = {
        // A 401 renews the token and is sent once more: the 401, the renewal, the second answer.
        {"401 twice", Fault::invalid_credentials(), "HttpError", "RefreshError", "401 authError: Invalid Credentials",
         fake_google::ALWAYS, 3, 0, false, 1},
        {"400", Fault::api_error(400, "badRequest", "Bad Request"), "HttpError", "RefreshError",
         "400 badRequest: Bad Request"},
        {"404", Fault::api_error(404, "notFound", "Not Found"), "HttpError", "RefreshError", "404 notFound: Not Found"},
        {"403 quotaExceeded", Fault::quota_exceeded(), "HttpError", "RefreshError",
         "403 quotaExceeded: The request cannot be completed because you have exceeded your quota."},
        {"403 dailyLimitExceeded", Fault::api_error(403, "dailyLimitExceeded", "Daily Limit Exceeded"), "HttpError",
         "RefreshError", "403 dailyLimitExceeded: Daily Limit Exceeded"},
        {"time-out", Fault::stall(), "TransportError", "TransportError", "no answer from 127.0.0.1 within 300 ms"},
        {"malformed JSON", Fault::malformed_json(), "ResponseError", "RefreshError", "*"},
        {"JSON nested too deep", too_deep_answer(), "ResponseError", "RefreshError", "*"},
        {"undecodable", Fault::undecodable(), "ResponseError", "ResponseError",
         "The answer from 127.0.0.1 could not be decoded."},
        {"compression bomb", Fault::compression_bomb(), "ResponseError", "ResponseError",
         "The answer from 127.0.0.1 could not be decoded."},
    };
    // Google's passing troubles: answered by the second attempt, or failing all three.
    struct Transient
    {
        const char* name;
        Fault fault;
        const char* last_line;
    };
    const Transient transient[] = {
        {"500", Fault::api_error(500, "backendError", "Backend Error"), "500 backendError: Backend Error"},
        {"502", Fault::api_error(502, "badGateway", "Bad Gateway"), "502 badGateway: Bad Gateway"},
        {"503", Fault::api_error(503, "backendError", "Unavailable"), "503 backendError: Unavailable"},
        {"504", Fault::api_error(504, "gatewayTimeout", "Gateway Timeout"), "504 gatewayTimeout: Gateway Timeout"},
        {"429", Fault::api_error(429, "rateLimitExceeded", "Too Many Requests"),
         "429 rateLimitExceeded: Too Many Requests"},
        {"403 rateLimitExceeded", Fault::api_error(403, "rateLimitExceeded", "Rate Limit Exceeded"),
         "403 rateLimitExceeded: Rate Limit Exceeded"},
        {"403 userRateLimitExceeded", Fault::api_error(403, "userRateLimitExceeded", "User Rate Limit Exceeded"),
         "403 userRateLimitExceeded: User Rate Limit Exceeded"},
        {"403 backendError", Fault::api_error(403, "backendError", "Backend Error"), "403 backendError: Backend Error"},
    };
    // A token Google ends before its expiry: the API request recovers after one renewal.
    out.push_back({"401 once", Fault::invalid_credentials(), "HttpError", "RefreshError",
                   "401 authError: Invalid Credentials", 1, 3, 0, true, 1});
    for (const auto& t : transient) {
        out.push_back({"", t.fault, "HttpError", "RefreshError", t.last_line, 1, 2, 0, true});
        out.back().name = t.name;
        out.push_back({"", t.fault, "HttpError", "RefreshError", t.last_line, fake_google::ALWAYS, 3});
        out.back().name = t.name;
    }
    out.push_back({"dropped connection", Fault::dropped_connection(), "TransportError", "TransportError",
                   "127.0.0.1: *", QT_RESENDS, QT_RESENDS + 1, 0, true});
    out.push_back({"dropped connection", Fault::dropped_connection(), "TransportError", "TransportError",
                   "127.0.0.1: *", fake_google::ALWAYS, 3, 3 * QT_RESENDS});
    return out;
}

std::string last_line(const std::string& report)
{
    auto end = report.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const auto start = report.rfind('\n', end);
    return report.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class FaultInjection : public test::FakeGoogleTest
{
protected:
    FaultInjection()
        : test::FakeGoogleTest(plain_channel())
    {
    }

    using Operation = std::function<void(auth::Credentials&)>;

    // The paths the operation requests when nothing fails, in order; `batched` marks the
    // subscribers queries for several videos at once.
    std::vector<QString> request_paths(const Operation& operation, auth::Credentials creds,
                                       std::vector<bool>* batched = nullptr)
    {
        fake.clear_requests();
        operation(creds);
        std::vector<QString> paths;
        for (const auto& request : fake.requests()) {
            paths.push_back(request.path);
            if (batched != nullptr) {
                batched->push_back(request.query_value(QStringLiteral("dimensions")) == QStringLiteral("video"));
            }
        }
        return paths;
    }

    // `in_order`: the operation sends its requests one after another, so request k fails
    // and nothing follows it. Otherwise (concurrent per-video requests) the k-th request to
    // a path and every later one to it fail, in whatever order they are sent.
    void fail_each_request(const char* what, const Operation& operation,
                           const std::function<auth::Credentials()>& make_creds, bool in_order = true)
    {
        std::vector<bool> batched;
        const auto paths = request_paths(operation, make_creds(), &batched);
        ASSERT_FALSE(paths.empty());
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const int skip = static_cast<int>(
                std::count(paths.begin(), paths.begin() + static_cast<long>(k), paths[k]));
            const bool token = paths[k] == QStringLiteral("/token");
            for (const auto& injected : faults()) {
                const bool always = injected.times == fake_google::ALWAYS;
                SCOPED_TRACE(std::string(what) + ": request " + std::to_string(k + 1) + " of " +
                             std::to_string(paths.size()) + " (" + paths[k].toStdString() + ") gets " + injected.name +
                             (injected.recovers ? ", then an answer"
                              : always          ? " every time"
                                                : ""));
                fake.clear_faults();
                fake.clear_requests();
                fake.add_fault(paths[k], injected.fault,
                               in_order || injected.recovers ? injected.times : fake_google::ALWAYS, skip);
                // A short deadline only where one is awaited: slow builds (sanitizers) must
                // not turn the other requests into time-outs.
                const bool stalls = injected.fault.kind == fake_google::FaultKind::Stall;
                net::set_network_timeout(stalls ? std::chrono::milliseconds(300) : std::chrono::milliseconds(30000));
                auto creds = make_creds();
                const std::vector<std::string> secrets{creds.token, creds.refresh_token, creds.client_secret};
                const int sent = token && injected.token_sent > 0 ? injected.token_sent : injected.sent;
                // At the token endpoint a 401 is the refusal of the renewal itself.
                const bool recovers = injected.recovers && !(token && injected.fault.status == 401);
                // A 400 to the batched subscribers query is Google refusing that form: the fetch
                // asks video by video instead (and fails when those are refused too).
                if (batched[k] && injected.fault.kind == fake_google::FaultKind::Status &&
                    injected.fault.status == 400 && in_order) {
                    EXPECT_NO_THROW(operation(creds));
                    EXPECT_GT(fake.count_requests(paths[k]), 1);
                    continue;
                }
                if (recovers) {
                    EXPECT_NO_THROW(operation(creds));
                    if (in_order) {
                        // The failed attempts and then every request of the operation.
                        EXPECT_EQ(fake.requests().size(), paths.size() + static_cast<std::size_t>(sent - 1));
                    }
                    continue;
                }
                try {
                    operation(creds);
                    ADD_FAILURE() << "no error";
                    continue;
                } catch (const base::Error& e) {
                    const std::string kind = token ? injected.token_kind : injected.api_kind;
                    EXPECT_EQ(e.kind(), kind) << e.what();
                    const auto report = base::error_report(e);
                    const auto line = last_line(report);
                    EXPECT_EQ(line, base::error_line(e.kind(), e.what()));
                    EXPECT_EQ(line.find('\n'), std::string::npos);
                    EXPECT_GT(std::string(e.what()).size(), 3u) << "a readable message";
                    const std::string expected = injected.last_line;
                    if (!token && expected.back() == '*') {
                        const auto prefix = kind + ": " + expected.substr(0, expected.size() - 1);
                        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
                    } else if (!token) {
                        EXPECT_EQ(line, kind + ": " + expected);
                    }
                    for (const auto& secret : secrets) {
                        if (!secret.empty()) {
                            EXPECT_EQ(report.find(secret), std::string::npos) << "the report holds a secret";
                        }
                    }
                }
                if (in_order) {
                    // The first failure ends the operation: only a passing trouble is sent
                    // again, and nothing is sent after the last attempt.
                    if (injected.sent_max > sent) {
                        EXPECT_GE(fake.requests().size(), k + static_cast<std::size_t>(sent));
                        EXPECT_LE(fake.requests().size(), k + static_cast<std::size_t>(injected.sent_max));
                    } else {
                        EXPECT_EQ(fake.requests().size(), k + static_cast<std::size_t>(sent));
                    }
                }
            }
        }
        // The client is left usable.
        net::set_network_timeout(std::chrono::milliseconds(30000));
        fake.clear_faults();
        auto creds = make_creds();
        EXPECT_NO_THROW(operation(creds));
    }

    std::string first_video_id()
    {
        auto creds = issued_credentials();
        const auto page = get_recent_videos(creds, 1);
        return page.videos.empty() ? std::string() : page.videos[0].video_id;
    }

    auth::Credentials fresh() { return issued_credentials(); }

    auth::Credentials expired()
    {
        auto creds = issued_credentials();
        creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-60);
        return creds;
    }
};

TEST_F(FaultInjection, ChannelTotals)
{
    fail_each_request(
        "get_channel_data", [](auth::Credentials& c) { get_channel_data(c); }, [this] { return fresh(); });
}

TEST_F(FaultInjection, ChannelTotalsWithTheTokenRefreshFirst)
{
    fail_each_request(
        "get_channel_data, expired token", [](auth::Credentials& c) { get_channel_data(c); },
        [this] { return expired(); });
}

FetchOptions one_at_a_time()
{
    FetchOptions options;
    options.concurrency = 1;
    return options;
}

TEST_F(FaultInjection, RecentVideos)
{
    fail_each_request(
        "get_recent_videos, one request at a time",
        [](auth::Credentials& c) { get_recent_videos(c, 3, std::nullopt, {}, one_at_a_time()); },
        [this] { return fresh(); });
}

TEST_F(FaultInjection, RecentVideosFetchedConcurrently)
{
    fail_each_request(
        "get_recent_videos", [](auth::Credentials& c) { get_recent_videos(c, 4); }, [this] { return fresh(); },
        /*in_order=*/false);
}

TEST_F(FaultInjection, RecentVideosAskedVideoByVideoWhenGoogleRefusesTheBatchedQuery)
{
    fake.set_refuse_batched_subscribers(true);
    fail_each_request(
        "get_recent_videos, per-video subscribers queries, one request at a time",
        [](auth::Credentials& c) { get_recent_videos(c, 3, std::nullopt, {}, one_at_a_time()); },
        [this] { return fresh(); });
}

TEST_F(FaultInjection, LoadMoreFromACursor)
{
    auto creds = fresh();
    const auto first = get_recent_videos(creds, 2);
    ASSERT_TRUE(first.next_page_token.has_value());
    const auto cursor = first.next_page_token;
    fail_each_request(
        "get_recent_videos from a cursor, one request at a time",
        [cursor](auth::Credentials& c) { get_recent_videos(c, 2, cursor, {}, one_at_a_time()); },
        [this] { return fresh(); });
    fail_each_request(
        "get_recent_videos from a cursor", [cursor](auth::Credentials& c) { get_recent_videos(c, 2, cursor); },
        [this] { return fresh(); },
        /*in_order=*/false);
}

TEST_F(FaultInjection, ChannelHistory)
{
    fail_each_request(
        "get_channel_28day_history", [](auth::Credentials& c) { get_channel_28day_history(c); },
        [this] { return fresh(); });
}

TEST_F(FaultInjection, VideoDetail)
{
    const auto video_id = first_video_id();
    ASSERT_FALSE(video_id.empty());
    fail_each_request(
        "get_video_history", [video_id](auth::Credentials& c) { get_video_history(c, video_id); },
        [this] { return fresh(); });
}

}  // namespace
}  // namespace kavro::api
