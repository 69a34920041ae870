/*
 * Signs the user in through their own browser and returns fresh credentials.
 * run_installed_app_flow listens on a loopback port, sends the browser to the consent page, waits
 * in a nested event loop for the redirect that carries its `state`, and trades the code in it for
 * tokens. The listener must come first because its port is part of the redirect address. Once the
 * redirect has arrived, its socket is held open until the outcome is known, so the page shown
 * matches it. The default browser opener is the state shared between flows, guarded by a mutex.
 */
#include "auth/oauth_flow.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "net/http_client.h"

namespace kavro::auth {

namespace {

// The most a connection may send without finishing its request head before it is dropped, so that
// a client cannot make the buffer grow without end.
constexpr qsizetype MAX_REQUEST_HEAD = qsizetype{64} * 1024;

auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

// The parts of the client configuration the flow needs. client_info guarantees that all but
// client_secret are non-empty.
struct ClientInfo
{
    std::string client_id;
    std::string client_secret;
    std::string auth_uri;
    std::string token_uri;
};

// An absent key, a value that is not a string and an empty text all count as missing. A required
// one throws; an optional one gives an empty text.
std::string config_text(const nlohmann::ordered_json& record, const char* key, bool required)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty()) {
        if (required) {
            throw OAuthError(std::string("The OAuth client configuration has no ") + key + ".");
        }
        return {};
    }
    return it->get<std::string>();
}

ClientInfo client_info(const nlohmann::ordered_json& config)
{
    const nlohmann::ordered_json* record = nullptr;
    if (config.is_object()) {
        // "installed" is looked for first, so it wins when a configuration holds both. An entry
        // that is not an object is passed over.
        for (const char* kind : {"installed", "web"}) {
            if (auto it = config.find(kind); it != config.end() && it->is_object()) {
                record = &*it;
                break;
            }
        }
    }
    if (record == nullptr) {
        throw OAuthError("Client secrets must be for a web or installed app.");
    }
    return {config_text(*record, "client_id", true), config_text(*record, "client_secret", false),
            config_text(*record, "auth_uri", true), config_text(*record, "token_uri", true)};
}

// Draws each byte from the system's random source, since the result serves as `state` and as the
// PKCE verifier, which others must not be able to predict. The URL-safe alphabet without padding
// needs no escaping in a query; 24 bytes give 32 characters and 32 bytes give 43.
QByteArray random_token(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& byte : raw) {
        byte = static_cast<char>(generator->bounded(256));
    }
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::string join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

// application/x-www-form-urlencoded, as the authorization server sends its redirect.
std::map<std::string, std::string> parse_query(const QByteArray& query)
{
    std::map<std::string, std::string> out;
    for (const auto& pair : query.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        // Splits at the first "=" alone, so "a=b=c" gives the key "a" and the value "b=c". A pair
        // without "=" is a key with an empty value.
        const auto eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs become spaces before the percent-decoding; the other way round, a real plus
        // sent as %2B would be lost. "a+b%2Bc" becomes "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        // emplace keeps the first value when a key is repeated: "state=x&state=y" gives "x".
        out.emplace(QByteArray::fromPercentEncoding(key).toStdString(),
                    QByteArray::fromPercentEncoding(value).toStdString());
    }
    return out;
}

enum class WaitEnd {
    Redirect,
    Cancelled,
    TimedOut,
};

// What `cancel` reaches: the wait's loop while it runs.
struct WaitControl
{
    // Null outside the wait, and QPointer clears itself should the loop be destroyed, so a late
    // cancel finds nothing to quit.
    QPointer<QEventLoop> loop;
    // Set even while no loop runs, so that a cancel made before the wait begins is not lost.
    bool cancelled = false;
};

