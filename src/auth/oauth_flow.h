#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QUrl>

#include "auth/credentials.h"
#include "core/errors.h"

// The OAuth 2.0 flow for installed applications: the browser is sent to Google's consent
// page, the answer arrives at a one-request listener on the loopback interface, and the
// code is exchanged with PKCE (S256) at the token endpoint.
namespace kavro::auth {

// The flow was refused or could not run: bad client configuration, port in use, a refusal
// in the browser, a redirect with a missing or wrong state, a refused code exchange.
class OAuthError : public core::Error
{
public:
    explicit OAuthError(const std::string& message)
        : core::Error("OAuthError", message)
    {
    }
};

using BrowserOpener = std::function<void(const QUrl& url)>;

// The opener used when a flow is given none. The network layer does not link the GUI, so
// the application installs the desktop's URL opener at start; until then the address is
// printed for the user to open.
void set_default_browser_opener(BrowserOpener opener);
BrowserOpener default_browser_opener();

// Acts as the browser itself: fetches the address on the calling thread's event loop and
// follows the redirects, so the authorization answer reaches the listener. For tests and
// the demo, whose consent page is the fake Google service.
BrowserOpener fetching_browser_opener();

struct FlowOptions
{
    int port = 8080;  // 0 picks a free port
    std::string prompt_text = "Please authorize Project Kavro in your browser\u2026";
    std::string success_text = "Authentication complete. You may now return to the app and close this tab.";
    std::string failure_text = "Authentication failed. You may close this tab and return to the app.";
    BrowserOpener opener;  // empty: default_browser_opener()
    // How long to wait for the browser's redirect; unlimited when empty.
    std::optional<std::chrono::milliseconds> redirect_wait;
    // Receives the listener's port once it listens (tests).
    std::function<void(int port)> on_listening;
};

// The fields of the browser's redirect: the query of the request line's target, the first
// value of each key, percent-decoded.
struct RedirectAnswer
{
    std::optional<std::string> state;
    std::optional<std::string> code;
    std::optional<std::string> error;
};

// `request_head` is everything before the blank line that ends the request's head.
RedirectAnswer parse_redirect_request(const QByteArray& request_head);

// Runs the whole flow and returns the new credentials. `client_config` is the
// {"installed": {…}} (or {"web": {…}}) record. Blocks until the flow ends.
Credentials run_installed_app_flow(const nlohmann::ordered_json& client_config, const std::vector<std::string>& scopes,
                                   const FlowOptions& options);

}  // namespace kavro::auth
