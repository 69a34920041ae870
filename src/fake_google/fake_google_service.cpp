#include "fake_google/fake_google_service.h"

#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "base/crash_handler.h"
#include "fake_google/fake_youtube.h"
#include "fake_google/google_errors.h"

namespace kavro::fake_google {

namespace {

// Used for a status fault that was added without a body. Statuses not listed fall into two groups:
// 500 gives backendError, 418 gives badRequest.
QString default_reason(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("badRequest");
    case 401:
        return QStringLiteral("authError");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("notFound");
    case 429:
        return QStringLiteral("rateLimitExceeded");
    case 503:
        return QStringLiteral("backendError");
    default:
        return status >= 500 ? QStringLiteral("backendError") : QStringLiteral("badRequest");
    }
}

// Pairs with default_reason; a status added to one needs its case in the other, or reason and
// message drift apart.
QString default_message(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Invalid Credentials");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 503:
        return QStringLiteral("The service is currently unavailable.");
    default:
        return status >= 500 ? QStringLiteral("Backend Error") : QStringLiteral("Bad Request");
    }
}

// What the socket code does with a processed request: send the response, abort the connection, or
// leave it open without an answer.
enum class Action { Respond, Drop, Stall };

// Handed out by value, so the reply can be sent after the latency without the lock. The response
// counts only for Respond.
struct Outcome
{
    Action action = Action::Respond;
    HttpResponse response;
    std::chrono::milliseconds latency{0};
};

// An added fault with its matching conditions and its own counter.
struct FaultRule
{
    int id = 0;
    QString path_prefix;
    QString query_item;  // "key=value"; empty: any query
    Fault fault;
    int times = 1;
    int skip = 0;
    // Matching requests that got as far as this rule, including those it let through.
    int seen = 0;
};

}  // namespace

// The body is built here, so process sends it as it stands instead of making a default error for
// the status.
Fault Fault::api_error(int status, const QString& reason, const QString& message, const QString& domain)
{
    Fault fault;
    fault.status = status;
    fault.body = QByteArray::fromStdString(api_error_json(status, {reason, message, domain}).dump(2)) + '\n';
    return fault;
}

Fault Fault::quota_exceeded()
{
    return api_error(403, QStringLiteral("quotaExceeded"), QString::fromLatin1(QUOTA_EXCEEDED_MESSAGE),
                     QStringLiteral("youtube.quota"));
}

Fault Fault::daily_limit_exceeded()
{
    return api_error(403, QStringLiteral("dailyLimitExceeded"),
                     QStringLiteral("Daily Limit Exceeded. The quota will be reset at midnight Pacific Time (PT)."),
                     QStringLiteral("usageLimits"));
}

