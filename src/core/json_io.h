#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// Whole-file JSON reads and crash-safe writes shared by every module that keeps a file.
namespace kavro::core {

using ordered_json = nlohmann::ordered_json;

class FileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// 2-space indentation, ": " and ", " separators, every non-ASCII character as \uXXXX.
std::string dump_json(const ordered_json& value);

// Parses the file, or gives nothing when it is missing, not a regular file, unreadable
// or not valid JSON. Never throws.
std::optional<ordered_json> read_json_file(const std::filesystem::path& path);

// Writes text to a temporary file beside `path` and atomically replaces `path` with it,
// so a crash or a full disk leaves the previous complete file. With `owner_only` the
// temporary file is 0600 before any byte of it exists under the final name.
// Throws FileWriteError naming the path and the reason.
void write_text_file_atomic(const std::filesystem::path& path, const std::string& text, bool owner_only = false);

void write_json_file_atomic(const std::filesystem::path& path, const ordered_json& value, bool owner_only = false);

}  // namespace kavro::core
