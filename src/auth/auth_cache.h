#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "auth/credentials.h"

// auth_cache.json: the last login, so that later starts need no browser. Owner-only, and
// thrown away once it is older than AUTH_MAX_AGE_DAYS or Google refuses it.
namespace kavro::auth {

// {"saved_at": local time to the second, "creds": the authorized-user record}, written
// owner-only from its first byte. Throws when the directory or file cannot be written.
void save_creds(const Credentials& credentials);

// Removes the file if there is one; never fails.
void delete_creds();

// Google's endpoint that ends a grant (RFC 7009), with the loopback override applied.
inline constexpr const char* REVOKE_URI = "https://oauth2.googleapis.com/revoke";

// How long Sign out waits for Google's revocation: the user is waiting on it, and a grant left
// standing can still be removed in the Google account's settings.
inline constexpr std::chrono::milliseconds REVOKE_TIMEOUT{10000};

// Signs out: the saved login's grant is revoked at REVOKE_URI (its refresh token, which ends
// the access tokens made from it too), then the file is deleted, either way. False when Google
// could not be reached within `revoke_timeout` or refused; that is logged, never thrown: the
// local login goes all the same, and an unrevoked grant ends on its own or in the Google
// account's settings. Blocks while it waits; may run on any thread.
bool sign_out(std::chrono::milliseconds revoke_timeout = REVOKE_TIMEOUT);

// Usable credentials, refreshed and saved again when their access token had expired, or
// nothing when the user must sign in. Never throws. A login that lacks one of
// `required_scopes` (default: the API's SCOPES) or that the token endpoint refuses is deleted;
// one whose refresh fails otherwise (no network, a 5xx) is kept and returned with its
// expired token, so the start goes on from the caches and the next API call tries again.
std::optional<Credentials> load_creds();
std::optional<Credentials> load_creds(const QDateTime& now);
std::optional<Credentials> load_creds(const QDateTime& now, const std::vector<std::string>& required_scopes);

}  // namespace kavro::auth