// Uses the largest unit that divides the time evenly: 300000 ms is "5 minutes", 90000 ms is "90
// seconds" and 1500 ms stays "1500 ms".
std::string duration_text(std::chrono::milliseconds wait)
{
    const auto ms = wait.count();
    if (ms % 60000 == 0) {
        const auto minutes = ms / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    if (ms % 1000 == 0) {
        const auto seconds = ms / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(ms) + " ms";
}

// A short fixed page: nothing of the request goes back into it.
void answer_and_close(QTcpSocket* socket, const std::string& text)
{
    // Converted first because Content-Length counts the bytes of the UTF-8 text, not its
    // characters.
    const QByteArray body = QByteArray::fromStdString(text);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes after the pending bytes are written, which needs either a running event loop or the
    // blocking waits in answer_browser.
    socket->disconnectFromHost();
}

// Waits for the browser's redirect that carries `state`. Every other complete request
// (a favicon, a page of another site pointing at the port, an answer to an older sign-in)
// gets the waiting page and the wait goes on.
WaitEnd wait_for_redirect(QTcpServer& server, const std::string& state, std::chrono::milliseconds wait,
                          const std::shared_ptr<WaitControl>& control, QTcpSocket*& served, RedirectAnswer& answer)
{
    // Also the context object of the connections below. Their lambdas hold references to this
    // function's locals, and the connections end with the loop, so none can fire after the return.
    QEventLoop loop;
    bool done = false;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // Each connection has its own buffer, since a request head can arrive in several
            // pieces. The lambda shares its ownership and keeps it alive between them.
            auto buffer = std::make_shared<QByteArray>();
            // A browser may open spare connections that never send anything; they are closed
            // with the listener.
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket, buffer] {
                // The loop may still deliver data after quit() was called; the answer already
                // taken must not be replaced.
                if (done) {
                    return;
                }
                buffer->append(socket->readAll());
                const auto end = buffer->indexOf("\r\n\r\n");
                // The blank line that ends the head has not arrived yet, so the next readyRead
                // goes on filling the buffer.
                if (end < 0) {
                    if (buffer->size() > MAX_REQUEST_HEAD) {
                        socket->abort();
                    }
                    return;
                }
                auto request = parse_redirect_request(buffer->left(end));
                // `state` ties the request to this sign-in. Neither a code nor an error is looked
                // at here: a refusal from Google also ends the wait, and authorization_code tells
                // the two apart.
                if (request.method == "GET" && request.path == "/" && request.state && *request.state == state) {
                    done = true;
                    served = socket;
                    answer = std::move(request);
                    loop.quit();
                    return;
                }
                logger().info("Sign-in listener: answered a request that is not this sign-in's redirect ({} {})",
                              base::escape_control_characters(request.method),
                              base::escape_control_characters(request.path));
                buffer->clear();
                // Drops this handler, so that anything more the client sends does not bring a
                // second answer on a socket that is closing.
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                // Connected before the answer is sent, because the close may happen at once. It
                // frees answered sockets during the wait instead of letting them pile up under the
                // server.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                answer_and_close(socket, WAITING_PAGE_TEXT);
            });
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes an int of milliseconds, so a longer wait is cut to 2,147,483,647 ms, a little
    // under 25 days.
    limit.start(static_cast<int>(std::min<long long>(wait.count(), std::numeric_limits<int>::max())));
    control->loop = &loop;
    // A cancel made from within on_waiting came before there was a loop to quit, and quit() has no
    // effect on a loop that has not started. Without this test the wait would run to its time
    // limit.
    if (!control->cancelled) {
        loop.exec();
    }
    control->loop = nullptr;
    // A redirect that has arrived wins, even when a cancel or the time limit came at nearly the
    // same moment.
    if (done) {
        return WaitEnd::Redirect;
    }
    return control->cancelled ? WaitEnd::Cancelled : WaitEnd::TimedOut;
}

// The answer to the redirect, once the outcome is known; blocks briefly so that the page is
// out before the listener and its sockets go.
void answer_browser(QTcpSocket* socket, const std::string& text)
{
    answer_and_close(socket, text);
    // No event loop runs at this point, so the bytes move only while something waits for them. A
    // failure or two seconds without progress ends the loop, so a browser that has gone cannot
    // hold up the sign-in for good.
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) {
    }
    // Waiting on a socket that is already unconnected is an error in Qt, hence the test.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->waitForDisconnected(1000);
    }
}

