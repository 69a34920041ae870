#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

class QSaveFile;

// Whole-file JSON reads and crash-safe writes shared by every module that keeps a file.
namespace kavro::base {

using ordered_json = nlohmann::ordered_json;

class FileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Deeper than anything Kavro writes or Google sends, and far below what copying or destroying
// a parsed value can recurse through on a 1 MB thread stack.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses text that came from outside the program (a file, an answer). Text that is not valid
// JSON or nests arrays and objects deeper than MAX_JSON_DEPTH gives a discarded value
// (`is_discarded()`), rejected while parsing, before anything recurses over it. Never throws.
template <typename Json = ordered_json>
Json parse_outside_json(std::string_view text);

extern template ordered_json parse_outside_json<ordered_json>(std::string_view text);
extern template nlohmann::json parse_outside_json<nlohmann::json>(std::string_view text);

class JsonTooDeepError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The same, for callers that report where the text went wrong: throws nlohmann's exceptions
// for invalid text and JsonTooDeepError for nesting deeper than MAX_JSON_DEPTH.
ordered_json parse_outside_json_or_throw(std::string_view text);

// 2-space indentation, ": " and ", " separators, every non-ASCII character as \uXXXX.
std::string dump_json(const ordered_json& value);

// Parses the file, or gives nothing when it is missing, not a regular file, unreadable,
// not valid JSON or nested too deep (parse_outside_json). Never throws, never blocks on a
// FIFO or device that bears the name.
std::optional<ordered_json> read_json_file(const std::filesystem::path& path);

// Writes text to a temporary file beside `path` and atomically replaces `path` with it,
// so a crash or a full disk leaves the previous complete file. With `owner_only` the
// temporary file is 0600 before any byte of it exists under the final name.
// Throws FileWriteError naming the path and the reason.
void write_text_file_atomic(const std::filesystem::path& path, const std::string& text, bool owner_only = false);

void write_json_file_atomic(const std::filesystem::path& path, const ordered_json& value, bool owner_only = false);

// The same for a file too large to hold whole: the pieces go to the temporary file as they come
// (in chunks), and commit() puts it in place. Destroyed without commit(), the temporary file is
// removed and `path` keeps its previous content. Throws FileWriteError naming the path.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const std::filesystem::path& path, bool owner_only = false);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view text);
    void commit();

private:
    void write_buffer();

    std::filesystem::path m_path;
    std::unique_ptr<QSaveFile> m_file;
    std::string m_buffer;
};

}  // namespace kavro::base
