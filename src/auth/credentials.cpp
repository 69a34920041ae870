/*
 * Turns the stored authorized-user record into Credentials and back, and renews the access token.
 * A saved login passes through from_authorized_user_info, then expired, then refresh_credentials,
 * which hands the endpoint's answer to apply_token_response; to_json produces the record to save.
 * The browser sign-in uses apply_token_response as well, so both ways of getting a token share one
 * reading of the answer. The kind of error tells callers what failed: ValueError for the record,
 * RefreshError for the endpoint's answer, net::TransportError for the connection.
 */
#include "auth/credentials.h"

#include <cmath>

#include <QStringList>

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "base/timestamps.h"
#include "build_config.h"
#include "config/app_logging.h"
#include "net/http_client.h"

namespace kavro::auth {

namespace {

// Leeway so that a token is not sent in its last seconds and refused on arrival.
constexpr qint64 EXPIRY_SKEW_SECONDS = 10;
// Google's access tokens live an hour; a lifetime beyond a day is taken for a broken answer.
constexpr qint64 MAX_TOKEN_LIFETIME_SECONDS = qint64{24} * 60 * 60;

// The keys that have a member of their own in Credentials; from_authorized_user_info puts all
// others into `extra`. A new member needs its key here too, or its old value would also land in
// `extra`, which to_json writes after most members and so over the new value.
const char* const KNOWN_FIELDS[] = {"token",         "refresh_token", "token_uri", "client_id",
                                    "client_secret", "scopes",        "expiry"};

bool is_known(const std::string& key)
{
    for (const char* known : KNOWN_FIELDS) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

// A missing key and a JSON null are treated alike: an error when required, otherwise an empty
// text. A value of another type throws even for an optional field, so a damaged record is not half
// read.
std::string text_field(const nlohmann::ordered_json& info, const char* key, bool required)
{
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) {
        if (required) {
            throw base::Error("ValueError",
                              std::string("Authorized user info was not in the expected format, missing field ") + key);
        }
        return {};
    }
    if (!it->is_string()) {
        throw base::Error("ValueError", std::string("Authorized user info field ") + key + " is not a text");
    }
    return it->get<std::string>();
}

// Runs of spaces and spaces at the ends give no empty scopes: "a  b " becomes {"a", "b"}.
std::vector<std::string> split_scopes(const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& part : QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out.push_back(part.toStdString());
    }
    return out;
}

std::optional<QDateTime> parse_expiry(const std::string& text)
{
    // Written without an offset, the expiry is UTC, as Google's client libraries write it.
    const auto moment = base::parse_iso_moment(text, base::NoOffset::Utc);
    if (!moment) {
        return std::nullopt;
    }
    // A time with an offset is converted, so 12:00:00+02:00 is held as 10:00:00 UTC.
    return moment->at.toUTC();
}

// The token answer's "expires_in" when it is a whole number of seconds within a day.
std::optional<qint64> token_lifetime_seconds(const nlohmann::json& answer)
{
    const auto it = answer.find("expires_in");
    if (it == answer.end()) {
        return std::nullopt;
    }
    // The lifetime is accepted as an integer, a whole float or a text of digits: 3600, 3600.0 and
    // "3600" all give 3600, while 3599.5 gives nothing.
    std::optional<qint64> seconds;
    if (it->is_number_integer()) {
        seconds = it->get<qint64>();
    } else if (it->is_number_float()) {
        const double value = it->get<double>();
        // The 1e12 bound keeps the cast to qint64 within range, since converting a double that
        // does not fit is undefined behaviour. The real limit is applied below.
        if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) <= 1e12) {
            seconds = static_cast<qint64>(value);
        }
    } else if (it->is_string()) {
        bool ok = false;
        const qint64 value = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
        if (ok) {
            seconds = value;
        }
    }
    // Both ends are allowed: 0 and 86400 pass, -1 and 86401 do not.
    if (!seconds || *seconds < 0 || *seconds > MAX_TOKEN_LIFETIME_SECONDS) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

bool is_login_refusal(const std::string& oauth_error)
{
    return oauth_error == "invalid_grant" || oauth_error == "invalid_client" || oauth_error == "unauthorized_client";
}

// Both the status and the code must fit. A 503 that says "invalid_grant" is no refusal, nor is a
// RefreshError built without a status, which has 0; load_creds deletes the login on a true result,
// so doubt must give false.
bool RefreshError::login_refused() const noexcept
{
    return m_status >= 400 && m_status < 500 && is_login_refusal(m_oauth_error);
}

// With no expiry a token counts as lasting, and with one it counts as expired from ten seconds
// before the end. For an expiry at 12:00:10, 12:00:00 leaves 10 seconds and is expired, while
// 11:59:59 leaves 11 and is not.
bool Credentials::expired(const QDateTime& now) const
{
    if (token.empty()) {
        return true;
    }
    if (!expiry) {
        return false;
    }
    return now.toUTC().secsTo(*expiry) <= EXPIRY_SKEW_SECONDS;
}

nlohmann::ordered_json Credentials::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const auto put = [&out](const char* key, const std::string& value) {
        if (!value.empty()) {
            out[key] = value;
        }
    };
    put("token", token);
    put("refresh_token", refresh_token);
    put("token_uri", token_uri);
    put("client_id", client_id);
    put("client_secret", client_secret);
    if (!scopes.empty()) {
        out["scopes"] = scopes;
    }
    // The reader leaves the known keys out of `extra`, so this loop adds fields and does not
    // overwrite the ones put above.
    if (extra) {
        for (const auto& [key, value] : extra->items()) {
            out[key] = value;
        }
    }
    if (expiry) {
        // The format has no offset, so "Z" is appended by hand; that is right because toUTC()
        // comes first. Fractions of a second are dropped.
        out["expiry"] = expiry->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "Z";
    }
    return out;
}

