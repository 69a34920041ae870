#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "api/youtube_api.h"
#include "app/demo_mode.h"
#include "app/refresh_job.h"
#include "app/startup_sign_in.h"
#include "app/window_title.h"
#include "auth/auth_cache.h"
#include "base/json_io.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "engines/growth_history.h"
#include "presenters/history_view_model.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/test_support.h"

// `kavro --demo` up to its first window: the folder, the fake, the client file and the real
// sign-in.
namespace kavro::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* HOME_ENV = "PROJECT_KAVRO_HOME";

class DemoSessionTest : public ::testing::Test
{
protected:
    DemoSessionTest()
    {
        // The log is opened where the test binary keeps it, before a session moves the folder.
        config::get_logger("kavro");
        if (const char* home = std::getenv(HOME_ENV)) {
            m_previous_home = home;
        }
    }

    ~DemoSessionTest() override
    {
        if (m_previous_home) {
            ::setenv(HOME_ENV, m_previous_home->c_str(), 1);
        } else {
            ::unsetenv(HOME_ENV);
        }
        config::override_settings(m_previous_settings);
        set_window_title_suffix({});
    }

    // The entry point reads the settings for the first time after the session picked its
    // folder; a test process has read them before, so it reads them again. A sign-in that
    // goes wrong fails the test in seconds, not in the minutes a user is given.
    static void reread_settings()
    {
        auto settings = config::compute_settings(config::process_environment(), config::current_platform());
        settings.SIGNIN_TIMEOUT_SECONDS = 20;
        config::override_settings(settings);
    }

    fs::path root() const { return m_root.path().toStdString(); }

private:
    QTemporaryDir m_root;
    std::optional<std::string> m_previous_home;
    config::Settings m_previous_settings = config::settings();
};

