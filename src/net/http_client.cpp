/*
 * Sends HTTP requests through Qt with a deadline, a size limit and retries, and turns error bodies
 * into one line of text. The start functions and the blocking calls build a request, let make_impl
 * choose the manager and copy the current settings, then call begin(). From there Qt's signals
 * drive it: send(), take_bytes() as data arrives, on_finished() and judge(), then either a pause
 * and another send() or complete(). Error statuses come back as ordinary responses, while
 * transport, size and decoding failures are stored and thrown by result(). The time-out and retry
 * policy are shared by all threads; the default manager belongs to one thread.
 */
#include "net/http_client.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include "base/json_io.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "config/config.h"

namespace kavro::net {

namespace {

// Not owned here: ThreadNetworkManager sets and restores it. Null means that each request without
// a manager of its caller's builds its own.
thread_local QNetworkAccessManager* t_manager = nullptr;

// Atomic because requests on several threads may read it while another thread sets it.
std::atomic<long long>& timeout_ms()
{
    static std::atomic<long long> value{30000};
    return value;
}

// Guards stored_policy(), whose three fields must be read and written together; go through
// retry_policy() and set_retry_policy() rather than the reference.
std::mutex& policy_mutex()
{
    static std::mutex m;
    return m;
}

RetryPolicy& stored_policy()
{
    static RetryPolicy policy;
    return policy;
}

QString encode_component(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

std::string strip_markup(const std::string& text)
{
    // Compiled once, on first use. A '<' with no '>' after it does not match and stays in the
    // text.
    static const std::regex tag("<[^>]*>");
    return std::regex_replace(text, tag, "");
}

std::string timeout_text(std::chrono::milliseconds timeout)
{
    // Whole seconds read as seconds, the rest as milliseconds: 30000 gives "30 s", 1500 gives
    // "1500 ms".
    const auto ms = timeout.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    return std::to_string(ms) + " ms";
}

QNetworkRequest make_request(const QUrl& url, const Fields& headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's transfer time-out counts only a stretch without any bytes, so a slow trickle would
    // never trip it; the deadline timer in Impl limits the whole request.
    request.setTransferTimeout(static_cast<int>(network_timeout().count()));
    // A shared manager would otherwise keep cookies from one answer for the next request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ProjectKavro/1.0"));
    // The caller's headers come last, so one with the same name as a default set above replaces
    // it.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    return request;
}

std::string size_text(qint64 bytes)
{
    constexpr qint64 MIB = qint64{1024} * 1024;
    // 16777216 bytes give "16 MiB", 524288 give "512 KiB"; below a whole MiB the division drops
    // any part of a KiB.
    return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB" : std::to_string(bytes / 1024) + " KiB";
}

// What one attempt came to.
struct Attempt
{
    // judge() fills exactly one of `response` and `error`. `transient` can go with either: a 503
    // has a response, a dropped connection has an error.
    std::optional<HttpResponse> response;  // an HTTP answer, error statuses included
    std::exception_ptr error;              // no usable answer
    bool transient = false;                // worth sending again
    std::string trouble;                   // for the log: the status or the transport error
};

}  // namespace

// One request and its retries on one manager. Lives on the thread that started it; every
// callback runs from that thread's event loop.
struct PendingRequest::Impl : QObject
{
    // The manager in use, borrowed unless own_manager holds it too.
    QNetworkAccessManager* manager = nullptr;
    std::unique_ptr<QNetworkAccessManager> own_manager;
    QNetworkRequest request;
    QByteArray post_body;
    bool is_post = false;
    Retry retry = Retry::Never;
    RetryPolicy policy;
    std::chrono::milliseconds timeout{30000};
    qint64 max_bytes = MAX_ANSWER_BYTES;
    std::function<void()> on_done;

    // Started once in begin(), so it measures all attempts and the pauses between them, as
    // next_wait() needs.
    QElapsedTimer clock;
    QTimer deadline;
    QTimer pause;
    // The current one last. Guarded: a manager the caller owns may go first and take its
    // replies with it.
    std::vector<QPointer<QNetworkReply>> replies;
    // The body of the current attempt only, gathered by take_bytes() and moved into the answer by
    // judge().
    QByteArray received;
    int attempt = 0;
    bool timed_out = false;
    bool too_large = false;
    bool finished = false;
    std::optional<HttpResponse> response;
    std::exception_ptr error;