Credentials Credentials::from_authorized_user_info(const nlohmann::ordered_json& info)
{
    if (!info.is_object()) {
        throw base::Error("ValueError", "Authorized user info is not an object");
    }
    Credentials c;
    c.refresh_token = text_field(info, "refresh_token", true);
    c.client_id = text_field(info, "client_id", true);
    c.client_secret = text_field(info, "client_secret", true);
    c.token = text_field(info, "token", false);
    c.token_uri = text_field(info, "token_uri", false);
    // A missing, null or empty token_uri all arrive here as an empty text and get the built-in
    // endpoint.
    if (c.token_uri.empty()) {
        c.token_uri = build::TOKEN_URI;
    }
    // Two forms are read, the text "a b" and the list ["a", "b"], with the same result. Without
    // the key the list stays empty, and load_creds then finds the required scopes missing.
    if (const auto it = info.find("scopes"); it != info.end() && !it->is_null()) {
        if (it->is_string()) {
            c.scopes = split_scopes(it->get<std::string>());
        } else if (it->is_array()) {
            for (const auto& scope : *it) {
                if (!scope.is_string()) {
                    throw base::Error("ValueError", "Authorized user info scopes are not texts");
                }
                c.scopes.push_back(scope.get<std::string>());
            }
        } else {
            throw base::Error("ValueError", "Authorized user info scopes are neither a text nor a list");
        }
    }
    const auto expiry_text = text_field(info, "expiry", false);
    if (!expiry_text.empty()) {
        c.expiry = parse_expiry(expiry_text);
        // A text that cannot be read must not leave the expiry unset, because expired() takes an
        // unset expiry for a token that does not run out.
        if (!c.expiry) {
            throw base::Error("ValueError", "Authorized user info expiry is not an ISO 8601 time");
        }
    }
    auto extra = nlohmann::ordered_json::object();
    for (const auto& [key, value] : info.items()) {
        if (!is_known(key)) {
            extra[key] = value;
        }
    }
    if (!extra.empty()) {
        // Held as a shared const object, so copies of Credentials point to the same fields and
        // none can change them for another.
        c.extra = std::make_shared<const nlohmann::ordered_json>(std::move(extra));
    }
    return c;
}

// Both errors are thrown before anything is assigned, so a bad answer leaves `credentials` as they
// were. With `now` at 12:00:00, an expires_in of 3600 gives an expiry of 13:00:00; an unusable one
// gives 12:00:00, which expired() reports as over at once.
void apply_token_response(Credentials& credentials, const nlohmann::json& answer, const QDateTime& now)
{
    if (!answer.is_object()) {
        throw RefreshError("The token endpoint's answer is not a JSON object.");
    }
    const auto token = answer.find("access_token");
    if (token == answer.end() || !token->is_string() || token->get<std::string>().empty()) {
        throw RefreshError("No access token in response.");
    }
    credentials.token = token->get<std::string>();
    // A lifetime that is missing, negative, fractional or beyond a day is not one Google gives;
    // read as "expires now", it costs a renewal before the next request, where "never expires"
    // would send a dead token until the login is deleted.
    credentials.expiry = now.toUTC().addSecs(token_lifetime_seconds(answer).value_or(0));
    // An answer to a refresh often has no refresh token; the present one then stays in use and
    // must not be blanked.
    if (const auto it = answer.find("refresh_token");
        it != answer.end() && it->is_string() && !it->get<std::string>().empty()) {
        credentials.refresh_token = it->get<std::string>();
    }
    // Without a "scope" the existing list stands, which for a new sign-in is the list that was
    // asked for.
    if (const auto it = answer.find("scope"); it != answer.end() && it->is_string()) {
        auto granted = split_scopes(it->get<std::string>());
        if (!granted.empty()) {
            credentials.scopes = std::move(granted);
        }
    }
}

void refresh_credentials(Credentials& credentials)
{
    // A sign-in whose answer had no refresh token leads here; the request could not succeed, so
    // none is sent.
    if (credentials.refresh_token.empty()) {
        throw RefreshError("The credentials do not contain the necessary fields to refresh the access token.");
    }
    const net::Fields form{{"grant_type", "refresh_token"},
                           {"refresh_token", credentials.refresh_token},
                           {"client_id", credentials.client_id},
                           {"client_secret", credentials.client_secret}};
    net::HttpResponse response;
    try {
        response = net::http_post_form(net::google_url(credentials.token_uri), form, {}, net::Retry::Transient);
    } catch (const net::TransportError& e) {
        // Said as the token's trouble, so that the status line can tell it from an API request's.
        throw net::TransportError(std::string(CANNOT_REACH_GOOGLE) + e.what());
    }
    if (response.status < 200 || response.status >= 300) {
        std::string reason;
        // Also fills `reason`, which login_refused later compares with the codes that end a login.
        const auto text = net::describe_error_response(response, &reason);
        throw RefreshError(text, response.status, reason);
    }
    const auto answer = base::parse_outside_json<nlohmann::json>(response.body.toStdString());
    // The parser marks invalid JSON as a discarded value instead of throwing, so it has to be
    // asked for.
    if (answer.is_discarded()) {
        throw RefreshError("The token endpoint's answer is not valid JSON.");
    }
    apply_token_response(credentials, answer, QDateTime::currentDateTimeUtc());
    config::get_logger("kavro")->debug("Access token refreshed");
}

}  // namespace kavro::auth
