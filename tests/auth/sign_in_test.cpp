/*
 * Signs in against a fake Google server and checks three things together: the credentials
 * returned, the auth_cache.json left on disk and the requests that reached the token endpoint. The
 * fixture supplies a temporary home, the fake server and a browser that follows the consent page.
 * Cache tests first write a file with a chosen age and expired credentials, then call load_creds,
 * which either refreshes and saves them or deletes the file. The request counts matter as much as
 * the results, since they show whether a login was dropped before or after asking the server.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "api/startup_sign_in.h"
#include "api/youtube_api.h"
#include "auth/auth_cache.h"
#include "support/fake_google_fixture.h"

namespace kavro::auth {
namespace {

using namespace std::chrono_literals;

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0,
// which does not match the expected 0600.
unsigned file_mode(const std::filesystem::path& path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Writes the time without a zone, so the callers pass local time, the same reading that is used
// when saved_at is parsed back below.
std::string local_stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString(); }

class SignIn : public test::FakeGoogleTest
{
protected:
    std::filesystem::path cache() const { return home.dir() / "auth_cache.json"; }

    // Writes the file directly instead of through save_creds, so that a test can choose saved_at
    // and place a login on either side of the age limit.
    void write_cache(const QDateTime& saved_at, const Credentials& creds)
    {
        test::write_file(cache(), core::dump_json({{"saved_at", local_stamp(saved_at)}, {"creds", creds.to_json()}}));
    }

    Credentials expired_credentials()
    {
        auto creds = issued_credentials();
        // Two minutes in the past, so a load cannot use the access token and has to refresh. The
        // refresh token stays the one the fake issued and is valid until a test revokes or clears
        // it.
        creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-120);
        return creds;
    }
};

TEST_F(SignIn, BrowserFlowReturnsCredentialsAndShowsTheSuccessPage)
{
    testing::internal::CaptureStdout();
    const auto creds = api::get_authenticated_service(browser_options());
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(creds.token.empty());
    EXPECT_FALSE(creds.refresh_token.empty());
    EXPECT_EQ(creds.client_id, fake_google::DEFAULT_CLIENT_ID);
    EXPECT_EQ(creds.client_secret, fake_google::DEFAULT_CLIENT_SECRET);
    // The credentials keep the public address although the exchange went to the fake, as its
    // request list below shows.
    EXPECT_EQ(creds.token_uri, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(creds.scopes, api::SCOPES);
    ASSERT_TRUE(creds.expiry.has_value());
    // The remaining time is compared with the lifetime the fake grants; ten seconds of slack cover
    // the time the test itself takes.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*creds.expiry), fake_google::DEFAULT_ACCESS_TOKEN_LIFETIME, 10);
    EXPECT_EQ(out, "Please authorize Project Kavro in your browser\u2026\n");

    ASSERT_EQ(visits.size(), 1u);
    const auto visit = visits[0].get();
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body.toStdString(), "Authentication complete. You may now return to the app and close this tab.");
    EXPECT_EQ(visit.final_url.host(), "127.0.0.1");

    const auto exchanges = fake.requests_to("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].status, 200);
    EXPECT_EQ(exchanges[0].form_value("grant_type"), "authorization_code");
    // The verifier is the secret half of PKCE. It goes out only with the exchange, where the
    // server can match it to the challenge sent earlier.
    EXPECT_FALSE(exchanges[0].form_value("code_verifier").isEmpty());
    // Every token is usable at once: the channel answers with it.
    auto mutable_creds = creds;
    EXPECT_TRUE(api::get_channel_data(mutable_creds).has_value());
}

TEST_F(SignIn, FetchingOpenerCompletesTheFlowOnTheCallingThread)
{
    auto options = browser_options();
    options.opener = fetching_browser_opener();
    testing::internal::CaptureStdout();
    const auto creds = api::get_authenticated_service(options);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(creds.refresh_token.empty());
    // One request to the consent page shows that the opener fetched it once.
    EXPECT_EQ(fake.count_requests("/o/oauth2/auth"), 1);
}

TEST_F(SignIn, DeniedConsentFailsTheFlow)
{
    fake.set_consent_denied(true);
    testing::internal::CaptureStdout();
    try {
        api::get_authenticated_service(browser_options());
        // Recording a failure does not throw, so the test goes on to close the output capture.
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& e) {
        EXPECT_STREQ(e.what(), "Google refused the sign-in: access_denied");
    }
    testing::internal::GetCapturedStdout();
    // A refusal brings no code, so there is nothing to exchange.
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

TEST_F(SignIn, StartupSignsInOnceThenUsesTheCache)
{
    testing::internal::CaptureStdout();
    const auto first = api::sign_in_at_startup(browser_options());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first.credentials.has_value()) << first.box_text;
    EXPECT_TRUE(first.box_title.empty());
    EXPECT_EQ(file_mode(cache()), 0600u);

    bool opened = false;
    auto options = browser_options();
    // This opener only takes note and fetches nothing. If the cache were not used, the flag would
    // show it and the sign-in would have no redirect to complete it.
    options.opener = [&](const QUrl&) { opened = true; };
    const auto second = api::sign_in_at_startup(options);
    ASSERT_TRUE(second.credentials.has_value());
    EXPECT_FALSE(opened);
    EXPECT_EQ(second.credentials->token, first.credentials->token);
    // The one request is from the first start; the second added none.
    EXPECT_EQ(fake.count_requests("/o/oauth2/auth"), 1);
}

TEST_F(SignIn, ExpiredCachedLoginIsRefreshedAndSavedAgain)
{
    const auto old = expired_credentials();
    // 6 days and 23 hours old, one hour inside the seven-day limit, so the login is still accepted
    // and goes on to the refresh.
    write_cache(QDateTime::currentDateTime().addDays(-6).addSecs(-23 * 3600), old);
    // The file is deliberately readable by others here, so that the 0600 checked at the end must
    // come from the new save and not from the old file.
    std::filesystem::permissions(cache(), std::filesystem::perms(0644));

    const auto creds = load_creds();
    ASSERT_TRUE(creds.has_value());
    EXPECT_NE(creds->token, old.token);
    // The access token changes but the refresh token must be carried over, or the next start could
    // not refresh again.
    EXPECT_EQ(creds->refresh_token, old.refresh_token);
    EXPECT_FALSE(creds->expired());
    const auto refreshes = fake.requests_to("/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].form_value("grant_type"), "refresh_token");
    EXPECT_EQ(refreshes[0].form_value("client_secret"), fake_google::DEFAULT_CLIENT_SECRET);

    const auto doc = core::read_json_file(cache());
    ASSERT_TRUE(doc.has_value());
    const auto saved_at = QDateTime::fromString(QString::fromStdString((*doc)["saved_at"].get<std::string>()), Qt::ISODate);
    // The save restarts the age: the stamp must be within five seconds of now, while the old one
    // would be almost seven days off.
    EXPECT_LE(std::abs(saved_at.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ((*doc)["creds"]["token"], creds->token);
    EXPECT_EQ(file_mode(cache()), 0600u);
}

TEST_F(SignIn, RevokedCachedLoginIsDeleted)
{
    // An hour old and holding a refresh token, so the server's rejection is the only reason left
    // for deleting the file.
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    fake.revoke_refresh_tokens();
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    // One request means the refresh was tried and not repeated after the rejection.
    EXPECT_EQ(fake.count_requests("/token"), 1);
}

TEST_F(SignIn, TooOldCachedLoginIsDeletedWithoutARefresh)
{
    // One second past seven days. Together with the refresh test above, this pins the limit
    // between 6 days 23 hours and this age.
    write_cache(QDateTime::currentDateTime().addDays(-7).addSecs(-1), expired_credentials());
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    // Zero requests show that the age is checked before the network is used, even though the
    // refresh token would still have worked.
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

TEST_F(SignIn, CachedLoginWithoutRefreshTokenIsDeleted)
{
    auto creds = expired_credentials();
    creds.refresh_token.clear();
    // Saved just now, so age cannot be the reason for the deletion; the missing refresh token is.
    write_cache(QDateTime::currentDateTime(), creds);
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(fake.count_requests("/token"), 0);
}

TEST_F(SignIn, NoNetworkAtStartDeletesTheCacheAndRunsTheBrowserFlow)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    const QString base = fake.base_url();
    fake.stop();  // nothing listens on the override's port any more

    bool opened = false;
    auto options = browser_options();
    options.opener = [&](const QUrl&) { opened = true; };
    // The opener sends no redirect, so this short limit is what ends the sign-in, and the failure
    // reaches the caller as a box title and not as an exception.
    options.redirect_wait = 100ms;
    testing::internal::CaptureStdout();
    const auto outcome = api::sign_in_at_startup(options);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(outcome.credentials.has_value());
    EXPECT_EQ(outcome.box_title, "Project Kavro - Sign-in Failed");
}

TEST_F(SignIn, RefreshAndExchangeObeyTheTimeout)
{
    write_cache(QDateTime::currentDateTime().addSecs(-3600), expired_credentials());
    // Only the token endpoint stalls, so the consent page still answers and the browser flow gets
    // as far as the exchange. The fault stays in force for both the refresh and the exchange.
    fake.add_fault("/token", fake_google::Fault::stall(), fake_google::ALWAYS);
    api::set_network_timeout(300ms);
    // At load a timeout is treated like a failed refresh: there is no exception, the result is
    // empty and the cache is deleted.
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(cache()));

    testing::internal::CaptureStdout();
    try {
        api::get_authenticated_service(browser_options());
        ADD_FAILURE() << "no error";
    } catch (const api::TransportError& e) {
        // The exchange reports the same timeout as an exception, and its text must name the 300 ms
        // set above, which shows that the setting reached this request.
        EXPECT_NE(std::string(e.what()).find("within 300 ms"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
}

// Every secret the fake handed out (client secret, codes, tokens) must stay out of the
// log, standard output and error, error reports and every file but auth_cache.json.
TEST_F(SignIn, SecretsNeverLeak)
{
    test::LogCapture logs({"kavro", "kavro.api", "kavro.worker"});
    std::string reports;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    const auto signed_in = api::sign_in_at_startup(browser_options());
    ASSERT_TRUE(signed_in.credentials.has_value());
    auto creds = *signed_in.credentials;
    // The token is expired on both sides, at the server here and in the local expiry next, so the
    // call below cannot get by with the old one.
    fake.expire_access_tokens();
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
    api::get_channel_data(creds);  // refreshed in memory
    // The lambda is called on the spot and changes a copy, so only the file gets the expired time
    // and creds keeps the token just refreshed.
    write_cache(QDateTime::currentDateTime().addSecs(-60), [&] {
        auto stale = creds;
        stale.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
        return stale;
    }());
    EXPECT_TRUE(load_creds().has_value());  // refreshed at load
    fake.revoke_refresh_tokens();
    // With the refresh tokens revoked, an expired login can no longer recover, so this call must
    // fail and provide an error report to search.
    creds.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
    try {
        api::get_channel_data(creds);  // failed refresh
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        reports += core::error_report(e) + "\n";
    }
    write_cache(QDateTime::currentDateTime().addSecs(-60), creds);
    EXPECT_FALSE(load_creds().has_value());  // failed refresh at load
    fake.add_fault("/token", fake_google::Fault::oauth_error(400, "invalid_grant", "Bad Request"));
    try {
        api::get_authenticated_service(browser_options());
    } catch (const std::exception& e) {
        reports += core::error_report(e) + "\n";
    }
    reports += signed_in.box_text;
    // Failed API requests, reported and logged as a background job does.
    auto fresh = issued_credentials();
    // Covers refused credentials, an exhausted quota, an unreadable answer and a server error, as
    // an error text can be put together differently for each of them.
    for (const auto& fault : {fake_google::Fault::api_error(401, "authError", "Invalid Credentials"),
                              fake_google::Fault::quota_exceeded(), fake_google::Fault::malformed_json(),
                              fake_google::Fault::api_error(500, "backendError", "Backend Error")}) {
        // Clearing first keeps the previous fault, or one left on the token endpoint, from
        // answering in place of the one under test.
        fake.clear_faults();
        fake.add_fault("/youtube/v3/", fault, fake_google::ALWAYS);
        try {
            api::get_recent_videos(fresh, 2);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            reports += core::error_report(e) + "\n";
            core::log_with_report(*core::get_logger("kavro.worker"), spdlog::level::err, "Worker error",
                                  core::error_report(e));
        }
    }

    // Both captures are closed before the checks, so that the failure messages below are not
    // swallowed or searched themselves.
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
    for (const auto& log_file : {core::log_path(), core::fault_path()}) {
        // A log file that was not created is skipped; the captured log text is searched
        // separately.
        if (std::filesystem::exists(log_file)) {
            files += test::read_file(log_file);
        }
    }
    const auto secrets = fake.issued_secrets();
    // Guards against an empty list, with which the loop would pass without checking anything.
    ASSERT_GE(secrets.size(), 5);
    // A message known to be logged must be found, or an empty capture would make the searches
    // below meaningless.
    EXPECT_NE(logs.text().find("Authenticating with Google"), std::string::npos);
    for (const auto& secret : secrets) {
        const auto s = secret.toStdString();
        EXPECT_EQ(logs.text().find(s), std::string::npos) << "log holds " << s;
        EXPECT_EQ(out.find(s), std::string::npos) << "stdout holds " << s;
        EXPECT_EQ(err.find(s), std::string::npos) << "stderr holds " << s;
        EXPECT_EQ(reports.find(s), std::string::npos) << "a report holds " << s;
        EXPECT_EQ(files.find(s), std::string::npos) << "a file holds " << s;
        // A secret with special characters looks different inside an address: "1//x" becomes
        // "1%2F%2Fx", which the plain search would miss. For a secret without such characters the
        // two forms are equal.
        const auto encoded = QUrl::toPercentEncoding(secret).toStdString();
        EXPECT_EQ(logs.text().find(encoded), std::string::npos) << "log holds " << encoded;
        EXPECT_EQ(out.find(encoded), std::string::npos) << "stdout holds " << encoded;
    }
}

}  // namespace
}  // namespace kavro::auth
