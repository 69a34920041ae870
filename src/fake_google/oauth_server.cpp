/*
 * Plays an OAuth 2.0 authorization server in memory, with the authorization code flow, PKCE,
 * refresh and revocation. A browser request goes to authorize, which stores a code record and
 * redirects with the code; token then checks the client and swaps that code, or a refresh token,
 * for an access token. API handlers are meant to be preceded by check_access, which looks the
 * bearer token up in the same tables. Codes, refresh tokens and access tokens live in three maps
 * keyed by their text, and records are flagged as used, revoked or expired rather than erased.
 * Each access token remembers the refresh token it came from, so revoking the latter reaches it.
 */
#include "fake_google/oauth_server.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "fake_google/google_errors.h"

namespace kavro::fake_google {

namespace {

// Counted from authorize to the exchange; exchange_code refuses a code once this time has passed,
// even if it was never used.
constexpr int CODE_LIFETIME_SECONDS = 600;

// Scopes are compared as whole, case-sensitive strings, so a scope must be listed here before
// authorize will accept it. The list is built once and shared by reference.
const QStringList& known_scopes()
{
    static const QStringList scopes = {
        QString::fromLatin1(YOUTUBE_READONLY_SCOPE),
        QString::fromLatin1(ANALYTICS_READONLY_SCOPE),
        QStringLiteral("https://www.googleapis.com/auth/youtube"),
        QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl"),
        QStringLiteral("https://www.googleapis.com/auth/yt-analytics-monetary.readonly"),
        QStringLiteral("openid"),
        QStringLiteral("email"),
        QStringLiteral("profile"),
    };
    return scopes;
}

// Draws from the system generator, so values differ between runs and can't be predicted by
// seeding. The alphabet has 26 + 26 + 10 + 2 = 64 characters, and bounded(64) yields 0 to 63,
// which never reaches the terminating zero of the array. Change both together.
QString random_text(int length)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString text;
    auto* generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        text += QLatin1Char(ALPHABET[generator->bounded(64)]);
    }
    return text;
}

// The page Google shows in the browser when it will not redirect.
HttpResponse error_page(int status, const QString& error, const QString& detail)
{
    // All three values go into one arg call, which substitutes in a single pass: a "%1" inside a
    // request's redirect_uri is shown as it is. Only detail is escaped, because it can carry
    // request text; error must stay a plain literal.
    const QString text = QStringLiteral("<!DOCTYPE html><html><head><title>Error %1</title></head><body>"
                                        "<h1>Access blocked: authorization error</h1>"
                                        "<p>Error %1: %2</p><p>%3</p></body></html>")
                             .arg(QString::fromLatin1(QByteArray::number(status)), error, detail.toHtmlEscaped());
    return text_response(status, "text/html; charset=utf-8", text.toUtf8());
}

bool is_loopback_redirect(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || !url.userInfo().isEmpty() || url.hasFragment()) {
        return false;
    }
    const QString host = url.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost") || host == QStringLiteral("::1");
}

QString append_query(const QString& url, const StringPairs& items)
{
    QString query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) {
            query += QLatin1Char('&');
        }
        query += name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
}

// Shared by the code exchange, the refresh and the empty answer of revoke, so that successful
// answers carry the same no-cache headers.
HttpResponse token_json(const nlohmann::ordered_json& body)
{
    HttpResponse response = json_response(200, body);
    response.set_header("Cache-Control", "no-cache, no-store, max-age=0, must-revalidate");
    response.set_header("Pragma", "no-cache");
    return response;
}

}  // namespace