// Stops listening and drops every connection but `keep`, so the port is free at once.
void close_listener(QTcpServer& server, QTcpSocket* keep)
{
    // close() ends the listening only; accepted sockets stay open as children of the server and
    // are aborted one by one. With `keep` null, as after a cancel or a time-out, all of them go.
    server.close();
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
        if (socket != keep) {
            socket->abort();
        }
    }
}

bool has_scope(const std::vector<std::string>& granted, const std::string& scope)
{
    return std::find(granted.begin(), granted.end(), scope) != granted.end();
}

// Guards opener_slot, which may be read and replaced from different threads.
std::mutex& opener_mutex()
{
    static std::mutex m;
    return m;
}

// Returns a reference to the shared opener, so the caller must hold opener_mutex for as long as it
// uses it.
BrowserOpener& opener_slot()
{
    // With no browser to open, the user copies the address from the terminal.
    static BrowserOpener opener = [](const QUrl& url) { print_sign_in_address(url, std::cout); };
    return opener;
}

// The flow's steps, in the order run_installed_app_flow takes them.

// Listens on the loopback interface only, since the redirect carries the authorization code;
// returns the port, the one picked when options.port is 0.
int listen_on_loopback(QTcpServer& server, const FlowOptions& options)
{
    // Checked before the cast to quint16, which would turn 65536 into 0 and so quietly ask for any
    // free port.
    if (options.port < 0 || options.port > 65535) {
        throw OAuthError("The sign-in port " + std::to_string(options.port) + " is not a TCP port.");
    }
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(options.port))) {
        // Google takes any loopback port for a desktop client (RFC 8252 §7.3), so a port
        // another program holds only costs the familiar address.
        const std::string busy = server.errorString().toStdString();
        // With port 0 the first attempt already allowed any port, so there is nothing to fall back
        // on. `busy` is read before this second listen, which would replace the server's error
        // text.
        if (options.port == 0 || !server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            throw OAuthError("Cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                             " for the sign-in: " + busy);
        }
        logger().info("Sign-in port {} is in use ({}); listening on {} instead", options.port, busy,
                      server.serverPort());
    }
    const int port = server.serverPort();
    // Called once the port is open, with the number really in use, so the receiver can connect
    // straight away.
    if (options.on_listening) {
        options.on_listening(port);
    }
    return port;
}

// The verifier stays in the program until exchange_code sends it; the browser sees just the
// challenge. A code caught on its way back is of no use without the verifier.
struct Pkce
{
    QByteArray verifier;
    QByteArray challenge;  // S256 of the verifier
};

Pkce make_pkce()
{
    Pkce pkce;
    // 32 random bytes give 43 characters, the shortest verifier that PKCE (RFC 7636) allows.
    pkce.verifier = random_token(32);
    // The hash is taken over the encoded text, not the raw bytes, because that text is what the
    // server receives and hashes for the comparison.
    pkce.challenge = QCryptographicHash::hash(pkce.verifier, QCryptographicHash::Sha256)
                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return pkce;
}

QUrl consent_address(const ClientInfo& client, const std::vector<std::string>& scopes, const std::string& redirect_uri,
                     const QByteArray& state, const QByteArray& challenge)
{
    QUrl address = net::google_url(client.auth_uri);
    // access_type "offline" asks Google for a refresh token, without which load_creds would
    // discard the saved login. The redirect_uri must be the same text that exchange_code sends
    // later.
    const net::Fields params{{"response_type", "code"},
                             {"client_id", client.client_id},
                             {"redirect_uri", redirect_uri},
                             {"scope", join(scopes, " ")},
                             {"state", state.toStdString()},
                             {"code_challenge", challenge.toStdString()},
                             {"code_challenge_method", "S256"},
                             {"access_type", "offline"},
                             // Lets the user pick among their Google accounts and Brand Accounts, then consent.
                             {"prompt", "select_account consent"}};
    // The parameters are encoded already, so strict mode is used to keep QUrl from applying its
    // tolerant corrections to them. A query that auth_uri itself carried is replaced.
    address.setQuery(QString::fromLatin1(net::form_encode(params)), QUrl::StrictMode);
    return address;
}

