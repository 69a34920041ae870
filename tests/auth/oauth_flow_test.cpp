/*
 * Runs the installed-app sign-in against a local listener, with a callback in place of the
 * browser. The flow opens a port, reports it through on_listening, hands the consent address to
 * the opener and then runs an event loop until an answer, a cancel or the time limit ends the
 * wait. The opener takes redirect_uri and state from that address and queues a request back to the
 * listener, which is served once the flow's loop runs. The sign-ins here end in an error, whose
 * text shows what stopped the wait.
 */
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
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "support/fake_google_fixture.h"
#include "support/test_support.h"

namespace kavro::auth {
namespace {

using namespace std::chrono_literals;

// Starts a GET on the calling thread's event loop (which the flow runs) and keeps the page.
std::shared_ptr<QByteArray> fetch_later(const QUrl& url)
{
    // Shared between the caller and the finished handler, as the answer may arrive after the flow
    // has returned or after the caller has dropped its copy.
    auto page = std::make_shared<QByteArray>();
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, page] {
        *page = reply->readAll();
        // Deletion is deferred because this handler runs inside a signal of the reply, whose
        // parent is the manager.
        reply->deleteLater();
        manager->deleteLater();
    });
    return page;
}

// Lets the loop deliver a page that arrived after the flow returned.
void wait_for(const std::shared_ptr<QByteArray>& page)
{
    QDeadlineTimer deadline(5000);
    // A null page returns at once. An empty body looks like one that has not arrived, so it waits
    // out the five seconds.
    while (page && page->isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QString param(const QUrl& url, const char* key)
{
    // Decodes percent escapes fully, so a redirect_uri comes back as a usable address. A missing
    // key gives an empty string, which the comparisons then report.
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Counts connections to a stand-in token endpoint that must never be called.
struct TokenTrap
{
    TokenTrap()
    {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        // A connection is counted while an event loop runs, and is dropped without an answer so
        // that a token request would fail quickly instead of hanging.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            ++connections;
            delete server.nextPendingConnection();
        });
    }
    std::string uri() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/token"; }
    QTcpServer server;
    int connections = 0;
};

// Has the shape of a client secrets file for an installed app. Nothing contacts auth_uri: the flow
// builds the consent address from it, and the opener receives that address without loading it.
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
    // Port 0 asks the system for a free one, so parallel runs do not collide. The ten seconds
    // bound a test whose answer never comes.
    options.port = 0;
    options.opener = std::move(opener);
    options.redirect_wait = 10s;
    return options;
}

// Turns the failure into "kind: message" so that both can be compared at once. Exceptions of other
// types pass through and fail the test.
std::string error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const base::Error& e) {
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
        // Echoing the state is what makes this request count as the answer to the running sign-in.
        // The refusal ends the flow before any code could be exchanged.
        back.setQuery("error=access_denied&state=" + param(url, "state"));
        page = fetch_later(back);
    });
    options.on_listening = [&](int port) { listening_port = port; };
    // No terminal is set in the options, so the prompt goes to standard output, where it is
    // checked below.
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s1", "s2"}, options); });
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(error, "OAuthError: Google refused the sign-in: access_denied");
    EXPECT_EQ(out, "Please authorize Project Kavro in your browser\u2026\n");
    EXPECT_EQ(asked.path(), "/o/oauth2/auth");
    EXPECT_EQ(param(asked, "response_type"), "code");
    EXPECT_EQ(param(asked, "client_id"), "cid.apps.googleusercontent.com");
    // The redirect has to name the port really in use, not the 0 that was asked for.
    EXPECT_EQ(param(asked, "redirect_uri"), QString("http://127.0.0.1:%1/").arg(listening_port));
    EXPECT_EQ(param(asked, "scope"), "s1 s2");
    EXPECT_EQ(param(asked, "code_challenge_method"), "S256");
    // An S256 challenge is a 32-byte hash in base64url without padding: 256 bits at 6 per
    // character need 43 characters.
    EXPECT_EQ(param(asked, "code_challenge").size(), 43);
    EXPECT_GE(param(asked, "state").size(), 32);
    EXPECT_EQ(param(asked, "access_type"), "offline");
    EXPECT_EQ(param(asked, "prompt"), "select_account consent");
    // This address is visible in the browser and its history, so the secret must stay out of it.
    EXPECT_FALSE(QUrlQuery(asked).hasQueryItem("client_secret"));
    EXPECT_EQ(trap.connections, 0);
    ASSERT_TRUE(page);
    // The flow can return before the client side has read its page, so the loop is run a little
    // longer.
    wait_for(page);
    EXPECT_NE(page->toStdString().find("Authentication failed"), std::string::npos);
}