    ~Impl() override
    {
        // Runs before the members go, so the replies are deleted while own_manager still exists.
        // Disconnecting first keeps a reply that is aborted by its deletion from calling back into
        // this half-destroyed object.
        for (auto& reply : replies) {
            if (reply) {
                QObject::disconnect(reply.data(), nullptr, this, nullptr);
                delete reply.data();
            }
        }
    }

    // Call it once, on the thread that built this object, after every field is set: it sends the
    // first attempt straight away. The deadline starts here and not in send(), so that retries do
    // not extend it.
    void begin()
    {
        clock.start();
        deadline.setSingleShot(true);
        pause.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, this, [this] { on_deadline(); });
        QObject::connect(&pause, &QTimer::timeout, this, [this] { send(); });
        deadline.start(static_cast<int>(timeout.count()));
        send();
    }

    std::string host() const { return request.url().host().toStdString(); }

    void send()
    {
        ++attempt;
        // Bytes of a failed attempt must not end up in front of the next one's body.
        received.clear();
        QNetworkReply* reply = is_post ? manager->post(request, post_body) : manager->get(request);
        replies.emplace_back(reply);
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] { take_bytes(reply); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { on_finished(reply); });
    }

    void take_bytes(QNetworkReply* reply)
    {
        if (too_large) {
            return;
        }
        const auto announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit ends the download before its body is read; the
        // running sum catches answers that announce nothing or too little. A body of exactly
        // max_bytes still passes.
        if ((announced.isValid() && announced.toLongLong() > max_bytes) ||
            received.size() + reply->bytesAvailable() > max_bytes) {
            // Set before abort(), which emits finished() and so leads to judge() at once; judge()
            // must already see the reason.
            too_large = true;
            reply->abort();
            return;
        }
        received += reply->readAll();
    }

    void on_deadline()
    {
        timed_out = true;
        // Between two attempts no reply is running whose end could report the time-out, so the
        // request is completed here directly.
        if (pause.isActive()) {
            pause.stop();
            complete(std::make_exception_ptr(
                TransportError("no answer from " + host() + " within " + timeout_text(timeout))));
            return;
        }
        // Aborting makes the reply finish, and on_finished() then reports the time-out through
        // judge(). The guarded pointer is null if the reply went with its manager.
        if (!replies.empty() && replies.back() && !replies.back()->isFinished()) {
            replies.back()->abort();
        }
    }

    Attempt judge(QNetworkReply* reply)
    {
        Attempt out;
        // Must come before the time-out test: take_bytes() ends an oversized reply with abort(),
        // which also shows up as OperationCanceledError.
        if (too_large) {
            out.error = std::make_exception_ptr(
                ResponseError("The answer from " + host() + " is larger than " + size_text(max_bytes) + "."));
            return out;
        }
        const auto status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply->error();
        // The transfer time-out also ends in OperationCanceledError; both are our time-out.
        if (timed_out || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            out.error = std::make_exception_ptr(
                TransportError("no answer from " + host() + " within " + timeout_text(timeout)));
            return out;
        }
        const bool has_status = status_attr.isValid() && status_attr.toInt() > 0;
        // A success status with a content error is a body Qt could not inflate: corrupt, or a
        // compression bomb its ratio check stops long before our size cap would.
        if (error != QNetworkReply::NoError && has_status && status_attr.toInt() >= 200 && status_attr.toInt() < 300) {
            out.error = std::make_exception_ptr(ResponseError("The answer from " + host() + " could not be decoded."));
            return out;
        }
        if (error != QNetworkReply::NoError) {
            // Content and server error codes merely mirror an HTTP status; the caller reads that.
            const bool mirrors_status = has_status && ((error >= QNetworkReply::ContentAccessDenied &&
                                                        error < QNetworkReply::ProtocolUnknownError) ||
                                                       error == QNetworkReply::ProtocolInvalidOperationError ||
                                                       (error >= QNetworkReply::InternalServerError &&
                                                        error <= QNetworkReply::UnknownServerError));
            // A 404, for instance, arrives as ContentNotFoundError with a status and goes on as a
            // normal answer. A refused connection or an unknown host has no status and ends here.
            if (!mirrors_status) {
                out.trouble = reply->errorString().toStdString();
                out.error = std::make_exception_ptr(TransportError(host() + ": " + out.trouble));
                // Of the transport errors only a connection closed by the other side is worth
                // another attempt.
                out.transient = error == QNetworkReply::RemoteHostClosedError;
                return out;
            }
        }
        if (!has_status) {
            out.error = std::make_exception_ptr(TransportError(host() + ": no HTTP answer"));
            return out;
        }
        // Bytes may still be waiting in the reply when it finishes; without this last read the
        // body could be cut short.
        take_bytes(reply);
        if (too_large) {
            // The last read crossed the limit on a reply that has already finished, so abort()
            // brings no new signal. The second call stops at its first test and builds the size
            // error.
            return judge(reply);
        }
        HttpResponse answer;
        answer.status = status_attr.toInt();
        answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        answer.body = std::move(received);
        // Redirect statuses count as errors here too. The reason is read from the body because a
        // 403 is transient for some reasons only.
        if (answer.status < 200 || answer.status >= 300) {
            std::string reason;
            out.trouble = describe_error_response(answer, &reason);
            out.transient = is_transient_answer(answer.status, reason);
        }
        out.response = std::move(answer);
        return out;
    }