void send_browser_to(const QUrl& address, int port, const FlowOptions& options)
{
    logger().info("Starting the browser sign-in (listening on 127.0.0.1:{})", port);
    // std::endl flushes, so the prompt is visible before the flow settles into its wait.
    if (options.terminal != nullptr) {
        *options.terminal << options.prompt_text << std::endl;
    }
    // The flow's own opener goes before the default. The copy is called without the mutex held, so
    // an opener may itself set a new default. With neither set, nothing is opened and the wait
    // goes on, as on_waiting is also given the address.
    const BrowserOpener opener = options.opener ? options.opener : default_browser_opener();
    if (opener) {
        opener(address);
    }
}

// The browser's redirect and the connection it came on, which gets the page that says how
// the sign-in ended.
struct Redirect
{
    // Belongs to the QTcpServer that accepted it, so it is valid only while
    // run_installed_app_flow's server lives.
    QTcpSocket* socket = nullptr;
    RedirectAnswer answer;
};

// The listener is closed however the wait ends; a cancelled or timed-out wait throws.
Redirect wait_for_browser(QTcpServer& server, const QUrl& address, const std::string& state, const FlowOptions& options)
{
    // Shared with the cancel callback, which the receiver may keep and call long after this
    // function has returned; it then merely sets the flag.
    auto control = std::make_shared<WaitControl>();
    Redirect redirect;
    WaitEnd end = WaitEnd::TimedOut;
    {
        // However the wait ends, the window that shows it goes before the flow goes on.
        struct WaitOver
        {
            const FlowOptions& options;
            // Being a destructor, it also runs when on_waiting or the wait throws. It is
            // implicitly noexcept, so an exception leaving on_wait_over would end the program.
            ~WaitOver()
            {
                if (options.on_wait_over) {
                    options.on_wait_over();
                }
            }
        } wait_over{options};
        // Called before the loop starts, so it has to return for the wait to begin: a window shown
        // here must not block. The callback it receives ends the wait early.
        if (options.on_waiting) {
            options.on_waiting(address, [control] {
                control->cancelled = true;
                if (control->loop) {
                    control->loop->quit();
                }
            });
        }
        end = wait_for_redirect(server, state, options.redirect_wait, control, redirect.socket, redirect.answer);
    }
    // Runs before the outcome is looked at, so the port is released for a cancel and a time-out
    // too, while the redirect's own socket stays open for its page.
    close_listener(server, redirect.socket);
    if (end == WaitEnd::Cancelled) {
        logger().info("Browser sign-in cancelled");
        throw OAuthError("The sign-in was cancelled.");
    }
    if (end == WaitEnd::TimedOut) {
        logger().info("Browser sign-in timed out");
        throw OAuthError("The sign-in timed out: the browser did not return to Kavro within " +
                         duration_text(options.redirect_wait) + ".");
    }
    return redirect;
}

// The redirect's code, or the failure page and an error when Google sent a refusal or no code.
std::string authorization_code(const Redirect& redirect, const FlowOptions& options)
{
    const RedirectAnswer& answer = redirect.answer;
    // The error text comes from the request, so control characters are escaped before it reaches
    // the log or the message. The browser gets the fixed failure text and nothing of the request.
    if (answer.error) {
        const std::string error = base::escape_control_characters(*answer.error);
        const std::string description = base::escape_control_characters(answer.error_description.value_or(""));
        logger().info("The browser's redirect carries error={}{}", error,
                      description.empty() ? std::string() : " (" + description + ")");
        answer_browser(redirect.socket, options.failure_text);
        throw OAuthError("Google refused the sign-in: " + error);
    }
    // "code=" arrives as a present but empty value, so both cases are tested.
    if (!answer.code || answer.code->empty()) {
        answer_browser(redirect.socket, options.failure_text);
        throw OAuthError("The browser's answer holds no authorization code.");
    }
    return *answer.code;
}

