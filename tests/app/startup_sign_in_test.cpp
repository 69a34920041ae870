/*
 * Checks what the startup sign-in reports when it cannot succeed: the title and text of the
 * failure box, with no credentials returned. The fixture builds a temporary home without a client
 * configuration. One test leaves it that way, and the other adds a client file so that the sign-in
 * gets as far as choosing its port.
 */
#include "app/startup_sign_in.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "config/app_logging.h"
#include "support/test_support.h"

namespace kavro::app {
namespace {

using namespace std::chrono_literals;

class StartupSignInFailure : public ::testing::Test
{
protected:
    // Points the project root into the temporary home and clears the override, so a client file on
    // the developer's machine cannot be picked up. apply() comes last, once both settings are
    // changed.
    StartupSignInFailure()
    {
        home.settings().PROJECT_ROOT = home.dir() / "app";
        home.settings().CLIENT_SECRET_OVERRIDE.reset();
        home.apply();
    }
    test::ScopedHome home;
};

TEST_F(StartupSignInFailure, NoClientConfigurationAsksForDeveloperSetup)
{
    bool opened = false;
    auth::FlowOptions options;
    options.port = 0;
    // Records a call without opening a page. The sign-in must stop at the missing configuration
    // before it reaches the browser.
    options.opener = [&](const QUrl&) { opened = true; };
    const auto outcome = kavro::app::sign_in_at_startup(options);
    EXPECT_FALSE(outcome.credentials.has_value());
    EXPECT_FALSE(opened);
    EXPECT_EQ(outcome.box_title, "Project Kavro - Developer Setup Required");
    EXPECT_EQ(outcome.box_text.rfind("No OAuth client credentials available.\n\n", 0), 0u);
    EXPECT_NE(outcome.box_text.find("  - $PROJECT_KAVRO_CLIENT_SECRET\n"), std::string::npos);
    EXPECT_NE(outcome.box_text.find("  - " + (home.dir() / "client_secret.json").string() + "\n"), std::string::npos);
    const std::string tail = "locations above.\n\nThe app will now exit.";
    EXPECT_EQ(outcome.box_text.substr(outcome.box_text.size() - tail.size()), tail);
}

TEST_F(StartupSignInFailure, AFlowThatCannotStartNamesTheLogFile)
{
    // A complete client file takes the sign-in past the developer-setup failure, so the port is
    // what stops it.
    test::write_file(
        home.dir() / "client_secret.json",
        R"({"installed": {"client_id": "cid", "client_secret": "cs", "auth_uri": "http://127.0.0.1:9/o/oauth2/auth", "token_uri": "http://127.0.0.1:9/token"}})");
    auth::FlowOptions options;
    // Above 65535, the highest TCP port, so the flow is refused before it can listen.
    options.port = 70000;
    options.opener = [](const QUrl&) {};
    const auto outcome = kavro::app::sign_in_at_startup(options);
    EXPECT_FALSE(outcome.credentials.has_value());
    EXPECT_EQ(outcome.box_title, "Project Kavro - Sign-in Failed");
    // What happened comes first, then where the details are.
    const std::string what = "The sign-in port 70000 is not a TCP port.";
    EXPECT_EQ(outcome.box_text.rfind(what, 0), 0u) << outcome.box_text;
    const std::string tail = "\n\nAuthentication failed. See kavro.log for details:\n\n" + config::log_path().string() +
                             "\n\nThe app will now exit.";
    // The length is checked first because the subtraction below is unsigned and would wrap on a
    // shorter text.
    ASSERT_GE(outcome.box_text.size(), tail.size());
    EXPECT_EQ(outcome.box_text.substr(outcome.box_text.size() - tail.size()), tail);
    EXPECT_FALSE(std::filesystem::exists(home.dir() / "auth_cache.json"));
}

}  // namespace
}  // namespace kavro::app
