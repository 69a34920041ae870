#pragma once

#include <optional>

#include <QDateTime>

#include "auth/credentials.h"

// auth_cache.json: the last login, so that later starts need no browser. Owner-only, and
// thrown away once it is older than AUTH_MAX_AGE_DAYS or cannot be refreshed.
namespace kavro::auth {

// {"saved_at": local time to the second, "creds": the authorized-user record}, written
// owner-only from its first byte. Throws when the directory or file cannot be written.
void save_creds(const Credentials& credentials);

// Removes the file if there is one; never fails.
void delete_creds();

// Usable credentials, refreshed and saved again when their access token had expired, or
// nothing when the user must sign in. Never throws.
std::optional<Credentials> load_creds();
std::optional<Credentials> load_creds(const QDateTime& now);

}  // namespace kavro::auth