// Sends the code with the same redirect_uri and the verifier that belong to the consent request,
// as the server compares both. Whatever fails in the try block, connection trouble included, first
// gives the browser the failure page and is then thrown on. On success no page is sent, because
// the scopes are still to be checked.
Credentials exchange_code(const ClientInfo& client, const std::vector<std::string>& scopes, const std::string& code,
                          const std::string& redirect_uri, const QByteArray& verifier, QTcpSocket* browser,
                          const FlowOptions& options)
{
    Credentials credentials;
    credentials.client_id = client.client_id;
    credentials.client_secret = client.client_secret;
    credentials.token_uri = client.token_uri;
    // Preset to what was asked for, since a token answer may leave out "scope" when it grants just
    // that. apply_token_response replaces the list when the answer names one.
    credentials.scopes = scopes;
    try {
        net::Fields form{{"grant_type", "authorization_code"},
                         {"code", code},
                         {"redirect_uri", redirect_uri},
                         {"client_id", client.client_id}};
        // The secret is optional in the configuration, and an empty field is left out of the form
        // altogether.
        if (!client.client_secret.empty()) {
            form.emplace_back("client_secret", client.client_secret);
        }
        form.emplace_back("code_verifier", verifier.toStdString());
        const auto response = net::http_post_form(net::google_url(client.token_uri), form);
        if (response.status < 200 || response.status >= 300) {
            throw OAuthError("The token exchange was refused: " + net::describe_error_response(response));
        }
        // Invalid JSON comes back as a discarded value, which is not an object, so
        // apply_token_response rejects it with the rest.
        const auto body = base::parse_outside_json<nlohmann::json>(response.body.toStdString());
        // A RefreshError becomes an OAuthError here, so a bad answer is reported as a failed
        // sign-in like the flow's other refusals.
        try {
            apply_token_response(credentials, body, QDateTime::currentDateTimeUtc());
        } catch (const RefreshError& e) {
            throw OAuthError(std::string("The token exchange gave no access token: ") + e.what());
        }
    } catch (...) {
        // The browser learns that the sign-in failed, never that it completed.
        answer_browser(browser, options.failure_text);
        throw;
    }
    return credentials;
}

// The consent page lets the user untick a permission; a login without one would fail every
// refresh, so none is kept.
void require_every_scope(const Credentials& credentials, const std::vector<std::string>& scopes, QTcpSocket* browser)
{
    // Collects all the missing scopes instead of stopping at the first, so the message can name
    // each of them.
    std::vector<std::string> missing;
    for (const auto& scope : scopes) {
        if (!has_scope(credentials.scopes, scope)) {
            missing.push_back(scope);
        }
    }
    if (!missing.empty()) {
        const std::string message = missing_permission_message(missing, scopes);
        logger().warn("The sign-in lacks a permission: {}", base::escape_control_characters(join(missing, " ")));
        // The page carries the full message instead of the general failure text, because the user
        // can put this right by allowing the permission next time.
        answer_browser(browser, message + " Close this tab and start Kavro again.");
        throw OAuthError(message);
    }
}

}  // namespace

