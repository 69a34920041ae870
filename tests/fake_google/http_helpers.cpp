/*
 * Blocking HTTP calls and a loopback listener for tests of the fake service. get and post_form
 * build a request on a manager of their own and pass the reply to run, which spins a local event
 * loop until the reply ends and copies it into a Reply. sign_in joins the parts: a PKCE pair, the
 * authorization address, the browser visit, the code picked from the listener's last target, and
 * the form post that trades it for tokens. The listener lives on the calling thread, so it answers
 * when that thread processes events.
 */
#include "http_helpers.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "fake_google/fake_browser.h"

namespace kavro::fake_google::test {

namespace {

// Takes ownership of the reply and blocks the caller, though its event loop keeps serving other
// objects of this thread.
Reply run(QNetworkAccessManager& manager, QNetworkReply* reply, int timeout_ms)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the reply as context, deleting it cancels the pending abort. An abort also emits
    // finished, which ends the loop.
    QTimer::singleShot(timeout_ms, reply, &QNetworkReply::abort);
    // A reply that is already finished will not emit the signal again, so entering the loop would
    // wait forever.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports 4xx and 5xx answers as errors too. With a status present, as in a 403, the text
    // stays empty and the caller judges by status.
    if (reply->error() != QNetworkReply::NoError && result.status == 0) {
        result.error = reply->errorString();
    }
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) {
        result.headers.append(pair);
    }
    // The manager is the reply's parent and outlives this call, so deleting the reply here
    // detaches it before the manager goes.
    delete reply;
    (void)manager;
    return result;
}

}  // namespace

nlohmann::json Reply::json() const { return nlohmann::json::parse(body.toStdString()); }

QByteArray Reply::header(const QByteArray& name) const
{
    // Header names match in any letter case. The first match wins, and a missing header gives an
    // empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

Reply get(const QUrl& url, const QByteArray& access_token, int timeout_ms)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects come back as they are, so a test can inspect the 3xx status and its Location
    // header.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!access_token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + access_token);
    }
    return run(manager, manager.get(request), timeout_ms);
}

QByteArray encode_form(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // A blank becomes %20 and a plus %2B, so no literal '+' is left for a form decoder to read
        // as a blank. The value s+cr&t/= is sent as s%2Bcr%26t%2F%3D.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

Reply post_form(const QUrl& url, const QList<QPair<QString, QString>>& fields, int timeout_ms)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    return run(manager, manager.post(request, encode_form(fields)), timeout_ms);
}

Pkce make_pkce()
{
    // 32 random bytes give 43 base64url characters without padding, the shortest verifier that
    // PKCE allows.
    QByteArray random(32, '\0');
    for (char& byte : random) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    Pkce pkce;
    pkce.verifier = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The challenge is computed from the encoded verifier text, the same string the token request
    // sends, not from the raw bytes.
    pkce.challenge = s256_challenge(pkce.verifier);
    return pkce;
}

QUrl authorization_url(const FakeGoogleService& service, const QString& redirect_uri, const QString& challenge,
                       const QString& state)
{
    QUrl url = service.authorization_endpoint();
    // The query is already percent-encoded. Setting it in decoded mode would turn each '%' into
    // %25 and encode the values twice.
    url.setQuery(QString::fromLatin1(encode_form({
                     {QStringLiteral("client_id"), service.client_id()},
                     {QStringLiteral("redirect_uri"), redirect_uri},
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("scope"), default_scopes().join(QLatin1Char(' '))},
                     {QStringLiteral("state"), state},
                     {QStringLiteral("code_challenge"), challenge},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                     {QStringLiteral("access_type"), QStringLiteral("offline")},
                     {QStringLiteral("prompt"), QStringLiteral("consent")},
                 })),
                 QUrl::StrictMode);
    return url;
}

LoopbackListener::LoopbackListener()
{
    // Port 0 lets the system pick a free port, so port() and redirect_uri() have a usable value
    // only after this call.
    m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                // The target is the second blank-separated word: GET /?code=abc HTTP/1.1 yields
                // /?code=abc. With no second word, value(1) gives an empty array.
                m_targets.append(head.split(' ').value(1));
                const QByteArray page = "Authentication complete. You may now return to the app and close this tab.";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\n\r\n" + page);
                // Closing waits until the queued page has been written.
                socket->disconnectFromHost();
            });
        }
    });
}

QString LoopbackListener::redirect_uri() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }

StringPairs LoopbackListener::last_query() const
{
    if (m_targets.isEmpty()) {
        return {};
    }
    const QByteArray target = m_targets.back();
    // Without a '?' there is no query and the list is empty; otherwise decoding starts just after
    // it.
    const qsizetype question = target.indexOf('?');
    return question < 0 ? StringPairs() : decode_form(target.mid(question + 1));
}

QString LoopbackListener::last_value(const QString& name) const
{
    for (const auto& [key, value] : last_query()) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// The listener must exist before the visit, since its port is part of the redirect address, and
// must stay alive because the same address is sent again with the code. The status is not checked:
// a refused exchange returns its JSON error body, and a body that is not JSON throws.
nlohmann::json sign_in(FakeGoogleService& service)
{
    LoopbackListener listener;
    const Pkce pkce = make_pkce();
    visit_url(authorization_url(service, listener.redirect_uri(), pkce.challenge));
    // Read straight after the visit, so the redirect must have reached the listener by then. If
    // none came, the code is empty.
    const QString code = listener.last_value(QStringLiteral("code"));
    const Reply reply = post_form(service.token_endpoint(),
                                  {
                                      {QStringLiteral("code"), code},
                                      {QStringLiteral("client_id"), service.client_id()},
                                      {QStringLiteral("client_secret"), service.client_secret()},
                                      {QStringLiteral("redirect_uri"), listener.redirect_uri()},
                                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                      {QStringLiteral("code_verifier"), pkce.verifier},
                                  });
    return reply.json();
}

}  // namespace kavro::fake_google::test