// A SHA-256 digest is 32 bytes, which Base64 turns into 44 characters with one "=" at the end.
// Dropping the padding leaves 43, the length authorize demands of a challenge, so the two must
// agree.
QString s256_challenge(const QString& code_verifier)
{
    const QByteArray digest = QCryptographicHash::hash(code_verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

OAuthServer::OAuthServer()
    : client_id(QString::fromLatin1(DEFAULT_CLIENT_ID))
    , client_secret(QString::fromLatin1(DEFAULT_CLIENT_SECRET))
{
}

// Every rejected parameter ends in an error page instead of a redirect; only a refused consent is
// reported to the redirect address. Checks run in a fixed order, so a request with several
// mistakes gets the answer for the first. A parameter present but empty counts as missing for the
// four required ones.
HttpResponse OAuthServer::authorize(const HttpRequest& request)
{
    for (const char* name : {"client_id", "redirect_uri", "response_type", "scope"}) {
        if (request.query_value(QString::fromLatin1(name)).isEmpty()) {
            return error_page(400, QStringLiteral("invalid_request"),
                              QStringLiteral("Missing required parameter: ") + QString::fromLatin1(name));
        }
    }
    if (request.query_value(QStringLiteral("client_id")) != client_id) {
        return error_page(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    }
    const QString redirect_uri = request.query_value(QStringLiteral("redirect_uri"));
    if (!is_loopback_redirect(redirect_uri)) {
        return error_page(400, QStringLiteral("redirect_uri_mismatch"),
                          QStringLiteral("You can't sign in to this app because it doesn't comply with Google's "
                                         "OAuth 2.0 policy. redirect_uri=") +
                              redirect_uri);
    }
    if (request.query_value(QStringLiteral("response_type")) != QStringLiteral("code")) {
        return error_page(400, QStringLiteral("unsupported_response_type"),
                          QStringLiteral("Invalid response_type: ") +
                              request.query_value(QStringLiteral("response_type")));
    }
    const QStringList scopes = request.query_value(QStringLiteral("scope")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList invalid;
    for (const QString& scope : scopes) {
        if (!known_scopes().contains(scope)) {
            invalid.append(scope);
        }
    }
    // The list can be empty although the parameter was not: a scope made only of blanks passes the
    // first check and is split into nothing. One unknown scope rejects the whole request, and the
    // answer names all the unknown ones.
    if (scopes.isEmpty() || !invalid.isEmpty()) {
        return error_page(400, QStringLiteral("invalid_scope"),
                          QStringLiteral("Some requested scopes were invalid. {invalid=[") +
                              invalid.join(QStringLiteral(", ")) + QStringLiteral("]}"));
    }
    if (request.query_value(QStringLiteral("code_challenge_method")) != QStringLiteral("S256")) {
        return error_page(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Invalid code_challenge_method: '") +
                              request.query_value(QStringLiteral("code_challenge_method")) + QStringLiteral("'"));
    }
    // Only the form can be checked here. Whether the challenge fits is known once exchange_code
    // receives the verifier and hashes it.
    static const QRegularExpression challenge_form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString challenge = request.query_value(QStringLiteral("code_challenge"));
    if (!challenge_form.match(challenge).hasMatch()) {
        return error_page(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid code_challenge."));
    }
    // Leaving access_type out is allowed and acts like "online", meaning no refresh token. Sending
    // it empty is an error, which is why presence is tested apart from the value.
    const QString access_type = request.query_value(QStringLiteral("access_type"));
    if (request.has_query(QStringLiteral("access_type")) && access_type != QStringLiteral("offline") &&
        access_type != QStringLiteral("online")) {
        return error_page(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Invalid access_type: ") + access_type);
    }
    const QStringList prompts =
        request.query_value(QStringLiteral("prompt")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& prompt : prompts) {
        if (prompt != QStringLiteral("consent") && prompt != QStringLiteral("select_account") &&
            prompt != QStringLiteral("none")) {
            return error_page(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid prompt: ") + prompt);
        }
    }

    StringPairs answer;
    // Presence decides, not content: an empty state is returned as "state=", and a request without
    // one gets none back. It is added before the outcome is chosen, so a denial carries it too.
    if (request.has_query(QStringLiteral("state"))) {
        answer.append({QStringLiteral("state"), request.query_value(QStringLiteral("state"))});
    }
    if (consent_denied) {
        answer.append({QStringLiteral("error"), QStringLiteral("access_denied")});
    } else {
        // The slash in the prefix reaches the client as "%2F" in the redirect, so the client must
        // decode the query before posting the code; the map key is the undecoded text.
        const QString code = QStringLiteral("4/0Ab") + random_text(67);
        CodeRecord record;
        record.client_id = client_id;
        record.redirect_uri = redirect_uri;
        record.code_challenge = challenge;
        record.scopes = scopes;
        // Once set, this list filters the request and can't widen it: scopes that were not asked
        // for are ignored. If nothing overlaps, a code is still issued, with an empty grant that
        // check_access later finds insufficient.
        if (consent_scopes) {
            // Granular consent: the unticked permissions are simply not part of the grant.
            record.scopes.clear();
            for (const QString& scope : scopes) {
                if (consent_scopes->contains(scope)) {
                    record.scopes.append(scope);
                }
            }
        }
        // Google hands out a refresh token on the first consent to offline access, and
        // again only when the consent screen is shown anew.
        record.issue_refresh_token = access_type == QStringLiteral("offline") &&
                                     (prompts.contains(QStringLiteral("consent")) ||
                                      !m_consented_clients.contains(client_id));
        // The refresh token decision is now frozen in the record. The client only counts as
        // consented after a successful exchange, so two offline codes requested before either is
        // exchanged both bring a refresh token.
        record.expires_at = QDateTime::currentDateTimeUtc().addSecs(CODE_LIFETIME_SECONDS);
        m_codes[code] = record;
        answer.append({QStringLiteral("code"), code});
        answer.append({QStringLiteral("scope"), record.scopes.join(QLatin1Char(' '))});
    }
    HttpResponse response = text_response(302, "text/html; charset=UTF-8", QByteArray());
    response.set_header("Location", append_query(redirect_uri, answer).toUtf8());
    return response;
}

// Returns nothing when the client is accepted, otherwise the finished error answer. A Basic header
// replaces both form fields, even if they were sent. The id is written out in either case, but
// callers should use it only after success.
std::optional<HttpResponse> OAuthServer::check_client(const HttpRequest& request, QString& id) const
{
    QString secret = request.form_value(QStringLiteral("client_secret"));
    id = request.form_value(QStringLiteral("client_id"));
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Basic ")) {
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6));
        // The pair is split at the first colon before percent-decoding, so an encoded colon (%3A)
        // in the id stays part of the id.
        const qsizetype colon = pair.indexOf(':');
        id = QUrl::fromPercentEncoding(pair.left(colon));
        secret = QUrl::fromPercentEncoding(pair.mid(colon + 1));
    }
    if (id.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_request"),
                           QStringLiteral("Could not determine client ID from request."));
    }
    if (id != client_id) {
        return oauth_error(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    }
    if (secret.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_request"), QStringLiteral("client_secret is missing."));
    }
    if (secret != client_secret) {
        return oauth_error(401, QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"));
    }
    return std::nullopt;
}

// Client authentication comes before the choice of grant, so an unsupported grant_type with a
// wrong secret is answered as invalid_client.
HttpResponse OAuthServer::token(const HttpRequest& request)
{
    // The form fields are filled only for form-encoded bodies, so another type is named as the
    // cause here instead of surfacing as a missing grant_type. The prefix test lets ";
    // charset=utf-8" follow.
    if (!request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded")) {
        return oauth_error(400, QStringLiteral("invalid_request"),
                           QStringLiteral("Invalid content type: expected application/x-www-form-urlencoded"));
    }
    const QString grant_type = request.form_value(QStringLiteral("grant_type"));
    if (grant_type.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_request"),
                           QStringLiteral("Required parameter is missing: grant_type"));
    }
    QString id;
    if (auto failure = check_client(request, id)) {
        return *failure;
    }
    if (grant_type == QStringLiteral("authorization_code")) {
        return exchange_code(request, id);
    }
    if (grant_type == QStringLiteral("refresh_token")) {
        return refresh(request, id);
    }
    return oauth_error(400, QStringLiteral("unsupported_grant_type"),
                       QStringLiteral("Invalid grant_type: ") + grant_type);
}

// Expects an id that check_client has accepted. The request must repeat the redirect_uri given to
// authorize character for character and bring the verifier behind the stored challenge.
HttpResponse OAuthServer::exchange_code(const HttpRequest& request, const QString& id)
{
    const QString code = request.form_value(QStringLiteral("code"));
    if (code.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_request"), QStringLiteral("Missing required parameter: code"));
    }
    const auto found = m_codes.find(code);
    if (found == m_codes.end() || found->second.client_id != id) {
        return oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
    }
    // A reference into the map, so that setting used below marks the stored record and not a copy.
    CodeRecord& record = found->second;
    if (record.used || record.expires_at < QDateTime::currentDateTimeUtc()) {
        return oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad Request"));
    }
    if (request.form_value(QStringLiteral("redirect_uri")) != record.redirect_uri) {
        return oauth_error(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
    }
    const QString verifier = request.form_value(QStringLiteral("code_verifier"));
    if (verifier.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Missing code verifier."));
    }
    static const QRegularExpression verifier_form(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (!verifier_form.match(verifier).hasMatch() || s256_challenge(verifier) != record.code_challenge) {
        return oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));
    }
    // Set only after all checks have passed: a failed attempt leaves the code redeemable until it
    // expires, while a second exchange after a success gets invalid_grant.
    record.used = true;
    if (record.issue_refresh_token && !m_consented_clients.contains(id)) {
        m_consented_clients.append(id);
    }

    QString refresh_token;
    // Created before the access token, which stores this text as its origin. For online access it
    // stays empty, and the access token then belongs to no refresh token.
    if (record.issue_refresh_token) {
        refresh_token = QStringLiteral("1//0") + random_text(99);
        m_refresh_tokens[refresh_token] = {id, record.scopes, false};
    }
    nlohmann::ordered_json body = {
        {"access_token", new_access_token(record.scopes, refresh_token).toStdString()},
    };
    put_expires_in(body);
    if (!refresh_token.isEmpty()) {
        body["refresh_token"] = refresh_token.toStdString();
    }
    body["scope"] = record.scopes.join(QLatin1Char(' ')).toStdString();
    body["token_type"] = "Bearer";
    return token_json(body);
}

// Issues a further access token with the scopes of the original grant; a scope parameter in the
// request is not read. The refresh token stays valid and is not sent back. The
// refresh_invalid_grant switch fails even a good token without changing its record.
HttpResponse OAuthServer::refresh(const HttpRequest& request, const QString& id)
{
    const QString refresh_token = request.form_value(QStringLiteral("refresh_token"));
    if (refresh_token.isEmpty()) {
        return oauth_error(400, QStringLiteral("invalid_request"),
                           QStringLiteral("Missing required parameter: refresh_token"));
    }
    const auto found = m_refresh_tokens.find(refresh_token);
    if (refresh_invalid_grant || found == m_refresh_tokens.end() || found->second.revoked ||
        found->second.client_id != id) {
        return oauth_error(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
    }
    const QStringList scopes = found->second.scopes;
    nlohmann::ordered_json body = {{"access_token", new_access_token(scopes, refresh_token).toStdString()}};
    put_expires_in(body);
    body["scope"] = scopes.join(QLatin1Char(' ')).toStdString();
    body["token_type"] = "Bearer";
    return token_json(body);
}

// Three cases: unset writes the real lifetime as a number, an empty text leaves the field out, and
// other text is inserted as JSON, so 12 gives a number and "12" with its quotes a string. The text
// must be valid JSON, or parse throws. This changes only the answer; the stored expiry still
// follows access_token_lifetime.
void OAuthServer::put_expires_in(nlohmann::ordered_json& body) const
{
    if (!expires_in_json) {
        body["expires_in"] = access_token_lifetime;
    } else if (!expires_in_json->isEmpty()) {
        body["expires_in"] = nlohmann::ordered_json::parse(expires_in_json->toStdString());
    }
}

// Takes either kind of token and needs no client credentials. A refresh token also takes down the
// access tokens made from it, whereas an access token goes alone. Revoking the same token twice
// gives an error the second time, and only successes here are added to m_revoked_at_endpoint.
HttpResponse OAuthServer::revoke(const HttpRequest& request)
{
    const QString token = request.form_value(QStringLiteral("token"));
    if (const auto found = m_refresh_tokens.find(token); found != m_refresh_tokens.end() && !found->second.revoked) {
        revoke_refresh_token(token);
    } else if (const auto access = m_access_tokens.find(token);
               access != m_access_tokens.end() && !access->second.revoked) {
        access->second.revoked = true;
    } else {
        return oauth_error(400, QStringLiteral("invalid_token"), QStringLiteral("Token expired or revoked"));
    }
    m_revoked_at_endpoint.append(token);
    return token_json(nlohmann::ordered_json::object());
}

// The expiry is fixed at issue, so changing access_token_lifetime later affects new tokens only.
// With a lifetime of 0 the token is already expired when check_access sees it.
QString OAuthServer::new_access_token(const QStringList& scopes, const QString& refresh_token)
{
    QString token = QStringLiteral("ya29.a0") + random_text(120);
    m_access_tokens[token] = {scopes, QDateTime::currentDateTimeUtc().addSecs(access_token_lifetime), refresh_token,
                              false};
    return token;
}

// Returns nothing when access is granted. The scopes are alternatives: holding one of them is
// enough, and an empty list is refused even for a live token. Unknown, revoked and expired tokens
// get the same answer, so a client can't tell them apart.
std::optional<HttpResponse> OAuthServer::check_access(const HttpRequest& request, const QStringList& scopes) const
{
    const QByteArray authorization = request.header("Authorization");
    if (authorization.isEmpty()) {
        return missing_credentials_error();
    }
    if (authorization.left(7).toLower() != "bearer ") {
        return invalid_credentials_error();
    }
    const QString token = QString::fromLatin1(authorization.mid(7).trimmed());
    const auto found = m_access_tokens.find(token);
    if (found == m_access_tokens.end() || found->second.revoked ||
        found->second.expires_at <= QDateTime::currentDateTimeUtc()) {
        return invalid_credentials_error();
    }
    for (const QString& scope : scopes) {
        if (found->second.scopes.contains(scope)) {
            return std::nullopt;
        }
    }
    return insufficient_scopes_error();
}

// Gives a ready grant without the browser and code steps. The tokens enter the same tables and
// behave like exchanged ones, but the client is not marked as consented, so its next offline
// sign-in still brings a refresh token.
TokenGrant OAuthServer::issue_tokens(const QStringList& scopes)
{
    TokenGrant grant;
    grant.refresh_token = QStringLiteral("1//0") + random_text(99);
    m_refresh_tokens[grant.refresh_token] = {client_id, scopes, false};
    grant.access_token = new_access_token(scopes, grant.refresh_token);
    grant.expires_in = access_token_lifetime;
    grant.scopes = scopes;
    return grant;
}

// Access tokens without a refresh token, from online consent, are left working.
void OAuthServer::revoke_refresh_tokens()
{
    for (auto& [token, record] : m_refresh_tokens) {
        record.revoked = true;
    }
    for (auto& [token, record] : m_access_tokens) {
        if (!record.refresh_token.isEmpty()) {
            record.revoked = true;
        }
    }
}

// Returns false only for a token that was never issued; one already revoked gives true again. The
// loop covers every access token descended from it, including those from later refreshes.
bool OAuthServer::revoke_refresh_token(const QString& refresh_token)
{
    const auto found = m_refresh_tokens.find(refresh_token);
    if (found == m_refresh_tokens.end()) {
        return false;
    }
    found->second.revoked = true;
    for (auto& [token, record] : m_access_tokens) {
        if (record.refresh_token == refresh_token) {
            record.revoked = true;
        }
    }
    return true;
}

// Taking the earlier time keeps tokens that expired before as they were. Refresh tokens are
// untouched, so a client can recover through refresh.
void OAuthServer::expire_access_tokens()
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto& [token, record] : m_access_tokens) {
        record.expires_at = std::min(record.expires_at, past);
    }
}

// Lists the client secret and every stored code and token, including used, expired and revoked
// ones, so a caller can search other text for them.
QStringList OAuthServer::issued_secrets() const
{
    QStringList secrets = {client_secret};
    for (const auto& [code, record] : m_codes) {
        secrets.append(code);
    }
    for (const auto& [token, record] : m_refresh_tokens) {
        secrets.append(token);
    }
    for (const auto& [token, record] : m_access_tokens) {
        secrets.append(token);
    }
    return secrets;
}

}  // namespace kavro::fake_google
