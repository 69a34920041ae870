/*
 * Picks the OAuth client configuration by falling from one source to the next. An embedded
 * configuration is returned without touching the disk; otherwise the candidate paths, built from
 * settings(), are probed in order and the first regular file is read and parsed. That file decides
 * the result: if it is broken, the call throws and later candidates are not tried. The same
 * candidate list feeds the error text, so the places searched and the places named to the user
 * stay in step.
 */
#include "config/client_config.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/json_io.h"
#include "config/config.h"
#include "config/embedded.h"

namespace kavro::config {

namespace {

// The error_code overload turns a failed lookup, such as a folder that may not be entered, into
// false, so the search moves on to the next candidate instead of throwing.
bool is_file(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

nlohmann::ordered_json read_client_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    if (in) {
        buffer << in.rdbuf();
    }
    // Covers both a file that would not open and a read that broke off. An empty file passes this
    // test and goes to the parser as an empty text.
    if (!in || in.bad()) {
        throw base::Error("ClientConfigError", "Cannot read " + path.string());
    }
    try {
        return base::parse_outside_json_or_throw(buffer.str());
    } catch (const base::JsonTooDeepError&) {
        // The handlers run from special to general: parse_error derives from nlohmann's exception,
        // so the last handler would swallow it, and lose the byte position, if it came first.
        throw base::Error("ClientConfigError", path.string() + " is not valid JSON (nested too deep)");
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes the text it stopped at, which may be the secret.
        throw base::Error("ClientConfigError",
                          path.string() + " is not valid JSON (error at byte " + std::to_string(e.byte) + ")");
    } catch (const nlohmann::json::exception&) {
        // A number too large for a double is out_of_range, not a parse error.
        throw base::Error("ClientConfigError", path.string() + " is not valid JSON (a number out of range)");
    }
}

}  // namespace

namespace {

// The client files looked for after the environment's, in order.
std::vector<std::filesystem::path> client_file_candidates()
{
    const auto& s = settings();
    std::vector<std::filesystem::path> files{s.USER_CONFIG_DIR / CLIENT_SECRET_FILENAME};
    if (s.SEARCH_APPLICATION_DIR) {
        files.push_back(s.PROJECT_ROOT / CLIENT_SECRET_FILENAME);
    }
    for (const auto& dir : s.SYSTEM_CONFIG_DIRS) {
        files.push_back(dir / CLIENT_SECRET_FILENAME);
    }
    return files;
}

}  // namespace

std::optional<std::filesystem::path> client_secret_path()
{
    const auto& s = settings();
    // An override that names no existing file is passed over silently, and the search goes on with
    // the other places.
    if (s.CLIENT_SECRET_OVERRIDE && is_file(*s.CLIENT_SECRET_OVERRIDE)) {
        return *s.CLIENT_SECRET_OVERRIDE;
    }
    for (const auto& candidate : client_file_candidates()) {
        if (is_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> expected_client_secret_locations()
{
    // The variable is listed by name, with a "$", and not by its value, so the entry is there even
    // when the variable is unset.
    std::vector<std::string> locations{std::string("$") + CLIENT_SECRET_ENV};
    for (const auto& candidate : client_file_candidates()) {
        locations.push_back(candidate.string());
    }
    return locations;
}

std::string missing_client_secret_message()
{
    std::string text = "No OAuth client credentials available.\n\n"
                       "This build does not have credentials embedded (auth/_embedded still has placeholder "
                       "values), and no fallback client_secret.json was found in:\n";
    for (const auto& location : expected_client_secret_locations()) {
        text += "  - " + location + "\n";
    }
    text += "\nIf you are developing from source, see README.md \u2192 'Building from source' for how to obtain a "
            "Desktop OAuth client from Google Cloud and drop the JSON in one of the locations above.";
    return text;
}

nlohmann::ordered_json get_oauth_client_config(const std::optional<nlohmann::ordered_json>& embedded)
{
    if (embedded) {
        return *embedded;
    }
    const auto path = client_secret_path();
    if (!path) {
        throw MissingClientSecretError(missing_client_secret_message());
    }
    // The file may vanish or become unreadable after the probe; that surfaces as
    // ClientConfigError, not as MissingClientSecretError.
    return read_client_file(*path);
}

nlohmann::ordered_json get_oauth_client_config()
{
    return get_oauth_client_config(config::get_embedded_client_config());
}

// Looks at the build alone, so it stays false when a client file on disk supplies the credentials.
bool is_using_embedded_credentials() { return !config::is_placeholder(); }

}  // namespace kavro::config
