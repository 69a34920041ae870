#include "base/json_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/file_checks.h"
#include "base/path_text.h"

namespace kavro::base {

namespace {

// Whether the text opens more than MAX_JSON_DEPTH arrays and objects inside one another,
// brackets inside strings not counted. One linear pass before the parse: a parser callback
// would do the same check, but nlohmann 3.11.2's callback parser rescans the parent array after
// every object, which makes reading a list of N objects cost N squared.
bool nests_too_deep(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > MAX_JSON_DEPTH) {
                return true;
            }
            break;
        case ']':
        case '}':
            // Stray closers make the text invalid; they never buy room for deeper nesting.
            depth = depth > 0 ? depth - 1 : 0;
            break;
        default:
            break;
        }
    }
    return false;
}

[[noreturn]] void fail_write(const std::filesystem::path& path, QSaveFile& file, const QString& reason)
{
    // After this no commit() can put the partial temporary file in place of the target.
    file.cancelWriting();
    throw FileWriteError("Cannot write " + path.string() + ": " + reason.toStdString());
}

}  // namespace

template <typename Json>
Json parse_outside_json(std::string_view text)
{
    if (nests_too_deep(text)) {
        return Json(nlohmann::json::value_t::discarded);
    }
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

ordered_json parse_outside_json_or_throw(std::string_view text)
{
    if (nests_too_deep(text)) {
        throw JsonTooDeepError("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    }
    return ordered_json::parse(text);
}

template ordered_json parse_outside_json<ordered_json>(std::string_view text);
template nlohmann::json parse_outside_json<nlohmann::json>(std::string_view text);

std::string dump_json(const ordered_json& value)
{
    return value.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

std::optional<ordered_json> read_json_file(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    auto parsed = parse_outside_json(buffer.str());
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

void write_text_file_atomic(const std::filesystem::path& path, const std::string& text, bool owner_only)
{
    AtomicFileWriter writer(path, owner_only);
    writer.write(text);
    writer.commit();
}

namespace {

// Large enough that a history of millions of rows is a few thousand writes, small enough to hold.
constexpr std::size_t WRITE_CHUNK_BYTES = std::size_t{1} << 20;

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, bool owner_only)
    : m_path(path)
    , m_file(nullptr)
{
    // QSaveFile writes to a link's target, which may be anywhere; the link goes instead, and
    // the save makes a regular file in its place.
    if (remove_symlink(path)) {
        if (const auto logger = spdlog::get("kavro")) {
            logger->warn("{} was a symbolic link; it is replaced by a regular file and its target left untouched",
                         path.string());
        }
    }
    m_file = std::make_unique<QSaveFile>(path_to_qstring(path));
    // Writing in place would give up atomicity; a failure to create the temporary file must surface.
    m_file->setDirectWriteFallback(false);
    // Unbuffered: Qt 6.4's commit() can rename the temporary file into place after its own
    // final flush failed (a full disk), so every byte must be known written before commit().
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail_write(m_path, *m_file, m_file->errorString());
    }
    if (owner_only) {
        m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file && m_file->isOpen()) {
        m_file->cancelWriting();
    }
}

void AtomicFileWriter::write(std::string_view text)
{
    m_buffer.append(text);
    if (m_buffer.size() >= WRITE_CHUNK_BYTES) {
        write_buffer();
    }
}

void AtomicFileWriter::write_buffer()
{
    // A short write is how a full disk first shows, and Qt gives it no reason ("Unknown
    // error"); the write of the rest fails with the system's own ("No space left on device").
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        errno = 0;
        const auto written = m_file->write(m_buffer.data() + done, static_cast<qint64>(m_buffer.size() - done));
        if (written <= 0 || m_file->error() != QFileDevice::NoError) {
            const int saved_errno = errno;
            QString reason = m_file->errorString();
            if (saved_errno != 0 && (reason.isEmpty() || reason == QStringLiteral("Unknown error"))) {
                reason = QString::fromLocal8Bit(std::strerror(saved_errno));
            }
            fail_write(m_path, *m_file, reason);
        }
        done += static_cast<std::size_t>(written);
    }
    if (!m_file->flush()) {
        fail_write(m_path, *m_file, m_file->errorString());
    }
    m_buffer.clear();
}

void AtomicFileWriter::commit()
{
    write_buffer();
    if (!m_file->commit()) {
        throw FileWriteError("Cannot write " + m_path.string() + ": " + m_file->errorString().toStdString());
    }
}

void write_json_file_atomic(const std::filesystem::path& path, const ordered_json& value, bool owner_only)
{
    write_text_file_atomic(path, dump_json(value), owner_only);
}

}  // namespace kavro::base