// Reads just the request line and ignores the headers. "GET /?state=abc&code=xyz HTTP/1.1" gives
// the method "GET", the path "/", the state "abc" and the code "xyz". A line without a space has
// an empty target, hence an empty path, which wait_for_redirect does not accept as the redirect.
RedirectAnswer parse_redirect_request(const QByteArray& request_head)
{
    const auto line_end = request_head.indexOf("\r\n");
    const auto request_line = line_end < 0 ? request_head : request_head.left(line_end);
    const auto parts = request_line.split(' ');
    const QByteArray target = parts.size() >= 2 ? parts[1] : QByteArray();
    const auto question = target.indexOf('?');
    const auto answer = parse_query(question < 0 ? QByteArray() : target.mid(question + 1));

    // Keeps an absent parameter apart from an empty one: the first gives nothing, the second an
    // empty text.
    const auto field = [&answer](const char* key) -> std::optional<std::string> {
        const auto it = answer.find(key);
        return it == answer.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const QByteArray path = question < 0 ? target : target.left(question);
    return {field("state"),
            field("code"),
            field("error"),
            field("error_description"),
            parts.isEmpty() ? std::string() : parts[0].toStdString(),
            QByteArray::fromPercentEncoding(path).toStdString()};
}

// The fully encoded form has no spaces or other raw characters that could cut the address short
// when it is copied from a terminal.
std::string sign_in_address_text(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

void print_sign_in_address(const QUrl& url, std::ostream& out)
{
    out << "Open this address in your browser to sign in:\n" << sign_in_address_text(url) << std::endl;
}

std::string permission_name(const std::string& scope)
{
    const auto ends_with = [&scope](const std::string& tail) {
        // The size test comes first because the subtraction is unsigned and would wrap for a scope
        // shorter than the tail.
        return scope.size() >= tail.size() && scope.compare(scope.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with("/auth/youtube.readonly")) {
        return "View your YouTube account";
    }
    if (ends_with("/auth/yt-analytics.readonly")) {
        return "View YouTube Analytics reports for your YouTube content";
    }
    return scope;
}

// Expects at least one missing scope. The names are joined as "A", then "A" and "B", then "A", "B"
// and "C". The wording "both" depends on how many scopes are required, not on how many are
// missing.
std::string missing_permission_message(const std::vector<std::string>& missing,
                                       const std::vector<std::string>& required)
{
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            names += i + 1 == missing.size() ? " and " : ", ";
        }
        names += '"';
        names += permission_name(missing[i]);
        names += '"';
    }
    const bool both = required.size() == 2;
    return std::string("Google did not grant Kavro the permission") + (missing.size() == 1 ? " " : "s ") + names +
           ". Kavro needs " + (both ? "both" : "all") + " of the permissions it asks for: sign in again and allow " +
           (both ? "both." : "all of them.");
}

// Takes effect for flows that have yet to fetch their opener; one that already holds its copy
// keeps it.
void set_default_browser_opener(BrowserOpener opener)
{
    std::lock_guard lock(opener_mutex());
    opener_slot() = std::move(opener);
}

// Returns a copy, so the lock is released before the opener is called.
BrowserOpener default_browser_opener()
{
    std::lock_guard lock(opener_mutex());
    return opener_slot();
}

// Runs the steps in order, and an exception from any of them ends the flow. It blocks its caller,
// but the nested event loop goes on handling the thread's other events during the wait. The
// credentials are returned without being saved.
Credentials run_installed_app_flow(const nlohmann::ordered_json& client_config, const std::vector<std::string>& scopes,
                                   const FlowOptions& options)
{
    // Read before the port is opened, so a bad configuration fails without a listener or a browser
    // window.
    const ClientInfo client = client_info(client_config);
    // Lives until the function ends because it owns the redirect's socket, which the last steps
    // still write to.
    QTcpServer server;
    const int port = listen_on_loopback(server, options);
    // Built from the port really in use, which can differ from options.port after a fallback.
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/";
    const Pkce pkce = make_pkce();
    const QByteArray state = random_token(24);
    const QUrl address = consent_address(client, scopes, redirect_uri, state, pkce.challenge);
    send_browser_to(address, port, options);
    const Redirect redirect = wait_for_browser(server, address, state.toStdString(), options);
    const std::string code = authorization_code(redirect, options);
    Credentials credentials = exchange_code(client, scopes, code, redirect_uri, pkce.verifier, redirect.socket,
                                            options);
    require_every_scope(credentials, scopes, redirect.socket);
    // Comes after the exchange and the scope check, so the browser is told of success only when
    // there is a usable login.
    answer_browser(redirect.socket, options.success_text);
    logger().info("Browser sign-in complete");
    return credentials;
}

}  // namespace kavro::auth
