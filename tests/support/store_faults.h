#pragma once

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include "base/json_io.h"
#include "config/app_logging.h"

// The faults the store's tests put a save through: a full disk, a file system that is full or
// read-only, and the log lines the store writes meanwhile.
namespace kavro::test {

enum SaveOutcome { SAVED = 0, WRITE_ERROR = 1, OTHER_ERROR = 2 };

// Runs the save in a child process whose files may not grow beyond `limit` bytes; past that
// a write fails with EFBIG, as on a full disk (SIGXFSZ ignored, so the write returns). The
// message of a FileWriteError goes to `message` when given.
inline SaveOutcome save_with_file_size_limit(const std::function<void()>& save, rlim_t limit,
                                             std::string* message = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return OTHER_ERROR;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ::_exit(3);
        }
        try {
            save();
        } catch (const base::FileWriteError& error) {
            const std::string text = error.what();
            if (::write(fds[1], text.data(), text.size()) < 0) {
                ::_exit(OTHER_ERROR);
            }
            ::_exit(WRITE_ERROR);
        } catch (...) {
            ::_exit(OTHER_ERROR);
        }
        ::_exit(SAVED);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (message != nullptr) {
        *message = text;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the save was killed: " << status;
    return WIFEXITED(status) ? static_cast<SaveOutcome>(WEXITSTATUS(status)) : OTHER_ERROR;
}

// A small tmpfs for the lifetime of the object, where this process may mount one (as root);
// unmounted when done.
class SmallTmpfs
{
public:
    static std::unique_ptr<SmallTmpfs> mount(const std::filesystem::path& at, const char* size)
    {
        std::filesystem::create_directories(at);
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("kavro-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return nullptr;
        }
        return std::unique_ptr<SmallTmpfs>(new SmallTmpfs(at));
    }
    ~SmallTmpfs() { ::umount2(m_at.c_str(), MNT_DETACH); }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Read-only, or writable again: nothing in it can then be changed, by root neither.
    bool set_read_only(bool read_only) const
    {
        const unsigned long flags = read_only ? (MS_REMOUNT | MS_RDONLY) : static_cast<unsigned long>(MS_REMOUNT);
        return ::mount(nullptr, m_at.c_str(), nullptr, flags, nullptr) == 0;
    }

private:
    explicit SmallTmpfs(std::filesystem::path at)
        : m_at(std::move(at))
    {
    }
    std::filesystem::path m_at;
};

// Records of the application logger while alive, as "[level] message" lines.
class LogRecords
{
public:
    LogRecords()
        : m_logger(config::setup_logging())
        , m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream))
    {
        m_sink->set_pattern("[%l] %v");
        m_logger->sinks().push_back(m_sink);
    }
    ~LogRecords()
    {
        auto& sinks = m_logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    LogRecords(const LogRecords&) = delete;
    LogRecords& operator=(const LogRecords&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

}  // namespace kavro::test
