/*
 * Reads JSON files into values, and writes text or JSON so that the target is replaced as a whole
 * or left as it was. Reading turns a failure into an empty result, while a failed write throws
 * FileWriteError.
 */
#include "core/json_io.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <QFile>
#include <QSaveFile>
#include <QString>

#include "core/path_text.h"

namespace kavro::core {

std::string dump_json(const ordered_json& value)
{
    // Invalid UTF-8 is replaced by U+FFFD; the default error handler would throw instead.
    return value.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

std::optional<ordered_json> read_json_file(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; the file then counts as not
    // regular.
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
    try {
        return ordered_json::parse(buffer.str());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_text_file_atomic(const std::filesystem::path& path, const std::string& text, bool owner_only)
{
    QSaveFile file(path_to_qstring(path));
    // Writing in place would give up atomicity; a failure to create the temporary file must surface.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileWriteError("Cannot write " + path.string() + ": " + file.errorString().toStdString());
    }
    if (owner_only) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const auto written = file.write(text.data(), static_cast<qint64>(text.size()));
    if (written != static_cast<qint64>(text.size())) {
        // Taken before cancelWriting, so that the message describes the failed write.
        const auto reason = file.errorString().toStdString();
        file.cancelWriting();
        throw FileWriteError("Cannot write " + path.string() + ": " + reason);
    }
    // The target is replaced only here. An exception before this point leaves the old file, as an
    // uncommitted QSaveFile discards its temporary file.
    if (!file.commit()) {
        throw FileWriteError("Cannot write " + path.string() + ": " + file.errorString().toStdString());
    }
}

void write_json_file_atomic(const std::filesystem::path& path, const ordered_json& value, bool owner_only)
{
    write_text_file_atomic(path, dump_json(value), owner_only);
}

}  // namespace kavro::core
