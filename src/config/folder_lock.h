#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QLockFile;

// One Kavro at a time per per-user directory: the window and `kavro refresh` write the same
// histories and rotate the same log, and the store serializes its writers only within one
// process. A lock left by a process that is gone is taken over; readers such as
// `kavro report` never take it.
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
        Failed,         // the folder or the lock file cannot be written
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
    // After HeldElsewhere: the holder's process id, when the lock file names one.
    std::optional<std::int64_t> holder_pid() const { return m_holder_pid; }
    // After Failed: why, in one line.
    const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<QLockFile> m_file;
    std::optional<std::int64_t> m_holder_pid;
    std::string m_failure;
};

// "Project Kavro is already running for this folder: DIR", the holder's process id added
// when known.
std::string already_running_message(const FolderLock& lock);

}  // namespace kavro::config