Fault Fault::invalid_credentials()
{
    return api_error(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials"));
}

Fault Fault::oauth_error(int status, const QString& error, const QString& description)
{
    Fault fault;
    fault.status = status;
    // The qualified name is needed: inside Fault the plain one would find this member function.
    // Only the body is taken over from the response.
    fault.body = kavro::fake_google::oauth_error(status, error, description).body;
    return fault;
}

// A small, valid deflate body that unpacks to a little over 64 MiB, for trying out a client's
// limit on unpacked size.
Fault Fault::compression_bomb()
{
    Fault fault;
    fault.status = 200;
    // The padding is 67108864 spaces before the closing brace. Whitespace is legal there, so the
    // text stays valid JSON, and a run of one character packs very tightly.
    const QByteArray inflated = "{\"items\": []" + QByteArray(qsizetype{64} * 1024 * 1024, ' ') + "}";
    // qCompress gives a zlib stream after a 4-byte length: what "deflate" means on the web.
    fault.body = qCompress(inflated, 9).mid(4);
    fault.headers = {{"Content-Encoding", "deflate"}};
    return fault;
}

// The header promises gzip while the body is plain text, so a client that follows the header fails
// at unpacking, before it gets to any JSON.
Fault Fault::undecodable()
{
    Fault fault;
    fault.status = 200;
    fault.body = "{\"items\": [] and this is no gzip stream}";
    fault.headers = {{"Content-Encoding", "gzip"}};
    return fault;
}

Fault Fault::redirect(const QByteArray& location)
{
    Fault fault;
    fault.status = 302;
    fault.body = "<html><body>Moved</body></html>";
    fault.content_type = "text/html; charset=UTF-8";
    fault.headers = {{"Location", location}};
    return fault;
}

// Sets no body, because process writes the cut-off JSON for this kind itself.
Fault Fault::malformed_json()
{
    Fault fault;
    fault.kind = FaultKind::MalformedJson;
    fault.status = 200;
    return fault;
}

Fault Fault::dropped_connection()
{
    Fault fault;
    fault.kind = FaultKind::DropConnection;
    // No HTTP answer goes out, so there is no status; the request log shows the same 0.
    fault.status = 0;
    return fault;
}

Fault Fault::stall()
{
    Fault fault;
    fault.kind = FaultKind::Stall;
    fault.status = 0;
    return fault;
}

QStringList default_scopes()
{
    return {QString::fromLatin1(YOUTUBE_READONLY_SCOPE), QString::fromLatin1(ANALYTICS_READONLY_SCOPE)};
}

// Everything the server thread and the caller's thread share, behind one lock.
struct FakeGoogleService::State
{
    // Held by process and by the service's methods while they use the fields below. It isn't
    // recursive, so nothing called under it may lock it again.
    mutable std::mutex mutex;
    OAuthServer oauth;
    FakeYouTube youtube;
    QString thumbnail_base;  // empty: the service's own address
    // Filled in by start() once the port is known, and the source of thumbnail addresses while
    // thumbnail_base is empty.
    QString base_url;
    std::chrono::milliseconds latency{0};
    bool token_unreachable = false;
    std::vector<FaultRule> faults;
    int next_fault_id = 1;
    std::vector<RecordedRequest> log;

    // Handles one request entirely under the lock, so a setting changed by the caller applies to
    // all of a request or to none of it. An unreachable token endpoint comes first, then the first
    // fault that fires, then normal routing.
    Outcome process(const HttpRequest& request)
    {
        std::lock_guard lock(mutex);
        RecordedRequest record;
        // Fills the HttpRequest part of the record in one assignment; the time and status are set
        // separately.
        static_cast<HttpRequest&>(record) = request;
        record.received_at = QDateTime::currentDateTimeUtc();
        Outcome outcome;
        outcome.latency = latency;
        // Tested before the faults, so a request dropped here doesn't advance a rule's counter.
        if (token_unreachable && request.path == QStringLiteral("/token")) {
            outcome.action = Action::Drop;
        } else if (const Fault* fault = matching_fault(request)) {
            switch (fault->kind) {
            case FaultKind::Status:
                // An empty body asks for the default error of that status; a given one goes out
                // untouched with its own content type.
                outcome.response = fault->body.isEmpty()
                                       ? kavro::fake_google::api_error(fault->status, {default_reason(fault->status),
                                                                                       default_message(fault->status)})
                                       : text_response(fault->status, fault->content_type, fault->body);
                // Applied to both kinds of body; this is how Location and Content-Encoding get
                // into the response.
                for (const auto& [name, value] : fault->headers) {
                    outcome.response.set_header(name, value);
                }
                break;
            case FaultKind::MalformedJson:
                // Stops right after a key inside an open object, so a parser runs out of input
                // although the status says success.
                outcome.response = text_response(
                    200, "application/json; charset=UTF-8",
                    "{\n  \"kind\": \"youtube#resource\",\n  \"items\": [\n    {\n      \"id\": ");
                break;
            case FaultKind::DropConnection:
                outcome.action = Action::Drop;
                break;
            case FaultKind::Stall:
                outcome.action = Action::Stall;
                break;
            }
        } else {
            outcome.response = route(request);
        }
        record.status = outcome.action == Action::Respond ? outcome.response.status : 0;
        // Logged before the latency and the sending, so a request is listed even when its client
        // leaves early or gets no answer.
        log.push_back(std::move(record));
        return outcome;
    }

    // Compares the joined text as a whole: an item "part=id" doesn't match a request whose part is
    // "id,snippet".
    static bool has_query_item(const HttpRequest& request, const QString& item)
    {
        for (const auto& [key, value] : request.query) {
            if (key + QLatin1Char('=') + value == item) {
                return true;
            }
        }
        return false;
    }

    // Call it once per request, since it advances the counters. The pointer leads into faults, so
    // it may be used only while the lock is held.
    const Fault* matching_fault(const HttpRequest& request)
    {
        for (FaultRule& rule : faults) {
            if (!request.path.startsWith(rule.path_prefix) ||
                (!rule.query_item.isEmpty() && !has_query_item(request, rule.query_item))) {
                continue;
            }
            // Counts whether or not the rule fires. When it doesn't, later rules get their turn;
            // rules after the one that fires don't see the request.
            ++rule.seen;
            // With skip 1 and times 2, the first match passes, the second and third are hit, and
            // the fourth passes again. ALWAYS removes the upper bound but still honours skip.
            if (rule.seen > rule.skip && (rule.times == ALWAYS || rule.seen <= rule.skip + rule.times)) {
                return &rule.fault;
            }
        }
        return nullptr;
    }

    // The normal answer when no fault applies. On the API paths the method is checked before
    // access, so a POST there gets 405 whether or not it carries a token.
    HttpResponse route(const HttpRequest& request)
    {
        const QString& path = request.path;
        const bool get = request.method == QStringLiteral("GET");
        const auto wrong_method = [] {
            return kavro::fake_google::api_error(
                405, {QStringLiteral("methodNotAllowed"), QStringLiteral("Method Not Allowed")});
        };
        if (path == QStringLiteral("/o/oauth2/auth")) {
            return get ? oauth.authorize(request) : wrong_method();
        }
        if (path == QStringLiteral("/token")) {
            return request.method == QStringLiteral("POST") ? oauth.token(request) : wrong_method();
        }
        if (path == QStringLiteral("/revoke")) {
            return request.method == QStringLiteral("POST") ? oauth.revoke(request) : wrong_method();
        }
        static const QStringList data_scopes = {QString::fromLatin1(YOUTUBE_READONLY_SCOPE),
                                                QStringLiteral("https://www.googleapis.com/auth/youtube"),
                                                QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl")};
        static const QStringList analytics_scopes = {
            QString::fromLatin1(ANALYTICS_READONLY_SCOPE),
            QStringLiteral("https://www.googleapis.com/auth/yt-analytics-monetary.readonly")};
        // Set again for each request that gets this far, because base_url changes with the port
        // and the caller may change thumbnail_base at any time. The API handlers are const and
        // can't set it themselves.
        youtube.thumbnail_base = thumbnail_base.isEmpty() ? base_url : thumbnail_base;
        using Handler = HttpResponse (FakeYouTube::*)(const HttpRequest&) const;
        // The loop below applies the method and access checks to each entry, so a new API path
        // needs just a row here.
        const struct
        {
            const char* path;
            const QStringList& scopes;
            Handler handler;
        } api_routes[] = {
            {"/youtube/v3/channels", data_scopes, &FakeYouTube::channels},
            {"/youtube/v3/playlistItems", data_scopes, &FakeYouTube::playlist_items},
            {"/youtube/v3/videos", data_scopes, &FakeYouTube::videos},
            {"/v2/reports", analytics_scopes, &FakeYouTube::reports},
        };
        for (const auto& api : api_routes) {
            if (path != QLatin1String(api.path)) {
                continue;
            }
            if (!get) {
                return wrong_method();
            }
            // A value is the refusal to send back; an empty result lets the request through.
            if (auto denied = oauth.check_access(request, api.scopes)) {
                return *denied;
            }
            return (youtube.*api.handler)(request);
        }
        // Images are served without an access check. Another method on these paths falls through
        // to not found.
        if (get && (path.startsWith(QStringLiteral("/vi/")) || path.startsWith(QStringLiteral("/ytc/")))) {
            return youtube.thumbnail(request);
        }
        return not_found_error();
    }
};

// Owns the listening socket and every connection; they live and die on this thread.
class FakeGoogleService::ServerThread : public QThread
{
public:
    ServerThread(std::shared_ptr<State> state, quint16 port)
        : m_state(std::move(state))
        , m_port(port)
    {
    }

    // Waits until the server listens; the port, or an error text.
    quint16 wait_for_port(QString& error)
    {
        // Blocks until run() sets the promise, so call it after start(). A promise gives out its
        // future only once, which allows one call per thread object.
        auto [port, message] = m_ready.get_future().get();
        error = message;
        return port;
    }

protected:
    // The QThread object belongs to the thread that created it; making the server in here is what
    // ties it and its signals to this one.
    void run() override
    {
        base::prepare_thread_for_crash_dumps();
        QTcpServer server;
        if (!server.listen(QHostAddress(QHostAddress::LocalHost), m_port)) {
            // Port 0 marks the failure, since a listening server has a real port. run() then ends
            // without an event loop, which lets start() wait for the thread.
            m_ready.set_value({0, server.errorString()});
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                serve(socket);
            }
        });
        // Set after listening and connecting the signal, so whoever receives the port can use it
        // at once.
        m_ready.set_value({server.serverPort(), QString()});
        exec();
    }

private:
    // Serves one request per connection, then closes it unless the outcome is a stall. The buffer
    // and the flag are shared pointers because the lambda keeps using them after this function
    // returns.
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            // Read even after the answer, so late bytes are drained but don't start a second
            // request.
            const QByteArray data = socket->readAll();
            if (*answered) {
                return;
            }
            buffer->append(data);
            HttpRequest request;
            qsizetype consumed = 0;
            const ParseStatus status = parse_http_request(*buffer, request, consumed);
            // The bytes stay in the buffer, and the next readyRead parses them again together with
            // the new ones.
            if (status == ParseStatus::Incomplete) {
                return;
            }
            *answered = true;
            if (status == ParseStatus::Invalid) {
                socket->write(serialize_response(text_response(400, "text/plain", "Bad Request\n")));
                socket->disconnectFromHost();
                return;
            }
            const Outcome outcome = m_state->process(request);
            // A delayed reply may come after the client has gone and the socket was deleted; the
            // guarded pointer then reads as null.
            QPointer<QTcpSocket> guarded(socket);
            auto respond = [guarded, outcome] {
                if (guarded.isNull()) {
                    return;
                }
                switch (outcome.action) {
                case Action::Respond:
                    guarded->write(serialize_response(outcome.response));
                    guarded->disconnectFromHost();
                    break;
                case Action::Drop:
                    guarded->abort();
                    guarded->deleteLater();
                    break;
                case Action::Stall:
                    // Nothing is sent or closed, so the client waits until its own timeout or
                    // until the server stops.
                    break;
                }
            };
            if (outcome.latency.count() > 0) {
                // A timer instead of a sleep keeps the thread free for other connections. With the
                // socket as context, the call is dropped if the socket is deleted first.
                QTimer::singleShot(outcome.latency, Qt::PreciseTimer, socket, respond);
            } else {
                respond();
            }
        });
    }

    std::shared_ptr<State> m_state;
    quint16 m_port;
    std::promise<std::pair<quint16, QString>> m_ready;
};

