/*
 * Drives the sign-in service over HTTP as a client would and checks its answers. A visit to the
 * authorization address redirects to a loopback listener, which records the code; the code and its
 * PKCE verifier are then posted to the token endpoint, and the access token is tried on the
 * channels endpoint. Refresh tokens are posted to the same token endpoint. The fixture holds the
 * service, and switches on it bring about denied consent, expiry, revocation or a dropped
 * connection. A switch is set before the request it should affect, so the order of calls within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "fake_google/fake_browser.h"
#include "fake_google/fake_google_service.h"
#include "http_helpers.h"

namespace kavro::fake_google::test {
namespace {

using Fields = QList<QPair<QString, QString>>;

// GoogleTest builds a new fixture for each test, so the switches, codes and tokens of one test do
// not reach another.
class OAuthEndpoints : public ::testing::Test
{
protected:
    void SetUp() override { service.start(); }

    // The order of the fields is relied on: CodeExchangeChecksVerifierRedirectAndClient replaces
    // entry 2, the client secret, and drops the last entry, the verifier.
    Fields code_exchange(const QString& code, const QString& verifier, const QString& redirect_uri) const
    {
        return {{QStringLiteral("code"), code},
                {QStringLiteral("client_id"), service.client_id()},
                {QStringLiteral("client_secret"), service.client_secret()},
                {QStringLiteral("redirect_uri"), redirect_uri},
                {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("code_verifier"), verifier}};
    }

    Fields refresh_fields(const QString& refresh_token) const
    {
        return {{QStringLiteral("client_id"), service.client_id()},
                {QStringLiteral("client_secret"), service.client_secret()},
                {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                {QStringLiteral("refresh_token"), refresh_token}};
    }

    // Serves as a probe for access tokens: 200 while the token is accepted, 401 once it has
    // expired or been revoked.
    QUrl channels_url() const { return service.url(QStringLiteral("/youtube/v3/channels?part=snippet&mine=true")); }

    FakeGoogleService service;
};

TEST_F(OAuthEndpoints, BrowserStepRedirectsToTheListenerAndTheCodeExchangesWithItsVerifier)
{
    LoopbackListener listener;
    const Pkce pkce = make_pkce();
    // The visit follows the redirect, so the status and body below are those of the listener's
    // success page.
    const BrowserVisit visit = visit_url(authorization_url(service, listener.redirect_uri(), pkce.challenge));

    ASSERT_TRUE(visit.ok) << visit.error.toStdString();
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body, "Authentication complete. You may now return to the app and close this tab.");
    ASSERT_EQ(visit.redirects.size(), 1);
    EXPECT_EQ(visit.redirects[0].port(), listener.port());
    ASSERT_EQ(listener.targets().size(), 1);
    // Google's codes hold a '/', which reaches the listener percent-encoded.
    EXPECT_TRUE(listener.targets()[0].contains("code=4%2F0Ab"));
    EXPECT_EQ(listener.last_value(QStringLiteral("state")), QStringLiteral("st4te-XYZ"));
    // last_value decodes the query, so the code has its slash back before it goes into the token
    // request.
    const QString code = listener.last_value(QStringLiteral("code"));
    EXPECT_TRUE(code.startsWith(QStringLiteral("4/0Ab")));

    const Reply token = post_form(service.token_endpoint(),
                                  code_exchange(code, pkce.verifier, listener.redirect_uri()));
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const auto json = token.json();
    EXPECT_EQ(json["token_type"], "Bearer");
    EXPECT_EQ(json["expires_in"], DEFAULT_ACCESS_TOKEN_LIFETIME);
    EXPECT_EQ(json["scope"], default_scopes().join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(QString::fromStdString(json["refresh_token"]).startsWith(QStringLiteral("1//")));
    EXPECT_EQ(get(channels_url(), QByteArray::fromStdString(json["access_token"])).status, 200);

    // A code works once.
    const Reply again = post_form(service.token_endpoint(),
                                  code_exchange(code, pkce.verifier, listener.redirect_uri()));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json()["error"], "invalid_grant");
}

TEST_F(OAuthEndpoints, LocalhostRedirectReachesAListenerOnTheLoopbackAddress)
{
    LoopbackListener listener;
    const QString redirect_uri = QStringLiteral("http://localhost:%1/").arg(listener.port());
    const BrowserVisit visit = visit_url(authorization_url(service, redirect_uri, make_pkce().challenge));
    ASSERT_TRUE(visit.ok) << visit.error.toStdString();
    EXPECT_EQ(visit.status, 200);
    EXPECT_TRUE(listener.last_value(QStringLiteral("code")).startsWith(QStringLiteral("4/0Ab")));
}

TEST_F(OAuthEndpoints, ConsentDeniedRedirectsWithAccessDeniedAndNoCode)
{
    // The refusal comes back through the same redirect as a success, with the state kept, so a
    // client can match it to its request.
    service.set_consent_denied(true);
    LoopbackListener listener;
    visit_url(authorization_url(service, listener.redirect_uri(), make_pkce().challenge, QStringLiteral("s1")));
    EXPECT_EQ(listener.last_value(QStringLiteral("error")), QStringLiteral("access_denied"));
    EXPECT_EQ(listener.last_value(QStringLiteral("state")), QStringLiteral("s1"));
    EXPECT_TRUE(listener.last_value(QStringLiteral("code")).isEmpty());
}

struct AuthorizationCase
{
    // Also becomes the suffix of the test's name, so it must be unique and hold just letters,
    // digits or underscores.
    const char* name;
    const char* parameter;  // replaced, or removed when value is null
    const char* value;
    int status;
};

// A null value is written as text here, because streaming a null char pointer is undefined
// behaviour.
void PrintTo(const AuthorizationCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.parameter << "=" << (c.value != nullptr ? c.value : "(removed)") << ")";
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from OAuthEndpoints.
class AuthorizationRequestRefused : public OAuthEndpoints, public ::testing::WithParamInterface<AuthorizationCase>
{
};

TEST_P(AuthorizationRequestRefused, WithAnErrorPageAndNoRedirect)
{
    const AuthorizationCase& c = GetParam();
    QUrl url = authorization_url(service, QStringLiteral("http://127.0.0.1:8080/"), make_pkce().challenge);
    QUrlQuery query(url);
    // Removing first keeps the changed parameter from appearing twice; with a null value it stays
    // out.
    query.removeAllQueryItems(QString::fromLatin1(c.parameter));
    if (c.value != nullptr) {
        query.addQueryItem(QString::fromLatin1(c.parameter), QString::fromLatin1(c.value));
    }
    url.setQuery(query);
    const Reply reply = get(url);
    EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
    // Unlike a denied consent, a faulty request is not reported to the redirect address.
    EXPECT_TRUE(reply.header("Location").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorizationRequestRefused,
    ::testing::Values(AuthorizationCase{"UnknownClient", "client_id", "someone-else.apps.googleusercontent.com", 401},
                      AuthorizationCase{"NoClient", "client_id", nullptr, 400},
                      AuthorizationCase{"RemoteRedirect", "redirect_uri", "http://192.168.1.5:8080/", 400},
                      AuthorizationCase{"HttpsRedirect", "redirect_uri", "https://127.0.0.1:8080/", 400},
                      AuthorizationCase{"TokenResponseType", "response_type", "token", 400},
                      AuthorizationCase{"UnknownScope", "scope", "https://www.googleapis.com/auth/drive", 400},
                      AuthorizationCase{"NoScope", "scope", nullptr, 400},
                      AuthorizationCase{"NoChallenge", "code_challenge", nullptr, 400},
                      AuthorizationCase{"ShortChallenge", "code_challenge", "abc", 400},
                      AuthorizationCase{"PlainMethod", "code_challenge_method", "plain", 400},
                      AuthorizationCase{"NoMethod", "code_challenge_method", nullptr, 400}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case differs from a correct exchange in a single field, so the status and error can be put
// down to that field. The correct exchange at the end reuses the same code.
TEST_F(OAuthEndpoints, CodeExchangeChecksVerifierRedirectAndClient)
{
    LoopbackListener listener;
    const Pkce pkce = make_pkce();
    visit_url(authorization_url(service, listener.redirect_uri(), pkce.challenge));
    const QString code = listener.last_value(QStringLiteral("code"));

    struct Case
    {
        const char* name;
        Fields fields;
        int status;
        const char* error;
    };
    Fields wrong_secret = code_exchange(code, pkce.verifier, listener.redirect_uri());
    wrong_secret[2].second = QStringLiteral("GOCSPX-kavro fake/Secret-42");  // what an unencoded '+' turns into
    Fields no_verifier = code_exchange(code, pkce.verifier, listener.redirect_uri());
    no_verifier.removeLast();
    const Case cases[] = {
        {"OtherVerifier", code_exchange(code, make_pkce().verifier, listener.redirect_uri()), 400, "invalid_grant"},
        {"NoVerifier", no_verifier, 400, "invalid_grant"},
        {"OtherRedirect", code_exchange(code, pkce.verifier, QStringLiteral("http://127.0.0.1:1/")), 400,
         "redirect_uri_mismatch"},
        {"WrongSecret", wrong_secret, 401, "invalid_client"},
        {"UnknownCode", code_exchange(QStringLiteral("4/0Abnot-a-code"), pkce.verifier, listener.redirect_uri()), 400,
         "invalid_grant"},
    };
    for (const Case& c : cases) {
        const Reply reply = post_form(service.token_endpoint(), c.fields);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // The errors tell the client from the grant: a wrong secret is invalid_client with 401,
        // while a bad code or verifier is invalid_grant with 400.
        EXPECT_EQ(reply.json()["error"], c.error) << c.name;
        EXPECT_TRUE(reply.json().contains("error_description")) << c.name;
    }
    // None of the failures used the code up.
    EXPECT_EQ(post_form(service.token_endpoint(), code_exchange(code, pkce.verifier, listener.redirect_uri())).status,
              200);
}

TEST_F(OAuthEndpoints, RefreshGivesAFreshAccessTokenUntilTheGrantIsRevoked)
{
    const auto tokens = sign_in(service);
    const QString refresh_token = QString::fromStdString(tokens["refresh_token"]);
    const QByteArray first_access = QByteArray::fromStdString(tokens["access_token"]);

    const Reply refreshed = post_form(service.token_endpoint(), refresh_fields(refresh_token));
    ASSERT_EQ(refreshed.status, 200);
    const auto json = refreshed.json();
    // A refresh does not hand out a new refresh token, so a client has to keep the one it has.
    EXPECT_FALSE(json.contains("refresh_token"));
    EXPECT_EQ(json["token_type"], "Bearer");
    EXPECT_EQ(json["expires_in"], DEFAULT_ACCESS_TOKEN_LIFETIME);
    const QByteArray second_access = QByteArray::fromStdString(json["access_token"]);
    EXPECT_NE(second_access, first_access);
    EXPECT_EQ(get(channels_url(), second_access).status, 200);

    // Revoking comes after the second access token has worked once, so the 401 at the end is due
    // to the revocation. It ends the whole grant: that access token fails along with the refresh
    // token.
    service.revoke_refresh_tokens();
    const Reply revoked = post_form(service.token_endpoint(), refresh_fields(refresh_token));
    EXPECT_EQ(revoked.status, 400);
    EXPECT_EQ(revoked.json()["error"], "invalid_grant");
    EXPECT_EQ(revoked.json()["error_description"], "Token has been expired or revoked.");
    EXPECT_EQ(get(channels_url(), second_access).status, 401);
}

TEST_F(OAuthEndpoints, ExpiredAndShortLivedAccessTokensAreRefused)
{
    service.set_access_token_lifetime(120);
    const TokenGrant grant = service.issue_tokens();
    EXPECT_EQ(grant.expires_in, 120);
    EXPECT_EQ(get(channels_url(), grant.access_token.toLatin1()).status, 200);

    // Expires the token at once, so the test need not wait out the 120 seconds.
    service.expire_access_tokens();
    const Reply expired = get(channels_url(), grant.access_token.toLatin1());
    EXPECT_EQ(expired.status, 401);
    // API errors nest the reason in a list under error, whereas the token endpoint gives error as
    // a plain string.
    EXPECT_EQ(expired.json()["error"]["errors"][0]["reason"], "authError");

    // The refresh token outlives its access token.
    const Reply refreshed = post_form(service.token_endpoint(), refresh_fields(grant.refresh_token));
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(get(channels_url(), QByteArray::fromStdString(refreshed.json()["access_token"])).status, 200);
}

TEST_F(OAuthEndpoints, RefreshTokenOnlyForOfflineAccessAndAFreshConsent)
{
    // Runs a complete sign-in with the given access_type and prompt and returns the token
    // response; an empty string leaves the parameter out. The listener and the PKCE pair are new
    // on each call, but the service and its memory of past consent are shared, so the four calls
    // below depend on their order.
    const auto exchange = [this](const QString& access_type, const QString& prompt) {
        LoopbackListener listener;
        const Pkce pkce = make_pkce();
        QUrl url = authorization_url(service, listener.redirect_uri(), pkce.challenge);
        QUrlQuery query(url);
        // Both are removed first so that the arguments alone decide what is sent, whatever
        // authorization_url put in.
        query.removeAllQueryItems(QStringLiteral("access_type"));
        query.removeAllQueryItems(QStringLiteral("prompt"));
        if (!access_type.isEmpty()) {
            query.addQueryItem(QStringLiteral("access_type"), access_type);
        }
        if (!prompt.isEmpty()) {
            query.addQueryItem(QStringLiteral("prompt"), prompt);
        }
        url.setQuery(query);
        visit_url(url);
        return post_form(service.token_endpoint(), code_exchange(listener.last_value(QStringLiteral("code")),
                                                                 pkce.verifier, listener.redirect_uri()))
            .json();
    };
    // Without offline access even an explicit consent yields no refresh token, and it does not use
    // up the first offline consent: the next call still gets one.
    EXPECT_FALSE(exchange(QString(), QStringLiteral("consent")).contains("refresh_token"));
    EXPECT_TRUE(exchange(QStringLiteral("offline"), QString()).contains("refresh_token"));   // first consent
    EXPECT_FALSE(exchange(QStringLiteral("offline"), QString()).contains("refresh_token"));  // already consented
    EXPECT_TRUE(exchange(QStringLiteral("offline"), QStringLiteral("consent")).contains("refresh_token"));
}

TEST_F(OAuthEndpoints, IssuedSecretsListEveryCodeAndToken)
{
    const auto tokens = sign_in(service);
    const QStringList secrets = service.issued_secrets();
    EXPECT_TRUE(secrets.contains(service.client_secret()));
    EXPECT_TRUE(secrets.contains(QString::fromStdString(tokens["access_token"])));
    EXPECT_TRUE(secrets.contains(QString::fromStdString(tokens["refresh_token"])));
    // One sign-in issues one code, and the pattern picks it out by its prefix.
    EXPECT_EQ(secrets.filter(QRegularExpression(QStringLiteral("^4/0Ab"))).size(), 1);
}

}  // namespace
}  // namespace kavro::fake_google::test

namespace kavro::fake_google::test {
namespace {

// The same fixture under a suite name of its own, for tests that switch on partial consent or
// failures of the token endpoint.
class MisbehavingOAuth : public OAuthEndpoints
{
};

TEST_F(MisbehavingOAuth, PartialConsentGrantsOnlyTheTickedScopes)
{
    service.set_consent_scopes(QStringList{QString::fromLatin1(YOUTUBE_READONLY_SCOPE)});
    const auto tokens = sign_in(service);
    EXPECT_EQ(tokens["scope"], YOUTUBE_READONLY_SCOPE);
    const QByteArray access = QByteArray::fromStdString(tokens["access_token"]);
    EXPECT_EQ(get(channels_url(), access).status, 200);
    // The token is valid but lacks the scope for reports, so the answer is 403 and not the 401 of
    // an expired token.
    const Reply analytics = get(service.url(QStringLiteral("/v2/reports?ids=channel%3D%3DMINE&metrics=views")), access);
    EXPECT_EQ(analytics.status, 403);
    EXPECT_NE(analytics.body.indexOf("insufficient"), -1) << analytics.body.toStdString();

    // The refresh answer names the same, reduced grant.
    const Reply refreshed = post_form(service.token_endpoint(),
                                      refresh_fields(QString::fromStdString(tokens["refresh_token"])));
    EXPECT_EQ(refreshed.json()["scope"], YOUTUBE_READONLY_SCOPE);

    // nullopt lifts the restriction, and the next sign-in gets the full default scopes.
    service.set_consent_scopes(std::nullopt);
    EXPECT_EQ(sign_in(service)["scope"], default_scopes().join(QLatin1Char(' ')).toStdString());
}

TEST_F(MisbehavingOAuth, RefreshInvalidGrantAndAnUnreachableTokenEndpoint)
{
    const auto tokens = sign_in(service);
    // The same fields are posted throughout, so differing answers come from the switches and not
    // from the request.
    const auto fields = refresh_fields(QString::fromStdString(tokens["refresh_token"]));
    service.set_refresh_invalid_grant(true);
    const Reply refused = post_form(service.token_endpoint(), fields);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "invalid_grant");
    // The refresh token itself was not revoked, unlike with revoke_refresh_tokens: once the switch
    // is off it works again.
    service.set_refresh_invalid_grant(false);
    EXPECT_EQ(post_form(service.token_endpoint(), fields).status, 200);

    service.set_token_endpoint_unreachable(true);
    const Reply dropped = post_form(service.token_endpoint(), fields);
    // Status 0 means that no HTTP answer came, so a client sees a network error and not an OAuth
    // one.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.error.isEmpty());
    // The APIs still answer: only the token endpoint is out of reach.
    EXPECT_EQ(get(channels_url(), QByteArray::fromStdString(tokens["access_token"])).status, 200);
    service.set_token_endpoint_unreachable(false);
    EXPECT_EQ(post_form(service.token_endpoint(), fields).status, 200);
}

}  // namespace
}  // namespace kavro::fake_google::test
