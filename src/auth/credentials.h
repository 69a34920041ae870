#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QDateTime>

#include "core/errors.h"

// The signed-in user's OAuth credentials in the authorized-user form Google's client
// libraries read and write.
namespace kavro::auth {

// A token refresh that did not give a new access token.
class RefreshError : public core::Error
{
public:
    explicit RefreshError(const std::string& message)
        : core::Error("RefreshError", message)
    {
    }
};

struct Credentials
{
    std::string token;  // the access token; empty when there is none
    std::string refresh_token;
    std::string token_uri;
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
    std::optional<QDateTime> expiry;  // UTC
    // Fields this program does not use, kept in their order and written back unchanged.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    // True when there is no access token, or it ends within a few seconds of `now`.
    bool expired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // {"token", "refresh_token", "token_uri", "client_id", "client_secret", "scopes", …, "expiry"};
    // empty values are left out, "expiry" is UTC ISO 8601 with a trailing "Z".
    nlohmann::ordered_json to_json() const;

    // The authorized-user reader: "refresh_token", "client_id" and "client_secret" are
    // required; throws core::Error("ValueError") for a record it cannot use.
    static Credentials from_authorized_user_info(const nlohmann::ordered_json& info);
};

// Trades the refresh token for a new access token at the token endpoint (with the loopback
// override applied) and updates `credentials`. Throws RefreshError for a refusal and
// api::TransportError when the endpoint cannot be reached.
void refresh_credentials(Credentials& credentials);

// Applies a token endpoint's successful answer: access token, expiry, and a refresh token
// or scopes when it sends new ones. Throws RefreshError when there is no access token.
void apply_token_response(Credentials& credentials, const nlohmann::json& answer, const QDateTime& now);

}  // namespace kavro::auth
