#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "auth/auth_cache.h"
#include "auth/oauth_flow.h"
#include "base/json_io.h"
#include "config/config.h"
#include "support/test_support.h"

// The files that hold secrets are never readable by others, not even for an instant, and
// the sign-in listener serves one browser request on the loopback interface and nothing more.
namespace kavro::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Watches a directory from another thread while alive: every file seen in it, under any
// name, with a permission for group or others is recorded.
class ModeWatcher
{
public:
    explicit ModeWatcher(fs::path dir)
        : m_dir(std::move(dir))
        , m_thread([this] { watch(); })
    {
    }
    ~ModeWatcher() { stop(); }
    ModeWatcher(const ModeWatcher&) = delete;
    ModeWatcher& operator=(const ModeWatcher&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int sightings() const { return m_sightings; }
    const std::set<std::string>& exposed() const { return m_exposed; }

private:
    void watch()
    {
        while (!m_stop) {
            std::error_code ec;
            for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
                struct stat st = {};
                if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    continue;
                }
                ++m_sightings;
                if ((st.st_mode & 077) != 0) {
                    char mode[8];
                    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
                    m_exposed.insert(it->path().filename().string() + " " + mode);
                }
            }
        }
    }

    fs::path m_dir;
    std::atomic<bool> m_stop{false};
    int m_sightings = 0;
    std::set<std::string> m_exposed;
    std::thread m_thread;
};

Credentials some_credentials()
{
    Credentials c;
    c.token = "ya29.secret-access";
    c.refresh_token = "1//secret-refresh";
    c.token_uri = "https://oauth2.googleapis.com/token";
    c.client_id = "cid";
    c.client_secret = "GOCSPX-secret";
    c.expiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    return c;
}

TEST(SecretFiles, AreOwnerOnlyFromTheirFirstByte)
{
    test::ScopedHome home;
    config::ensure_dirs();
    const mode_t previous_umask = ::umask(022);  // the usual one: a plain new file would be 0644
    const auto client_file = home.dir() / config::CLIENT_SECRET_FILENAME;
    const std::string client_text = R"({"installed": {"client_id": "cid", "client_secret": "GOCSPX-secret"}})";
    {
        ModeWatcher watcher(home.dir());
        for (int i = 0; i < 150; ++i) {
            // Created afresh and replaced: both paths through the atomic write.
            delete_creds();
            save_creds(some_credentials());
            save_creds(some_credentials());
            // Installing a client file from Settings takes the same write.
            fs::remove(client_file);
            base::write_text_file_atomic(client_file, client_text, /*owner_only=*/true);
        }
        watcher.stop();
        EXPECT_GT(watcher.sightings(), 0) << "the watcher never saw a file";
        EXPECT_TRUE(watcher.exposed().empty()) << *watcher.exposed().begin();
    }
    ::umask(previous_umask);
    struct stat st = {};
    ASSERT_EQ(::stat(config::auth_cache_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(client_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A blocking loopback client for the listener, run on another thread while the flow's
// event loop runs on this one.
int connect_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void send_text(int fd, const std::string& text)
{
    EXPECT_GE(fd, 0) << "no connection to the listener";
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()))
        << std::strerror(errno);
}

std::string read_to_end(int fd)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Whether a socket of this process is listening on the TCP port: the inodes of the process's
// sockets against the listening entries of /proc/net/tcp{,6}.
bool process_listens_on(int port)
{
    std::set<std::string> inodes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    char hex_port[8];
    std::snprintf(hex_port, sizeof hex_port, "%04X", static_cast<unsigned>(port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == hex_port &&
                inodes.count(inode) > 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(SignInListener, AnswersOneRequestOnLoopbackThenStopsListening)
{
    test::ScopedHome home;
    // The token endpoint refuses the connection: the flow fails after the redirect, which
    // is all this test needs.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const std::string token_uri = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/token";
    probe.close();
    const nlohmann::ordered_json config = {{"installed",
                                            {{"client_id", "cid"},
                                             {"client_secret", "csecret"},
                                             {"auth_uri", "http://127.0.0.1:9/o/oauth2/auth"},
                                             {"token_uri", token_uri}}}};

    int port = 0;
    std::string spare_got, first_got, second_got;
    bool second_connected = false;
    std::thread browser;
    FlowOptions options;
    options.port = 0;
    options.redirect_wait = 10s;
    bool listening_seen = false;
    options.on_listening = [&](int p) {
        port = p;
        listening_seen = process_listens_on(p);
    };
    options.opener = [&](const QUrl& url) {
        const auto state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
        browser = std::thread([&, state] {
            // A browser's spare connection that never sends anything, then the redirect,
            // then a second request on another connection while the first is answered.
            const int spare = connect_to(port);
            const int first = connect_to(port);
            send_text(first, "GET /?state=" + state + "&code=4%2Fcode HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            first_got = read_to_end(first);
            const int second = connect_to(port);
            second_connected = second >= 0;
            if (second >= 0) {
                send_text(second, "GET /?state=" + state + "&code=again HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                second_got = read_to_end(second);
                ::close(second);
            }
            spare_got = read_to_end(spare);
            ::close(first);
            ::close(spare);
        });
    };
    std::string error;
    try {
        run_installed_app_flow(config, {"s"}, options);
    } catch (const std::exception& e) {
        error = e.what();
    }
    browser.join();
    EXPECT_FALSE(error.empty()) << "the flow succeeded";

    EXPECT_EQ(first_got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first_got;
    // The code exchange failed, and the page says so.
    EXPECT_NE(first_got.find(FlowOptions().failure_text), std::string::npos) << first_got;
    EXPECT_TRUE(second_got.empty()) << "a second request was answered: " << second_got;
    EXPECT_TRUE(spare_got.empty());
    (void)second_connected;  // it may land in the backlog before the listener closes
    // Once the flow is over this process no longer listens on the port (another process
    // may have taken the number since, so a connection attempt would prove nothing).
    EXPECT_TRUE(listening_seen) << "the check cannot see the listener";
    EXPECT_FALSE(process_listens_on(port));
}

}  // namespace
}  // namespace kavro::auth