TEST_F(DemoSessionTest, JudgesAFolderForTheDemo)
{
    fs::create_directories(root() / "empty");
    fs::create_directories(root() / "earlier-demo" / "data");
    test::write_file(root() / "earlier-demo" / DEMO_MARKER_FILENAME, "demo\n");
    test::write_file(root() / "earlier-demo" / "kavro.log", "log\n");
    // Someone's real folder: its caches and login must not be overwritten with made-up data.
    test::write_file(root() / "real" / "auth_cache.json", "{}");
    test::write_file(root() / "a-file", "x");

    struct Case
    {
        const char* folder;
        const char* problem;  // a part of the problem's text; nullptr: fit for a demo
    };
    for (const Case& c :
         {Case{"missing", nullptr}, Case{"empty", nullptr}, Case{"earlier-demo", nullptr},
          Case{"real", "already holds files that are not a demo's"}, Case{"a-file", "is not a folder"}}) {
        SCOPED_TRACE(c.folder);
        const auto problem = demo_home_problem(root() / c.folder);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

TEST_F(DemoSessionTest, SignsInAgainstTheFakeInATemporaryFolderThatGoesAtTheEnd)
{
    ::unsetenv(HOME_ENV);
    fs::path home;
    {
        DemoSession session;
        reread_settings();
        home = session.home();
        ASSERT_TRUE(session.is_temporary());
        EXPECT_EQ(std::getenv(HOME_ENV), home.string());
        session.claim_folder();
        session.start();

        const auto& settings = config::settings();
        EXPECT_EQ(settings.USER_CONFIG_DIR, home);
        EXPECT_EQ(QString::fromStdString(settings.GOOGLE_BASE_URL.value_or("")), session.service().base_url());
        EXPECT_EQ(settings.OAUTH_LOCAL_PORT, 0);
        EXPECT_TRUE(fs::exists(home / DEMO_MARKER_FILENAME));
        const auto client = base::read_json_file(home / config::CLIENT_SECRET_FILENAME);
        ASSERT_TRUE(client);
        EXPECT_EQ(*client, demo_client_config(session.service().client_id().toStdString(),
                                              session.service().client_secret().toStdString()));
        EXPECT_EQ(window_title(QStringLiteral("Project Kavro - Launcher")),
                  QStringLiteral("Project Kavro - Launcher (Demo)"));

        // The real start-up sign-in, with the browser step done in-process.
        const auto signed_in = sign_in_at_startup();
        ASSERT_TRUE(signed_in.credentials) << signed_in.box_text;
        EXPECT_EQ(session.service().count_requests(QStringLiteral("/token")), 1);
        // The login it saved is one the fake serves the made-up channel to.
        auto saved = auth::load_creds();
        ASSERT_TRUE(saved);
        const auto channel = api::get_channel_data(*saved);
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->channel_name, session.service().channel().title.toStdString());
    }
    EXPECT_FALSE(fs::exists(home));
}

// Every part of the History view, the Growth chart and the badges has something to show from
// the demo's first refresh on.
TEST_F(DemoSessionTest, TheDemoChannelHasTwoYearsOfDaysAndHourlySnapshotsOfItsNewestUploads)
{
    ::unsetenv(HOME_ENV);
    DemoSession session;
    reread_settings();
    session.claim_folder();
    session.start();
    const auto signed_in = sign_in_at_startup();
    ASSERT_TRUE(signed_in.credentials) << signed_in.box_text;
    auth::Credentials credentials = *signed_in.credentials;
    ASSERT_NO_THROW(run_refresh_job(credentials, 10, {}));

    EXPECT_GE(store::stored_channel_days_extent().days, 2 * 365 - 3);
    engines::GrowthCollector collector;
    store::for_each_video_snapshot([&collector](const model::VideoSnapshot& snapshot) { collector.add(snapshot); });
    const auto growth = collector.finish();
    int hourly = 0;
    bool retitled = false;
    for (const auto& video : growth) {
        hourly += video.points.size() > 24 ? 1 : 0;
        retitled = retitled || !engines::find_retitles(video.points).empty();
    }
    EXPECT_EQ(hourly, DEMO_SNAPSHOT_UPLOADS);
    EXPECT_TRUE(retitled);
    const auto badges = presenters::growth_badges(growth);
    ASSERT_FALSE(badges.empty());
    bool compared = false;
    for (const auto& [id, badge] : badges) {
        compared = compared || badge != "Too early to compare";
    }
    EXPECT_TRUE(compared);

    // A second start on the kept folder adds no second set.
    const auto count = store::load_video_history().size();
    seed_demo_snapshots(session.service().channel(), QDateTime::currentDateTime());
    EXPECT_EQ(store::load_video_history().size(), count);
}

TEST_F(DemoSessionTest, KeptTemporaryFolderOutlivesTheSession)
{
    ::unsetenv(HOME_ENV);
    fs::path home;
    {
        DemoSession session;
        home = session.home();
        session.claim_folder();
        session.keep_files();
    }
    EXPECT_TRUE(fs::exists(home / DEMO_MARKER_FILENAME));
    fs::remove_all(home);
}

TEST_F(DemoSessionTest, ReusesAnEarlierDemoFolderAndRefusesARealOne)
{
    const fs::path earlier = root() / "earlier";
    test::write_file(earlier / DEMO_MARKER_FILENAME, "demo\n");
    // Issued by a fake that is gone: useless, and it would stop the new sign-in.
    test::write_file(earlier / "auth_cache.json", "{}");
    ::setenv(HOME_ENV, earlier.c_str(), 1);
    {
        DemoSession session;
        EXPECT_FALSE(session.is_temporary());
        EXPECT_EQ(session.home(), earlier);
        // Nothing is touched until the folder is the demo's to use.
        EXPECT_TRUE(fs::exists(earlier / "auth_cache.json"));
        session.claim_folder();
        EXPECT_FALSE(fs::exists(earlier / "auth_cache.json"));
    }
    // A folder the user named is never removed.
    EXPECT_TRUE(fs::exists(earlier / DEMO_MARKER_FILENAME));

    const fs::path real = root() / "real";
    test::write_file(real / "auth_cache.json", R"({"real": true})");
    ::setenv(HOME_ENV, real.c_str(), 1);
    EXPECT_THROW(DemoSession(), DemoError);
    EXPECT_EQ(test::read_file(real / "auth_cache.json"), R"({"real": true})");
    EXPECT_FALSE(fs::exists(real / DEMO_MARKER_FILENAME));
}

// An earlier demo's folder may hold a client file of another client: the fake is told to
// accept that one, and the sign-in presents it.
TEST_F(DemoSessionTest, SignsInWithTheClientFileAlreadyInTheFolder)
{
    const fs::path earlier = root() / "earlier";
    test::write_file(earlier / DEMO_MARKER_FILENAME, "demo\n");
    const auto own_client = demo_client_config("own-client.apps.googleusercontent.com", "own-secret");
    base::write_json_file_atomic(earlier / config::CLIENT_SECRET_FILENAME, own_client, true);
    ::setenv(HOME_ENV, earlier.c_str(), 1);

    DemoSession session;
    reread_settings();
    session.claim_folder();
    session.start();
    EXPECT_EQ(*base::read_json_file(earlier / config::CLIENT_SECRET_FILENAME), own_client);
    EXPECT_EQ(session.service().client_id(), QStringLiteral("own-client.apps.googleusercontent.com"));

    const auto signed_in = sign_in_at_startup();
    ASSERT_TRUE(signed_in.credentials) << signed_in.box_text;
    EXPECT_EQ(signed_in.credentials->client_id, "own-client.apps.googleusercontent.com");
    const auto exchanges = session.service().requests_to(QStringLiteral("/token"));
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].status, 200);
}

}  // namespace
}  // namespace kavro::app
