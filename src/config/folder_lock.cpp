/*
 * Guards a per-user directory against a second running instance by wrapping a QLockFile on one
 * file inside it. acquire() makes the directory, tries once and sorts the result into an Outcome;
 * the holder's pid and the failure text it stores belong to the latest attempt. The lock lasts
 * until release() or the end of the FolderLock object, so a caller must keep the object alive
 * while it writes.
 */
#include "config/folder_lock.h"

#include <system_error>

#include <QLockFile>
#include <QString>

#include "config/config.h"

namespace kavro::config {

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

FolderLock::Outcome FolderLock::acquire()
{
    m_holder_pid.reset();
    m_failure.clear();
    // QLockFile is not recursive, so a repeated call must stop here.
    if (m_file->isLocked()) {
        return Outcome::Acquired;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        m_failure = "Cannot create " + m_dir.string() + ": " + ec.message();
        return Outcome::Failed;
    }
    if (m_file->tryLock(0)) {
        return Outcome::Acquired;
    }
    if (m_file->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString hostname;
        QString appname;
        // The holder may have let go since the failed try, so the pid can stay empty.
        if (m_file->getLockInfo(&pid, &hostname, &appname) && pid > 0) {
            m_holder_pid = pid;
        }
        return Outcome::HeldElsewhere;
    }
    m_failure = "Cannot lock " + (m_dir / LOCK_FILENAME).string() +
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
        message += " (process " + std::to_string(*lock.holder_pid()) + ")";
    }
    return message;
}

}  // namespace kavro::config
