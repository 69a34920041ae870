/*
 * Exercises the controls of the fake service: injected faults, latency, stopping and the request
 * log. The fixture starts a service and issues a token, and the tests then send real HTTP requests
 * and compare what the client saw with what the service recorded. Faults and log entries build up
 * within a test, so the tests clear them between steps where exact counts matter. Some tests drive
 * Qt's network classes directly, because they need a reply still in flight or custom headers.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "fake_google/fake_google_service.h"
#include "http_helpers.h"

namespace kavro::fake_google::test {
namespace {

// A new fixture object is built for each test, so faults, latency and log entries do not carry
// over from one test to the next.
class ServiceKnobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service has to run before the tests ask it for addresses, as the port is part of
        // them.
        service.start();
        token = service.issue_tokens().access_token.toLatin1();
    }

    // The request most tests repeat. It is valid and carries the token, so without a fault it
    // gives 200.
    Reply channels(int timeout_ms = 10000) const
    {
        return get(service.url(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true")), token, timeout_ms);
    }

    FakeGoogleService service;
    QByteArray token;
};

TEST_F(ServiceKnobs, AFaultHitsTheChosenOccurrencesOfItsPathOnly)
{
    // The second and third channels.list calls fail; everything else passes.
    service.add_fault(QStringLiteral("/youtube/v3/channels"), Fault::quota_exceeded(), 2, 1);
    // With a count of 2 and a skip of 1, the four channels calls give 200, 403, 403, 200. The
    // videos call in between has another path and uses up none of them.
    EXPECT_EQ(channels().status, 200);
    EXPECT_EQ(get(service.url(QStringLiteral("/youtube/v3/videos?part=snippet&id=x")), token).status, 200);
    for (int i = 0; i < 2; ++i) {
        const Reply failed = channels();
        EXPECT_EQ(failed.status, 403);
        const auto error = failed.json()["error"];
        EXPECT_EQ(error["code"], 403);
        EXPECT_EQ(error["message"], "The request cannot be completed because you have exceeded your quota.");
        EXPECT_EQ(error["errors"][0]["reason"], "quotaExceeded");
        EXPECT_EQ(error["errors"][0]["domain"], "youtube.quota");
    }
    EXPECT_EQ(channels().status, 200);

    // The path works as a prefix, so /youtube/v3/ also covers channels. An ALWAYS fault does not
    // run out, which is why its id is kept for removal.
    const int id = service.add_fault(
        QStringLiteral("/youtube/v3/"),
        Fault::api_error(503, QStringLiteral("backendError"), QStringLiteral("Backend Error")), ALWAYS);
    EXPECT_EQ(channels().status, 503);
    EXPECT_EQ(channels().status, 503);
    service.remove_fault(id);
    EXPECT_EQ(channels().status, 200);

    service.add_fault(QStringLiteral("/token"),
                      Fault::oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad Request")));
    const Reply token_failure = post_form(service.token_endpoint(),
                                          {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    EXPECT_EQ(token_failure.status, 400);
    // OAuth errors carry error_description at the top level, while the API errors above nest their
    // details in an error object.
    EXPECT_EQ(token_failure.json()["error_description"], "Bad Request");
}

TEST_F(ServiceKnobs, MalformedJsonDroppedConnectionAndStall)
{
    service.add_fault(QStringLiteral("/youtube/v3/channels"), Fault::malformed_json());
    // The status is a normal 200 with a body, so the damage shows only when the body is parsed.
    const Reply malformed = channels();
    EXPECT_EQ(malformed.status, 200);
    EXPECT_FALSE(malformed.body.isEmpty());
    EXPECT_THROW(malformed.json(), nlohmann::json::parse_error);

    service.clear_faults();
    service.clear_requests();
    // ALWAYS is needed here: a single drop would be hidden by Qt's resend, and the call would end
    // in 200.
    service.add_fault(QStringLiteral("/youtube/v3/channels"), Fault::dropped_connection(), ALWAYS);
    const Reply dropped = channels();
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.error.isEmpty());
    const auto attempts = service.requests();
    ASSERT_FALSE(attempts.empty());
    // Dropped attempts are logged as well, with status 0 because no answer was sent.
    for (const auto& request : attempts) {
        EXPECT_EQ(request.status, 0);
    }

    // Qt sends a request again once when the connection closes before any answer, so a
    // single drop goes unnoticed by a QNetworkAccessManager client.
    service.clear_faults();
    service.clear_requests();
    service.add_fault(QStringLiteral("/youtube/v3/channels"), Fault::dropped_connection(), 1);
    EXPECT_EQ(channels().status, 200);
    // The log shows what the client hides: one dropped attempt and the resend that got the 200.
    EXPECT_EQ(service.requests().size(), 2U);

    service.clear_faults();
    service.add_fault(QStringLiteral("/youtube/v3/channels"), Fault::stall());
    // The client gives up after 300 ms, before any header, so the status stays 0 and the abort
    // supplies the error text. The fault is then used up and the next call passes.
    const Reply stalled = channels(300);
    EXPECT_EQ(stalled.status, 0);
    EXPECT_FALSE(stalled.error.isEmpty());
    EXPECT_EQ(channels().status, 200);
}

TEST_F(ServiceKnobs, StopClosesStalledConnections)
{
    // The prefix "/" matches any path.
    service.add_fault(QStringLiteral("/"), Fault::stall(), ALWAYS);
    QNetworkAccessManager manager;
    QNetworkRequest request(service.url(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true")));
    QNetworkReply* reply = manager.get(request);
    // Waits until the service has logged the request. Stopping earlier could close the service
    // before the request arrived, and no stalled connection would be tested. The client shares
    // this thread, so its events must be processed for the request to leave at all.
    while (service.count_requests(QStringLiteral("/youtube/v3/channels")) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    service.stop();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply may have ended already, and then finished would not come again to quit the loop.
    if (!reply->isFinished()) {
        loop.exec();
    }
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    delete reply;
    EXPECT_FALSE(service.is_running());
}

TEST_F(ServiceKnobs, LatencyDelaysEveryAnswer)
{
    service.set_latency(std::chrono::milliseconds(250));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(channels().status, 200);
    // The limit is 10 ms below the 250 ms latency, as timers may fire slightly early.
    EXPECT_GE(timer.elapsed(), 240);
}

TEST_F(ServiceKnobs, AnswersWhileTheCallersThreadIsBlocked)
{
    service.set_latency(std::chrono::milliseconds(20));
    const QUrl url = service.url(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true"));
    // Atomic because up to six pool threads add to it at once.
    std::atomic<int> answered{0};
    QThreadPool pool;
    for (int i = 0; i < 6; ++i) {
        // The tasks capture locals by reference, which holds because waitForDone returns before
        // those go out of scope. Each get call has its own manager and event loop on its pool
        // thread.
        pool.start([&] {
            if (get(url, token).status == 200) {
                ++answered;
            }
        });
    }
    pool.waitForDone();  // no event loop runs on this thread meanwhile
    EXPECT_EQ(answered.load(), 6);
}

TEST_F(ServiceKnobs, TheLogKeepsExactlyWhatWasSent)
{
    // Starts from an empty log, so the two requests below are entries 0 and 1.
    service.clear_requests();
    QNetworkAccessManager manager;
    // The query mixes %2C, %2B and a bare '+' to show that the log keeps the raw bytes, while
    // query_value returns the decoded text.
    QNetworkRequest request(service.url(QStringLiteral("/youtube/v3/videos?part=snippet%2Cstatistics&id=a%2Bb+c")));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setRawHeader("X-Test", "yes");
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    // The reply reports its end through this thread's event loop, so it cannot finish between this
    // connection and exec.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
    // The secret contains '+', '&', '/' and '=', which would split or change the field if either
    // the encoder or the decoder mishandled them.
    post_form(service.token_endpoint(), {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                         {QStringLiteral("client_secret"), QStringLiteral("s+cr&t/=")}});

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 2U);
    const RecordedRequest& videos = log[0];
    EXPECT_EQ(videos.method, QStringLiteral("GET"));
    EXPECT_EQ(videos.path, QStringLiteral("/youtube/v3/videos"));
    EXPECT_EQ(videos.raw_query, "part=snippet%2Cstatistics&id=a%2Bb+c");
    EXPECT_EQ(videos.query_value(QStringLiteral("part")), QStringLiteral("snippet,statistics"));
    EXPECT_EQ(videos.query_value(QStringLiteral("id")), QStringLiteral("a+b c"));  // '+' is a blank, %2B a plus
    // Sent as X-Test and looked up in lower case, so the lookup ignores case.
    EXPECT_EQ(videos.header("x-test"), "yes");
    EXPECT_EQ(videos.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(videos.status, 200);

    const RecordedRequest& refresh = log[1];
    EXPECT_EQ(refresh.method, QStringLiteral("POST"));
    EXPECT_EQ(refresh.path, QStringLiteral("/token"));
    EXPECT_EQ(refresh.form_value(QStringLiteral("client_secret")), QStringLiteral("s+cr&t/="));
    EXPECT_EQ(refresh.form_value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_TRUE(refresh.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    // The form has no refresh token, so the exchange is refused, yet the request is logged in full
    // with the status it got.
    EXPECT_EQ(refresh.status, 400);
    EXPECT_EQ(service.count_requests(QStringLiteral("/token")), 1);
}

}  // namespace
}  // namespace kavro::fake_google::test
