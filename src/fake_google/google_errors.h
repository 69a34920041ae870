#pragma once

#include <utility>

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "fake_google/http_exchange.h"

// Error answers in the shapes Google's APIs and its token endpoint use.
namespace kavro::fake_google {

inline constexpr const char* QUOTA_EXCEEDED_MESSAGE =
    "The request cannot be completed because you have exceeded your quota.";

struct ApiErrorDetail
{
    ApiErrorDetail(QString reason_, QString message_, QString domain_ = QStringLiteral("global"),
                   QString location_ = {}, QString location_type_ = {}, QString status_ = {})
        : reason(std::move(reason_))
        , message(std::move(message_))
        , domain(std::move(domain_))
        , location(std::move(location_))
        , location_type(std::move(location_type_))
        , status(std::move(status_))
    {
    }

    QString reason;
    QString message;
    QString domain;
    QString location;       // a parameter or header name; empty: left out
    QString location_type;  // "parameter" or "header"
    QString status;         // the gRPC-style status ("UNAUTHENTICATED"); empty: left out
};

// {"error": {"code", "message", "errors": [{"message", "domain", "reason", …}], "status"?}}
nlohmann::ordered_json api_error_json(int code, const ApiErrorDetail& detail);
HttpResponse api_error(int code, const ApiErrorDetail& detail);

// {"error": "invalid_grant", "error_description": "…"}, as the token endpoint answers.
HttpResponse oauth_error(int status, const QString& error, const QString& description);

HttpResponse quota_exceeded_error();
HttpResponse missing_credentials_error();
HttpResponse invalid_credentials_error();
HttpResponse insufficient_scopes_error();
HttpResponse bad_parameter_error(const QString& reason, const QString& message, const QString& parameter,
                                 const QString& domain = QStringLiteral("youtube.parameter"));
HttpResponse not_found_error();

}  // namespace kavro::fake_google
