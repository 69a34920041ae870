#pragma once

#include <memory>

#include "auth/credentials.h"

namespace kavro::app {

// The signed-in user's credentials, shared by the windows and every job that fetches: a job
// keeps them alive while it runs, and the API client refreshes their token under its lock.
using SharedCredentials = std::shared_ptr<auth::Credentials>;

}  // namespace kavro::app
