#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "base/errors.h"

// The signed-in user's OAuth credentials in the authorized-user form Google's client
// libraries read and write.
namespace kavro::auth {

// The two read-only scopes Kavro signs in with; a login without both is not used.
inline const std::vector<std::string> SCOPES{"https://www.googleapis.com/auth/youtube.readonly",
                                             "https://www.googleapis.com/auth/yt-analytics.readonly"};

// A token refresh that did not give a new access token.
class RefreshError : public base::Error
{
public:
    explicit RefreshError(const std::string& message, int status = 0, std::string oauth_error = {})
        : base::Error("RefreshError", message)
        , m_status(status)
        , m_oauth_error(std::move(oauth_error))
    {
    }
    int status() const noexcept { return m_status; }  // 0 when no error status came
    // The token endpoint's "error" code ("invalid_grant", …), empty when none came.
    const std::string& oauth_error() const noexcept { return m_oauth_error; }
    // The token endpoint refused the login itself (invalid_grant, invalid_client,
    // unauthorized_client): it will never give a token again and is to be thrown away.
    // Anything else (a 5xx, a garbled answer) says nothing about the login.
    bool login_refused() const noexcept;

private:
    int m_status;
    std::string m_oauth_error;
};

// How the transport error's message begins when the token endpoint could not be reached at
// all; the transport failure's own text follows.
inline constexpr const char* CANNOT_REACH_GOOGLE = "Cannot reach Google: ";

// The refusals of the token endpoint that end a login (see RefreshError::login_refused).
bool is_login_refusal(const std::string& oauth_error);

struct Credentials
{
    std::string token;  // the access token; empty when there is none
    std::string refresh_token;
    std::string token_uri;
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
    std::optional<QDateTime> expiry;  // UTC
    // Fields this program does not use, kept in their order and written back unchanged; none
    // when null. Shared and never changed once read, which lets this header do without the
    // full JSON library.
    std::shared_ptr<const nlohmann::ordered_json> extra;

    // True when there is no access token, or it ends within a few seconds of `now`.
    bool expired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // {"token", "refresh_token", "token_uri", "client_id", "client_secret", "scopes", …, "expiry"};
    // empty values are left out, "expiry" is UTC ISO 8601 with a trailing "Z".
    nlohmann::ordered_json to_json() const;

    // The authorized-user reader: "refresh_token", "client_id" and "client_secret" are
    // required; throws base::Error("ValueError") for a record it cannot use.
    static Credentials from_authorized_user_info(const nlohmann::ordered_json& info);
};

// Trades the refresh token for a new access token at the token endpoint (with the loopback
// override applied) and updates `credentials`. Throws RefreshError for an error answer and
// net::TransportError, its message beginning CANNOT_REACH_GOOGLE, when the endpoint cannot
// be reached.
void refresh_credentials(Credentials& credentials);

// Applies a token endpoint's successful answer: access token, expiry, and a refresh token
// or scopes when it sends new ones. Throws RefreshError when there is no access token.
void apply_token_response(Credentials& credentials, const nlohmann::json& answer, const QDateTime& now);

}  // namespace kavro::auth
