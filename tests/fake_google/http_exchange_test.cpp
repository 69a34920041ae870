/*
 * Checks the form decoder and the HTTP request parser on literal byte strings, without a socket or
 * a running service.
 */
#include <gtest/gtest.h>

#include "fake_google/http_exchange.h"

namespace kavro::fake_google {
namespace {

TEST(HttpExchange, FormDecodingTreatsPlusAsBlankAndKeepsOrder)
{
    // Splitting on '&' and '=' has to come before percent decoding, or x%3Dy%26z would break into
    // extra fields. The repeated b stays as two pairs.
    const StringPairs pairs = decode_form("b=1+2%2B3&a=%E2%98%95&flag&b=x%3Dy%26z");
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0], (QPair<QString, QString>{QStringLiteral("b"), QStringLiteral("1 2+3")}));
    EXPECT_EQ(pairs[1].second, QString::fromUtf8("☕"));
    EXPECT_EQ(pairs[2], (QPair<QString, QString>{QStringLiteral("flag"), QString()}));
    EXPECT_EQ(pairs[3].second, QStringLiteral("x=y&z"));
}

TEST(HttpExchange, RequestIsCompleteOnlyWithItsWholeBody)
{
    const QByteArray full =
        "POST /token?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 11\r\n\r\ncode=4%2F0A";
    HttpRequest request;
    qsizetype consumed = 0;
    // The cuts end in the request line, in the Content-Type header and one byte short of the body.
    // Content-Length counts the encoded bytes: code=4%2F0A is 11, though it decodes to 9
    // characters.
    for (qsizetype cut : {10, 60, static_cast<int>(full.size()) - 1}) {
        EXPECT_EQ(parse_http_request(full.left(cut), request, consumed), ParseStatus::Incomplete) << cut;
    }
    ASSERT_EQ(parse_http_request(full, request, consumed), ParseStatus::Complete);
    EXPECT_EQ(consumed, full.size());
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/token"));
    EXPECT_EQ(request.query_value(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(request.form_value(QStringLiteral("code")), QStringLiteral("4/0A"));
    EXPECT_EQ(request.header("content-length"), "11");

    // Both inputs have a finished header block, so more bytes could not repair them and Incomplete
    // would be the wrong answer.
    EXPECT_EQ(parse_http_request("GARBAGE\r\n\r\n", request, consumed), ParseStatus::Invalid);
    EXPECT_EQ(parse_http_request("GET / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", request, consumed),
              ParseStatus::Invalid);
}

}  // namespace
}  // namespace kavro::fake_google
