#include "config/folder_lock.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <QLockFile>
#include <QString>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/config.h"

namespace kavro::config {

namespace {

enum class Probe {
    Held,    // a live process holds the file
    Stale,   // nobody holds it: it may be removed
    Absent,  // gone meanwhile
};

#ifndef _WIN32
// A live QLockFile holder keeps an flock on its file for as long as it runs, whatever the
// file says: a file left empty by a kill in the moment between its creation and its first
// write, garbled, naming a dead process or another host is held by nobody. The kernel
// drops the flock with the process, so this needs no guess about process ids.
// Non-blocking open: a FIFO put in place of the file must not hang the start.
Probe probe_holder(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Unreadable: no holder could have made it so, the folder is this user's own.
        return errno == ENOENT ? Probe::Absent : Probe::Stale;
    }
    Probe probe = Probe::Held;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // A holder creates the file and takes the flock a moment later; an empty file may
        // be in that moment, so it gets a second look.
        struct stat st
        {
        };
        const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
        ::flock(fd, LOCK_UN);
        probe = Probe::Stale;
        if (empty) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                probe = Probe::Held;
            }
        }
        if (probe == Probe::Stale) {
            // Removed while the flock is ours, so that a holder starting now is not unlinked.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                probe = Probe::Held;
            }
        }
    }
    ::close(fd);
    return probe;
}
#else
Probe probe_holder(const std::filesystem::path&) { return Probe::Held; }
#endif

}  // namespace

std::filesystem::path lock_path() { return settings().USER_CONFIG_DIR / LOCK_FILENAME; }

FolderLock::FolderLock()
    : FolderLock(settings().USER_CONFIG_DIR)
{
}

FolderLock::FolderLock(const std::filesystem::path& dir)
    : m_dir(dir)
    , m_file(std::make_unique<QLockFile>(QString::fromStdString((dir / LOCK_FILENAME).string())))
{
    // Age alone never makes a lock stale: a window stays open for days. Only a lock whose
    // process is gone is taken over.
    m_file->setStaleLockTime(0);
}

// Defined here because unique_ptr needs the complete QLockFile to delete it, and the header only
// forward-declares that type.
FolderLock::~FolderLock() = default;

std::filesystem::path FolderLock::file() const { return m_dir / LOCK_FILENAME; }

FolderLock::Outcome FolderLock::acquire()
{
    m_holder_pid.reset();
    m_holder_host.clear();
    m_failure.clear();
    if (m_file->isLocked()) {
        return Outcome::Acquired;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        m_failure = "Cannot create " + m_dir.string() + ": " + ec.message();
        return Outcome::Failed;
    }
    // Before QLockFile opens it: reading a FIFO, or a link to a device, would wait for ever.
    const auto status = std::filesystem::symlink_status(file(), ec);
    if (!ec && status.type() != std::filesystem::file_type::not_found &&
        status.type() != std::filesystem::file_type::regular) {
        m_failure = file().string() + ": " + LOCK_FILENAME + " is not a regular file; remove it";
        return Outcome::Failed;
    }
    // Two rounds: the second after a lock that nobody held was removed.
    for (int round = 0; round < 2; ++round) {
        if (m_file->tryLock(0)) {
            return Outcome::Acquired;
        }
        if (m_file->error() != QLockFile::LockFailedError) {
            break;
        }
        if (round == 0 && probe_holder(file()) != Probe::Held) {
            continue;
        }
        qint64 pid = 0;
        QString hostname;
        QString appname;
        if (m_file->getLockInfo(&pid, &hostname, &appname) && pid > 0) {
            m_holder_pid = pid;
            m_holder_host = hostname.toStdString();
        }
        return Outcome::HeldElsewhere;
    }
    m_failure = "Cannot lock " + file().string() +
                (m_file->error() == QLockFile::PermissionError ? ": permission denied"
                                                               : ": the file cannot be written");
    return Outcome::Failed;
}

bool FolderLock::held() const { return m_file->isLocked(); }

void FolderLock::release() { m_file->unlock(); }

std::string already_running_message(const FolderLock& lock)
{
    std::string message = "Project Kavro is already running for this folder: " + lock.dir().string();
    if (lock.holder_pid()) {
        message += " (process " + std::to_string(*lock.holder_pid());
        if (!lock.holder_host().empty()) {
            message += " on " + lock.holder_host();
        }
        message += ", which holds " + lock.file().string() + ")";
    } else {
        message += " (a live process holds " + lock.file().string() + ")";
    }
    return message;
}

}  // namespace kavro::config
