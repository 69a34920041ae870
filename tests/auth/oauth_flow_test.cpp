#include "auth/oauth_flow.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>

#include "support/test_support.h"

namespace kavro::auth {
namespace {

using namespace std::chrono_literals;

// Starts a GET on the calling thread's event loop (which the flow runs) and keeps the page.
std::shared_ptr<QByteArray> fetch_later(const QUrl& url)
{
    auto page = std::make_shared<QByteArray>();
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, page] {
        *page = reply->readAll();
        reply->deleteLater();
        manager->deleteLater();
    });
    return page;
}

// Lets the loop deliver a page that arrived after the flow returned.
void wait_for(const std::shared_ptr<QByteArray>& page)
{
    QDeadlineTimer deadline(5000);
    while (page && page->isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QString param(const QUrl& url, const char* key)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Counts connections to a stand-in token endpoint that must never be called.
struct TokenTrap
{
    TokenTrap()
    {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            ++connections;
            delete server.nextPendingConnection();
        });
    }
    std::string uri() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/token"; }
    QTcpServer server;
    int connections = 0;
};

nlohmann::ordered_json client_config(const std::string& token_uri)
{
    return {{"installed",
             {{"client_id", "cid.apps.googleusercontent.com"},
              {"client_secret", "csecret"},
              {"auth_uri", "http://127.0.0.1:9/o/oauth2/auth"},
              {"token_uri", token_uri}}}};
}

FlowOptions options_with(BrowserOpener opener)
{
    FlowOptions options;
    options.port = 0;
    options.opener = std::move(opener);
    options.redirect_wait = 10s;
    return options;
}

std::string error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const core::Error& e) {
        return e.kind() + ": " + e.what();
    }
    return "no error";
}

TEST(InstalledAppFlow, AsksForOfflineConsentWithPkceAndRefusesABrowserRefusal)
{
    TokenTrap trap;
    QUrl asked;
    std::shared_ptr<QByteArray> page;
    int listening_port = -1;
    auto options = options_with([&](const QUrl& url) {
        asked = url;
        QUrl back(param(url, "redirect_uri"));
        back.setQuery("error=access_denied&state=" + param(url, "state"));
        page = fetch_later(back);
    });
    options.on_listening = [&](int port) { listening_port = port; };
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s1", "s2"}, options); });
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(error, "OAuthError: Google refused the sign-in: access_denied");
    EXPECT_EQ(out, "Please authorize Project Kavro in your browser\u2026\n");
    EXPECT_EQ(asked.path(), "/o/oauth2/auth");
    EXPECT_EQ(param(asked, "response_type"), "code");
    EXPECT_EQ(param(asked, "client_id"), "cid.apps.googleusercontent.com");
    EXPECT_EQ(param(asked, "redirect_uri"), QString("http://127.0.0.1:%1/").arg(listening_port));
    EXPECT_EQ(param(asked, "scope"), "s1 s2");
    EXPECT_EQ(param(asked, "code_challenge_method"), "S256");
    EXPECT_EQ(param(asked, "code_challenge").size(), 43);
    EXPECT_GE(param(asked, "state").size(), 32);
    EXPECT_EQ(param(asked, "access_type"), "offline");
    EXPECT_EQ(param(asked, "prompt"), "consent");
    EXPECT_FALSE(QUrlQuery(asked).hasQueryItem("client_secret"));
    EXPECT_EQ(trap.connections, 0);
    ASSERT_TRUE(page);
    wait_for(page);
    EXPECT_NE(page->toStdString().find("Authentication failed"), std::string::npos);
}

struct ForgedCase
{
    const char* name;
    std::function<QString(const QString& state)> query;
};

void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

class ForgedRedirect : public ::testing::TestWithParam<ForgedCase>
{
};

TEST_P(ForgedRedirect, IsRefusedWithoutACodeExchange)
{
    TokenTrap trap;
    QString first_state;
    auto options = options_with([&](const QUrl& url) {
        first_state = param(url, "state");
        QUrl back(param(url, "redirect_uri"));
        back.setQuery(GetParam().query(first_state));
        fetch_later(back);
    });
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find("OAuthError"), std::string::npos) << error;
    EXPECT_EQ(trap.connections, 0) << "the code must not be exchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedRedirect,
    ::testing::Values(ForgedCase{"WrongState", [](const QString&) { return QString("code=4/abc&state=forged"); }},
                      ForgedCase{"MissingState", [](const QString&) { return QString("code=4/abc"); }},
                      ForgedCase{"StatePrefix", [](const QString& s) { return "code=4/abc&state=" + s.left(8); }},
                      ForgedCase{"NoCode", [](const QString& s) { return "state=" + s; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledAppFlow, EveryFlowHasItsOwnStateAndVerifier)
{
    TokenTrap trap;
    std::vector<QString> states;
    std::vector<QString> challenges;
    auto options = options_with([&](const QUrl& url) {
        states.push_back(param(url, "state"));
        challenges.push_back(param(url, "code_challenge"));
        QUrl back(param(url, "redirect_uri"));
        back.setQuery("error=access_denied&state=" + param(url, "state"));
        fetch_later(back);
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) {
        error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s"}, options); });
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_NE(states[0], states[1]);
    EXPECT_NE(challenges[0], challenges[1]);
}

TEST(InstalledAppFlow, PortInUseFailsBeforeTheBrowserOpens)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress(QHostAddress::LocalHost), 0));
    bool opened = false;
    auto options = options_with([&](const QUrl&) { opened = true; });
    options.port = occupant.serverPort();
    const auto error = error_of([&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
    EXPECT_NE(error.find("OAuthError: Cannot listen on 127.0.0.1:"), std::string::npos) << error;
    EXPECT_FALSE(opened);
}

// The listening sockets of the process for `port`, as "address" texts from /proc/net/tcp{,6}.
std::vector<std::string> listeners_on(int port)
{
    std::vector<std::string> out;
    char hex_port[8];
    std::snprintf(hex_port, sizeof hex_port, "%04X", static_cast<unsigned>(port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == hex_port) {
                out.push_back(local.substr(0, colon));
            }
        }
    }
    return out;
}

TEST(InstalledAppFlow, ListensOnTheLoopbackAddressOnly)
{
    std::vector<std::string> seen;
    auto options = options_with([](const QUrl&) {});
    options.redirect_wait = 50ms;
    options.on_listening = [&](int port) { seen = listeners_on(port); };
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, std::vector<std::string>{"0100007F"});
    EXPECT_EQ(error, "OAuthError: The browser did not return to the app.");
}

TEST(InstalledAppFlow, RejectsAConfigurationWithoutAnInstalledOrWebClient)
{
    const auto error = error_of([] { run_installed_app_flow({{"other", {}}}, {"s"}, options_with({})); });
    EXPECT_EQ(error, "OAuthError: Client secrets must be for a web or installed app.");
}

}  // namespace
}  // namespace kavro::auth
