#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// The small slice of HTTP/1.1 the fake speaks: one request per connection, a body sized by
// Content-Length, and an answer that closes the connection.
namespace kavro::fake_google {

using StringPairs = QList<QPair<QString, QString>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Decodes an application/x-www-form-urlencoded text (also a URL's query) the way Google
// does: '+' is a blank, %XX a byte, the bytes UTF-8. Order and repeats are kept.
StringPairs decode_form(const QByteArray& encoded);

struct HttpRequest
{
    QString method;
    QByteArray target;  // as sent on the request line
    QString path;       // percent-decoded, without the query
    QByteArray raw_query;
    StringPairs query;   // decoded
    HeaderList headers;  // names as sent
    QByteArray body;
    StringPairs form;  // decoded body when it is form-encoded, else empty

    // Case-insensitive header lookup; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool has_query(const QString& name) const;
    QString query_value(const QString& name) const;  // first value; empty when absent
    int query_count(const QString& name) const;
    bool has_form(const QString& name) const;
    QString form_value(const QString& name) const;
};

enum class ParseStatus { Incomplete, Complete, Invalid };

// Parses the bytes received so far. `consumed` is the length of the complete request.
ParseStatus parse_http_request(const QByteArray& buffer, HttpRequest& request, qsizetype& consumed);

struct HttpResponse
{
    int status = 200;
    HeaderList headers;
    QByteArray body;

    void set_header(const QByteArray& name, const QByteArray& value);
};

// Status line, the headers, Content-Length, "Connection: close" and the body.
QByteArray serialize_response(const HttpResponse& response);

// Google answers JSON pretty-printed with two blanks, UTF-8 unescaped.
HttpResponse json_response(int status, const nlohmann::ordered_json& body);
HttpResponse text_response(int status, const QByteArray& content_type, const QByteArray& body);

QByteArray reason_phrase(int status);

}  // namespace kavro::fake_google