    // Half to all of the attempt's back-off, or nothing when no further attempt may be made.
    std::optional<std::chrono::milliseconds> next_wait() const
    {
        // `attempt` counts the ones already sent: with 3 attempts allowed, a wait can follow the
        // first and the second but not the third.
        if (retry != Retry::Transient || attempt >= policy.attempts || timed_out) {
            return std::nullopt;
        }
        auto full = policy.first_delay;
        // Doubles once for each attempt after the first: 1000 ms, then 2000 ms with the default
        // policy. Doubling can overshoot, as 3000, 6000, 12000 does with a limit of 8000, hence
        // the min below.
        for (int i = 1; i < attempt && full < policy.max_delay; ++i) {
            full *= 2;
        }
        full = std::min(full, policy.max_delay);
        // The upper bound of bounded() is exclusive, hence the + 1: a full delay of 2000 ms gives
        // 1000 plus 0 to 1000, so 1000 to 2000 ms.
        const auto half = full.count() / 2;
        const auto wait = std::chrono::milliseconds(half + static_cast<long long>(QRandomGenerator::global()->bounded(
                                                               static_cast<quint64>(full.count() - half) + 1)));
        // A wait that leaves no time for the answer would only turn the error into a time-out.
        if (std::chrono::milliseconds(clock.elapsed()) + wait + wait >= timeout) {
            // Counting the wait twice leaves the answer at least as long as the pause: with 26 s
            // of 30 s gone, a 2 s wait is refused, since 26 + 2 + 2 reaches 30.
            return std::nullopt;
        }
        return wait;
    }

    void on_finished(QNetworkReply* reply)
    {
        // A request is completed once; a finished signal that comes after that must not call
        // on_done again.
        if (finished) {
            return;
        }
        Attempt outcome = judge(reply);
        if (outcome.transient) {
            // With no wait granted, control falls through and the last attempt's response or error
            // becomes the result.
            if (const auto wait = next_wait()) {
                config::get_logger("kavro.api")
                    ->warn("{} {} failed ({}); trying again in {} ms (attempt {} of {})", is_post ? "POST" : "GET",
                           request.url().path().toStdString(), outcome.trouble, wait->count(), attempt + 1,
                           policy.attempts);
                pause.start(static_cast<int>(wait->count()));
                return;
            }
        }
        if (outcome.response) {
            response = std::move(outcome.response);
            complete(nullptr);
        } else {
            complete(outcome.error);
        }
    }

    void complete(std::exception_ptr failure)
    {
        // The state is settled before on_done runs, so a callback that asks done() or result()
        // gets the final outcome.
        finished = true;
        error = std::move(failure);
        deadline.stop();
        pause.stop();
        if (on_done) {
            on_done();
        }
    }
};

