/*
 * Runs the application against a fake Google service inside this process, with a folder of its
 * own. The constructor chooses and creates the folder, claim_folder marks it, and start launches
 * the service, redirects the settings to it, matches the client credentials and seeds earlier
 * snapshots. The service's address and credentials flow from m_service into the settings and the
 * client file. The destructor lets running browser visits finish before the service stops.
 */
#include "app/demo_mode.h"

#include <cstdlib>
#include <system_error>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "app/window_title.h"
#include "auth/oauth_flow.h"
#include "base/json_io.h"
#include "build_config.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"

namespace kavro::app {

namespace {

inline constexpr const char* HOME_ENV = "PROJECT_KAVRO_HOME";
inline constexpr const char* OAUTH_PORT_ENV = "PROJECT_KAVRO_OAUTH_PORT";

// A variable set to an empty string counts as unset.
bool env_is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A missing key or a value that is not a string gives an empty string instead of an exception.
std::string text_of(const nlohmann::ordered_json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> demo_home_problem(const std::filesystem::path& dir)
{
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        return std::nullopt;
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        return dir.string() + " is not a folder.";
    }
    // Looked for before the emptiness test, so a marked folder passes whatever else it holds.
    if (std::filesystem::exists(dir / DEMO_MARKER_FILENAME, ec)) {
        return std::nullopt;
    }
    // When the folder cannot be opened, the iterator also equals the end iterator, just as for an
    // empty folder. Only `ec` tells the two apart.
    if (std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator()) {
        if (ec) {
            return dir.string() + " cannot be read: " + ec.message();
        }
        return std::nullopt;
    }
    return dir.string() +
           " already holds files that are not a demo's. The demo needs an empty folder of its own "
           "(or leave " +
           HOME_ENV + " unset for a temporary one).";
}

nlohmann::ordered_json demo_client_config(const std::string& client_id, const std::string& client_secret)
{
    nlohmann::ordered_json installed = nlohmann::ordered_json::object();
    installed["client_id"] = client_id;
    installed["project_id"] = DEMO_PROJECT_ID;
    // Google's own addresses: the base-address setting sends them to the fake like every other.
    installed["auth_uri"] = build::AUTH_URI;
    installed["token_uri"] = build::TOKEN_URI;
    installed["auth_provider_x509_cert_url"] = build::AUTH_PROVIDER_X509_CERT_URL;
    installed["client_secret"] = client_secret;
    installed["redirect_uris"] = nlohmann::ordered_json::array({"http://localhost"});
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["installed"] = std::move(installed);
    return config;
}

DemoSession::DemoSession()
{
    if (env_is_set(HOME_ENV)) {
        // An unfit folder throws here, before anything is created or written in it.
        m_home = config::expand_user(std::getenv(HOME_ENV), QDir::homePath().toStdString());
        if (auto problem = demo_home_problem(m_home)) {
            throw DemoError(*problem);
        }
    } else {
        // Qt replaces the X's with random characters, so demos running side by side get separate
        // folders. The folder is deleted together with m_temp unless keep_files() was called.
        m_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavro-demo-XXXXXX"));
        if (!m_temp->isValid()) {
            throw DemoError("Cannot create a temporary folder for the demo: " + m_temp->errorString().toStdString());
        }
        m_home = m_temp->path().toStdString();
        // Code that reads the variable later in this process then finds the same folder as in the
        // explicit case.
        qputenv(HOME_ENV, QByteArray::fromStdString(m_home.string()));
    }
    std::error_code ec;
    // The return value is false for a folder that already exists, so failure is judged by `ec`
    // alone.
    std::filesystem::create_directories(m_home, ec);
    if (ec) {
        throw DemoError("Cannot create " + m_home.string() + ": " + ec.message());
    }
}

void DemoSession::claim_folder()
{
    // A login kept by an earlier demo was issued by another instance of the fake service,
    // which is gone; the sign-in runs afresh.
    std::error_code ec;
    // A file that is not there is no error for this overload.
    std::filesystem::remove(m_home / "auth_cache.json", ec);
    // demo_home_problem tests only that this file exists; its text is for people who open the
    // folder.
    base::write_text_file_atomic(m_home / DEMO_MARKER_FILENAME,
                                 "This folder belongs to a Kavro demo and holds made-up data only.\n");
}

// The order matters: the opener is removed first so that no new visit is started through it, then
// the visits under way are awaited, and only then does the service they talk to stop.
DemoSession::~DemoSession()
{
    auth::set_default_browser_opener({});
    for (auto& visit : m_visits) {
        // Waiting on a future without shared state is undefined behaviour.
        if (visit.valid()) {
            visit.wait();
        }
    }
    m_visits.clear();
    m_service.stop();
}

void DemoSession::start(std::chrono::milliseconds latency)
{
    m_service.set_latency(latency);
    m_service.start(0);

    // A copy, changed here and put in place as a whole by override_settings.
    auto settings = config::settings();
    settings.GOOGLE_BASE_URL = m_service.base_url().toStdString();
    // The user's own client file, wherever it is, stays out of the demo.
    settings.CLIENT_SECRET_OVERRIDE.reset();
    if (!env_is_set(OAUTH_PORT_ENV)) {
        settings.OAUTH_LOCAL_PORT = 0;  // any free port: nothing else may be listening on 8080
    }
    // ensure_dirs and get_oauth_client_config take no settings as arguments, so the override has
    // to be in place before they are called.
    config::override_settings(settings);

    config::ensure_dirs();
    const auto client_file = settings.USER_CONFIG_DIR / config::CLIENT_SECRET_FILENAME;
    std::error_code ec;
    // A kept folder's client file is left as it is, even though this run's service has credentials
    // of its own; set_client below makes the service accept the ones in use.
    if (!std::filesystem::exists(client_file, ec)) {
        base::write_json_file_atomic(
            client_file,
            demo_client_config(m_service.client_id().toStdString(), m_service.client_secret().toStdString()), true);
    }
    // A build with its own client signs in with that one; the fake accepts whichever the
    // sign-in is going to present.
    const auto client_config = config::get_oauth_client_config();
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // "installed" wins over "web". If neither is an object, the record stays empty and text_of
    // gives two empty strings.
    for (const char* kind : {"installed", "web"}) {
        if (client_config.is_object() && client_config.contains(kind) && client_config[kind].is_object()) {
            record = client_config[kind];
            break;
        }
    }
    m_service.set_client(QString::fromStdString(text_of(record, "client_id")),
                         QString::fromStdString(text_of(record, "client_secret")));

    // The opener gets m_visits, the list the destructor waits on.
    auth::set_default_browser_opener(fake_google::fake_browser_opener(m_visits));
    // Snapshots from before the demo began; a demo without them still runs.
    try {
        seed_demo_snapshots(m_service.channel(), QDateTime::currentDateTime());
    } catch (const std::exception& error) {
        config::get_logger("kavro")->warn("Demo mode: no earlier snapshots: {}", error.what());
    }
    set_window_title_suffix(QString::fromLatin1(DEMO_TITLE_SUFFIX));
    config::get_logger("kavro")->info("Demo mode: made-up channel served at {}, per-user directory {}",
                                      m_service.base_url().toStdString(), m_home.string());
}

// Has no effect on an explicit folder, which this class never deletes.
void DemoSession::keep_files()
{
    if (m_temp) {
        m_temp->setAutoRemove(false);
    }
}

}  // namespace kavro::app