FakeGoogleService::FakeGoogleService(const ChannelOptions& options)
    : m_state(std::make_shared<State>())
{
    m_state->youtube.channel = make_synthetic_channel(options);
}

// The thread has to end before its object is destroyed, as Qt doesn't allow destroying a running
// QThread.
FakeGoogleService::~FakeGoogleService() { stop(); }

// Blocks until listening has worked or failed, so the addresses are valid on return. Port 0 lets
// the system choose a free port. m_thread is set only on success, so a failed start can be tried
// again.
void FakeGoogleService::start(quint16 port)
{
    if (m_thread) {
        throw std::runtime_error("the fake Google service is already running");
    }
    auto thread = std::make_unique<ServerThread>(m_state, port);
    thread->start();
    QString error;
    const quint16 chosen = thread->wait_for_port(error);
    if (chosen == 0) {
        // The throw destroys the thread object, so run() must have returned by then.
        thread->wait();
        throw std::runtime_error("the fake Google service cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 error.toStdString());
    }
    m_thread = std::move(thread);
    m_port = chosen;
    // route() reads the State's copy on the server thread, hence the lock.
    std::lock_guard lock(m_state->mutex);
    m_state->base_url = base_url();
}

// Ends the event loop, waits for run() to return, then frees the thread; without a running server
// it does nothing. It doesn't take the lock, because the server thread may need it to finish a
// request. port() keeps giving the last port.
void FakeGoogleService::stop()
{
    if (!m_thread) {
        return;
    }
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

bool FakeGoogleService::is_running() const { return m_thread != nullptr; }

quint16 FakeGoogleService::port() const { return m_port; }

QString FakeGoogleService::base_url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_port); }

