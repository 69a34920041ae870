#pragma once

#include <optional>
#include <string>

#include "auth/credentials.h"
#include "auth/oauth_flow.h"

// The sign-in at start: the cached login, else the browser flow and a save. The network
// layer has no widgets, so a failure comes back as the critical message box the entry
// point shows before it ends the process with status 1.
namespace kavro::app {

struct StartupSignIn
{
    std::optional<auth::Credentials> credentials;
    std::string box_title;  // set when credentials is empty
    std::string box_text;
};

inline constexpr const char* SETUP_REQUIRED_TITLE = "Project Kavro - Developer Setup Required";
inline constexpr const char* SIGN_IN_FAILED_TITLE = "Project Kavro - Sign-in Failed";

// The flow's options from the settings: OAUTH_LOCAL_PORT and SIGNIN_TIMEOUT_SECONDS.
auth::FlowOptions startup_flow_options();

// Logs every step on the "kavro" logger. Never throws. A failed browser sign-in's box names
// what happened (a cancel, the time-out, a permission not granted) above the log file.
StartupSignIn sign_in_at_startup();
StartupSignIn sign_in_at_startup(const auth::FlowOptions& options);

}  // namespace kavro::app
