/*
 * Keeps one login in a JSON file between starts and decides at load time whether it can still be
 * used. load_creds runs its checks from cheap to costly: file, age, refresh token, record, scopes,
 * and only then a network refresh, whose result goes back through save_creds. A failed check
 * either leaves the file alone, where the log says "ignoring", or deletes it, where the log says
 * "discarding". sign_out takes the token straight from the JSON, so none of those checks stand in
 * its way. The file is the state these functions share.
 */
#include "auth/auth_cache.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/json_io.h"
#include "base/text_escape.h"
#include "base/timestamps.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "net/http_client.h"

namespace kavro::auth {

namespace {

auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

// A value that is not a string gives nothing instead of letting get<std::string>() throw, which
// keeps load_creds free of exceptions at this point.
std::optional<QDateTime> parse_saved_at(const base::ordered_json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    // save_creds writes the local wall-clock time without an offset.
    const auto moment = base::parse_iso_moment(value.get<std::string>(), base::NoOffset::Local);
    if (!moment) {
        return std::nullopt;
    }
    return moment->at;
}

// Compares scope texts exactly and returns the absent ones in the order of `required`. A record
// that lists no scopes lacks every required one.
std::vector<std::string> missing_scopes(const Credentials& credentials, const std::vector<std::string>& required)
{
    std::vector<std::string> missing;
    for (const auto& scope : required) {
        if (std::find(credentials.scopes.begin(), credentials.scopes.end(), scope) == credentials.scopes.end()) {
            missing.push_back(scope);
        }
    }
    return missing;
}

}  // namespace

void save_creds(const Credentials& credentials)
{
    config::ensure_dirs();
    base::ordered_json doc = base::ordered_json::object();
    // Each save stamps the current time, so a successful refresh in load_creds also restarts the
    // AUTH_MAX_AGE_DAYS count. The age runs from the last save, not from the first sign-in.
    doc["saved_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    doc["creds"] = credentials.to_json();
    base::write_json_file_atomic(config::auth_cache_path(), doc, /*owner_only=*/true);
}

void delete_creds()
{
    std::error_code ec;
    // The error_code overload reports trouble through `ec` instead of throwing, and a file that is
    // already gone is no error.
    std::filesystem::remove(config::auth_cache_path(), ec);
}

std::optional<Credentials> load_creds() { return load_creds(QDateTime::currentDateTime()); }

std::optional<Credentials> load_creds(const QDateTime& now) { return load_creds(now, SCOPES); }

std::optional<Credentials> load_creds(const QDateTime& now, const std::vector<std::string>& required_scopes)
{
    const auto path = config::auth_cache_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    const auto doc = base::read_json_file(path);
    if (!doc || !doc->is_object()) {
        logger().warn("Cached login unreadable; ignoring it");
        return std::nullopt;
    }
    const auto saved_it = doc->find("saved_at");
    const auto saved_at = saved_it == doc->end() ? std::nullopt : parse_saved_at(*saved_it);
    if (!saved_at) {
        logger().warn("Cached login has no usable saved_at; ignoring it");
        return std::nullopt;
    }
    // The cast comes before the multiplication because the product outgrows 32 bits: 25 days are
    // already 2,160,000,000 ms, above the int limit of 2,147,483,647.
    const qint64 max_age_ms = static_cast<qint64>(config::settings().AUTH_MAX_AGE_DAYS) * 86'400'000;
    // A login exactly at the limit is still kept. A saved_at later than `now` gives a negative age
    // and passes too.
    if (saved_at->msecsTo(now) > max_age_ms) {
        logger().info("Cached login older than {} days; discarding it", config::settings().AUTH_MAX_AGE_DAYS);
        delete_creds();
        return std::nullopt;
    }
    const auto creds_it = doc->find("creds");
    if (creds_it == doc->end() || !creds_it->is_object()) {
        logger().warn("Cached login has no credential record; ignoring it");
        return std::nullopt;
    }
    // Checked on the raw JSON before the full parse, so this common lack gets its own log line
    // instead of the parser's exception text.
    const auto refresh_it = creds_it->find("refresh_token");
    if (refresh_it == creds_it->end() || !refresh_it->is_string() || refresh_it->get<std::string>().empty()) {
        logger().info("Cached login has no refresh token; discarding it");
        delete_creds();
        return std::nullopt;
    }
    Credentials credentials;
    try {
        credentials = Credentials::from_authorized_user_info(*creds_it);
    } catch (const std::exception& e) {
        logger().warn("Cached login unusable ({}); discarding it", base::error_line(base::error_kind(e), e.what()));
        delete_creds();
        return std::nullopt;
    }
    // Done before the refresh, so no request is spent on a login that would be thrown away. The
    // log names just the first missing scope.
    if (const auto missing = missing_scopes(credentials, required_scopes); !missing.empty()) {
        // Every refresh would fail for want of the permission; a new sign-in can ask again.
        logger().info("Cached login lacks the permission {}; discarding it",
                      base::escape_control_characters(missing.front()));
        delete_creds();
        return std::nullopt;
    }
    if (credentials.expired(now.toUTC()) && !credentials.refresh_token.empty()) {
        logger().info("Cached access token expired; refreshing it");
        try {
            // Changes `credentials` in place, but apply_token_response raises its errors before
            // its first assignment. In the handlers below the saved token and expiry are therefore
            // still there to be returned.
            refresh_credentials(credentials);
        } catch (const RefreshError& e) {
            if (e.login_refused()) {
                logger().warn("Google refused the cached login ({}); discarding it",
                              base::error_line(base::error_kind(e), e.what()));
                delete_creds();
                return std::nullopt;
            }
            // Google's trouble, not the login's: the next refresh tries again.
            logger().warn("Refreshing the cached login failed ({}); keeping it and starting from the saved data",
                          base::error_line(base::error_kind(e), e.what()));
            return credentials;
        } catch (const std::exception& e) {
            // No network, no DNS, a time-out: the login is as good as it was.
            logger().warn("Cannot reach Google to refresh the cached login ({}); keeping it and starting from the "
                          "saved data",
                          base::error_line(base::error_kind(e), e.what()));
            return credentials;
        }
        // Checked a second time because the token answer may carry a "scope" list that replaces
        // the saved one and can be shorter.
        if (const auto missing = missing_scopes(credentials, required_scopes); !missing.empty()) {
            logger().info("Refreshed login lacks the permission {}; discarding it",
                          base::escape_control_characters(missing.front()));
            delete_creds();
            return std::nullopt;
        }
        try {
            save_creds(credentials);
        } catch (const std::exception& e) {
            // The saved file still holds a working refresh token: keep it, the next start
            // refreshes again.
            logger().warn("Could not save the refreshed login ({}); keeping the saved one",
                          base::error_line(base::error_kind(e), e.what()));
        }
    }
    return credentials;
}

bool sign_out(std::chrono::milliseconds revoke_timeout)
{
    bool revoked = false;
    std::string token;
    if (const auto doc = base::read_json_file(config::auth_cache_path()); doc && doc->is_object()) {
        const auto creds = doc->find("creds");
        if (creds != doc->end() && creds->is_object()) {
            // The order matters: the refresh token is preferred, and the access token is taken
            // when the first is absent, empty or not a string. The token.empty() test keeps the
            // first hit.
            for (const char* key : {"refresh_token", "token"}) {
                const auto it = creds->find(key);
                if (token.empty() && it != creds->end() && it->is_string()) {
                    token = it->get<std::string>();
                }
            }
        }
    }
    if (token.empty()) {
        logger().info("Sign-out: no saved login to revoke");
    } else {
        try {
            const auto answer = net::http_post_form(net::google_url(REVOKE_URI), {{"token", token}}, {},
                                                    net::Retry::Never, revoke_timeout);
            // Just a plain 200 counts as revoked; other answers are logged and the file is deleted
            // below all the same.
            revoked = answer.status == 200;
            if (revoked) {
                logger().info("Sign-out: Google revoked the login");
            } else {
                logger().warn("Sign-out: Google did not revoke the login ({})", net::describe_error_response(answer));
            }
        } catch (const std::exception& e) {
            logger().warn("Sign-out: Google's revocation could not be reached ({})",
                          base::error_line(base::error_kind(e), e.what()));
        }
    }
    delete_creds();
    return revoked;
}

}  // namespace kavro::auth