QUrl FakeGoogleService::url(const QString& path) const { return QUrl(base_url() + path); }

QUrl FakeGoogleService::authorization_endpoint() const { return url(QStringLiteral("/o/oauth2/auth")); }

QUrl FakeGoogleService::token_endpoint() const { return url(QStringLiteral("/token")); }

void FakeGoogleService::set_channel(const SyntheticChannel& channel)
{
    std::lock_guard lock(m_state->mutex);
    m_state->youtube.channel = channel;
}

// Returns a copy made under the lock; a reference would be read without it.
SyntheticChannel FakeGoogleService::channel() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->youtube.channel;
}

// The flag is part of the channel, so a later set_channel() replaces it too.
void FakeGoogleService::set_account_has_channel(bool has_channel)
{
    std::lock_guard lock(m_state->mutex);
    m_state->youtube.channel.exists = has_channel;
}

void FakeGoogleService::set_thumbnail_base(const QString& base)
{
    std::lock_guard lock(m_state->mutex);
    m_state->thumbnail_base = base;
}

// Both values change under one lock, so no request meets a new id with an old secret.
void FakeGoogleService::set_client(const QString& client_id, const QString& client_secret)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.client_id = client_id;
    m_state->oauth.client_secret = client_secret;
}

QString FakeGoogleService::client_id() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.client_id;
}

