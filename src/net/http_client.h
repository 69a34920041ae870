#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>

class QNetworkAccessManager;

#include "base/errors.h"

// HTTP for the sign-in and the API calls. The blocking calls run a local event loop, so they
// work on the GUI thread before any window exists and on pool threads alike; the pending
// form lets one thread keep several requests in flight on one network manager.
namespace kavro::net {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    std::string reason;  // the status line's reason phrase
};

// No answer at all: refused connection, unknown host, dropped connection, time-out.
class TransportError : public base::Error
{
public:
    explicit TransportError(const std::string& message)
        : base::Error("TransportError", message)
    {
    }
};

// An error status from an API; the message reads "403 quotaExceeded: <Google's message>".
class HttpError : public base::Error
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
class ResponseError : public base::Error
{
public:
    explicit ResponseError(const std::string& message)
        : base::Error("ResponseError", message)
    {
    }
};

// The limit of every request, from the first byte sent to the last received (30 s), retries
// and the waits between them included.
std::chrono::milliseconds network_timeout();
// For tests; affects requests started afterwards.
void set_network_timeout(std::chrono::milliseconds timeout);

// Answers larger than this are aborted while they download (ResponseError): nothing Google
// sends here comes near it, and a runaway answer must not take the memory with it.
inline constexpr qint64 MAX_ANSWER_BYTES = qint64{16} * 1024 * 1024;

// How a request that Google answered with a passing trouble is sent again: `attempts` in all,
// waiting first_delay, then twice that, and so on up to max_delay, each wait between half and
// all of it (the jitter), and never beyond the request's deadline.
struct RetryPolicy
{
    int attempts = 3;
    std::chrono::milliseconds first_delay{1000};
    std::chrono::milliseconds max_delay{8000};
};
RetryPolicy retry_policy();
// For tests (waits of a few milliseconds); affects requests started afterwards.
void set_retry_policy(const RetryPolicy& policy);

enum class Retry {
    Never,
    // 500, 502, 503, 504, 429, 403 rateLimitExceeded / userRateLimitExceeded / backendError,
    // and a dropped connection. Never quota, 400, 401 or 404.
    Transient,
};

// Whether an answer asks to be sent again (Retry::Transient).
bool is_transient_answer(int status, const std::string& reason);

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

// One request in flight on this thread's manager (ThreadNetworkManager's, else one of its
// own). `on_done` is called from this thread's event loop once the request has its answer or
// its error, never from the constructor. Destroying it aborts the request.
class PendingRequest
{
public:
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    bool done() const;
    // The answer, or the request's error thrown; only once done.
    HttpResponse result() const;

    struct Impl;
    explicit PendingRequest(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> d;
};

// Redirects are never followed: no Google endpoint used here answers with one, and a
// redirect must not carry a token to another address.
std::unique_ptr<PendingRequest> start_get(const QUrl& url, const Fields& query, const Fields& headers, Retry retry,
                                          std::function<void()> on_done);
HttpResponse http_get(const QUrl& url, const Fields& query, const Fields& headers, Retry retry = Retry::Transient);

// Bounds for a download that is not an API answer (a thumbnail).
struct DownloadLimits
{
    qint64 max_bytes = MAX_ANSWER_BYTES;  // checked while the body arrives
    std::chrono::milliseconds timeout{30000};
};

// A GET of an address from outside input, sent once on `manager` (none: this thread's, as for
// start_get): http and https only (anything else throws ResponseError at once), redirects
// followed only to the same scheme, host and port, within `limits`.
std::unique_ptr<PendingRequest> start_download(QNetworkAccessManager* manager, const QUrl& url, const Fields& headers,
                                               const DownloadLimits& limits, std::function<void()> on_done);
// A POST is sent once unless the caller knows it may be sent twice (a token refresh).
// `timeout` replaces network_timeout() for this request alone.
HttpResponse http_post_form(const QUrl& url, const Fields& form, const Fields& headers = {}, Retry retry = Retry::Never,
                            std::optional<std::chrono::milliseconds> timeout = {});

// Google's error message for an error status: {"error": {"message", "errors": [{"reason"}],
// "status"}} for the APIs, {"error", "error_description"} for the token endpoint. Markup in
// the message is removed. Gives "<status> <reason>: <message>" or less when parts are missing.
std::string describe_error_response(const HttpResponse& response, std::string* reason_out = nullptr);

}  // namespace kavro::net