// Fetches the addresses one after another on the flow's thread, each once the previous one
// was answered, keeping every page.
void fetch_in_turn(std::shared_ptr<std::vector<QByteArray>> pages, std::vector<QUrl> urls, std::size_t next = 0)
{
    // Ends the chain: with three addresses, the calls for 0, 1 and 2 send a request and the call
    // for 3 does nothing.
    if (next >= urls.size()) {
        return;
    }
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(QNetworkRequest(urls[next]));
    // Captures copies, because the handler runs long after this call has returned. Each next step
    // starts from the event loop, not from within the previous call.
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, pages, urls, next] {
        pages->push_back(reply->readAll());
        reply->deleteLater();
        manager->deleteLater();
        fetch_in_turn(pages, urls, next + 1);
    });
}

struct StrayCase
{
    const char* name;
    // Gets the real state, so a case can use it whole, cut it short or ignore it.
    std::function<QString(const QString& state)> target;  // path and query
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

class StrayRequest : public ::testing::TestWithParam<StrayCase>
{
};

// A request that is not this sign-in's redirect gets the waiting page, gives nothing of
// itself back, and leaves the listener waiting for the real answer.
TEST_P(StrayRequest, GetsTheWaitingPageAndTheWaitGoesOn)
{
    TokenTrap trap;
    auto pages = std::make_shared<std::vector<QByteArray>>();
    auto options = options_with([&](const QUrl& url) {
        const QString state = param(url, "state");
        const QString base = param(url, "redirect_uri");
        const QUrl stray(base.left(base.size() - 1) + GetParam().target(state));
        QUrl refusal(base);
        refusal.setQuery("error=access_denied&state=" + state);
        // The stray request is sent twice to show that the listener survives more than one. The
        // genuine refusal comes last and ends the wait without a code.
        fetch_in_turn(pages, {stray, stray, refusal});
    });
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "OAuthError: Google refused the sign-in: access_denied") << "the stray request ended the wait";
    EXPECT_EQ(trap.connections, 0) << "a stray code must never be exchanged";
    QDeadlineTimer deadline(5000);
    // The last page may still be on its way when the flow returns. The deadline turns a lost page
    // into a failed size check instead of an endless loop.
    while (pages->size() < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(pages->size(), 3u);
    // An exact match, not a search, shows that nothing from the request was put into the page.
    EXPECT_EQ((*pages)[0].toStdString(), WAITING_PAGE_TEXT);
    EXPECT_EQ((*pages)[1].toStdString(), WAITING_PAGE_TEXT);
    EXPECT_NE((*pages)[2].toStdString().find("Authentication failed"), std::string::npos);
}

// A request needs both the right path and the full state to count. StatePrefix sends 8 characters
// of a state that has at least 32, RightStateOtherPath has a correct state on the wrong path, and
// ErrorWithoutState shows that a refusal is held to the same rule as a code.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrayRequest,
    ::testing::Values(StrayCase{"Favicon", [](const QString&) { return QString("/favicon.ico"); }},
                      StrayCase{"ImageOfAnotherPage", [](const QString&) { return QString("/"); }},
                      StrayCase{"WrongState", [](const QString&) { return QString("/?code=4/abc&state=forged"); }},
                      StrayCase{"MissingState", [](const QString&) { return QString("/?code=4/abc"); }},
                      StrayCase{"StatePrefix", [](const QString& s) { return "/?code=4/abc&state=" + s.left(8); }},
                      StrayCase{"ErrorWithoutState", [](const QString&) { return QString("/?error=access_denied"); }},
                      StrayCase{"RightStateOtherPath",
                                [](const QString& s) { return "/favicon.ico?code=4/abc&state=" + s; }},
                      StrayCase{"ReflectionAttempt",
                                [](const QString&) { return QString("/?error=%3Cscript%3Ealert(1)%3C/script%3E"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A matching state proves that this is the awaited answer, so going on waiting would be pointless
// even though it holds neither a code nor an error.
TEST(InstalledAppFlow, TheRightStateWithoutACodeEndsTheSignIn)
{
    TokenTrap trap;
    auto options = options_with([&](const QUrl& url) {
        QUrl back(param(url, "redirect_uri"));
        back.setQuery("state=" + param(url, "state"));
        fetch_later(back);
    });
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "OAuthError: The browser's answer holds no authorization code.");
    EXPECT_EQ(trap.connections, 0);
}

// A redirect's error value, however it is made, stays on its own log line.
TEST(InstalledAppFlow, AnErrorRedirectCannotForgeLogLines)
{
    TokenTrap trap;
    // Has to exist before the flow runs, as it supplies the log text checked at the end.
    test::LogCapture logs({"kavro"});
    auto options = options_with([&](const QUrl& url) {
        QUrl back(param(url, "redirect_uri"));
        // The value is already percent-encoded and strict mode takes it as it stands: %0D%0A is a
        // carriage return and line feed, and %1B is the escape character that starts terminal
        // sequences.
        back.setQuery(
            "state=" + param(url, "state") +
                "&error=access_denied%0D%0A2026-01-01%2000:00:00%20%5BCRITICAL%20%5D%20kavro:%20forged%1B%5B2J",
            QUrl::StrictMode);
        fetch_later(back);
    });
    testing::internal::CaptureStdout();
    const auto error = error_of([&] { run_installed_app_flow(client_config(trap.uri()), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    // The control characters are expected as visible text, a backslash followed by r, n or x1b, so
    // the message stays on one line.
    EXPECT_EQ(error, "OAuthError: Google refused the sign-in: access_denied\\r\\n2026-01-01 00:00:00 [CRITICAL ] "
                     "kavro: forged\\x1b[2J");
    const auto text = logs.text();
    EXPECT_NE(text.find("error=access_denied\\r\\n2026"), std::string::npos) << text;
    // The date may occur within the line but not at the start of one, where it would pass for an
    // entry of its own.
    EXPECT_EQ(text.find("\n2026-01-01"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(InstalledAppFlow, EveryFlowHasItsOwnStateAndVerifier)
{
    TokenTrap trap;
    std::vector<QString> states;
    std::vector<QString> challenges;
    // The same options serve both runs, so any difference between the recorded values comes from
    // the flow itself.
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
    // The verifier never appears in the address. Its challenge is computed from it without further
    // input, so different challenges mean different verifiers.
    EXPECT_NE(challenges[0], challenges[1]);
}

TEST(InstalledAppFlow, APortInUseGivesWayToAFreeOneThatTheRedirectNames)
{
    // Lives until the end of the test, so the requested port stays taken throughout the flow.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QUrl asked;
    std::shared_ptr<QByteArray> page;
    int listening_port = -1;
    auto options = options_with([&](const QUrl& url) {
        asked = url;
        QUrl back(param(url, "redirect_uri"));
        back.setQuery("error=access_denied&state=" + param(url, "state"));
        page = fetch_later(back);
    });
    options.port = occupant.serverPort();
    options.on_listening = [&](int port) { listening_port = port; };
    testing::internal::CaptureStdout();
    const auto error = error_of(
        [&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    // The flow ran to the browser's answer on the other port.
    EXPECT_EQ(error, "OAuthError: Google refused the sign-in: access_denied");
    EXPECT_GT(listening_port, 0);
    EXPECT_NE(listening_port, occupant.serverPort());
    // Had the redirect kept the requested port, the browser's answer would go to the other server
    // and the flow would time out.
    EXPECT_EQ(param(asked, "redirect_uri"), QString("http://127.0.0.1:%1/").arg(listening_port));
}

TEST(InstalledAppFlow, APortThatIsNoTcpPortFailsBeforeTheBrowserOpens)
{
    bool opened = false;
    auto options = options_with([&](const QUrl&) { opened = true; });
    // TCP ports end at 65535. Cut to 16 bits, 70000 would become 4464, so the range has to be
    // checked before any narrowing.
    options.port = 70000;
    const auto error = error_of(
        [&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
    EXPECT_EQ(error, "OAuthError: The sign-in port 70000 is not a TCP port.");
    EXPECT_FALSE(opened);
}

// The listening sockets of the process for `port`, as "address" texts from /proc/net/tcp{,6}.
std::vector<std::string> listeners_on(int port)
{
    std::vector<std::string> out;
    char hex_port[8];
    // The kernel tables show ports as four uppercase hex digits, for example 1F90 for 8080. The
    // buffer has room for that and the terminating zero.
    std::snprintf(hex_port, sizeof hex_port, "%04X", static_cast<unsigned>(port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // Skips the heading line. If a table is missing, both reads fail and it adds nothing.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            // State 0A marks a listening socket. The local field has the form address:port, so
            // "0100007F:1F90" is split at the colon and its first half is kept.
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
    // The tables are read inside the callback, because the socket is gone once the flow has ended.
    options.on_listening = [&](int port) { seen = listeners_on(port); };
    testing::internal::CaptureStdout();
    const auto error = error_of(
        [&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, std::vector<std::string>{"0100007F"});
    EXPECT_EQ(error, "OAuthError: The sign-in timed out: the browser did not return to Kavro within 50 ms.");
}

// Cancelled or timed out, the wait ends with a failure naming what happened, the wait's window
// is told, and the port can be taken again at once.
TEST(InstalledAppFlow, ACancelOrTheTimeLimitEndsTheWaitAndFreesThePort)
{
    for (const bool cancel : {true, false}) {
        int port = 0;
        int started = 0;
        int over = 0;
        QUrl shown;
        auto options = options_with([](const QUrl&) {});
        // The cancelled run has ten seconds, so the limit cannot be what ends it. One second in
        // the other run also checks the singular in the message.
        options.redirect_wait = cancel ? 10s : 1s;
        options.on_listening = [&](int p) { port = p; };
        options.on_waiting = [&](const QUrl& address, const std::function<void()>& cancel_wait) {
            ++started;
            shown = address;
            if (cancel) {
                // A zero timer fires from the event loop, so the cancel arrives during the wait
                // and not inside the on_waiting call.
                QTimer::singleShot(0, cancel_wait);
            }
        };
        options.on_wait_over = [&] { ++over; };
        testing::internal::CaptureStdout();
        const auto error = error_of(
            [&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s"}, options); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error,
                  cancel ? "OAuthError: The sign-in was cancelled."
                         : "OAuthError: The sign-in timed out: the browser did not return to Kavro within 1 second.");
        EXPECT_EQ(started, 1);
        // One end for one start in both cases, so a window opened for the wait is closed once.
        EXPECT_EQ(over, 1);
        EXPECT_EQ(shown.path(), "/o/oauth2/auth");
        // Binds the port just used, right after the flow returns. A listener still open would make
        // this fail with an address-in-use error.
        QTcpServer next_start;
        EXPECT_TRUE(next_start.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)))
            << next_start.errorString().toStdString();
    }
}

// The address a user copies from the terminal: a terminal cuts an address at its first blank.
TEST(InstalledAppFlow, ThePrintedAddressIsFullyEncoded)
{
    QUrl asked;
    auto options = options_with([&](const QUrl& url) { asked = url; });
    options.redirect_wait = 10ms;
    std::ostringstream terminal;
    // The flow keeps a pointer to the stream, so the stream has to outlive the call.
    options.terminal = &terminal;
    testing::internal::CaptureStdout();
    error_of([&] { run_installed_app_flow(client_config("http://127.0.0.1:9/token"), {"s1", "s2"}, options); });
    print_sign_in_address(asked, terminal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the prompt and the address go to the given terminal
    const auto out = terminal.str();
    // Searching backwards from position 0 can match nowhere but at the very start, so this is a
    // starts-with check.
    ASSERT_EQ(out.rfind("Please authorize Project Kavro in your browser\u2026\n", 0), 0u) << out;
    const std::string intro = "Open this address in your browser to sign in:\n";
    const auto at = out.find(intro);
    ASSERT_NE(at, std::string::npos) << out;
    std::string line = out.substr(at + intro.size());
    ASSERT_FALSE(line.empty());
    // What remains must be the address alone: a second line or trailing text would break the
    // comparison with sign_in_address_text() below.
    line.pop_back();  // the line's end
    EXPECT_EQ(line.find(' '), std::string::npos) << line;
    // Two scopes are used because the blank between them is what needs encoding. Parsing strictly
    // and decoding again shows that it was encoded and not lost.
    EXPECT_EQ(param(QUrl(QString::fromStdString(line), QUrl::StrictMode), "scope"), "s1 s2");
    EXPECT_EQ(sign_in_address_text(asked), line);
}

TEST(InstalledAppFlow, RejectsAConfigurationWithoutAnInstalledOrWebClient)
{
    // The top-level key is neither "installed" nor "web", so there is no client to sign in with
    // and the flow fails with a message that names the two accepted kinds.
    const auto error = error_of([] { run_installed_app_flow({{"other", {}}}, {"s"}, options_with({})); });
    EXPECT_EQ(error, "OAuthError: Client secrets must be for a web or installed app.");
}

}  // namespace
}  // namespace kavro::auth
