#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>

class QNetworkAccessManager;

#include "core/errors.h"

// Blocking HTTP for the sign-in and the API calls. Each call builds its own network manager
// and runs a local event loop, so it works on the GUI thread before any window exists and
// on pool threads alike.
namespace kavro::api {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    std::string reason;  // the status line's reason phrase
};

// No answer at all: refused connection, unknown host, dropped connection, time-out.
class TransportError : public core::Error
{
public:
    explicit TransportError(const std::string& message)
        : core::Error("TransportError", message)
    {
    }
};

// An error status from an API; the message reads "403 quotaExceeded: <Google's message>".
class HttpError : public core::Error
{
public:
    HttpError(int status, std::string reason, const std::string& message);
    int status() const noexcept { return m_status; }
    const std::string& reason() const noexcept { return m_reason; }

private:
    int m_status;
    std::string m_reason;
};

// The answer was not what the API promises (not JSON, not an object).
class ResponseError : public core::Error
{
public:
    explicit ResponseError(const std::string& message)
        : core::Error("ResponseError", message)
    {
    }
};

// The limit of every request, from the first byte sent to the last received (30 s).
std::chrono::milliseconds network_timeout();
// For tests; affects requests started afterwards.
void set_network_timeout(std::chrono::milliseconds timeout);

// `google_address` with its scheme, host and port replaced by PROJECT_KAVRO_GOOGLE_BASE_URL
// when that (loopback-only) setting is in force; the path and query stay.
QUrl google_url(const std::string& google_address);

// "k=v&k2=v2" with every reserved character of keys and values percent-encoded ('+' too).
QByteArray form_encode(const Fields& fields);

// While alive, the GET requests of this thread share one network manager instead of
// building one each. For threads that send many requests in a row.
class ThreadNetworkManager
{
public:
    ThreadNetworkManager();
    ~ThreadNetworkManager();
    ThreadNetworkManager(const ThreadNetworkManager&) = delete;
    ThreadNetworkManager& operator=(const ThreadNetworkManager&) = delete;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkAccessManager* m_previous;
};

// Redirects are never followed: no Google endpoint used here answers with one, and a
// redirect must not carry a token to another address.
HttpResponse http_get(const QUrl& url, const Fields& query, const Fields& headers);
HttpResponse http_post_form(const QUrl& url, const Fields& form, const Fields& headers = {});

// Google's error message for an error status: {"error": {"message", "errors": [{"reason"}],
// "status"}} for the APIs, {"error", "error_description"} for the token endpoint. Markup in
// the message is removed. Gives "<status> <reason>: <message>" or less when parts are missing.
std::string describe_error_response(const HttpResponse& response, std::string* reason_out = nullptr);

}  // namespace kavro::api