// Takes ownership only; whoever builds it keeps the raw Impl pointer and calls begin() afterwards.
PendingRequest::PendingRequest(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
PendingRequest::~PendingRequest() = default;

bool PendingRequest::done() const { return d->finished; }

// Copies the answer, so it may be called repeatedly. Before the request is done it would give an
// empty response with status 0.
HttpResponse PendingRequest::result() const
{
    if (d->error) {
        std::rethrow_exception(d->error);
    }
    return d->response.value_or(HttpResponse{});
}

namespace {

std::unique_ptr<PendingRequest::Impl> make_impl(QNetworkRequest request, Retry retry,
                                                QNetworkAccessManager* manager = nullptr)
{
    // The manager is the caller's if given, else the thread's shared one, else a new one that
    // lives as long as the request.
    auto impl = std::make_unique<PendingRequest::Impl>();
    if (manager != nullptr) {
        impl->manager = manager;
    } else if (t_manager != nullptr) {
        impl->manager = t_manager;
    } else {
        impl->own_manager = std::make_unique<QNetworkAccessManager>();
        impl->manager = impl->own_manager.get();
    }
    impl->request = std::move(request);
    impl->retry = retry;
    // Policy and time-out are copied now, so later changes to the settings leave this request
    // alone.
    impl->policy = retry_policy();
    impl->timeout = network_timeout();
    return impl;
}

QUrl with_query(const QUrl& url, const Fields& query)
{
    QUrl full(url);
    // A non-empty `query` replaces one already in the URL; an empty one leaves it. The text is
    // encoded beforehand, so "a+b" goes out as "a%2Bb" and its '+' cannot be read as a space.
    if (!query.empty()) {
        QString text;
        for (const auto& [key, value] : query) {
            if (!text.isEmpty()) {
                text += QLatin1Char('&');
            }
            text += encode_component(key) + QLatin1Char('=') + encode_component(value);
        }
        full.setQuery(text, QUrl::StrictMode);
    }
    return full;
}

// Sends the request and runs a local event loop until it is answered.
HttpResponse run(std::unique_ptr<PendingRequest::Impl> impl)
{
    // Declared before `pending` so that it outlives the request, whose callback holds a reference
    // to it.
    QEventLoop loop;
    impl->on_done = [&loop] { loop.quit(); };
    auto* raw = impl.get();
    const PendingRequest pending(std::move(impl));
    raw->begin();
    // quit() has no effect on a loop that is not running yet, so if begin() has already completed
    // the request, exec() would wait for ever.
    if (!pending.done()) {
        loop.exec();
    }
    return pending.result();
}

}  // namespace

// Remembers the manager in force before, so that these objects can be nested. They must end in
// reverse order and on the thread that made them.
ThreadNetworkManager::ThreadNetworkManager()
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_previous(t_manager)
{
    t_manager = m_manager.get();
}

// The pointer is restored before m_manager is destroyed, so t_manager never points to a deleted
// manager.
ThreadNetworkManager::~ThreadNetworkManager() { t_manager = m_previous; }

HttpError::HttpError(int status, std::string reason, const std::string& message)
    : base::Error("HttpError", message)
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
        // A replacement without a port gives -1, which removes the port from `url`.
        url.setPort(replacement.port());
    }
    return url;
}

// A space becomes %20 and a plus %2B: the fields a = "x y" and b = "1+1" give "a=x%20y&b=1%2B1".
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

RetryPolicy retry_policy()
{
    std::lock_guard lock(policy_mutex());
    return stored_policy();
}

void set_retry_policy(const RetryPolicy& policy)
{
    std::lock_guard lock(policy_mutex());
    stored_policy() = policy;
}

// The reason matters for 403 alone and must match exactly. A 403 quotaExceeded is not sent again,
// nor is one with only the status line's phrase to go by.
bool is_transient_answer(int status, const std::string& reason)
{
    switch (status) {
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    case 403:
        return reason == "rateLimitExceeded" || reason == "userRateLimitExceeded" || reason == "backendError";
    default:
        return false;
    }
}

std::unique_ptr<PendingRequest> start_get(const QUrl& url, const Fields& query, const Fields& headers, Retry retry,
                                          std::function<void()> on_done)
{
    auto impl = make_impl(make_request(with_query(url, query), headers), retry);
    impl->on_done = std::move(on_done);
    auto* raw = impl.get();
    auto pending = std::make_unique<PendingRequest>(std::move(impl));
    raw->begin();
    return pending;
}

