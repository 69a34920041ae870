/*
 * Runs the built command as a child process and judges it by exit status, output, the files it
 * leaves and the requests the fake service saw. The child gets its folder and service address
 * through environment variables, while the test process works on the same folder through the
 * store, config and auth functions; that is how a test prepares a login or reads back the caches.
 * Exit statuses are part of the contract: 0 for success, 1 for a failure, 2 for bad arguments, 3
 * for no usable login and 4 for a folder held by another process.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include "app/refresh_job.h"
#include "auth/auth_cache.h"
#include "base/json_io.h"
#include "config/folder_lock.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_google_fixture.h"

// The commands as a user runs them: the built binary as a child process against the fake
// Google service, with the child's own settings from the environment.
namespace kavro::test {
namespace {

using ordered_json = nlohmann::ordered_json;

// Passed to the child through its environment, so one refresh stores 4 videos and a further page
// makes 8. The literal counts in the log and export checks below depend on it.
constexpr int PAGE_SIZE = 4;

struct ChildRun
{
    int status = -1;  // -1: crashed or did not finish
    std::string out;
    std::string err;
};

// A final line break does not add an empty line: "a\nb\n" gives a and b. A last line without a
// break is kept, an empty line in the middle stays as an empty string, and an empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Joins the two sides of a test: the child is started with the fixture's folder and fake service,
// and the helpers read what it left there. `home` and `fake` come from the base fixture.
class KavroCommand : public FakeGoogleTest
{
protected:
    // What the child sees: this test's folder and fake, no display at all.
    QProcessEnvironment environment() const
    {
        // Starts from the real environment, so that ordinary settings such as the search path
        // stay, and then overrides what the tests depend on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PROJECT_KAVRO_HOME"), QString::fromStdString(home.dir().string()));
        env.insert(QString::fromLatin1(config::GOOGLE_BASE_URL_ENV), fake.base_url());
        env.insert(QStringLiteral("PROJECT_KAVRO_VIDEO_PAGE_SIZE"), QString::number(PAGE_SIZE));
        // A developer's own desktop session would otherwise reach the child, and the tests without
        // a display would open real windows.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PROJECT_KAVRO_CLIENT_SECRET"}) {
            env.remove(QString::fromLatin1(name));
        }
        return env;
    }

    // For commands that open windows: Qt's offscreen platform needs no display server. It has to
    // be added after environment(), which removes the variable.
    QProcessEnvironment window_environment() const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Blocks until the child ends, for at most 120 seconds after it started. The status is set
    // only on a normal exit, so a crash, a failed start or a timeout leaves -1, which matches no
    // status the tests expect. QProcess collects both output channels while waiting, so a child
    // with much to say does not stall on a full pipe.
    ChildRun kavro(const QStringList& args, const QProcessEnvironment& env) const
    {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(KAVRO_BINARY), args);
        // Ends the child's standard input, so a read from it returns at once instead of waiting
        // for someone to type.
        child.closeWriteChannel();
        ChildRun run;
        if (!child.waitForStarted(30000)) {
            ADD_FAILURE() << "kavro did not start: " << child.errorString().toStdString();
            return run;
        }
        if (!child.waitForFinished(120000)) {
            // The second wait collects the killed process before the QProcess object goes out of
            // scope.
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "kavro " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
        } else if (child.exitStatus() == QProcess::NormalExit) {
            run.status = child.exitCode();
        }
        run.out = child.readAllStandardOutput().toStdString();
        run.err = child.readAllStandardError().toStdString();
        return run;
    }

    ChildRun kavro(const QStringList& args) const { return kavro(args, environment()); }

    void save_login() { auth::save_creds(issued_credentials()); }

    std::filesystem::path data_file(const char* name) const { return home.dir() / "data" / name; }

    // A missing cache or one without a video list gives an empty vector, so a test fails on its
    // size check and not by dereferencing an empty optional.
    std::vector<model::VideoRecord> cached_videos() const
    {
        const auto cache = store::load_recent_videos_cache();
        return cache && cache->videos ? *cache->videos : std::vector<model::VideoRecord>();
    }

    // Paths and queries of the API requests answered since the last clear, in sorted order:
    // the fetches overlap, so arrival order says nothing.
    std::vector<std::string> api_requests() const
    {
        std::vector<std::string> out;
        for (const auto& request : fake.requests()) {
            // Keeps the data requests only. Calls to the token and sign-in addresses are left out
            // and are checked by count_requests() where they matter.
            if (request.path.startsWith(QStringLiteral("/youtube")) || request.path.startsWith(QStringLiteral("/v2"))) {
                out.push_back((request.path + QLatin1Char('?') + QString::fromUtf8(request.raw_query)).toStdString());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Two halves: first the child's refresh is judged by its output and files, then the same job runs
// inside the test process, and both must have sent the same requests.
TEST_F(KavroCommand, RefreshFetchesAndStoresWhatTheWindowsRefreshDoesWithoutADisplay)
{
    save_login();
    const ChildRun run = kavro({QStringLiteral("refresh")});
    ASSERT_EQ(run.status, 0) << run.err;

    // Neither output is a terminal, as under cron or a timer: nothing to mail on success.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // The files of a refresh, and its log records in the folder's log.
    EXPECT_EQ(cached_videos().size(), static_cast<std::size_t>(PAGE_SIZE));
    EXPECT_EQ(store::load_channel_history().size(), 1u);
    EXPECT_EQ(store::load_video_history().size(), static_cast<std::size_t>(PAGE_SIZE));
    ASSERT_TRUE(store::load_channel_28d_cache());
    EXPECT_EQ(store::load_channel_28d_cache()->series.size(), 28u);
    const std::string log = read_file(home.dir() / "kavro.log");
    // With nothing cached yet, the target is a single page.
    EXPECT_NE(log.find("refresh: target_video_count=4 (existing=0, page_size=4)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config::lock_path())) << "the lock outlived the command";
    EXPECT_EQ(fake.count_requests(QStringLiteral("/o/oauth2/auth")), 0);

    // The window's job, run here on the same caches, asks Google exactly the same.
    const auto command_requests = api_requests();
    // Clears only after the child's requests were copied; otherwise the second list would hold
    // both runs.
    fake.clear_requests();
    // Without the lifetime days the command stored, which would leave the job only the last 28 to ask.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The two suffixes are SQLite's side files, which can hold changes not yet in the main
        // file, so they go with the database. Removing a file that does not exist is not an error
        // here.
        std::filesystem::remove(config::history_database_path().string() + suffix);
    }
    auto credentials = issued_credentials();
    // The target is computed from the cache the child has just written, which holds 4 videos, and
    // must lead to the same requests as the empty cache did.
    kavro::app::run_refresh_job(
        credentials, kavro::app::refresh_target_count(store::load_recent_videos_cache(), PAGE_SIZE).target, {});
    EXPECT_EQ(api_requests(), command_requests);
}

// Takes --load-more through three states of the cache: a next page is available, the uploads are
// exhausted, and no cache exists. The first two are successes, the last is an error with a hint.
TEST_F(KavroCommand, LoadMoreAppendsTheNextPageAndStopsAtTheEnd)
{
    save_login();
    ASSERT_EQ(kavro({QStringLiteral("refresh")}).status, 0);
    const auto first = cached_videos();

    const ChildRun run = kavro({QStringLiteral("refresh"), QStringLiteral("--load-more")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const auto both = cached_videos();
    ASSERT_EQ(both.size(), 8u);
    // The videos already cached keep their order in front, and the new page follows them.
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(both[i].video_id, first[i].video_id);
    }
    EXPECT_EQ(store::load_video_history().size(), 8u);

    // The end of the uploads: nothing to fetch, and no request to make.
    store::save_recent_videos_cache(both, std::nullopt);
    // Drops the requests of the two earlier runs, so that the empty list below speaks for the next
    // run alone.
    fake.clear_requests();
    const ChildRun exhausted = kavro({QStringLiteral("refresh"), QStringLiteral("--load-more")});
    EXPECT_EQ(exhausted.status, 0) << exhausted.err;
    EXPECT_EQ(exhausted.out + exhausted.err, "");
    EXPECT_TRUE(api_requests().empty());

    // Without the cache there is nothing to continue from. That must not look like the end of the
    // uploads, which is status 0.
    std::filesystem::remove(data_file(store::RECENT_VIDEOS_CACHE_FILE));
    const ChildRun nothing = kavro({QStringLiteral("refresh"), QStringLiteral("--load-more")});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "kavro refresh: no videos cached yet; run kavro refresh first\n");
}

// At a terminal the progress and the summary show; `script` gives the child one.
TEST_F(KavroCommand, RefreshAtATerminalShowsItsProgressAndSummary)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        GTEST_SKIP() << "script (bsdutils) is not installed";
    }
    save_login();
    QProcess child;
    child.setProcessEnvironment(environment());
    // `script` runs the command on a pseudo-terminal: -c takes the command, -e passes on its exit
    // status, which exitCode() relies on below, and -q drops the start and end notes. The
    // recording itself goes to /dev/null.
    child.start(QStringLiteral("script"),
                {QStringLiteral("-qec"), QStringLiteral(KAVRO_BINARY " refresh"), QStringLiteral("/dev/null")});
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0);
    // On a terminal the command's two output streams arrive as one, so both are in what `script`
    // prints. The checks search for parts of it for that reason.
    const std::string shown = child.readAllStandardOutput().toStdString();
    EXPECT_NE(shown.find("  5% Fetching channel totals\u2026"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100% Done!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Refresh done: \""), std::string::npos) << shown;
}

// A channel name is outside text: its line break and colour escape stay inside one record.
TEST_F(KavroCommand, ChannelNameCannotForgeALogRecord)
{
    // The rest of the channel stays as the fake set it up; only the title changes.
    auto channel = fake.channel();
    channel.title = QStringLiteral("Mine\n2030-01-01 00:00:00 [ERROR   ] kavro: forged\x1b[31m");
    fake.set_channel(channel);
    save_login();
    ASSERT_EQ(kavro({QStringLiteral("refresh")}).status, 0);
    const std::string log = read_file(home.dir() / "kavro.log");
    // A raw line break before the date would start a line that looks like a record of its own. The
    // expected text further down has a backslash and an n in its place.
    EXPECT_EQ(log.find("\n2030-01-01"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_NE(log.find("Refresh done: \"Mine\\n2030-01-01 00:00:00 [ERROR   ] kavro: forged\\x1b[31m\""),
              std::string::npos)
        << log;
}

// The first refresh succeeds, to have caches worth keeping. The second one fails, and both files
// must then be the same byte for byte.
TEST_F(KavroCommand, FailedRefreshIsStatusOneWithTheWindowsErrorLineAndKeepsTheCaches)
{
    save_login();
    ASSERT_EQ(kavro({QStringLiteral("refresh")}).status, 0);
    const std::string videos_before = read_file(data_file(store::RECENT_VIDEOS_CACHE_FILE));
    const std::string channel_before = read_file(data_file(store::CHANNEL_28D_CACHE_FILE));

    // The fault applies to every request and not just the first, so trying again cannot turn the
    // run into a success.
    fake.add_fault(QStringLiteral("/youtube/v3/channels"), fake_google::Fault::quota_exceeded(), fake_google::ALWAYS);
    const ChildRun run = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    const auto err_lines = lines_of(run.err);
    ASSERT_FALSE(err_lines.empty());
    // The window's status text for a used-up quota: what to expect and when it renews.
    EXPECT_EQ(
        err_lines.back().rfind("kavro refresh: Refresh failed: The Cloud project's daily YouTube quota is used up. "
                               "It renews at midnight Pacific time: ",
                               0),
        0u)
        << run.err;
    // Nothing but the progress lines and that one line: the report itself is in the log.
    for (std::size_t i = 0; i + 1 < err_lines.size(); ++i) {
        // Stops before the last line, which was checked above. With `i + 1 < size` a single line
        // of output leaves nothing to loop over.
        EXPECT_NE(err_lines[i].find("% "), std::string::npos) << err_lines[i];
    }
    EXPECT_NE(read_file(home.dir() / "kavro.log").find("Refresh failed:"), std::string::npos);
    EXPECT_EQ(read_file(data_file(store::RECENT_VIDEOS_CACHE_FILE)), videos_before);
    EXPECT_EQ(read_file(data_file(store::CHANNEL_28D_CACHE_FILE)), channel_before);
}

// One way for a saved login to be unusable. `prepare` is a plain function pointer, so the lambdas
// given for it cannot capture; all they need comes in as arguments.
struct LoginCase
{
    const char* name;
    // Leaves the folder's login in the state under test.
    void (*prepare)(KavroCommand& test, fake_google::FakeGoogleService& fake);
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// The helpers are public because the lambdas in the table, which are not members, call them.
class RefreshWithoutLogin : public KavroCommand, public ::testing::WithParamInterface<LoginCase>
{
public:
    // Writes the login file by hand, since auth::save_creds() is given no date. The credentials
    // are otherwise as issued, so only their age can make the command refuse them.
    void save_aged_login(int days)
    {
        ordered_json doc = ordered_json::object();
        doc["saved_at"] = QDateTime::currentDateTime().addDays(-days).toString(Qt::ISODate).toStdString();
        doc["creds"] = issued_credentials().to_json();
        base::write_json_file_atomic(config::auth_cache_path(), doc, true);
    }
    // The access token ended a minute ago, so the command must renew it before it can fetch. Once
    // the refresh tokens are revoked as well, that renewal has to fail.
    void save_expired_login()
    {
        auto credentials = issued_credentials();
        credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(-60);
        auth::save_creds(credentials);
    }
};

// Each state ends in the same status and message, because the remedy is the same: sign in through
// the window. The command must not open the consent page by itself.
TEST_P(RefreshWithoutLogin, IsStatusThreeWithoutABrowserOrAFetch)
{
    GetParam().prepare(*this, fake);
    const ChildRun run = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(run.err,
              "kavro refresh: no saved Google login, or it has ended; open Kavro and sign in, then run kavro refresh "
              "again\n");
    EXPECT_EQ(fake.count_requests(QStringLiteral("/o/oauth2/auth")), 0);
    // The token address is not in this list, so the revoked login may still be tried there.
    EXPECT_TRUE(api_requests().empty());
    EXPECT_FALSE(std::filesystem::exists(data_file(store::CHANNEL_28D_CACHE_FILE)));
}

INSTANTIATE_TEST_SUITE_P(Logins, RefreshWithoutLogin,
                         ::testing::Values(LoginCase{"NoLoginFile",
                                                     [](KavroCommand&, fake_google::FakeGoogleService&) {}},
                                           LoginCase{"OlderThanTheLoginLifetime",
                                                     [](KavroCommand& test, fake_google::FakeGoogleService&) {
                                                         // The table is declared for KavroCommand, but each
                                                         // test of this suite is a RefreshWithoutLogin, so
                                                         // the cast down is valid.
                                                         static_cast<RefreshWithoutLogin&>(test).save_aged_login(30);
                                                     }},
                                           LoginCase{"RevokedAtGoogle",
                                                     [](KavroCommand& test, fake_google::FakeGoogleService& fake) {
                                                         static_cast<RefreshWithoutLogin&>(test).save_expired_login();
                                                         fake.revoke_refresh_tokens();
                                                     }},
                                           LoginCase{"Unreadable",
                                                     [](KavroCommand&, fake_google::FakeGoogleService&) {
                                                         write_file(config::auth_cache_path(), "{not json");
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A demo's kept folder: its login came from a fake service that is gone, so nothing is sent.
TEST_F(KavroCommand, KeptDemoFolderIsStatusThreeWithoutAFetch)
{
    // The login is complete and current, so the status below can only come from the marker file
    // written next.
    save_login();
    write_file(home.dir() / ".kavro-demo", "demo\n");
    const std::string login_before = read_file(config::auth_cache_path());
    const ChildRun run = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("kavro refresh: this folder belongs to a Kavro demo"), std::string::npos) << run.err;
    // Not even a renewal is tried, and the login file stays as it was.
    EXPECT_EQ(fake.count_requests(QStringLiteral("/token")), 0);
    EXPECT_TRUE(api_requests().empty());
    EXPECT_EQ(read_file(config::auth_cache_path()), login_before);
}

// The arguments are checked before the log is opened, so a mistyped option leaves no file behind.
TEST_F(KavroCommand, UnknownRefreshOptionIsStatusTwo)
{
    const ChildRun run = kavro({QStringLiteral("refresh"), QStringLiteral("--all")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kavro refresh: unknown option '--all' (usage: kavro refresh [--load-more | --snapshot])\n");
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "kavro.log"));
}

TEST_F(KavroCommand, HelpListsTheCommands)
{
    const ChildRun run = kavro({QStringLiteral("--help")});
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"report [--json | --text]", "refresh [--load-more | --snapshot]", "export --csv DIR"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

// The counts follow from the single refresh: one page of 4 videos with a snapshot of each, one
// channel snapshot and 28 days.
TEST_F(KavroCommand, ExportWritesTheCsvFilesFromTheBinary)
{
    save_login();
    ASSERT_EQ(kavro({QStringLiteral("refresh")}).status, 0);
    const auto dir = home.dir() / "sheets";
    const ChildRun run = kavro(
        {QStringLiteral("export"), QStringLiteral("--csv"), QString::fromStdString(dir.string())});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Exported 4 videos, 28 channel days, 1 channel snapshot and 4 video snapshots to ", 0), 0u)
        << run.out;
    for (const char* name : {"videos.csv", "channel_days.csv", "channel_history.csv", "video_history.csv"}) {
        // Each file must begin with the UTF-8 byte order mark, by which spreadsheet programs
        // recognise the encoding. rfind() with position 0 looks only at the start of the text.
        EXPECT_EQ(read_file(dir / name).rfind("\xEF\xBB\xBF", 0), 0u) << name;
    }
}

// The lock as another process holds it, from this process.
TEST_F(KavroCommand, HeldFolderStopsRefreshAndASecondWindowButNotTheReport)
{
    save_login();
    // Held by the test process, so to every child it is a lock of another live process.
    config::FolderLock held(home.dir());
    ASSERT_EQ(held.acquire(), config::FolderLock::Outcome::Acquired);

    const ChildRun refresh = kavro({QStringLiteral("refresh")});
    // A refresh that could not run is an error for a script, hence 4, while a second window merely
    // says so and ends with 0.
    EXPECT_EQ(refresh.status, 4);
    EXPECT_NE(
        refresh.err.find("kavro refresh: Project Kavro is already running for this folder: " + home.dir().string()),
        std::string::npos)
        << refresh.err;
    EXPECT_TRUE(api_requests().empty());

    const ChildRun window = kavro({}, window_environment());
    EXPECT_EQ(window.status, 0);
    EXPECT_NE(window.err.find("Project Kavro is already running for this folder"), std::string::npos) << window.err;
    // Neither touched the log nor the login: the window in charge owns both.
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "kavro.log"));

    // A demo running in its kept folder: a second demo there leaves its login alone.
    test::write_file(home.dir() / ".kavro-demo", "demo\n");
    const std::string login_before = read_file(config::auth_cache_path());
    // The home variable is still set, so this demo is pointed at the held folder and not at a
    // temporary one.
    const ChildRun demo = kavro({QStringLiteral("--demo")}, window_environment());
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.err.find("Project Kavro is already running for this folder"), std::string::npos) << demo.err;
    EXPECT_EQ(read_file(config::auth_cache_path()), login_before);
    // With the marker left in place the last refresh would end with status 3.
    std::filesystem::remove(home.dir() / ".kavro-demo");

    // The report answers while the lock is held, so it can be used beside an open window.
    const ChildRun report = kavro({QStringLiteral("report"), QStringLiteral("--json")});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out.rfind("{", 0), 0u);

    // Once the lock is free the same command succeeds, which shows that the lock alone had stopped
    // it.
    held.release();
    EXPECT_EQ(kavro({QStringLiteral("refresh")}).status, 0);
}

// Counts the entries whose name starts with the prefix; each comparison adds 0 or 1. The directory
// must exist, or the iterator throws, so callers create it first.
int demo_folders_in(const std::filesystem::path& dir)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        count += entry.path().filename().string().rfind("kavro-demo-", 0) == 0;
    }
    return count;
}

struct ArgumentsCase
{
    const char* name;
    QStringList args;
    int status;
};

// Without a display, as from cron: an argument that is neither Kavro's nor a documented Qt
// option is refused before any window, sign-in or lock; Qt's own go on to Qt.
TEST_F(KavroCommand, ArgumentsThatAreNotKavrosAreRefusedWithTheUsage)
{
    // In each refused case the offending argument comes last, because the check below takes it
    // from args.back(). -platform without a value counts as unknown too, and an empty argument is
    // shown as ''.
    const ArgumentsCase cases[] = {
        {"mistyped command", {QStringLiteral("refrsh")}, 2},
        {"unknown option", {QStringLiteral("--bogus")}, 2},
        {"empty argument", {QString()}, 2},
        {"unknown option after --demo", {QStringLiteral("--demo"), QStringLiteral("--bogus")}, 2},
        {"Qt option without its value", {QStringLiteral("--version"), QStringLiteral("-platform")}, 2},
        {"Qt options with values",
         {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--style=fusion"),
          QStringLiteral("--version")},
         0},
        {"Qt flag", {QStringLiteral("-reverse"), QStringLiteral("--help")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = kavro(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.err.rfind("kavro: unknown argument '" + c.args.back().toStdString() + "'\nUsage: kavro ", 0),
                      0u)
                << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    // Checked once after the loop, so it covers the accepted cases as well: --version and --help
    // leave no log and no lock either.
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "kavro.log"));
    EXPECT_FALSE(std::filesystem::exists(config::lock_path()));
    EXPECT_EQ(fake.count_requests(QStringLiteral("/o/oauth2/auth")), 0);
}

// Over SSH without a display: one line and status 1, not Qt's abort and a crash dump.
TEST_F(KavroCommand, NoDisplayIsOneLineAndStatusOne)
{
    const std::string line = "Kavro's windows need a desktop session; `kavro report`, `kavro refresh` and "
                             "`kavro --demo --screenshots DIR` work without one\n";
    const auto temp = home.dir() / "tmp";
    std::filesystem::create_directories(temp);
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "window");
        QProcessEnvironment env = environment();
        // Without a home folder the demo would make a temporary one. TMPDIR points it to a place
        // where the test can count what is left over.
        if (demo) {
            env.remove(QStringLiteral("PROJECT_KAVRO_HOME"));
            env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
        }
        const ChildRun run = kavro(demo ? QStringList{QStringLiteral("--demo")} : QStringList{}, env);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, line);
    }
    // A display that is named but cannot be reached: Qt's fatal error becomes the same line.
    QProcessEnvironment unreachable = environment();
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7391"));
    // Qt may print messages of its own before it gives up, so the line is searched for here and
    // not compared as the whole output.
    const ChildRun stale = kavro({}, unreachable);
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.err.find(line), std::string::npos) << stale.err;

    EXPECT_FALSE(std::filesystem::exists(config::lock_path()));
    const auto fault_log = home.dir() / "kavro-fault.log";
    // The fault file may or may not be there; what matters is that it records no crash.
    if (std::filesystem::exists(fault_log)) {
        EXPECT_EQ(read_file(fault_log).find("Fatal signal"), std::string::npos) << read_file(fault_log);
    }
    EXPECT_EQ(demo_folders_in(temp), 0);
}

// A demo ended by Ctrl+C or a kill, as by closing its window, leaves no temporary folder
// and no complaint about its lock.
TEST_F(KavroCommand, DemoEndedBySignalRemovesItsTemporaryFolder)
{
    const auto temp = home.dir() / "tmp";
    // Both signals must take the same orderly way out. The second pass finds the directory already
    // there, which create_directories() accepts.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::filesystem::create_directories(temp);
        QProcessEnvironment env = window_environment();
        env.remove(QStringLiteral("PROJECT_KAVRO_HOME"));
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(KAVRO_BINARY), {QStringLiteral("--demo")});
        ASSERT_TRUE(demo.waitForStarted(30000));
        std::string err;
        QDeadlineTimer deadline(60000);
        // The message may arrive in pieces, so each piece is added to `err` and the whole is
        // searched. The loop ends at the deadline too, and the assertion after it then shows what
        // was printed.
        while (!deadline.hasExpired() && err.find("this run's files are in") == std::string::npos) {
            demo.waitForReadyRead(100);
            err += demo.readAllStandardError().toStdString();
        }
        // Proves that a folder was made; without this, the count of 0 at the end would also pass
        // for a demo that never made one.
        ASSERT_EQ(demo_folders_in(temp), 1) << err;
        // Let the windows come up, so that the signal ends a running application.
        QThread::msleep(500);
        ::kill(static_cast<pid_t>(demo.processId()), signal);
        ASSERT_TRUE(demo.waitForFinished(60000));
        err += demo.readAllStandardError().toStdString();
        // A process killed by an unhandled signal is reported as a crash, so a normal exit shows
        // that the application caught the signal and shut down by itself.
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(demo.exitCode(), 0) << err;
        EXPECT_EQ(demo_folders_in(temp), 0) << err;
        // Qt's lock file class names itself in its warnings, for example when its file is already
        // gone at unlock.
        EXPECT_EQ(err.find("QLockFile"), std::string::npos) << err;
    }
}

// The log and the fault file too: a link in their place is replaced, its target untouched.
TEST_F(KavroCommand, LinkedLogIsReplacedByARegularFile)
{
    const auto target = home.dir() / "elsewhere.txt";
    test::write_file(target, "precious\n");
    // Both links lead to one target, so a write through either of them would change the text
    // checked below.
    std::filesystem::create_symlink(target, home.dir() / "kavro.log");
    std::filesystem::create_symlink(target, home.dir() / "kavro-fault.log");
    // No login was saved, so the refresh ends early with 3, but only after the log files have been
    // set up.
    EXPECT_EQ(kavro({QStringLiteral("refresh")}).status, 3);
    EXPECT_EQ(read_file(target), "precious\n");
    for (const char* name : {"kavro.log", "kavro-fault.log"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(home.dir() / name)) << name;
    }
    // The notice is in the new file itself, so the replacement leaves a trace.
    EXPECT_NE(read_file(home.dir() / "kavro.log").find("kavro.log was a symbolic link"), std::string::npos);
}

// A FIFO in place of the lock used to hang the window and the refresh for ever, silently.
TEST_F(KavroCommand, FifoInPlaceOfTheLockIsStatusOneWithTheRemedy)
{
    save_login();
    // Opening a FIFO can block until another process opens its other end, so the command has to
    // look at the file type first. The login is in place, which leaves the lock as the only reason
    // to fail.
    ASSERT_EQ(::mkfifo(config::lock_path().c_str(), 0600), 0);
    const std::string remedy = "kavro.lock is not a regular file; remove it\n";
    const ChildRun refresh = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(refresh.status, 1);
    EXPECT_EQ(refresh.err, "kavro refresh: " + config::lock_path().string() + ": " + remedy);
    const ChildRun window = kavro({}, window_environment());
    EXPECT_EQ(window.status, 1);
    EXPECT_NE(window.err.find(remedy), std::string::npos) << window.err;
    EXPECT_TRUE(api_requests().empty());
}

// A real window holds the folder; once it is killed, its stale lock is taken over.
TEST_F(KavroCommand, RunningWindowHoldsTheFolderUntilItDies)
{
    save_login();
    QProcess window;
    window.setProcessEnvironment(window_environment());
    // Nobody reads this child's output while it runs, so it goes to the null device and to a file.
    // The file also serves as the message if the lock never appears.
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setStandardErrorFile(QString::fromStdString((home.dir() / "window-stderr.txt").string()));
    window.start(QStringLiteral(KAVRO_BINARY), QStringList());
    ASSERT_TRUE(window.waitForStarted(30000)) << window.errorString().toStdString();

    const QString lock_file = QString::fromStdString(config::lock_path().string());
    QDeadlineTimer deadline(60000);
    qint64 holder = 0;
    // A started process does not hold the lock yet, so the loop reads the lock file until it names
    // this window's process. It gives up at the deadline or when the window ends.
    while (!deadline.hasExpired() && window.state() == QProcess::Running) {
        QString host;
        QString app;
        if (QLockFile(lock_file).getLockInfo(&holder, &host, &app) && holder == window.processId()) {
            break;
        }
        QThread::msleep(20);
    }
    ASSERT_EQ(holder, window.processId()) << read_file(home.dir() / "window-stderr.txt");

    const ChildRun locked = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(locked.status, 4) << locked.err;
    // The message names the holder's process and the lock file, so a user can find the window in
    // question.
    EXPECT_NE(locked.err.find("(process " + std::to_string(window.processId()) + " on "), std::string::npos)
        << locked.err;
    EXPECT_NE(locked.err.find("which holds " + config::lock_path().string()), std::string::npos) << locked.err;
    const ChildRun second = kavro({}, window_environment());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(kavro({QStringLiteral("report")}).status, 0);

    // On Unix this sends SIGKILL, which cannot be caught, so the window has no chance to remove
    // its lock file. The wait then collects the process, after which its number no longer belongs
    // to a live one.
    window.kill();
    window.waitForFinished();
    // Makes sure that a stale file really is there; otherwise the refresh below would only show
    // that a free folder can be locked.
    ASSERT_TRUE(std::filesystem::exists(config::lock_path()));
    const ChildRun after = kavro({QStringLiteral("refresh")});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(cached_videos().size(), static_cast<std::size_t>(PAGE_SIZE));
}

}  // namespace
}  // namespace kavro::test
