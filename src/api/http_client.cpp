/*
 * Performs HTTP requests through Qt's asynchronous network classes and blocks the caller until
 * each is finished. The GET and POST functions build a request with the common settings and hand
 * the reply to run(), which returns any HTTP status as a response and throws TransportError when
 * no usable answer came. GETs share a connection manager while a ThreadNetworkManager lives on
 * their thread. Turning an error status into a readable text is a separate step for the caller,
 * through describe_error_response.
 */
#include "api/http_client.h"

#include <atomic>
#include <memory>
#include <regex>

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "config/config.h"
#include "core/text_escape.h"
#include "core/json_io.h"

namespace kavro::api {

namespace {

// Does not own the manager; null means that a GET creates its own. It is kept per thread because a
// QNetworkAccessManager may be used only on the thread it belongs to.
thread_local QNetworkAccessManager* t_manager = nullptr;

// Shared by all threads, hence atomic. The value is in milliseconds and starts at 30 seconds.
std::atomic<long long>& timeout_ms()
{
    static std::atomic<long long> value{30000};
    return value;
}

QString encode_component(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

// Turns "<b>No</b> quota" into "No quota". A "<" with no ">" after it stays.
std::string strip_markup(const std::string& text)
{
    static const std::regex tag("<[^>]*>");
    return std::regex_replace(text, tag, "");
}

// 30000 reads as "30 s", while 1500 is no whole second and reads as "1500 ms".
std::string timeout_text()
{
    const auto ms = network_timeout().count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    return std::to_string(ms) + " ms";
}

// Takes ownership of the reply and deletes it on return, so the manager that made it must live
// until then. Other events of this thread are handled while the loop waits.
HttpResponse run(QNetworkReply* reply)
{
    std::unique_ptr<QNetworkReply> owner(reply);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort() makes the reply emit finished, which ends the loop. The flag is set first, so the
    // result can be told from other failures.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    // Limits the whole exchange; the transfer time-out set in make_request restarts with each
    // piece of data, so a slow trickle would not trigger it.
    deadline.start(static_cast<int>(network_timeout().count()));
    // A reply that is already finished will not emit the signal again, and the loop would never
    // end.
    if (!reply->isFinished()) {
        loop.exec();
    }
    deadline.stop();

    const auto status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // The transfer time-out also ends in OperationCanceledError; both are our time-out.
    if (timed_out || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw TransportError("no answer from " + reply->url().host().toStdString() + " within " + timeout_text());
    }
    const bool has_status = status_attr.isValid() && status_attr.toInt() > 0;
    if (error != QNetworkReply::NoError) {
        // Content and server error codes merely mirror an HTTP status; the caller reads that.
        // A 400 comes as ProtocolInvalidOperationError: the token endpoint's refusals are 400s.
        const bool mirrors_status = has_status && ((error >= QNetworkReply::ContentAccessDenied &&
                                                    error < QNetworkReply::ProtocolUnknownError) ||
                                                   error == QNetworkReply::ProtocolInvalidOperationError ||
                                                   (error >= QNetworkReply::InternalServerError &&
                                                    error <= QNetworkReply::UnknownServerError));
        if (!mirrors_status) {
            throw TransportError(reply->url().host().toStdString() + ": " + reply->errorString().toStdString());
        }
    }
    if (!has_status) {
        throw TransportError(reply->url().host().toStdString() + ": no HTTP answer");
    }
    HttpResponse response;
    response.status = status_attr.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    response.body = reply->readAll();
    return response;
}

QNetworkRequest make_request(const QUrl& url, const Fields& headers)
{
    QNetworkRequest request(url);
    // A redirect is not followed: its 3xx status goes back to the caller like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(network_timeout().count()));
    // A shared manager would otherwise keep cookies from one answer for the next request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ProjectKavro/1.0"));
    // Set last, so a header passed by the caller replaces the default of the same name.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    return request;
}

}  // namespace

// Remembers the manager in use before, so these objects can be nested. They must be destroyed on
// the same thread, in reverse order.
ThreadNetworkManager::ThreadNetworkManager()
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_previous(t_manager)
{
    t_manager = m_manager.get();
}

ThreadNetworkManager::~ThreadNetworkManager()
{
    // Runs before m_manager is destroyed, so the thread's pointer does not dangle.
    t_manager = m_previous;
}

HttpError::HttpError(int status, std::string reason, const std::string& message)
    : core::Error("HttpError", message)
    , m_status(status)
    , m_reason(std::move(reason))
{
}

std::chrono::milliseconds network_timeout() { return std::chrono::milliseconds(timeout_ms().load()); }

void set_network_timeout(std::chrono::milliseconds timeout) { timeout_ms().store(timeout.count()); }

QUrl google_url(const std::string& google_address)
{
    QUrl url(QString::fromStdString(google_address));
    const auto& base = config::settings().GOOGLE_BASE_URL;
    if (base) {
        const QUrl replacement(QString::fromStdString(*base));
        url.setScheme(replacement.scheme());
        url.setHost(replacement.host());
        url.setPort(replacement.port());
    }
    return url;
}

// Spaces become %20, not a plus sign: a = "x y" and b = "" give "a=x%20y&b=". The "=" written for
// each field makes the test for an empty buffer true for the first field alone.
QByteArray form_encode(const Fields& fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(QString::fromStdString(key));
        out += '=';
        out += QUrl::toPercentEncoding(QString::fromStdString(value));
    }
    return out;
}

HttpResponse http_get(const QUrl& url, const Fields& query, const Fields& headers)
{
    QUrl full(url);
    if (!query.empty()) {
        QString text;
        for (const auto& [key, value] : query) {
            if (!text.isEmpty()) {
                text += QLatin1Char('&');
            }
            text += encode_component(key) + QLatin1Char('=') + encode_component(value);
        }
        // The text is already encoded, and strict mode keeps Qt from reinterpreting its percent
        // signs. A non-empty query replaces one already in the URL.
        full.setQuery(text, QUrl::StrictMode);
    }
    if (t_manager != nullptr) {
        return run(t_manager->get(make_request(full, headers)));
    }
    // Outlives the reply, which run() deletes before returning.
    QNetworkAccessManager manager;
    return run(manager.get(make_request(full, headers)));
}

// Uses a manager of its own even when the thread has a shared one.
HttpResponse http_post_form(const QUrl& url, const Fields& form, const Fields& headers)
{
    QNetworkAccessManager manager;
    auto request = make_request(url, headers);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return run(manager.post(request, form_encode(form)));
}

// Understands an "error" object with details and the token endpoint's plain "error" text. With
// status 400, "invalid_grant" and the description "Expired" give "400 invalid_grant: Expired".
// Members of an unexpected type are skipped, so any body yields at least the status.
std::string describe_error_response(const HttpResponse& response, std::string* reason_out)
{
    std::string reason;
    std::string message;
    const auto doc = core::parse_outside_json<nlohmann::json>(response.body.toStdString());
    if (doc.is_object()) {
        const auto error = doc.find("error");
        if (error != doc.end() && error->is_object()) {
            if (auto m = error->find("message"); m != error->end() && m->is_string()) {
                message = m->get<std::string>();
            }
            if (auto errors = error->find("errors"); errors != error->end() && errors->is_array() &&
                                                     !errors->empty() && (*errors)[0].is_object()) {
                const auto& first = (*errors)[0];
                if (auto r = first.find("reason"); r != first.end() && r->is_string()) {
                    reason = r->get<std::string>();
                }
                if (message.empty()) {
                    if (auto m = first.find("message"); m != first.end() && m->is_string()) {
                        message = m->get<std::string>();
                    }
                }
            }
            // The first entry of "errors" has priority for the reason; the "status" text is the
            // substitute, and the HTTP reason phrase comes last.
            if (reason.empty()) {
                if (auto s = error->find("status"); s != error->end() && s->is_string()) {
                    reason = s->get<std::string>();
                }
            }
        } else if (error != doc.end() && error->is_string()) {
            reason = error->get<std::string>();
            if (auto d = doc.find("error_description"); d != doc.end() && d->is_string()) {
                message = d->get<std::string>();
            }
        }
    }
    if (reason.empty()) {
        reason = response.reason;
    }
    // Google's texts end up in the log and the status line, each on one line of its own.
    message = core::escape_control_characters(strip_markup(message));
    reason = core::escape_control_characters(reason);
    // Callers that need just the text may pass null.
    if (reason_out != nullptr) {
        *reason_out = reason;
    }
    std::string text = std::to_string(response.status);
    if (!reason.empty()) {
        text += " " + reason;
    }
    if (!message.empty()) {
        text += ": " + message;
    }
    return text;
}

}  // namespace kavro::api
