#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "fake_google/http_exchange.h"
#include "fake_google/oauth_server.h"
#include "fake_google/synthetic_channel.h"

// A stand-in for Google's OAuth endpoints, the YouTube Data API v3 and the YouTube
// Analytics API v2 on 127.0.0.1, for tests and the demo. It serves from a thread of its own,
// so it answers while the caller's thread blocks in a request, and every setter may be
// called from any thread at any time.
namespace kavro::fake_google {

enum class FaultKind {
    Status,          // answer `status` with `body`
    MalformedJson,   // 200 with a JSON body cut off half-way
    DropConnection,  // close the connection without answering
    Stall,           // keep the connection open and never answer (until stop())
};

struct Fault
{
    FaultKind kind = FaultKind::Status;
    int status = 500;
    QByteArray body;  // Status only; empty: Google's API error JSON for the status
    QByteArray content_type = "application/json; charset=UTF-8";
    HeaderList headers;  // Status only: sent besides the usual ones (Content-Encoding, Location)

    // {"error": {"code", "message", "errors": [{"message", "domain", "reason"}]}}
    static Fault api_error(int status, const QString& reason, const QString& message,
                           const QString& domain = QStringLiteral("global"));
    // 403 quotaExceeded, "The request cannot be completed because you have exceeded your quota."
    static Fault quota_exceeded();
    // 403 dailyLimitExceeded, as the Data API answers a project whose daily limit is spent.
    static Fault daily_limit_exceeded();
    // 401 authError "Invalid Credentials": an access token Google no longer takes.
    static Fault invalid_credentials();
    // {"error": "…", "error_description": "…"}, as the token endpoint answers.
    static Fault oauth_error(int status, const QString& error, const QString& description);
    static Fault malformed_json();
    // 200 with a deflate-encoded body of 64 MiB of JSON blanks, some 64 KiB on the wire.
    static Fault compression_bomb();
    // 200 with a body that is no gzip stream though the answer says it is.
    static Fault undecodable();
    // 302 to `location`, as a host that hands the request on elsewhere.
    static Fault redirect(const QByteArray& location);
    static Fault dropped_connection();
    static Fault stall();
};

// For `times`: every matching request from then on.
inline constexpr int ALWAYS = -1;

struct RecordedRequest : HttpRequest
{
    QDateTime received_at;  // UTC
    int status = 0;         // the status answered; 0 for a dropped or stalled request
};

QStringList default_scopes();  // the YouTube read-only and YouTube Analytics read-only scopes

class FakeGoogleService
{
public:
    explicit FakeGoogleService(const ChannelOptions& options = {});
    ~FakeGoogleService();
    FakeGoogleService(const FakeGoogleService&) = delete;
    FakeGoogleService& operator=(const FakeGoogleService&) = delete;

    // Listens on 127.0.0.1 only; port 0 picks a free one. Throws std::runtime_error when
    // the port cannot be had, or when already running.
    void start(quint16 port = 0);
    // Closes every connection, stalled ones too. Safe to call twice.
    void stop();
    bool is_running() const;
    quint16 port() const;
    QString base_url() const;             // "http://127.0.0.1:PORT"
    QUrl url(const QString& path) const;  // base_url() + path
    QUrl authorization_endpoint() const;  // …/o/oauth2/auth
    QUrl token_endpoint() const;          // …/token

    // The channel served. Thumbnails point at this service unless set_thumbnail_base says otherwise.
    void set_channel(const SyntheticChannel& channel);
    SyntheticChannel channel() const;
    void set_account_has_channel(bool has_channel);
    void set_thumbnail_base(const QString& base);  // empty: base_url()

    // The OAuth client the endpoints accept (default DEFAULT_CLIENT_ID / DEFAULT_CLIENT_SECRET).
    void set_client(const QString& client_id, const QString& client_secret);
    QString client_id() const;
    QString client_secret() const;
    void set_access_token_lifetime(int seconds);  // "expires_in" of later grants
    // The JSON text sent as "expires_in" in later grants ("-5", "\"soon\"", "1e9"), the tokens
    // still living the lifetime above; an empty text leaves the field out, none sends the lifetime.
    void set_expires_in_json(const std::optional<QByteArray>& json_text);
    void set_consent_denied(bool denied);  // the browser step redirects with error=access_denied
    // Partial consent: the consent step grants only the requested scopes among `scopes`
    // (nothing: every requested scope, the default).
    void set_consent_scopes(const std::optional<QStringList>& scopes);
    // Every refresh answers 400 invalid_grant "Token has been expired or revoked."
    void set_refresh_invalid_grant(bool refused);
    // The batched subscribers query (dimensions=video with several videos in the filter)
    // answers 400, as Google would for a query form it stopped supporting.
    void set_refuse_batched_subscribers(bool refused);
    // videos.list gives this upload's status.uploadStatus ("failed", "rejected", "deleted").
    void set_upload_status(const QString& video_id, const QString& status);
    // Every request to /token loses its connection unanswered, as when Google cannot be reached.
    void set_token_endpoint_unreachable(bool unreachable);
    TokenGrant issue_tokens(const QStringList& scopes = default_scopes());
    // POST /revoke with token=… ends that refresh token (and its access tokens) or access token.
    // The tokens revoked there, in order.
    QStringList revoked_at_endpoint() const;
    void revoke_refresh_tokens();  // every refresh token and the access tokens made from them
    bool revoke_refresh_token(const QString& refresh_token);
    void expire_access_tokens();         // every access token issued so far
    QStringList issued_secrets() const;  // the client secret and every code and token handed out

    // Misbehaviour. Latency delays every answer, faults included.
    void set_latency(std::chrono::milliseconds latency);
    // Requests whose path starts with `path_prefix`: the first `skip` pass, the next `times`
    // (ALWAYS: all) get the fault. The first matching rule wins. Returns an id for remove_fault.
    // With `query_item` ("key=value"), only requests whose decoded query holds exactly that
    // pair match, e.g. "id=<video id>" for one video's videos.list.
    int add_fault(const QString& path_prefix, const Fault& fault, int times = 1, int skip = 0,
                  const QString& query_item = {});
    void remove_fault(int id);
    void clear_faults();

    // Every request received, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const QString& path) const;
    int count_requests(const QString& path) const;
    void clear_requests();

private:
    struct State;
    class ServerThread;

    std::shared_ptr<State> m_state;
    std::unique_ptr<ServerThread> m_thread;
    quint16 m_port = 0;
};

}  // namespace kavro::fake_google
