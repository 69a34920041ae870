#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <QByteArray>

#include "build_config.h"

// The OAuth client a release build carries. The two values are base64 only so that they do
// not stand in the binary as plain text; a desktop client's secret is not secret (RFC 8252),
// the loopback redirect and PKCE protect the flow.
namespace kavro::config {

inline constexpr std::string_view PLACEHOLDER_PREFIX = "PLACEHOLDER";
inline constexpr const char* REDIRECT_URI = "http://localhost:8080/";

// True when either base64 text still begins with "PLACEHOLDER".
inline bool is_placeholder(std::string_view client_id_b64, std::string_view client_secret_b64)
{
    return client_id_b64.starts_with(PLACEHOLDER_PREFIX) || client_secret_b64.starts_with(PLACEHOLDER_PREFIX);
}

inline bool is_placeholder() { return is_placeholder(build::CLIENT_ID_B64, build::CLIENT_SECRET_B64); }

namespace embedded_detail {

inline std::string decode(std::string_view b64)
{
    const auto bytes = QByteArray::fromBase64(QByteArray(b64.data(), static_cast<qsizetype>(b64.size())));
    return bytes.toStdString();
}

}  // namespace embedded_detail

// The {"installed": {…}} record built from the given settings, or nothing for placeholders.
inline std::optional<nlohmann::ordered_json> embedded_client_config(std::string_view client_id_b64,
                                                                    std::string_view client_secret_b64,
                                                                    const std::string& project_id)
{
    if (is_placeholder(client_id_b64, client_secret_b64)) {
        return std::nullopt;
    }
    nlohmann::ordered_json installed = nlohmann::ordered_json::object();
    installed["client_id"] = embedded_detail::decode(client_id_b64);
    installed["project_id"] = project_id;
    installed["auth_uri"] = build::AUTH_URI;
    installed["token_uri"] = build::TOKEN_URI;
    installed["auth_provider_x509_cert_url"] = build::AUTH_PROVIDER_X509_CERT_URL;
    installed["client_secret"] = embedded_detail::decode(client_secret_b64);
    installed["redirect_uris"] = nlohmann::ordered_json::array({REDIRECT_URI});
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["installed"] = std::move(installed);
    return config;
}

inline std::optional<nlohmann::ordered_json> get_embedded_client_config()
{
    return embedded_client_config(build::CLIENT_ID_B64, build::CLIENT_SECRET_B64, build::PROJECT_ID);
}

}  // namespace kavro::config
