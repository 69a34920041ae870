#include "auth/oauth_flow.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "api/http_client.h"
#include "core/app_logging.h"
#include "core/json_io.h"

namespace kavro::auth {

namespace {

constexpr qsizetype MAX_REQUEST_HEAD = 64 * 1024;

auto& logger()
{
    static const auto l = core::get_logger("kavro");
    return *l;
}

struct ClientInfo
{
    std::string client_id;
    std::string client_secret;
    std::string auth_uri;
    std::string token_uri;
};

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
        const auto eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        out.emplace(QByteArray::fromPercentEncoding(key).toStdString(),
                    QByteArray::fromPercentEncoding(value).toStdString());
    }
    return out;
}

// The request head of the first connection that sends one; empty when the wait ran out.
std::optional<QByteArray> wait_for_redirect(QTcpServer& server, const std::optional<std::chrono::milliseconds>& wait,
                                            QTcpSocket*& served)
{
    QEventLoop loop;
    std::optional<QByteArray> head;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            // A browser may open spare connections that never send anything; the first
            // complete request wins and the others are closed with the listener.
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket, buffer] {
                if (head) {
                    return;
                }
                buffer->append(socket->readAll());
                const auto end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer->size() > MAX_REQUEST_HEAD) {
                        socket->abort();
                    }
                    return;
                }
                head = buffer->left(end);
                served = socket;
                loop.quit();
            });
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (wait) {
        limit.start(static_cast<int>(wait->count()));
    }
    loop.exec();
    return head;
}

void answer_browser(QTcpSocket* socket, const std::string& text)
{
    const QByteArray body = QByteArray::fromStdString(text);
    QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) {
    }
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->waitForDisconnected(1000);
    }
}

std::mutex& opener_mutex()
{
    static std::mutex m;
    return m;
}

BrowserOpener& opener_slot()
{
    static BrowserOpener opener = [](const QUrl& url) {
        std::cout << "Open this address in your browser to sign in:\n"
                  << url.toString(QUrl::FullyEncoded).toStdString() << std::endl;
    };
    return opener;
}

}  // namespace

RedirectAnswer parse_redirect_request(const QByteArray& request_head)
{
    const auto line_end = request_head.indexOf("\r\n");
    const auto request_line = line_end < 0 ? request_head : request_head.left(line_end);
    const auto parts = request_line.split(' ');
    const QByteArray target = parts.size() >= 2 ? parts[1] : QByteArray();
    const auto question = target.indexOf('?');
    const auto answer = parse_query(question < 0 ? QByteArray() : target.mid(question + 1));

    const auto field = [&answer](const char* key) -> std::optional<std::string> {
        const auto it = answer.find(key);
        return it == answer.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return {field("state"), field("code"), field("error")};
}

void set_default_browser_opener(BrowserOpener opener)
{
    std::lock_guard lock(opener_mutex());
    opener_slot() = std::move(opener);
}

BrowserOpener default_browser_opener()
{
    std::lock_guard lock(opener_mutex());
    return opener_slot();
}

BrowserOpener fetching_browser_opener()
{
    return [](const QUrl& url) {
        auto* manager = new QNetworkAccessManager();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply] {
            reply->deleteLater();
            manager->deleteLater();
        });
    };
}

Credentials run_installed_app_flow(const nlohmann::ordered_json& client_config, const std::vector<std::string>& scopes,
                                   const FlowOptions& options)
{
    const ClientInfo client = client_info(client_config);
    if (options.port < 0 || options.port > 65535) {
        throw OAuthError("The sign-in port " + std::to_string(options.port) + " is not a TCP port.");
    }

    QTcpServer server;
    // Loopback only: the redirect carries the authorization code.
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(options.port))) {
        throw OAuthError("Cannot listen on 127.0.0.1:" + std::to_string(options.port) + " for the sign-in: " +
                         server.errorString().toStdString());
    }
    const int port = server.serverPort();
    if (options.on_listening) {
        options.on_listening(port);
    }
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/";

    const QByteArray verifier = random_token(32);
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray state = random_token(24);

    QUrl auth_url = api::google_url(client.auth_uri);
    const api::Fields params{{"response_type", "code"},
                             {"client_id", client.client_id},
                             {"redirect_uri", redirect_uri},
                             {"scope", join(scopes, " ")},
                             {"state", state.toStdString()},
                             {"code_challenge", challenge.toStdString()},
                             {"code_challenge_method", "S256"},
                             {"access_type", "offline"},
                             {"prompt", "consent"}};
    auth_url.setQuery(QString::fromLatin1(api::form_encode(params)), QUrl::StrictMode);

    logger().info("Starting the browser sign-in (listening on 127.0.0.1:{})", port);
    std::cout << options.prompt_text << std::endl;
    const BrowserOpener opener = options.opener ? options.opener : default_browser_opener();
    if (opener) {
        opener(auth_url);
    }

    QTcpSocket* served = nullptr;
    const auto head = wait_for_redirect(server, options.redirect_wait, served);
    if (!head || served == nullptr) {
        throw OAuthError("The browser did not return to the app.");
    }
    const auto redirect = parse_redirect_request(*head);
    const auto& got_state = redirect.state;
    const auto& got_error = redirect.error;
    const auto& got_code = redirect.code;
    const bool state_ok = got_state && *got_state == state.toStdString();
    const bool usable = state_ok && !got_error && got_code && !got_code->empty();
    answer_browser(served, usable ? options.success_text : options.failure_text);
    server.close();

    if (!state_ok) {
        // Not the answer to this sign-in (or forged): never exchange its code.
        throw OAuthError("The browser's answer does not belong to this sign-in (state missing or wrong).");
    }
    if (got_error) {
        throw OAuthError("Google refused the sign-in: " + *got_error);
    }
    if (!got_code || got_code->empty()) {
        throw OAuthError("The browser's answer holds no authorization code.");
    }

    api::Fields form{{"grant_type", "authorization_code"},
                     {"code", *got_code},
                     {"redirect_uri", redirect_uri},
                     {"client_id", client.client_id}};
    if (!client.client_secret.empty()) {
        form.emplace_back("client_secret", client.client_secret);
    }
    form.emplace_back("code_verifier", verifier.toStdString());
    const auto response = api::http_post_form(api::google_url(client.token_uri), form);
    if (response.status < 200 || response.status >= 300) {
        throw OAuthError("The token exchange was refused: " + api::describe_error_response(response));
    }
    const auto body = core::parse_outside_json<nlohmann::json>(response.body.toStdString());

    Credentials credentials;
    credentials.client_id = client.client_id;
    credentials.client_secret = client.client_secret;
    credentials.token_uri = client.token_uri;
    credentials.scopes = scopes;
    try {
        apply_token_response(credentials, body, QDateTime::currentDateTimeUtc());
    } catch (const RefreshError& e) {
        throw OAuthError(std::string("The token exchange gave no access token: ") + e.what());
    }
    logger().info("Browser sign-in complete");
    return credentials;
}

}  // namespace kavro::auth