QString FakeGoogleService::client_secret() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.client_secret;
}

void FakeGoogleService::set_access_token_lifetime(int seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.access_token_lifetime = seconds;
}

void FakeGoogleService::set_expires_in_json(const std::optional<QByteArray>& json_text)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.expires_in_json = json_text;
}

void FakeGoogleService::set_refuse_batched_subscribers(bool refused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->youtube.refuse_batched_subscribers = refused;
}

// Changes each upload with this id; an unknown id changes nothing.
void FakeGoogleService::set_upload_status(const QString& video_id, const QString& status)
{
    std::lock_guard lock(m_state->mutex);
    for (auto& video : m_state->youtube.channel.uploads) {
        if (video.video_id == video_id) {
            video.upload_status = status;
        }
    }
}

QStringList FakeGoogleService::revoked_at_endpoint() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.revoked_at_endpoint();
}

void FakeGoogleService::set_consent_denied(bool denied)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.consent_denied = denied;
}

void FakeGoogleService::set_consent_scopes(const std::optional<QStringList>& scopes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.consent_scopes = scopes;
}

void FakeGoogleService::set_refresh_invalid_grant(bool refused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.refresh_invalid_grant = refused;
}

void FakeGoogleService::set_token_endpoint_unreachable(bool unreachable)
{
    std::lock_guard lock(m_state->mutex);
    m_state->token_unreachable = unreachable;
}

// Goes straight to the OAuth state without an HTTP request, so nothing is added to the request
// log.
TokenGrant FakeGoogleService::issue_tokens(const QStringList& scopes)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.issue_tokens(scopes);
}

void FakeGoogleService::revoke_refresh_tokens()
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.revoke_refresh_tokens();
}

bool FakeGoogleService::revoke_refresh_token(const QString& refresh_token)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.revoke_refresh_token(refresh_token);
}

void FakeGoogleService::expire_access_tokens()
{
    std::lock_guard lock(m_state->mutex);
    m_state->oauth.expire_access_tokens();
}

QStringList FakeGoogleService::issued_secrets() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->oauth.issued_secrets();
}

// Read when a request is processed, so replies already waiting on their timer keep the old delay.
void FakeGoogleService::set_latency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_state->mutex);
    m_state->latency = latency;
}

// Rules are tried in the order they were added. Ids count up and aren't reused, even after
// clear_faults(), so an old id can't remove a newer rule.
int FakeGoogleService::add_fault(const QString& path_prefix, const Fault& fault, int times, int skip,
                                 const QString& query_item)
{
    std::lock_guard lock(m_state->mutex);
    FaultRule rule;
    rule.id = m_state->next_fault_id++;
    rule.path_prefix = path_prefix;
    rule.query_item = query_item;
    rule.fault = fault;
    rule.times = times;
    rule.skip = skip;
    m_state->faults.push_back(rule);
    return rule.id;
}

// Removes the rule together with its counter; an unknown id does nothing. A reply already waiting
// isn't affected, as its Outcome holds its own response.
void FakeGoogleService::remove_fault(int id)
{
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->faults, [id](const FaultRule& rule) { return rule.id == id; });
}

void FakeGoogleService::clear_faults()
{
    std::lock_guard lock(m_state->mutex);
    m_state->faults.clear();
}

std::vector<RecordedRequest> FakeGoogleService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->log;
}

// Compares the whole path, where add_fault takes a prefix.
std::vector<RecordedRequest> FakeGoogleService::requests_to(const QString& path) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& request : m_state->log) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

// The lock is taken inside requests_to; taking it here as well would lock the same mutex twice.
int FakeGoogleService::count_requests(const QString& path) const { return static_cast<int>(requests_to(path).size()); }

// Fault rules keep their own counters, so clearing the log doesn't restart their skip or times.
void FakeGoogleService::clear_requests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->log.clear();
}

}  // namespace kavro::fake_google
