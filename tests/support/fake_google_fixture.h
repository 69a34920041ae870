#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/credentials.h"
#include "auth/oauth_flow.h"
#include "base/json_io.h"
#include "fake_google/fake_browser.h"
#include "fake_google/fake_google_service.h"
#include "net/http_client.h"
#include "support/fake_credentials.h"
#include "support/log_capture.h"
#include "support/test_support.h"

// Header-only (the support library links the core only): a fresh per-user directory, the
// fake Google service on a free loopback port, the endpoint override pointing at it and a
// client file for the fake's desktop client with Google's own addresses in it.
namespace kavro::test {

class FakeGoogleTest : public ::testing::Test
{
protected:
    explicit FakeGoogleTest(const fake_google::ChannelOptions& channel = {})
        : fake(channel)
    {
        fake.start(0);
        // Google's hiccups are retried after waits of milliseconds here, not seconds.
        net::set_retry_policy({3, std::chrono::milliseconds(1), std::chrono::milliseconds(4)});
        home.settings().GOOGLE_BASE_URL = fake.base_url().toStdString();
        home.settings().PROJECT_ROOT = home.dir() / "app";
        home.settings().CLIENT_SECRET_OVERRIDE.reset();
        home.settings().OAUTH_LOCAL_PORT = 0;
        home.apply();
        base::ordered_json client = {{"installed",
                                      {{"client_id", fake_google::DEFAULT_CLIENT_ID},
                                       {"project_id", "kavro-fake"},
                                       {"auth_uri", "https://accounts.google.com/o/oauth2/auth"},
                                       {"token_uri", "https://oauth2.googleapis.com/token"},
                                       {"client_secret", fake_google::DEFAULT_CLIENT_SECRET},
                                       {"redirect_uris", {"http://localhost"}}}}};
        write_file(home.dir() / "client_secret.json", base::dump_json(client));
    }

    ~FakeGoogleTest() override
    {
        fake.stop();
        net::set_network_timeout(std::chrono::seconds(30));
        net::set_retry_policy({});
    }

    // Flow options whose "browser" is the fake's, bounded so a broken flow fails the test.
    auth::FlowOptions browser_options()
    {
        auth::FlowOptions options;
        options.port = 0;
        options.opener = fake_google::fake_browser_opener(visits);
        options.redirect_wait = std::chrono::seconds(20);
        return options;
    }

    // Credentials as a completed sign-in would hold them, issued by the fake directly.
    auth::Credentials issued_credentials() { return credentials_from(fake); }

    ScopedHome home;
    fake_google::FakeGoogleService fake;
    std::vector<std::future<fake_google::BrowserVisit>> visits;
};

}  // namespace kavro::test
