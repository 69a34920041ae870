/*
 * Turns command-line options into a running local service that answers in Google's place, then
 * stays in the Qt event loop until the application quits. Values are checked first, then reach the
 * service through ChannelOptions in its constructor and through setters, and only after that does
 * it start listening. Once it listens, standard output gets one line, the base URL, so that a
 * script can read it, while the readable summary goes to standard error. Exit status 2 marks a
 * value refused here, 1 a failed start.
 */
#include <csignal>
#include <iostream>

#include <nlohmann/json.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include "fake_google/fake_google_service.h"

namespace {

// Leaves `value` alone when the option is absent, so the caller's initial value acts as the
// default. After a false return `value` may already hold the refused number and must not be used.
bool read_number(const QCommandLineParser& parser, const QString& name, long long low, long long high, long long& value)
{
    if (!parser.isSet(name)) {
        return true;
    }
    bool ok = false;
    // Text that is no whole number, or overflows, gives 0 with `ok` false. For "--port abc" that 0
    // lies within 0 to 65535, so only `ok` tells it from a real zero.
    value = parser.value(name).toLongLong(&ok);
    if (!ok || value < low || value > high) {
        std::cerr << "kavro-fake-google: --" << name.toStdString() << " must be a whole number from " << low << " to "
                  << high << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavro-fake-google"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A stand-in for Google's OAuth endpoints and the YouTube Data and Analytics APIs on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one (default)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the synthetic channel (default 1)."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("latency-ms"), QStringLiteral("Delay before every answer (default 0)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("today"), QStringLiteral("The channel's \"today\" (default: the local date)."),
                      QStringLiteral("YYYY-MM-DD")});
    parser.addOption({QStringLiteral("uploads"), QStringLiteral("Number of uploads (default 120)."),
                      QStringLiteral("N"), QStringLiteral("120")});
    parser.addOption({QStringLiteral("no-channel"), QStringLiteral("The signed-in account has no channel.")});
    parser.addOption({QStringLiteral("client-id"), QStringLiteral("OAuth client id to accept."), QStringLiteral("ID")});
    parser.addOption(
        {QStringLiteral("client-secret"), QStringLiteral("OAuth client secret to accept."), QStringLiteral("SECRET")});
    parser.addOption({QStringLiteral("grant-scopes"),
                      QStringLiteral("Partial consent: the consent step grants only these of the requested scopes, "
                                     "comma-separated, by full address or by the last part (youtube.readonly, "
                                     "yt-analytics.readonly); an empty list grants none. Default: all requested."),
                      QStringLiteral("SCOPES")});
    parser.addOption({QStringLiteral("refresh-invalid-grant"),
                      QStringLiteral("Refuse every token refresh with 400 invalid_grant, as Google does seven days "
                                     "after a consent in \"Testing\" or for a revoked grant.")});
    parser.addOption({QStringLiteral("token-unreachable"),
                      QStringLiteral("Drop every connection to the token endpoint unanswered, as when Google cannot "
                                     "be reached.")});
    parser.addOption({QStringLiteral("refuse-batched-subscribers"),
                      QStringLiteral("Answer 400 to the subscribers query for several videos at once "
                                     "(dimensions=video), so that clients ask video by video.")});
    parser.addOption({QStringLiteral("expires-in"),
                      QStringLiteral("Send JSON as every grant's \"expires_in\" (-5, \"soon\", 1e9; empty: leave it "
                                     "out); the tokens still live an hour."),
                      QStringLiteral("JSON")});
    // Ends the process itself for --help, an unknown option or a missing value, so the code below
    // sees only a well-formed command line.
    parser.process(app);

    // These initial values are the defaults in effect, because read_number returns before it reads
    // the parser's own default. Change one together with its addOption entry and help text.
    long long port = 0;
    long long seed = 1;
    long long latency = 0;
    long long uploads = 120;
    // Stops at the first bad number, so one run reports one error. The upper limits also keep the
    // later narrowing casts to int and quint16 lossless.
    if (!read_number(parser, QStringLiteral("port"), 0, 65535, port) ||
        !read_number(parser, QStringLiteral("seed"), 0, 1LL << 62, seed) ||
        !read_number(parser, QStringLiteral("latency-ms"), 0, 600000, latency) ||
        !read_number(parser, QStringLiteral("uploads"), 0, 5000, uploads)) {
        return 2;
    }
    kavro::fake_google::ChannelOptions options;
    options.seed = static_cast<std::uint64_t>(seed);
    options.upload_count = static_cast<int>(uploads);
    options.has_channel = !parser.isSet(QStringLiteral("no-channel"));
    if (parser.isSet(QStringLiteral("today"))) {
        // Text in another form and impossible days such as 2023-02-30 both give an invalid date,
        // caught by the next check.
        options.today = QDate::fromString(parser.value(QStringLiteral("today")), QStringLiteral("yyyy-MM-dd"));
        if (!options.today.isValid()) {
            std::cerr << "kavro-fake-google: --today must be a date YYYY-MM-DD\n";
            return 2;
        }
    }

    // Declared after `app`, so it is destroyed before the application object.
    kavro::fake_google::FakeGoogleService service(options);
    // set_client takes both values at once; with only one option given, the other is filled from
    // what the service already holds.
    if (parser.isSet(QStringLiteral("client-id")) || parser.isSet(QStringLiteral("client-secret"))) {
        service.set_client(parser.isSet(QStringLiteral("client-id")) ? parser.value(QStringLiteral("client-id"))
                                                                     : service.client_id(),
                           parser.isSet(QStringLiteral("client-secret")) ? parser.value(QStringLiteral("client-secret"))
                                                                         : service.client_secret());
    }
    service.set_latency(std::chrono::milliseconds(latency));
    // Tests isSet, not the text: an empty list must reach the service as "grant none", while a
    // missing option leaves its consent behaviour untouched.
    if (parser.isSet(QStringLiteral("grant-scopes"))) {
        QStringList granted;
        for (QString scope : parser.value(QStringLiteral("grant-scopes")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            scope = scope.trimmed();
            // A slash marks a full address, kept as it is; a short name such as youtube.readonly
            // gets the common prefix.
            granted.append(
                scope.contains(QLatin1Char('/')) ? scope : QStringLiteral("https://www.googleapis.com/auth/") + scope);
        }
        service.set_consent_scopes(granted);
    }
    service.set_refresh_invalid_grant(parser.isSet(QStringLiteral("refresh-invalid-grant")));
    service.set_token_endpoint_unreachable(parser.isSet(QStringLiteral("token-unreachable")));
    service.set_refuse_batched_subscribers(parser.isSet(QStringLiteral("refuse-batched-subscribers")));
    if (parser.isSet(QStringLiteral("expires-in"))) {
        const QByteArray text = parser.value(QStringLiteral("expires-in")).toUtf8();
        // Empty text is no valid JSON, so it is let through explicitly as the request to leave the
        // field out. A string needs its quotes: "soon" passes with them and is refused without.
        if (!text.isEmpty() && !nlohmann::json::accept(text.toStdString())) {
            std::cerr << "kavro-fake-google: --expires-in must be JSON\n";
            return 2;
        }
        service.set_expires_in_json(text);
    }
    try {
        // Comes after every setter, so the first request already meets the chosen behaviour. With
        // port 0 the real port is known only afterwards, which is why the address is printed
        // below.
        service.start(static_cast<quint16>(port));
    } catch (const std::exception& error) {
        std::cerr << "kavro-fake-google: " << error.what() << "\n";
        return 1;
    }
    const auto channel = service.channel();
    // std::endl flushes, so a script reading through a pipe gets the address at once; otherwise it
    // could sit in the buffer while exec() runs.
    std::cout << service.base_url().toStdString() << std::endl;
    std::cerr << "kavro-fake-google: listening on " << service.base_url().toStdString() << " (port " << service.port()
              << "), channel " << channel.channel_id.toStdString() << " with " << channel.uploads.size()
              << " uploads, client id " << service.client_id().toStdString() << "\n";
    return app.exec();
}
