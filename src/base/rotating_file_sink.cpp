#include "base/rotating_file_sink.h"

#include <string>
#include <system_error>

namespace kavro::base {

namespace {

std::filesystem::path numbered(const std::filesystem::path& path, std::size_t index)
{
    if (index == 0) {
        return path;
    }
    auto name = path;
    name += "." + std::to_string(index);
    return name;
}

// spdlog takes narrow file names unless it was built for wide ones; on Windows only wide
// names reach every path.
spdlog::filename_t spdlog_file_name(const std::filesystem::path& path)
{
#ifdef SPDLOG_WCHAR_FILENAMES
    return path.wstring();
#else
    return path.string();
#endif
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::size_t max_bytes, std::size_t backup_count)
    : m_path(std::move(path))
    , m_max_bytes(max_bytes)
    , m_backup_count(backup_count)
{
    m_file.open(spdlog_file_name(m_path));
    m_size = m_file.size();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (m_size > 0 && m_size + formatted.size() >= m_max_bytes) {
        rotate();
    }
    m_file.write(formatted);
    m_file.flush();
    m_size += formatted.size();
}

void RotatingFileSink::flush_() { m_file.flush(); }

void RotatingFileSink::rotate()
{
    m_file.close();
    std::error_code ec;
    if (m_backup_count > 0) {
        std::filesystem::remove(numbered(m_path, m_backup_count), ec);
        for (std::size_t i = m_backup_count; i > 0; --i) {
            const auto from = numbered(m_path, i - 1);
            if (std::filesystem::exists(from, ec)) {
                std::filesystem::rename(from, numbered(m_path, i), ec);
            }
        }
    }
    // Truncate only when no backups are kept; if moving the file aside failed we keep
    // appending rather than throw records away, and try again with the next record.
    m_file.open(spdlog_file_name(m_path), m_backup_count == 0);
    m_size = m_file.size();
}

}  // namespace kavro::base
