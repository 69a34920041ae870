#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace kavro::base {

// A size-rotating file sink whose backups are named "<file>.1" … "<file>.N" (spdlog's own
// rotating sink puts the number before the extension). A new file is started when the next
// record would bring the current one to max_bytes or more; an empty file is never rotated,
// so a single record larger than max_bytes still gets written.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    RotatingFileSink(std::filesystem::path path, std::size_t max_bytes, std::size_t backup_count);

    const std::filesystem::path& path() const { return m_path; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void rotate();

    std::filesystem::path m_path;
    std::size_t m_max_bytes;
    std::size_t m_backup_count;
    spdlog::details::file_helper m_file;
    std::size_t m_size = 0;
};

}  // namespace kavro::base
