/*
 * Drives sign-in, cached logins, token refresh and sign-out against a fake Google service,
 * checking results, the requests it received, the cache file, the browser page and the logs. Tests
 * of the cached path write a login with a chosen age and expiry, then load it directly or through
 * the startup entry point. Browser tests run the flow with standard output captured, because the
 * flow prints its prompt there. Two parameterized groups cover refresh failures and partial
 * consent. Limits, faults and captures are put in place before the call under test, since they
 * must be in force while it runs.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include "api/youtube_api.h"
#include "app/startup_sign_in.h"
#include "auth/auth_cache.h"
#include "fake_google/fake_browser.h"
#include "net/http_client.h"
#include "support/fake_google_fixture.h"

namespace kavro::app {
namespace {

using namespace std::chrono_literals;

// Masks off the file type bits, so a regular file with mode 0100600 gives 0600. The struct starts
// zeroed, so a path that cannot be read gives 0 and fails a comparison with 0600.
unsigned file_mode(const std::filesystem::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// The stamp carries no zone, so callers pass local time from currentDateTime(). A UTC value would
// shift the apparent age of the login by the zone offset.
std::string local_stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString(); }

// Adds the cached-login helpers to the fake Google fixture. The cache lies in the fixture's own
// home directory, so tests can compare its bytes or check that it is gone.
class SignIn : public test::FakeGoogleTest
{
protected:
    std::filesystem::path cache() const { return home.dir() / "auth_cache.json"; }

    // Writes the cache file directly instead of through auth::save_creds, so a test can pick the
    // age of the login as well as its content. An age of 3600 seconds means "saved an hour ago",
    // whatever the expiry of the token inside.
    void write_cache(const QDateTime& saved_at, const auth::Credentials& creds)
    {
        test::write_file(cache(), base::dump_json({{"saved_at", local_stamp(saved_at)}, {"creds", creds.to_json()}}));
    }

    // Moves only the expiry, two minutes into the past. The tokens stay as the fake issued them,
    // so a refresh succeeds unless the test also breaks or revokes something.
    auth::Credentials expired_credentials()
    {
        auto creds = issued_credentials();
        creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-120);
        return creds;
    }
};

TEST_F(SignIn, BrowserFlowReturnsCredentialsAndShowsTheSuccessPage)
{
    // The flow prints its prompt to standard output. Capturing it lets the test compare the whole
    // text, so an extra line printed during the flow would fail it too.
    testing::internal::CaptureStdout();
    const auto creds = api::get_authenticated_service(browser_options());
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(creds.token.empty());
    EXPECT_FALSE(creds.refresh_token.empty());
    EXPECT_EQ(creds.client_id, fake_google::DEFAULT_CLIENT_ID);
    EXPECT_EQ(creds.client_secret, fake_google::DEFAULT_CLIENT_SECRET);
    EXPECT_EQ(creds.token_uri, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(creds.scopes, api::SCOPES);
    ASSERT_TRUE(creds.expiry.has_value());
    // The expiry is an absolute time computed during the flow, so the remaining lifetime is
    // compared with 10 seconds of slack for the time the test itself takes.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*creds.expiry), fake_google::DEFAULT_ACCESS_TOKEN_LIFETIME, 10);
    EXPECT_EQ(out, "Please authorize Project Kavro in your browser\u2026\n");

    ASSERT_EQ(visits.size(), 1u);
    const auto visit = visits[0].get();
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body.toStdString(), "Authentication complete. You may now return to the app and close this tab.");
    // The browser must end on the loopback listener, which shows that it followed the redirect
    // from the consent page back to the app.
    EXPECT_EQ(visit.final_url.host(), "127.0.0.1");

    const auto exchanges = fake.requests_to("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].status, 200);
    EXPECT_EQ(exchanges[0].form_value("grant_type"), "authorization_code");
    // The verifier is the PKCE half that accompanies the code. It ties the exchange to the client
    // that began the flow.
    EXPECT_FALSE(exchanges[0].form_value("code_verifier").isEmpty());
    // Every token is usable at once: the channel answers with it.
    auto mutable_creds = creds;
    // Takes a copy because the call needs credentials it can change: it refreshes an expired token
    // in place.
    EXPECT_TRUE(api::get_channel_data(mutable_creds).has_value());
}

// A port another program holds (here the fake's own) costs nothing: any loopback port will do.
TEST_F(SignIn, ABusySignInPortGivesWayToAFreeOne)
{
    auto options = browser_options();
    // The fake is already listening on this port, so the flow cannot bind it and has to choose
    // another. The redirect address sent to Google must carry the port really bound, which the
    // checks below read back from the request.
    options.port = fake.port();
    testing::internal::CaptureStdout();
    const auto creds = api::get_authenticated_service(options);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(creds.refresh_token.empty());
    const auto asked = fake.requests_to("/o/oauth2/auth");
    ASSERT_EQ(asked.size(), 1u);
    const QUrl redirect(asked[0].query_value("redirect_uri"));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_NE(redirect.port(), static_cast<int>(fake.port()));
    // Google may leave out the refresh token for an account that has already consented. Asking for
    // consent again makes it issue one, and the cached login depends on having it.
    EXPECT_EQ(asked[0].query_value("prompt"), "select_account consent");
}

// Replaces the opener from browser_options() with a fetching one. The flow must still yield a
// refresh token, and the single authorization request shows that the page was not opened twice.
TEST_F(SignIn, FetchingOpenerCompletesTheFlowOnTheCallingThread)
{
    auto options = browser_options();
    options.opener = fake_google::fetching_browser_opener();
    testing::internal::CaptureStdout();
    const auto creds = api::get_authenticated_service(options);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(creds.refresh_token.empty());
    EXPECT_EQ(fake.count_requests("/o/oauth2/auth"), 1);
}

TEST_F(SignIn, DeniedConsentFailsTheFlow)
{
    fake.set_consent_denied(true);
    testing::internal::CaptureStdout();
    try {
        api::get_authenticated_service(browser_options());
        // Reached only if the flow returns normally. Without it a missing exception would skip the
        // message check and let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const auth::OAuthError& e) {
        EXPECT_STREQ(e.what(), "Google refused the sign-in: access_denied");
    }
    testing::internal::GetCapturedStdout();
    // A refusal brings no authorization code, so there is nothing to exchange and the token
    // endpoint must stay untouched.
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

TEST_F(SignIn, StartupSignsInOnceThenUsesTheCache)
{
    testing::internal::CaptureStdout();
    const auto first = app::sign_in_at_startup(browser_options());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first.credentials.has_value()) << first.box_text;
    EXPECT_TRUE(first.box_title.empty());
    // The file holds the refresh token, so only its owner may read or write it.
    EXPECT_EQ(file_mode(cache()), 0600u);

    bool opened = false;
    auto options = browser_options();
    // This opener only records the call and loads no page. If the cache were ignored, the flag
    // would show it.
    options.opener = [&](const QUrl&) { opened = true; };
    const auto second = app::sign_in_at_startup(options);
    ASSERT_TRUE(second.credentials.has_value());
    EXPECT_FALSE(opened);
    EXPECT_EQ(second.credentials->token, first.credentials->token);
    // The count covers both starts: one request from the first and none from the second.
    EXPECT_EQ(fake.count_requests("/o/oauth2/auth"), 1);
}

TEST_F(SignIn, ExpiredCachedLoginIsRefreshedAndSavedAgain)
{
    const auto old = expired_credentials();
    // Six days and 23 hours is one hour short of the seven-day limit, so the login is old but
    // still accepted. The test with seven days and one second covers the other side.
    write_cache(QDateTime::currentDateTime().addDays(-6).addSecs(-23 * 3600), old);
    // Loosens the mode first, so the 0600 check at the end proves that saving sets the mode rather
    // than keeping the one it found.
    std::filesystem::permissions(cache(), std::filesystem::perms(0644));

    const auto creds = auth::load_creds();
    ASSERT_TRUE(creds.has_value());
    // A refresh replaces the access token only. The refresh token has to survive it, or the next
    // refresh would have nothing to send.
    EXPECT_NE(creds->token, old.token);
    EXPECT_EQ(creds->refresh_token, old.refresh_token);
    EXPECT_FALSE(creds->expired());
    const auto refreshes = fake.requests_to("/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].form_value("grant_type"), "refresh_token");
    EXPECT_EQ(refreshes[0].form_value("client_secret"), fake_google::DEFAULT_CLIENT_SECRET);

    const auto doc = base::read_json_file(cache());
    ASSERT_TRUE(doc.has_value());
    const auto saved_at = QDateTime::fromString(QString::fromStdString((*doc)["saved_at"].get<std::string>()),
                                                Qt::ISODate);
    // Saving after a refresh renews the stamp: it is now within 5 seconds of the present instead
    // of almost seven days old, so the age limit starts over.
    EXPECT_LE(std::abs(saved_at.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ((*doc)["creds"]["token"], creds->token);
    EXPECT_EQ(file_mode(cache()), 0600u);
}

// A full disk while the refreshed login is saved: the saved login still holds a working refresh
// token, so it stays as it was and this run goes on with the refreshed one.
TEST_F(SignIn, RefreshedLoginThatCannotBeSavedKeepsTheSavedFile)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    const std::string before = test::read_file(cache());
    // The save failure does not reach the caller as an error, so the log is where the test can see
    // it.
    test::LogCapture logs({"kavro"});

    // Files may not grow past 16 bytes while the login loads; writes past that fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it makes the
    // write fail with EFBIG, which the code under test can handle as an error.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so the process can raise the soft one
    // back afterwards without privileges.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto creds = auth::load_creds();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before the checks, because the limit covers the whole
    // process and would also stop other files the test run writes.
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_TRUE(creds.has_value());
    EXPECT_FALSE(creds->expired());
    EXPECT_EQ(fake.count_requests("/token"), 1);
    // Comparing all the bytes shows that the failed save neither truncated the old file nor left a
    // partial one in its place.
    EXPECT_EQ(test::read_file(cache()), before);
    const auto text = logs.text();
    EXPECT_NE(text.find("[warning] kavro: Could not save the refreshed login ("), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot write " + cache().string()), std::string::npos) << text;
}

TEST_F(SignIn, RevokedCachedLoginIsDeleted)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    // The refresh token looks valid locally and is refused only by the service, so exactly one
    // token request is expected before the file goes.
    fake.revoke_refresh_tokens();
    EXPECT_FALSE(auth::load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(fake.count_requests("/token"), 1);
}

TEST_F(SignIn, TooOldCachedLoginIsDeletedWithoutARefresh)
{
    // One second past seven days. The token count of 0 shows that age alone rejects the login,
    // before Google is asked.
    write_cache(QDateTime::currentDateTime().addDays(-7).addSecs(-1), expired_credentials());
    EXPECT_FALSE(auth::load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

TEST_F(SignIn, CachedLoginWithoutRefreshTokenIsDeleted)
{
    auto creds = expired_credentials();
    creds.refresh_token.clear();
    // Saved just now, so age cannot be the reason for the deletion. An expired token with no
    // refresh token cannot be renewed, hence no request.
    write_cache(QDateTime::currentDateTime(), creds);
    EXPECT_FALSE(auth::load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

// No network at start: the login stays as it was, no browser opens, and the start goes on
// with the saved login; the next API call tries the token again.
TEST_F(SignIn, NoNetworkAtStartKeepsTheLoginAndOpensNoBrowser)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    const auto before = test::read_file(cache());
    fake.set_token_endpoint_unreachable(true);

    bool opened = false;
    auto options = browser_options();
    options.opener = [&](const QUrl&) { opened = true; };
    // Keeps the test short should the flow start by mistake: the opener loads no page, so no
    // redirect would ever arrive.
    options.redirect_wait = 100ms;
    test::LogCapture logs({"kavro"});
    const auto outcome = app::sign_in_at_startup(options);
    EXPECT_FALSE(opened);
    ASSERT_TRUE(outcome.credentials.has_value()) << outcome.box_text;
    EXPECT_TRUE(outcome.box_title.empty());
    EXPECT_EQ(test::read_file(cache()), before);
    EXPECT_NE(logs.text().find("Cannot reach Google to refresh the cached login"), std::string::npos) << logs.text();

    auto creds = *outcome.credentials;
    try {
        api::get_channel_data(creds);
        ADD_FAILURE() << "no error";
    } catch (const net::TransportError& e) {
        // rfind with position 0 looks only at the start of the string, so this checks a prefix and
        // leaves the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind(auth::CANNOT_REACH_GOOGLE, 0), 0u) << e.what();
    }
    fake.set_token_endpoint_unreachable(false);
    // The same credentials object recovers once the endpoint is back. The failed attempt left its
    // refresh token intact, and the successful one updates the expiry in place.
    EXPECT_TRUE(api::get_channel_data(creds).has_value());
    EXPECT_FALSE(creds.expired());
}

// One way for a refresh to fail, with the expected fate of the cached login. The name also becomes
// the test's suffix, so it has to be unique and made of letters, digits or underscores.
struct RefreshFailureCase
{
    const char* name;
    std::function<void(fake_google::FakeGoogleService&)> break_it;
    // True means that load_creds() returns a login and leaves the file unchanged; false means that
    // it returns nothing and deletes the file.
    bool login_kept;
};

// Lets GoogleTest print the case by name; it has no readable form of its own for a struct holding
// a std::function.
void PrintTo(const RefreshFailureCase& c, std::ostream* os) { *os << c.name; }

class FailedRefreshAtStart : public SignIn, public ::testing::WithParamInterface<RefreshFailureCase>
{
};

// Only a refusal of the login itself throws it away; Google's or the network's trouble keeps it.
TEST_P(FailedRefreshAtStart, KeepsTheLoginUnlessGoogleRefusesIt)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    const auto before = test::read_file(cache());
    // Bounds the case whose endpoint stalls, which would otherwise wait for the normal network
    // time-out.
    net::set_network_timeout(300ms);
    GetParam().break_it(fake);
    const auto creds = auth::load_creds();
    EXPECT_EQ(creds.has_value(), GetParam().login_kept);
    if (GetParam().login_kept) {
        EXPECT_EQ(test::read_file(cache()), before);
    } else {
        EXPECT_FALSE(std::filesystem::exists(cache()));
    }
    // Proves that the outcome came from a refresh attempt and not from rejecting the file
    // beforehand. The check is a minimum, so retries after a passing fault are allowed.
    EXPECT_GE(fake.count_requests("/token"), 1);
}

// The login is kept when there is no usable verdict on it: no connection, no answer, or a 500 or
// 503. It is dropped when the OAuth error refuses the grant or the client. ALWAYS keeps a fault in
// force, so a retry meets the same answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRefreshAtStart,
    ::testing::Values(
        RefreshFailureCase{"Unreachable", [](auto& f) { f.set_token_endpoint_unreachable(true); }, true},
        RefreshFailureCase{
            "TimeOut", [](auto& f) { f.add_fault("/token", fake_google::Fault::stall(), fake_google::ALWAYS); }, true},
        RefreshFailureCase{"ServerError",
                           [](auto& f) {
                               f.add_fault("/token",
                                           fake_google::Fault::oauth_error(500, "internal_failure", "Backend Error"),
                                           fake_google::ALWAYS);
                           },
                           true},
        RefreshFailureCase{"Unavailable",
                           [](auto& f) {
                               f.add_fault("/token",
                                           fake_google::Fault::api_error(503, "backendError",
                                                                         "The service is currently unavailable."),
                                           fake_google::ALWAYS);
                           },
                           true},
        RefreshFailureCase{"InvalidGrant", [](auto& f) { f.set_refresh_invalid_grant(true); }, false},
        RefreshFailureCase{"InvalidClient",
                           [](auto& f) {
                               f.add_fault("/token",
                                           fake_google::Fault::oauth_error(401, "invalid_client", "Unauthorized"),
                                           fake_google::ALWAYS);
                           },
                           false},
        RefreshFailureCase{"UnauthorizedClient",
                           [](auto& f) {
                               f.add_fault("/token",
                                           fake_google::Fault::oauth_error(400, "unauthorized_client", "Unauthorized"),
                                           fake_google::ALWAYS);
                           },
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignIn, ACachedLoginWithoutBothScopesIsDiscardedWithoutARefresh)
{
    auto creds = issued_credentials();
    // Keeps one of the two scopes. The login is a minute old and has a refresh token, so the
    // missing scope is what rejects it; a refresh could not add a permission the user has not
    // granted.
    creds.scopes = {api::SCOPES[0]};
    write_cache(QDateTime::currentDateTime().addSecs(-60), creds);
    EXPECT_FALSE(auth::load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

// One partly granted consent: the scope the user left ticked, and the wording of the other
// permission as the messages must show it.
struct PartialConsentCase
{
    const char* name;
    std::string granted;
    std::string missing_permission;
};

void PrintTo(const PartialConsentCase& c, std::ostream* os) { *os << c.name; }

class PartialConsent : public SignIn, public ::testing::WithParamInterface<PartialConsentCase>
{
};

// The user unticked one permission: nothing is saved, the browser and the failure box name it.
TEST_P(PartialConsent, FailsTheSignInNamingTheMissingPermission)
{
    // The fake now grants this one scope although the app asks for both. The flow has to compare
    // what was granted with what it needs, since the token itself is issued normally.
    fake.set_consent_scopes(QStringList{QString::fromStdString(GetParam().granted)});
    testing::internal::CaptureStdout();
    const auto outcome = app::sign_in_at_startup(browser_options());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.credentials.has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(outcome.box_title, "Project Kavro - Sign-in Failed");
    // Quoted once and used for both texts, so the box and the browser page must name the
    // permission in the same form.
    const std::string named = "\"" + GetParam().missing_permission + "\"";
    EXPECT_NE(outcome.box_text.find("Google did not grant Kavro the permission " + named), std::string::npos)
        << outcome.box_text;
    EXPECT_NE(outcome.box_text.find("sign in again and allow both."), std::string::npos) << outcome.box_text;
    EXPECT_NE(outcome.box_text.find(config::log_path().string()), std::string::npos);

    ASSERT_EQ(visits.size(), 1u);
    const auto page = visits[0].get().body.toStdString();
    EXPECT_NE(page.find(named), std::string::npos) << page;
    EXPECT_EQ(page.find("Authentication complete"), std::string::npos) << page;
}

// Each case grants one scope and expects the other to be named: with the YouTube scope granted,
// the Analytics permission is reported missing, and the reverse.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialConsent,
    ::testing::Values(PartialConsentCase{"AnalyticsUnticked", fake_google::YOUTUBE_READONLY_SCOPE,
                                         "View YouTube Analytics reports for your YouTube content"},
                      PartialConsentCase{"YouTubeUnticked", fake_google::ANALYTICS_READONLY_SCOPE,
                                         "View your YouTube account"}),
    [](const auto& info) { return std::string(info.param.name); });

// The browser is answered once the code exchange is over: a refused exchange is no success.
TEST_F(SignIn, ARefusedCodeExchangeShowsTheBrowserAFailure)
{
    // Consent succeeds here and only the exchange fails. If the page were sent as soon as the code
    // arrived, the browser would already have announced success.
    fake.add_fault("/token", fake_google::Fault::oauth_error(400, "invalid_grant", "Bad Request"));
    testing::internal::CaptureStdout();
    EXPECT_THROW(api::get_authenticated_service(browser_options()), auth::OAuthError);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(visits.size(), 1u);
    const auto page = visits[0].get().body.toStdString();
    EXPECT_NE(page.find("Authentication failed"), std::string::npos) << page;
}

// Google's error texts end on one line wherever they are shown or logged.
TEST_F(SignIn, GooglesErrorTextCannotForgeLines)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    // The description holds a real carriage return and line feed followed by text shaped like a
    // log entry. Logged raw, it would begin a line of its own.
    fake.add_fault(
        "/token",
        fake_google::Fault::oauth_error(400, "invalid_grant", "Bad\r\n2026-01-01 00:00:00 [CRITICAL] kavro: forged"),
        fake_google::ALWAYS);
    test::LogCapture logs({"kavro"});
    EXPECT_FALSE(auth::load_creds().has_value());
    // The doubled backslashes match the escaped characters as visible text. The next check then
    // makes sure that no real line feed comes before the date.
    EXPECT_NE(logs.text().find("Bad\\r\\n2026-01-01"), std::string::npos) << logs.text();
    EXPECT_EQ(logs.text().find("\n2026-01-01"), std::string::npos) << logs.text();
}

TEST_F(SignIn, RefreshAndExchangeObeyTheTimeout)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    fake.add_fault("/token", fake_google::Fault::stall(), fake_google::ALWAYS);
    // Set before both calls, so the refresh at load and the code exchange run into the same
    // stalled endpoint under the same limit.
    net::set_network_timeout(300ms);
    EXPECT_TRUE(auth::load_creds().has_value()) << "a time-out is no reason to drop the login";
    EXPECT_TRUE(std::filesystem::exists(cache()));

    testing::internal::CaptureStdout();
    try {
        api::get_authenticated_service(browser_options());
        ADD_FAILURE() << "no error";
    } catch (const net::TransportError& e) {
        // The limit appears in the message, which shows that the configured 300 ms ended the wait
        // and not some other failure.
        EXPECT_NE(std::string(e.what()).find("within 300 ms"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
}

// Every secret the fake handed out (client secret, codes, tokens) must stay out of the
// log, standard output and error, error reports and every file but auth_cache.json.
TEST_F(SignIn, SecretsNeverLeak)
{
    test::LogCapture logs({"kavro", "kavro.api", "kavro.worker"});
    // Collects the error reports of all the failures below, so that one search at the end covers
    // them together.
    std::string reports;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    const auto signed_in = app::sign_in_at_startup(browser_options());
    ASSERT_TRUE(signed_in.credentials.has_value());
    auto creds = *signed_in.credentials;
    // Expires the token on both sides: the fake stops accepting it, and the changed expiry makes
    // the client refresh before it calls.
    fake.expire_access_tokens();
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
    api::get_channel_data(creds);  // refreshed in memory
    // The lambda ages a copy, so the file holds an expired login while creds keeps its valid
    // expiry for the steps that follow.
    write_cache(QDateTime::currentDateTime().addSecs(-60), [&] {
        auto stale = creds;
        stale.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
        return stale;
    }());
    EXPECT_TRUE(auth::load_creds().has_value());  // refreshed at load
    fake.revoke_refresh_tokens();
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
    try {
        api::get_channel_data(creds);  // failed refresh
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        reports += base::error_report(e) + "\n";
    }
    // By now creds is expired and its refresh token revoked, so loading takes the refused-refresh
    // path and its log messages are covered as well.
    write_cache(QDateTime::currentDateTime().addSecs(-60), creds);
    EXPECT_FALSE(auth::load_creds().has_value());  // failed refresh at load
    fake.add_fault("/token", fake_google::Fault::oauth_error(400, "invalid_grant", "Bad Request"));
    try {
        api::get_authenticated_service(browser_options());
    } catch (const std::exception& e) {
        reports += base::error_report(e) + "\n";
    }
    reports += signed_in.box_text;
    // Failed API requests, reported and logged as a background job does.
    auto fresh = issued_credentials();
    for (const auto& fault :
         {fake_google::Fault::api_error(401, "authError", "Invalid Credentials"), fake_google::Fault::quota_exceeded(),
          fake_google::Fault::malformed_json(), fake_google::Fault::api_error(500, "backendError", "Backend Error")}) {
        // Removes the fault of the previous round, and the token fault set earlier, so each
        // request meets only the failure named in this round.
        fake.clear_faults();
        fake.add_fault("/youtube/v3/", fault, fake_google::ALWAYS);
        try {
            api::get_recent_videos(fresh, 2);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            reports += base::error_report(e) + "\n";
            config::log_with_report(*config::get_logger("kavro.worker"), spdlog::level::err, "Worker error",
                                    base::error_report(e));
        }
    }

    // Capturing ends before the searches. The failure messages below print the secret they found,
    // and they must not land in the text being searched.
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();
    std::string files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.dir())) {
        const auto name = entry.path().filename();
        // The client file is the test's own input and holds the client secret by design.
        if (entry.is_regular_file() && name != "auth_cache.json" && name != "client_secret.json") {
            files += test::read_file(entry.path());
        }
    }
    // Reads the log files by their configured paths too, so they are searched even when they lie
    // outside the home directory. A file that lies inside it is merely searched twice.
    for (const auto& log_file : {config::log_path(), config::fault_path()}) {
        if (std::filesystem::exists(log_file)) {
            files += test::read_file(log_file);
        }
    }
    const auto secrets = fake.issued_secrets();
    // An empty list would let the loop below pass without checking anything. The expectation after
    // it guards the log capture in the same way.
    ASSERT_GE(secrets.size(), 5);
    EXPECT_NE(logs.text().find("Authenticating with Google"), std::string::npos);
    for (const auto& secret : secrets) {
        const auto s = secret.toStdString();
        EXPECT_EQ(logs.text().find(s), std::string::npos) << "log holds " << s;
        EXPECT_EQ(out.find(s), std::string::npos) << "stdout holds " << s;
        EXPECT_EQ(err.find(s), std::string::npos) << "stderr holds " << s;
        EXPECT_EQ(reports.find(s), std::string::npos) << "a report holds " << s;
        EXPECT_EQ(files.find(s), std::string::npos) << "a file holds " << s;
        // A secret sent in a URL or form body may appear percent-encoded, for instance with "/" as
        // "%2F", and the plain search would miss it.
        const auto encoded = QUrl::toPercentEncoding(secret).toStdString();
        EXPECT_EQ(logs.text().find(encoded), std::string::npos) << "log holds " << encoded;
        EXPECT_EQ(out.find(encoded), std::string::npos) << "stdout holds " << encoded;
    }
}

// Sign-out ends the grant at Google, so the login cannot be used elsewhere, and deletes the
// saved login whether or not Google could be told.
TEST_F(SignIn, SignOutRevokesTheGrantAndDeletesTheLoginEitherWay)
{
    auto creds = issued_credentials();
    auth::save_creds(creds);
    EXPECT_TRUE(auth::sign_out());
    // The refresh token is the one sent to the endpoint, since revoking it ends the whole grant
    // and not just one access token.
    EXPECT_EQ(fake.revoked_at_endpoint(), QStringList{QString::fromStdString(creds.refresh_token)});
    EXPECT_FALSE(std::filesystem::exists(config::auth_cache_path()));
    // The past expiry forces a refresh, which is where the revoked grant shows.
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-5);
    EXPECT_THROW(api::get_channel_data(creds), auth::RefreshError) << "the grant is gone";

    // Covers both ways of not reaching a revocation: no answer at all and an answer that refuses.
    // sign_out() returns false for each, yet the file must be gone.
    for (const auto& fault : {fake_google::Fault::dropped_connection(),
                              fake_google::Fault::oauth_error(400, "invalid_token", "Token expired or revoked")}) {
        auth::save_creds(issued_credentials());
        fake.clear_faults();
        fake.add_fault(QStringLiteral("/revoke"), fault, fake_google::ALWAYS);
        test::LogCapture logs({"kavro"});
        EXPECT_FALSE(auth::sign_out());
        EXPECT_FALSE(std::filesystem::exists(config::auth_cache_path()));
        EXPECT_NE(logs.text().find("[warning] kavro: Sign-out: Google"), std::string::npos) << logs.text();
    }
}

// A revocation endpoint that never answers holds Sign out for the revocation's own time-out,
// not for the network's, and the login still goes.
TEST_F(SignIn, ARevocationThatNeverAnswersEndsAtItsOwnTimeOut)
{
    const auto previous = net::network_timeout();
    // Far longer than the 400 ms passed to sign_out(), so a short wait can only come from the
    // revocation's own limit.
    net::set_network_timeout(std::chrono::seconds(60));
    auth::save_creds(issued_credentials());
    fake.add_fault(QStringLiteral("/revoke"), fake_google::Fault::stall(), fake_google::ALWAYS);
    test::LogCapture logs({"kavro"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(auth::sign_out(std::chrono::milliseconds(400)));
    const auto waited = clock.elapsed();
    net::set_network_timeout(previous);
    // The lower bound sits 50 ms under the limit to allow for timer rounding. The upper one leaves
    // room for a slow machine but stays well below the 60-second network time-out.
    EXPECT_GE(waited, 350);
    EXPECT_LT(waited, 5000);
    EXPECT_FALSE(std::filesystem::exists(config::auth_cache_path()));
    EXPECT_NE(logs.text().find("within 400 ms"), std::string::npos) << logs.text();
}

}  // namespace
}  // namespace kavro::app
