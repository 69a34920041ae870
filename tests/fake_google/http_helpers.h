#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include "fake_google/fake_google_service.h"

// A plain client for the fake, from the test's own thread, and a stand-in for the
// application's loopback listener.
namespace kavro::fake_google::test {

struct Reply
{
    int status = 0;  // 0: no HTTP answer
    QString error;   // the network error, if any
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    nlohmann::json json() const;  // throws on a body that is not JSON
    QByteArray header(const QByteArray& name) const;
};

Reply get(const QUrl& url, const QByteArray& access_token = {}, int timeout_ms = 10000);
Reply post_form(const QUrl& url, const QList<QPair<QString, QString>>& fields, int timeout_ms = 10000);

// Application/x-www-form-urlencoded with every reserved character, '+' included, encoded.
QByteArray encode_form(const QList<QPair<QString, QString>>& fields);

struct Pkce
{
    QString verifier;
    QString challenge;
};
Pkce make_pkce();

// The authorization address a correct installed-application client opens.
QUrl authorization_url(const FakeGoogleService& service, const QString& redirect_uri, const QString& challenge,
                       const QString& state = QStringLiteral("st4te-XYZ"));

// Listens on 127.0.0.1, answers every request with a success page and keeps the targets.
class LoopbackListener
{
public:
    LoopbackListener();
    quint16 port() const { return m_server.serverPort(); }
    QString redirect_uri() const;
    const QList<QByteArray>& targets() const { return m_targets; }
    StringPairs last_query() const;  // of the last request, decoded
    QString last_value(const QString& name) const;

private:
    QTcpServer m_server;
    QList<QByteArray> m_targets;
};

// Signs in through the browser step and the code exchange; the token response.
nlohmann::json sign_in(FakeGoogleService& service);

}  // namespace kavro::fake_google::test
