/*
 * Turns received bytes into an HttpRequest and an HttpResponse back into bytes. parse_http_request
 * is meant to be called again with the whole buffer as it grows: it keeps no state between calls
 * and starts over each time, until it reports Complete or Invalid. On the way it splits the
 * target, decodes the query and, for form-encoded bodies, the form, which the lookup methods then
 * search in order. Answers start in text_response or json_response, may gain headers through
 * set_header, and get their length and closing headers in serialize_response.
 */
#include "fake_google/http_exchange.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace kavro::fake_google {

namespace {

// Big enough for any request a client of the fake sends; a larger body is refused.
constexpr qsizetype MAX_REQUEST_BYTES = qsizetype{4} * 1024 * 1024;

// Blanks are put in before the percent-decoding, so an escaped plus survives: "a%2Bb+c" gives "a+b
// c". The other order would turn both into blanks.
QString decode_component(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QString first_value(const StringPairs& pairs, const QString& name)
{
    for (const auto& [key, value] : pairs) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool contains_key(const StringPairs& pairs, const QString& name)
{
    for (const auto& pair : pairs) {
        if (pair.first == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Empty parts are skipped and only the first '=' splits, so "a=1&&b&c=x=y" gives (a, 1), (b,
// empty) and (c, x=y).
StringPairs decode_form(const QByteArray& encoded)
{
    StringPairs pairs;
    for (const QByteArray& part : encoded.split('&')) {
        if (part.isEmpty()) {
            continue;
        }
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) {
            pairs.append({decode_component(part), QString()});
        } else {
            pairs.append({decode_component(part.left(equals)), decode_component(part.mid(equals + 1))});
        }
    }
    return pairs;
}

// When a header is repeated, the first one wins. An absent header and one with an empty value look
// the same to the caller.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::has_query(const QString& name) const { return contains_key(query, name); }

QString HttpRequest::query_value(const QString& name) const { return first_value(query, name); }

// Lets a caller notice repeats, which query_value hides by returning the first: "a=1&a=2" counts
// 2.
int HttpRequest::query_count(const QString& name) const
{
    int count = 0;
    for (const auto& pair : query) {
        if (pair.first == name) {
            ++count;
        }
    }
    return count;
}

bool HttpRequest::has_form(const QString& name) const { return contains_key(form, name); }

QString HttpRequest::form_value(const QString& name) const { return first_value(form, name); }

// Fills a local request and hands it over at the very end, so request and consumed stay untouched
// unless the result is Complete.
ParseStatus parse_http_request(const QByteArray& buffer, HttpRequest& request, qsizetype& consumed)
{
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) {
        // Without the blank line that ends the head, the limit is what stops an endless head from
        // being buffered for ever.
        return buffer.size() > MAX_REQUEST_BYTES ? ParseStatus::Invalid : ParseStatus::Incomplete;
    }
    // Splits at the line feed alone; the carriage return left on each line goes with the trimming
    // below.
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> request_line = lines.front().trimmed().split(' ');
    if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")) {
        return ParseStatus::Invalid;
    }
    HttpRequest parsed;
    parsed.method = QString::fromLatin1(request_line[0]);
    parsed.target = request_line[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon as well as one that starts with it, since neither has a
        // header name.
        if (colon <= 0) {
            return ParseStatus::Invalid;
        }
        parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Chunked bodies are not decoded here, and reading one by Content-Length would cut it in the
    // wrong place, so any transfer coding is refused.
    if (!parsed.header("Transfer-Encoding").isEmpty()) {
        return ParseStatus::Invalid;
    }
    // A request without Content-Length counts as having no body and is complete once its head is.
    qsizetype length = 0;
    const QByteArray length_text = parsed.header("Content-Length");
    if (!length_text.isEmpty()) {
        bool ok = false;
        length = length_text.toLongLong(&ok);
        if (!ok || length < 0 || length > MAX_REQUEST_BYTES) {
            return ParseStatus::Invalid;
        }
    }
    // Skips the four bytes of the blank line. With the head ending at 50 and a length of 10, the
    // body starts at 54 and the request is complete, and consumed, at 64 bytes.
    const qsizetype body_start = head_end + 4;
    if (buffer.size() < body_start + length) {
        return ParseStatus::Incomplete;
    }
    parsed.body = buffer.mid(body_start, length);

    // The target is cut at the first raw '?' before decoding, so a "%3F" in the path becomes part
    // of the path and does not start a query. A plus in the path stays a plus, unlike in the
    // query.
    const qsizetype question = parsed.target.indexOf('?');
    const QByteArray raw_path = question < 0 ? parsed.target : parsed.target.left(question);
    parsed.raw_query = question < 0 ? QByteArray() : parsed.target.mid(question + 1);
    parsed.path = QUrl::fromPercentEncoding(raw_path);
    parsed.query = decode_form(parsed.raw_query);
    if (parsed.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded")) {
        parsed.form = decode_form(parsed.body);
    }
    request = std::move(parsed);
    consumed = body_start + length;
    return ParseStatus::Complete;
}

// Replaces the value of a header that already exists under any casing, keeping the name as first
// written, so names set this way stay unique.
void HttpResponse::set_header(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Any other code still gets a non-empty phrase; add a case above when a new status is
        // used.
        return "Status";
    }
}

QByteArray serialize_response(const HttpResponse& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    // Counts bytes, not characters. Since it is added here, a handler must not set Content-Length
    // or Connection itself, or the header would go out twice.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

HttpResponse json_response(int status, const nlohmann::ordered_json& body)
{
    // The final newline is part of the body and so is counted in Content-Length.
    return text_response(status, "application/json; charset=UTF-8", QByteArray::fromStdString(body.dump(2)) + '\n');
}

HttpResponse text_response(int status, const QByteArray& content_type, const QByteArray& body)
{
    HttpResponse response;
    response.status = status;
    response.set_header("Content-Type", content_type);
    response.body = body;
    return response;
}

}  // namespace kavro::fake_google
