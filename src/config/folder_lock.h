#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QLockFile;

// One Kavro at a time per per-user directory: the window and `kavro refresh` write the same
// histories and rotate the same log, and the store serializes its writers only within one
// process. A lock file that no live process holds (empty, garbled, unreadable, naming a dead
// process or another host) is taken over; readers such as `kavro report` never take it.
namespace kavro::config {

inline constexpr const char* LOCK_FILENAME = "kavro.lock";

// The per-user directory's lock file.
std::filesystem::path lock_path();

class FolderLock
{
public:
    enum class Outcome {
        Acquired,
        HeldElsewhere,  // another live process holds it
        Failed,         // the folder or the lock file cannot be written, or is not a regular file
    };

    // The lock of `dir`; of the per-user directory when none is given.
    FolderLock();
    explicit FolderLock(const std::filesystem::path& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Creates the folder when needed and takes the lock without waiting.
    Outcome acquire();
    bool held() const;
    void release();

    const std::filesystem::path& dir() const { return m_dir; }
    std::filesystem::path file() const;
    // After HeldElsewhere: the holder's process id and host name, when the lock file names them.
    std::optional<std::int64_t> holder_pid() const { return m_holder_pid; }
    const std::string& holder_host() const { return m_holder_host; }
    // After Failed: why, in one line.
    const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<QLockFile> m_file;
    std::optional<std::int64_t> m_holder_pid;
    std::string m_holder_host;
    std::string m_failure;
};

// "Project Kavro is already running for this folder: DIR", with the holder's process id and
// host when known, and the lock file.
std::string already_running_message(const FolderLock& lock);

}  // namespace kavro::config
