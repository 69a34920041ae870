/*
 * Ends in either credentials or the title and text of a message box. A cached login is returned at
 * once; otherwise the browser flow runs with the port and waiting time taken from the settings. A
 * failed flow is caught and worded for the box, while a new login that cannot be saved costs only
 * a warning.
 */
#include "app/startup_sign_in.h"

#include "app/lifetime_days.h"

#include "api/youtube_api.h"
#include "auth/auth_cache.h"
#include "base/errors.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"

namespace kavro::app {

auth::FlowOptions startup_flow_options()
{
    auth::FlowOptions options;
    options.port = config::settings().OAUTH_LOCAL_PORT;
    options.redirect_wait = std::chrono::seconds(config::settings().SIGNIN_TIMEOUT_SECONDS);
    return options;
}

StartupSignIn sign_in_at_startup() { return sign_in_at_startup(startup_flow_options()); }

StartupSignIn sign_in_at_startup(const auth::FlowOptions& options)
{
    auto log = config::get_logger("kavro");
    StartupSignIn outcome;
    log->info("Authenticating with Google (cache-aware)\u2026");
    if (auto cached = auth::load_creds()) {
        log->info("Using cached Google login.");
        outcome.credentials = std::move(cached);
        return outcome;
    }
    log->info("No cached login found \u2014 running fresh OAuth flow.");
    try {
        outcome.credentials = api::get_authenticated_service(options);
    } catch (const config::MissingClientSecretError& e) {
        // Caught ahead of the general handler, so the box carries this error's own message and
        // does not point to the log.
        log->error("MissingClientSecretError: {}", e.what());
        outcome.box_title = SETUP_REQUIRED_TITLE;
        outcome.box_text = std::string(e.what()) + "\n\nThe app will now exit.";
        return outcome;
    } catch (...) {
        log->error("OAuth sign-in failed\n{}", base::current_exception_report());
        outcome.box_title = SIGN_IN_FAILED_TITLE;
        std::string what_happened;
        try {
            // Rethrown only to sort it by type: an OAuthError puts its message first in the box,
            // and anything else leaves what_happened empty. The inner catch-all keeps the
            // exception from leaving the function.
            throw;
        } catch (const auth::OAuthError& e) {
            // The flow's own messages are written for the user.
            what_happened = std::string(e.what()) + "\n\n";
        } catch (...) {
        }
        outcome.box_text = what_happened + "Authentication failed. See kavro.log for details:\n\n" +
                           config::log_path().string() + "\n\nThe app will now exit.";
        return outcome;
    }
    // Perhaps another channel than the days stored: the next refresh asks for its whole life.
    request_whole_lifetime();
    try {
        // The credentials are already in the outcome, so a std::exception here leaves both box
        // strings empty and the login usable.
        auth::save_creds(*outcome.credentials);
    } catch (const std::exception& e) {
        // The login still works for this run; the next start signs in again.
        log->warn("Could not save the Google login: {}", base::error_line(base::error_kind(e), e.what()));
    }
    return outcome;
}

}  // namespace kavro::app