std::unique_ptr<PendingRequest> start_download(QNetworkAccessManager* manager, const QUrl& url, const Fields& headers,
                                               const DownloadLimits& limits, std::function<void()> on_done)
{
    // A cached address is outside input: it must not read a local file or reach an odd scheme.
    const QString scheme = url.scheme().toLower();
    // Throws before any request exists, so in this case on_done is never called.
    if (!url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) ||
        url.host().isEmpty()) {
        throw ResponseError("Only http and https addresses are fetched.");
    }
    auto request = make_request(url, headers);
    // Replaces the manual policy from make_request(), under which a redirect would come back as
    // the answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(static_cast<int>(limits.timeout.count()));
    auto impl = make_impl(request, Retry::Never, manager);
    // make_impl() has filled in the general time-out, so the deadline needs the download's own
    // limit as well as the transfer time-out above.
    impl->timeout = limits.timeout;
    impl->max_bytes = limits.max_bytes;
    impl->on_done = std::move(on_done);
    auto* raw = impl.get();
    auto pending = std::make_unique<PendingRequest>(std::move(impl));
    raw->begin();
    return pending;
}

HttpResponse http_get(const QUrl& url, const Fields& query, const Fields& headers, Retry retry)
{
    return run(make_impl(make_request(with_query(url, query), headers), retry));
}

HttpResponse http_post_form(const QUrl& url, const Fields& form, const Fields& headers, Retry retry,
                            std::optional<std::chrono::milliseconds> timeout)
{
    auto request = make_request(url, headers);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Both limits have to change: the transfer time-out here and the overall deadline below. With
    // only one replaced, the shorter of the two would still end the request.
    if (timeout) {
        request.setTransferTimeout(static_cast<int>(timeout->count()));
    }
    auto impl = make_impl(request, retry);
    if (timeout) {
        impl->timeout = *timeout;
    }
    impl->is_post = true;
    impl->post_body = form_encode(form);
    return run(std::move(impl));
}

// Looks for the reason first in errors[0].reason, then in error.status, and last in the status
// line's phrase. For a 403 with reason "quotaExceeded" and message "The <b>quota</b> is used up"
// the result is "403 quotaExceeded: The quota is used up".
std::string describe_error_response(const HttpResponse& response, std::string* reason_out)
{
    std::string reason;
    std::string message;
    const auto doc = base::parse_outside_json<nlohmann::json>(response.body.toStdString());
    if (doc.is_object()) {
        const auto error = doc.find("error");
        if (error != doc.end() && error->is_object()) {
            if (auto m = error->find("message"); m != error->end() && m->is_string()) {
                message = m->get<std::string>();
            }
            if (auto errors = error->find("errors");
                errors != error->end() && errors->is_array() && !errors->empty() && (*errors)[0].is_object()) {
                const auto& first = (*errors)[0];
                if (auto r = first.find("reason"); r != first.end() && r->is_string()) {
                    reason = r->get<std::string>();
                }
                // The message at the top of the error object wins; the first entry's own is only a
                // substitute.
                if (message.empty()) {
                    if (auto m = first.find("message"); m != first.end() && m->is_string()) {
                        message = m->get<std::string>();
                    }
                }
            }
            if (reason.empty()) {
                if (auto s = error->find("status"); s != error->end() && s->is_string()) {
                    reason = s->get<std::string>();
                }
            }
        } else if (error != doc.end() && error->is_string()) {
            // In the token endpoint's form the error is itself a text, and it serves as the
            // reason.
            reason = error->get<std::string>();
            if (auto d = doc.find("error_description"); d != doc.end() && d->is_string()) {
                message = d->get<std::string>();
            }
        }
    }
    // Also reached when the body is not a JSON object, so such an answer still gives its status
    // and phrase.
    if (reason.empty()) {
        reason = response.reason;
    }
    // Google's texts end up in the log and the status line, each on one line of its own.
    message = base::escape_control_characters(strip_markup(message));
    reason = base::escape_control_characters(reason);
    // The caller gets the reason after the fallback and the escaping, the same text that appears
    // in the result; judge() passes it on to is_transient_answer().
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

}  // namespace kavro::net
