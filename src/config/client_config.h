#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/errors.h"

// Where the OAuth client configuration comes from: the build first, else a client JSON file
// a user or an administrator put in one of the places below.
namespace kavro::config {

class MissingClientSecretError : public base::Error
{
public:
    explicit MissingClientSecretError(const std::string& message)
        : base::Error("MissingClientSecretError", message)
    {
    }
};

// The first client JSON file found: $PROJECT_KAVRO_CLIENT_SECRET, the per-user directory,
// the application directory (unless it is a system folder), each of SYSTEM_CONFIG_DIRS.
std::optional<std::filesystem::path> client_secret_path();

// The places named in messages, whether or not anything is there.
std::vector<std::string> expected_client_secret_locations();

// The text of MissingClientSecretError for the current settings.
std::string missing_client_secret_message();

// The embedded configuration when the build has one, else the first client file's content
// as read. Throws MissingClientSecretError when there is neither, base::Error
// ("ClientConfigError") when the file cannot be read or parsed.
nlohmann::ordered_json get_oauth_client_config();
nlohmann::ordered_json get_oauth_client_config(const std::optional<nlohmann::ordered_json>& embedded);

bool is_using_embedded_credentials();

}  // namespace kavro::config
