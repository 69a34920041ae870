#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QUrl>

#include "auth/credentials.h"
#include "base/errors.h"

// The OAuth 2.0 flow for installed applications: the browser is sent to Google's consent
// page, the answer arrives at a listener on the loopback interface, and the code is
// exchanged with PKCE (S256) at the token endpoint.
namespace kavro::auth {

// The flow was refused or could not run: bad client configuration, port in use, a refusal
// in the browser, a cancelled or timed-out wait, a refused code exchange, a permission the
// user did not grant. The message is written for the user.
class OAuthError : public base::Error
{
public:
    explicit OAuthError(const std::string& message)
        : base::Error("OAuthError", message)
    {
    }
};

using BrowserOpener = std::function<void(const QUrl& url)>;

// The opener used when a flow is given none. The sign-in layer does not link the GUI, so
// the application installs the desktop's URL opener at start; until then the address is
// printed for the user to open.
void set_default_browser_opener(BrowserOpener opener);
BrowserOpener default_browser_opener();

// The authorization address as a terminal or a clipboard must carry it: fully encoded, so
// it holds no blank at which a terminal would cut it.
std::string sign_in_address_text(const QUrl& url);
// "Open this address in your browser to sign in:" and the address, on `out`.
void print_sign_in_address(const QUrl& url, std::ostream& out);

// Called once the browser has been sent to `address`; `cancel` ends the wait at once and
// may be called any time, also after the wait is over (it then does nothing).
using WaitStarted = std::function<void(const QUrl& address, const std::function<void()>& cancel)>;

inline constexpr std::chrono::minutes DEFAULT_REDIRECT_WAIT{5};

// The page a request gets that is not the answer to this sign-in.
inline constexpr const char* WAITING_PAGE_TEXT = "This address is waiting for a Kavro sign-in.";

// "Kavro needs both…"-style message naming the permissions of `missing`, one of `required`.
std::string missing_permission_message(const std::vector<std::string>& missing,
                                       const std::vector<std::string>& required);
// The permission's wording on Google's consent page, or the scope itself for one not known here.
std::string permission_name(const std::string& scope);

struct FlowOptions
{
    int port = 8080;  // tried first; when taken, or 0, a free port
    std::string prompt_text = "Please authorize Project Kavro in your browser\u2026";
    // Where the prompt is printed: the terminal the program was started from, or a test's stream.
    std::ostream* terminal = &std::cout;
    std::string success_text = "Authentication complete. You may now return to the app and close this tab.";
    std::string failure_text = "Authentication failed. You may close this tab and return to the app.";
    BrowserOpener opener;  // empty: default_browser_opener()
    // How long to wait for the browser's redirect.
    std::chrono::milliseconds redirect_wait = DEFAULT_REDIRECT_WAIT;
    // Receives the listener's port once it listens (tests).
    std::function<void(int port)> on_listening;
    // Show and end the wait for the browser (the sign-in window); on_wait_over runs however
    // the wait ends, before the flow returns or throws.
    WaitStarted on_waiting;
    std::function<void()> on_wait_over;
};

// The fields of the browser's redirect: the query of the request line's target, the first
// value of each key, percent-decoded; and the request's method and path.
struct RedirectAnswer
{
    std::optional<std::string> state;
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    std::string method;
    std::string path;
};

// `request_head` is everything before the blank line that ends the request's head.
RedirectAnswer parse_redirect_request(const QByteArray& request_head);

// Runs the whole flow and returns the new credentials. `client_config` is the
// {"installed": {…}} (or {"web": {…}}) record. Blocks until the flow ends. Requests to the
// listener other than the redirect of this sign-in (its state) get the waiting page and do
// not end the wait. The browser's page says how the sign-in ended: it is answered after the
// code exchange. Every scope of `scopes` must have been granted, else nothing is returned.
Credentials run_installed_app_flow(const nlohmann::ordered_json& client_config, const std::vector<std::string>& scopes,
                                   const FlowOptions& options);

}  // namespace kavro::auth
