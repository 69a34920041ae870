/*
 * Builds the error answers of the fake Google endpoints as ready HttpResponse values. API errors
 * all pass through api_error_json, which nests one detail entry inside the outer error object; the
 * token endpoint's flat shape comes from oauth_error instead. The authentication and scope errors
 * build that JSON first, then replace the outer message, and the two credential errors also add a
 * WWW-Authenticate challenge. Nothing here keeps state, so the functions can be called in any
 * order.
 */
#include "fake_google/google_errors.h"

#include <nlohmann/json.hpp>

namespace kavro::fake_google {

namespace {

// Begins with a blank because it is joined straight onto a sentence that ends in a full stop.
const char* const SIGN_IN_HELP =
    " Expected OAuth 2 access token, login cookie or other valid authentication credential. "
    "See https://developers.google.com/identity/sign-in/web/devconsole-project.";

}  // namespace

nlohmann::ordered_json api_error_json(int code, const ApiErrorDetail& detail)
{
    // The message goes in twice, here and in the outer object below; callers that want the two to
    // differ overwrite the outer one afterwards. The ordered type keeps the keys in the order they
    // are inserted.
    nlohmann::ordered_json item = {
        {"message", detail.message.toStdString()},
        {"domain", detail.domain.toStdString()},
        {"reason", detail.reason.toStdString()},
    };
    // The location decides for both keys: a location_type given without a location is dropped.
    if (!detail.location.isEmpty()) {
        item["location"] = detail.location.toStdString();
        item["locationType"] = detail.location_type.toStdString();
    }
    nlohmann::ordered_json error = {
        {"code", code},
        {"message", detail.message.toStdString()},
        {"errors", nlohmann::ordered_json::array({item})},
    };
    if (!detail.status.isEmpty()) {
        error["status"] = detail.status.toStdString();
    }
    return {{"error", error}};
}

HttpResponse api_error(int code, const ApiErrorDetail& detail)
{
    return json_response(code, api_error_json(code, detail));
}

HttpResponse oauth_error(int status, const QString& error, const QString& description)
{
    return json_response(status, {{"error", error.toStdString()}, {"error_description", description.toStdString()}});
}

HttpResponse quota_exceeded_error()
{
    return api_error(403, {QStringLiteral("quotaExceeded"), QString::fromLatin1(QUOTA_EXCEEDED_MESSAGE),
                           QStringLiteral("youtube.quota")});
}

HttpResponse missing_credentials_error()
{
    ApiErrorDetail detail{QStringLiteral("required"), QStringLiteral("Login Required."),
                          QStringLiteral("global"),   QStringLiteral("Authorization"),
                          QStringLiteral("header"),   QStringLiteral("UNAUTHENTICATED")};
    auto body = api_error_json(401, detail);
    // Only the outer message is replaced; the entry in errors keeps the short "Login Required."
    // text.
    body["error"]["message"] = std::string("Request is missing required authentication credential.") + SIGN_IN_HELP;
    HttpResponse response = json_response(401, body);
    response.set_header("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\"");
    return response;
}

HttpResponse invalid_credentials_error()
{
    ApiErrorDetail detail{QStringLiteral("authError"), QStringLiteral("Invalid Credentials"),
                          QStringLiteral("global"),    QStringLiteral("Authorization"),
                          QStringLiteral("header"),    QStringLiteral("UNAUTHENTICATED")};
    auto body = api_error_json(401, detail);
    body["error"]["message"] = std::string("Request had invalid authentication credentials.") + SIGN_IN_HELP;
    HttpResponse response = json_response(401, body);
    response.set_header("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
    return response;
}

HttpResponse insufficient_scopes_error()
{
    ApiErrorDetail detail{QStringLiteral("insufficientPermissions"), QStringLiteral("Insufficient Permission")};
    // Set by name because status is the last constructor argument, and passing it there would mean
    // spelling out the domain and both location fields too.
    detail.status = QStringLiteral("PERMISSION_DENIED");
    auto body = api_error_json(403, detail);
    body["error"]["message"] = "Request had insufficient authentication scopes.";
    return json_response(403, body);
}

HttpResponse bad_parameter_error(const QString& reason, const QString& message, const QString& parameter,
                                 const QString& domain)
{
    // The offending parameter's name becomes the location, and the fixed "parameter" its
    // locationType.
    return api_error(400, {reason, message, domain, parameter, QStringLiteral("parameter")});
}

HttpResponse not_found_error() { return api_error(404, {QStringLiteral("notFound"), QStringLiteral("Not Found")}); }

}  // namespace kavro::fake_google
