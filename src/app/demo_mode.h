#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/demo_history.h"
#include "base/errors.h"
#include "fake_google/fake_browser.h"
#include "fake_google/fake_google_service.h"

class QTemporaryDir;

// `kavro --demo`: the whole application against the fake Google service, started in this
// process on 127.0.0.1, in a per-user directory of its own. Only the endpoints, the client
// configuration and the browser step differ from a normal run; the sign-in, the fetches and
// every window are the real ones.
namespace kavro::app {

inline constexpr const char* DEMO_TITLE_SUFFIX = " (Demo)";
// Left in a demo's per-user directory, so that a later demo may reuse the folder and a
// normal run's folder is never taken for one.
inline constexpr const char* DEMO_MARKER_FILENAME = ".kavro-demo";
inline constexpr const char* DEMO_PROJECT_ID = "kavro-demo";

class DemoError : public base::Error
{
public:
    explicit DemoError(const std::string& message)
        : base::Error("DemoError", message)
    {
    }
};

// Why `dir` cannot hold a demo's files, or nothing when it can: it may be missing, empty or
// an earlier demo's folder; anything else may be someone's real data.
std::optional<std::string> demo_home_problem(const std::filesystem::path& dir);

// The {"installed": {…}} client record the demo signs in with.
nlohmann::ordered_json demo_client_config(const std::string& client_id, const std::string& client_secret);

class DemoSession
{
public:
    // Runs before anything reads the settings: picks the per-user directory (an explicit
    // PROJECT_KAVRO_HOME, else a fresh temporary folder) and points PROJECT_KAVRO_HOME at
    // it. Throws DemoError when the explicit folder is not fit for a demo.
    DemoSession();
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Runs once this process holds the folder's lock: drops the login an earlier demo left
    // (issued by a fake that is gone) and marks the folder as a demo's. Never before the lock,
    // since a second start on a folder in use must leave the running demo's files alone.
    void claim_folder();

    // Runs once the application object exists and before the sign-in: starts the fake
    // service, points every Google address at it, writes the demo's client file and lets
    // the application perform the browser step itself. `latency` delays every answer of the
    // fake, so that the progress of a refresh can be watched. Throws on failure.
    void start(std::chrono::milliseconds latency = std::chrono::milliseconds(0));

    // Keeps a temporary folder after the run, for a look at its log after a failure.
    void keep_files();

    std::filesystem::path home() const { return m_home; }
    bool is_temporary() const { return m_temp != nullptr; }
    fake_google::FakeGoogleService& service() { return m_service; }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    std::filesystem::path m_home;
    fake_google::FakeGoogleService m_service{demo_channel_options()};
    // Declared after the service: the visits finish before it stops.
    std::vector<std::future<fake_google::BrowserVisit>> m_visits;
};

}  // namespace kavro::app
