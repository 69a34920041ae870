#pragma once

#include <map>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include "fake_google/http_exchange.h"

// Google's authorization and token endpoints for an installed application: loopback
// redirects, PKCE (S256), short-lived access tokens and revocable refresh tokens.
namespace kavro::fake_google {

inline constexpr const char* YOUTUBE_READONLY_SCOPE = "https://www.googleapis.com/auth/youtube.readonly";
inline constexpr const char* ANALYTICS_READONLY_SCOPE = "https://www.googleapis.com/auth/yt-analytics.readonly";
// The desktop client the fake knows unless told otherwise. The secret holds '+' and '/' so
// that a client which forgets to form-encode it is caught.
inline constexpr const char* DEFAULT_CLIENT_ID = "424242424242-kavrofake0demo1client2id3.apps.googleusercontent.com";
inline constexpr const char* DEFAULT_CLIENT_SECRET = "GOCSPX-kavro+fake/Secret-42";
inline constexpr int DEFAULT_ACCESS_TOKEN_LIFETIME = 3599;

struct TokenGrant
{
    QString access_token;
    QString refresh_token;  // empty when none was issued
    int expires_in = 0;
    QStringList scopes;
};

class OAuthServer
{
public:
    OAuthServer();

    QString client_id;
    QString client_secret;
    int access_token_lifetime = DEFAULT_ACCESS_TOKEN_LIFETIME;  // seconds, the "expires_in" of every grant
    bool consent_denied = false;  // the user presses "Cancel": redirect with error=access_denied
    // The permissions the user leaves ticked on the consent page: a grant holds only the
    // requested scopes among these. Unset: every requested scope is granted.
    std::optional<QStringList> consent_scopes;
    // Every refresh is refused with invalid_grant, as Google does for a consent screen in
    // "Testing" seven days after the consent, or for a grant the user revoked.
    bool refresh_invalid_grant = false;
    // The raw JSON of "expires_in" in grants; empty leaves it out, none: access_token_lifetime.
    std::optional<QByteArray> expires_in_json;

    // GET /o/oauth2/auth
    HttpResponse authorize(const HttpRequest& request);
    // POST /token
    HttpResponse token(const HttpRequest& request);
    // POST /revoke: token=<refresh or access token>, as Google's revocation endpoint takes it.
    HttpResponse revoke(const HttpRequest& request);
    QStringList revoked_at_endpoint() const { return m_revoked_at_endpoint; }

    // Checks the request's bearer token: an error answer (401, or 403 when the token holds
    // none of `scopes`), or nothing when the request may go on.
    std::optional<HttpResponse> check_access(const HttpRequest& request, const QStringList& scopes) const;

    // A grant as if the browser step and code exchange had happened.
    TokenGrant issue_tokens(const QStringList& scopes);
    void revoke_refresh_tokens();  // and the access tokens issued from them
    bool revoke_refresh_token(const QString& refresh_token);
    void expire_access_tokens();
    // Every code and token handed out, and the client secret: texts no client may leak.
    QStringList issued_secrets() const;

private:
    struct CodeRecord
    {
        QString client_id;
        QString redirect_uri;
        QString code_challenge;
        QStringList scopes;
        bool issue_refresh_token = false;
        QDateTime expires_at;
        bool used = false;
    };
    struct RefreshRecord
    {
        QString client_id;
        QStringList scopes;
        bool revoked = false;
    };
    struct AccessRecord
    {
        QStringList scopes;
        QDateTime expires_at;
        QString refresh_token;
        bool revoked = false;
    };

    std::optional<HttpResponse> check_client(const HttpRequest& request, QString& client_id) const;
    HttpResponse exchange_code(const HttpRequest& request, const QString& client_id);
    HttpResponse refresh(const HttpRequest& request, const QString& client_id);
    QString new_access_token(const QStringList& scopes, const QString& refresh_token);

    std::map<QString, CodeRecord> m_codes;
    std::map<QString, RefreshRecord> m_refresh_tokens;
    std::map<QString, AccessRecord> m_access_tokens;
    QStringList m_consented_clients;
    QStringList m_revoked_at_endpoint;

    void put_expires_in(nlohmann::ordered_json& body) const;
};

// base64url(SHA-256(verifier)) without padding, the S256 code challenge.
QString s256_challenge(const QString& code_verifier);

}  // namespace kavro::fake_google
