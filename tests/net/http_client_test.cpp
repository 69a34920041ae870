#include "net/http_client.h"

#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "fake_google/fake_google_service.h"
#include "support/log_capture.h"

namespace kavro::net {
namespace {

using namespace std::chrono_literals;

// The fake on a free loopback port with a token it accepts; Google's hiccups are retried
// after waits of milliseconds here, not seconds.
class HttpClient : public ::testing::Test
{
protected:
    HttpClient()
    {
        fake.start(0);
        token = fake.issue_tokens().access_token.toStdString();
        set_retry_policy({3, 1ms, 4ms});
    }

    ~HttpClient() override
    {
        fake.stop();
        set_network_timeout(30s);
        set_retry_policy({});
    }

    HttpResponse get_channels()
    {
        return http_get(fake.url(QStringLiteral("/youtube/v3/channels")),
                        {{"part", "snippet,statistics,contentDetails"}, {"mine", "true"}},
                        {{"Authorization", "Bearer " + token}});
    }

    fake_google::FakeGoogleService fake;
    std::string token;
};

// A server the fake cannot stand in for: every request on 127.0.0.1 gets the same raw bytes
// (headers the fake never sends, or none it always does), then the connection closes.
class RawServer
{
public:
    explicit RawServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->property("answered").toBool() && socket->peek(1 << 16).contains("\r\n\r\n")) {
                        socket->setProperty("answered", true);
                        ++m_requests;
                        socket->write(m_answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requests() const { return m_requests; }

private:
    QByteArray m_answer;
    QTcpServer m_server;
    int m_requests = 0;
};

TEST_F(HttpClient, AnAnswerLargerThanTheCapIsAbortedAsAResponseError)
{
    fake_google::Fault huge;
    huge.status = 200;
    huge.body = "{\"items\": [], \"pad\": \"" + QByteArray(static_cast<int>(MAX_ANSWER_BYTES), 'x') + "\"}";
    fake.add_fault("/youtube/v3/channels", huge);
    try {
        get_channels();
        ADD_FAILURE() << "no error";
    } catch (const ResponseError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 16 MiB"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 1);
}

// The fake announces every length; a runaway answer announces none and is cut as it arrives.
TEST_F(HttpClient, AnAnswerOfUnannouncedLengthIsAbortedOnceItPassesTheCap)
{
    RawServer endless("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
                      QByteArray(static_cast<int>(MAX_ANSWER_BYTES) + 1, 'x'));
    try {
        http_get(endless.url(QStringLiteral("/youtube/v3/channels")), {}, {});
        ADD_FAILURE() << "no error";
    } catch (const ResponseError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 16 MiB"), std::string::npos) << e.what();
    }
    EXPECT_EQ(endless.requests(), 1);
}

// Qt inflates a compressed answer itself; what it cannot inflate, or inflates past the cap,
// is the same bad answer as any other, never an empty body read as JSON.
TEST_F(HttpClient, ACompressionBombOrAnUndecodableAnswerIsAResponseError)
{
    const struct
    {
        const char* name;
        fake_google::Fault fault;
        const char* message;
    } cases[] = {
        // Qt's own ratio check stops this one before the size cap.
        {"bomb", fake_google::Fault::compression_bomb(), "could not be decoded"},
        {"undecodable", fake_google::Fault::undecodable(), "could not be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_faults();
        fake.add_fault("/youtube/v3/channels", c.fault);
        try {
            const auto answer = get_channels();
            ADD_FAILURE() << "no error: " << answer.status << " " << answer.body.size() << " bytes";
        } catch (const ResponseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        } catch (const base::Error& e) {
            ADD_FAILURE() << e.kind() << ": " << e.what();
        }
    }
}

// The token in the headers must not follow a redirect to another address.
TEST_F(HttpClient, ARedirectIsAnsweredNotFollowed)
{
    const QByteArray elsewhere = fake.url(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true")).toEncoded();
    RawServer redirecting("HTTP/1.1 302 Found\r\nLocation: " + elsewhere +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const HttpResponse answer = http_get(redirecting.url(QStringLiteral("/youtube/v3/channels")), {},
                                         {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(redirecting.requests(), 1);
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 0);
}

TEST_F(HttpClient, GooglesHiccupIsRetriedWithAWarningAndQuotaIsNot)
{
    test::LogCapture logs({"kavro.api"});
    fake.add_fault("/youtube/v3/channels", fake_google::Fault::api_error(503, "backendError", "Unavailable"));
    EXPECT_EQ(get_channels().status, 200);
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 2);
    EXPECT_NE(logs.text().find("[warning] kavro.api: GET /youtube/v3/channels failed (503 backendError: Unavailable); "
                               "trying again in "),
              std::string::npos)
        << logs.text();

    fake.clear_requests();
    fake.add_fault("/youtube/v3/channels", fake_google::Fault::quota_exceeded(), fake_google::ALWAYS);
    EXPECT_EQ(get_channels().status, 403);
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 1);
}

TEST_F(HttpClient, ARetryThatWouldOutlastTheDeadlineIsNotMade)
{
    set_network_timeout(400ms);
    set_retry_policy({3, 400ms, 400ms});
    fake.add_fault("/youtube/v3/channels", fake_google::Fault::api_error(503, "backendError", "Unavailable"),
                   fake_google::ALWAYS);
    EXPECT_EQ(get_channels().status, 503) << "Google's answer, not a time-out";
    EXPECT_EQ(fake.count_requests("/youtube/v3/channels"), 1);
}

// A code exchange sent twice spends the code; only a caller that knows better asks for the
// retry. Either way the form's reserved characters arrive as they were.
TEST_F(HttpClient, AFormIsPostedOnceUnlessItMaySafelyBeSentAgain)
{
    const std::string value = "a+b&c=d/e %";
    const auto hiccup = fake_google::Fault::api_error(503, "backendError", "Unavailable");
    fake.add_fault("/token", hiccup);
    EXPECT_EQ(http_post_form(fake.token_endpoint(), {{"code", value}}).status, 503);
    EXPECT_EQ(fake.count_requests("/token"), 1);

    fake.clear_requests();
    fake.add_fault("/token", hiccup);
    EXPECT_NE(http_post_form(fake.token_endpoint(), {{"code", value}}, {}, Retry::Transient).status, 503);
    const auto sent = fake.requests_to("/token");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].form_value(QStringLiteral("code")).toStdString(), value);
}

}  // namespace
}  // namespace kavro::net
