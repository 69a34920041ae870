#include <filesystem>
#include <fstream>
#include <memory>

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/demo_mode.h"
#include "app/startup_sign_in.h"
#include "app/window_title.h"
#include "base/json_io.h"
#include "config/config.h"
#include "ui/shell/startup_window.h"

using kavro::app::DemoSession;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The entry point reads the settings for the first time after the session picked its folder;
// a test process has read them before, so it reads them again.
void reread_settings()
{
    kavro::config::override_settings(
        kavro::config::compute_settings(kavro::config::process_environment(), kavro::config::current_platform()));
}

}  // namespace

class DemoModeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        qunsetenv("PROJECT_KAVRO_HOME");
        kavro::app::set_window_title_suffix({});
    }

    void judges_a_folder_for_the_demo()
    {
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        QVERIFY(!kavro::app::demo_home_problem(base / "missing"));

        fs::create_directories(base / "empty");
        QVERIFY(!kavro::app::demo_home_problem(base / "empty"));

        fs::create_directories(base / "earlier-demo" / "data");
        write(base / "earlier-demo" / kavro::app::DEMO_MARKER_FILENAME, "demo\n");
        write(base / "earlier-demo" / "kavro.log", "log\n");
        QVERIFY(!kavro::app::demo_home_problem(base / "earlier-demo"));

        // Someone's real folder: its caches and login must not be overwritten with made-up data.
        fs::create_directories(base / "real");
        write(base / "real" / "auth_cache.json", "{}");
        const auto problem = kavro::app::demo_home_problem(base / "real");
        QVERIFY(problem);
        QVERIFY(problem->find("not a demo's") != std::string::npos);

        write(base / "a-file", "x");
        QVERIFY(kavro::app::demo_home_problem(base / "a-file"));
    }

    void signs_in_against_the_fake_in_a_temporary_folder()
    {
        qunsetenv("PROJECT_KAVRO_HOME");
        fs::path home;
        {
            DemoSession session;
            reread_settings();
            home = session.home();
            QVERIFY(session.is_temporary());
            QCOMPARE(qEnvironmentVariable("PROJECT_KAVRO_HOME").toStdString(), home.string());
            session.claim_folder();
            session.start();

            const auto& settings = kavro::config::settings();
            QCOMPARE(settings.USER_CONFIG_DIR, home);
            QCOMPARE(QString::fromStdString(settings.GOOGLE_BASE_URL.value_or("")), session.service().base_url());
            QCOMPARE(settings.OAUTH_LOCAL_PORT, 0);
            QVERIFY(fs::exists(home / kavro::app::DEMO_MARKER_FILENAME));

            const auto client = kavro::base::read_json_file(home / "client_secret.json");
            QVERIFY(client);
            QCOMPARE(QString::fromStdString((*client)["installed"]["client_id"].get<std::string>()),
                     session.service().client_id());

            QCOMPARE(kavro::app::window_title(QStringLiteral("Project Kavro - Launcher")),
                     QStringLiteral("Project Kavro - Launcher (Demo)"));
            kavro::ui::StartupWindow launcher({});
            QCOMPARE(launcher.windowTitle(), QStringLiteral("Project Kavro - Launcher (Demo)"));

            // The real start-up sign-in, with the browser step done in-process.
            const auto signed_in = kavro::app::sign_in_at_startup();
            QVERIFY2(signed_in.credentials, signed_in.box_text.c_str());
            QVERIFY(fs::exists(home / "auth_cache.json"));
            QCOMPARE(session.service().count_requests(QStringLiteral("/token")), 1);
        }
        QVERIFY(!fs::exists(home));
    }

    void reuses_an_earlier_demo_folder_and_refuses_a_real_one()
    {
        QTemporaryDir root;
        const fs::path earlier = fs::path(root.path().toStdString()) / "earlier";
        fs::create_directories(earlier);
        write(earlier / kavro::app::DEMO_MARKER_FILENAME, "demo\n");
        // Issued by a fake that is gone: useless, and it would stop the new sign-in.
        write(earlier / "auth_cache.json", "{}");
        qputenv("PROJECT_KAVRO_HOME", QByteArray::fromStdString(earlier.string()));
        {
            DemoSession session;
            QVERIFY(!session.is_temporary());
            QCOMPARE(session.home(), earlier);
            // Nothing is touched until the folder is the demo's to use.
            QVERIFY(fs::exists(earlier / "auth_cache.json"));
            session.claim_folder();
            QVERIFY(!fs::exists(earlier / "auth_cache.json"));
        }
        QVERIFY(fs::exists(earlier / kavro::app::DEMO_MARKER_FILENAME));

        const fs::path real = fs::path(root.path().toStdString()) / "real";
        fs::create_directories(real);
        write(real / "auth_cache.json", "{\"real\": true}");
        qputenv("PROJECT_KAVRO_HOME", QByteArray::fromStdString(real.string()));
        QVERIFY_THROWS_EXCEPTION(kavro::app::DemoError, DemoSession());
        QCOMPARE(QString::fromStdString(kavro::base::read_json_file(real / "auth_cache.json")->dump()),
                 QStringLiteral("{\"real\":true}"));
        QVERIFY(!fs::exists(real / kavro::app::DEMO_MARKER_FILENAME));
    }
};

QTEST_MAIN(DemoModeTest)
#include "demo_mode_test.moc"
