/*
 * Checks the lock file that lets one holder at a time use a folder. Two FolderLock objects in this
 * process stand in for two running programs. acquire() reports whether the lock was taken, is held
 * elsewhere or failed; after that, holder_pid() tells who has it or failure() tells why. The
 * scratch home comes first in each test, because lock_path() and a FolderLock built without a
 * folder follow the current settings.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "config/folder_lock.h"
#include "support/test_support.h"

namespace kavro::config {
namespace {

TEST(FolderLock, OneHolderAtATimeUntilReleased)
{
    test::ScopedHome home;
    FolderLock first;
    ASSERT_EQ(first.acquire(), FolderLock::Outcome::Acquired);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(std::filesystem::exists(lock_path()));
    EXPECT_EQ(first.dir(), home.dir());

    // Given the folder explicitly, it has to meet the same lock as the default one. Sharing a
    // process gives no right to it: it is refused, and the holder it names is this very process.
    FolderLock second(home.dir());
    EXPECT_EQ(second.acquire(), FolderLock::Outcome::HeldElsewhere);
    EXPECT_FALSE(second.held());
    // The optional is dereferenced next, so an unknown holder has to end the test here.
    ASSERT_TRUE(second.holder_pid());
    EXPECT_EQ(*second.holder_pid(), QCoreApplication::applicationPid());
    EXPECT_EQ(already_running_message(second),
              "Project Kavro is already running for this folder: " + home.dir().string() + " (process " +
                  std::to_string(QCoreApplication::applicationPid()) + " on " +
                  QSysInfo::machineHostName().toStdString() + ", which holds " + lock_path().string() + ")");

    // Another folder is another lock.
    FolderLock elsewhere(home.dir() / "other");
    EXPECT_EQ(elsewhere.acquire(), FolderLock::Outcome::Acquired);

    // Releasing removes the file, and the object that was refused before can then try again.
    first.release();
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
    EXPECT_EQ(second.acquire(), FolderLock::Outcome::Acquired);
}

TEST(FolderLock, FolderThatCannotBeMadeFailsWithAReason)
{
    test::ScopedHome home;
    // A regular file where a parent folder is needed stops the creation even for root, which a
    // permission bit would not.
    test::write_file(home.dir() / "file", "x");
    FolderLock lock(home.dir() / "file" / "below");
    EXPECT_EQ(lock.acquire(), FolderLock::Outcome::Failed);
    EXPECT_NE(lock.failure().find((home.dir() / "file" / "below").string()), std::string::npos) << lock.failure();
    EXPECT_FALSE(lock.held());
}

// The text is written to the lock path before the first acquire().
struct LeftoverCase
{
    const char* what;
    std::string contents;
};

// What a power loss, a kill in the first moments of a start, another host or a hand left
// behind: nobody holds any of these, so none may keep Kavro out.
TEST(FolderLock, LeftoverFileThatNoLiveProcessHoldsIsTakenOver)
{
    // The process number 999999999 is above what Linux hands out, so no such process can be alive.
    // The last row has the number of a live process, this one, but another host name, so the
    // number alone must not count as proof of a holder.
    const LeftoverCase cases[] = {
        {"empty", ""},
        {"garbled", "\x01\xff not a lock\n\n\n\n"},
        {"a dead process", "999999999\nkavro\n" + QSysInfo::machineHostName().toStdString() + "\n"},
        {"another host", std::to_string(QCoreApplication::applicationPid()) + "\nkavro\nsome-other-host\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home per row, so no row meets the lock of the one before.
        test::ScopedHome home;
        test::write_file(lock_path(), c.contents);
        FolderLock lock;
        ASSERT_EQ(lock.acquire(), FolderLock::Outcome::Acquired) << lock.failure();
        // Now held for real: a second taker is refused.
        FolderLock second;
        EXPECT_EQ(second.acquire(), FolderLock::Outcome::HeldElsewhere);
    }
}

TEST(FolderLock, UnreadableLeftoverIsTakenOver)
{
    // Root ignores permission bits, so the file would be readable and the case would not be
    // tested.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    test::ScopedHome home;
    test::write_file(lock_path(), "");
    ::chmod(lock_path().c_str(), 0);
    FolderLock lock;
    EXPECT_EQ(lock.acquire(), FolderLock::Outcome::Acquired) << lock.failure();
}

// Opening a FIFO waits for a writer for ever; each of these fails at once with the remedy.
TEST(FolderLock, SomethingOtherThanAFileInItsPlaceFailsWithoutOpeningIt)
{
    const char* kinds[] = {"fifo", "folder", "link to a device"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        test::ScopedHome home;
        // Made a string because comparing two char pointers with == compares addresses, not text.
        const std::string name(kind);
        if (name == "fifo") {
            ASSERT_EQ(::mkfifo(lock_path().c_str(), 0600), 0);
        } else if (name == "folder") {
            std::filesystem::create_directory(lock_path());
        } else {
            // The link points to an endless device: a reader that followed it would not reach an
            // end.
            std::filesystem::create_symlink("/dev/zero", lock_path());
        }
        FolderLock lock;
        EXPECT_EQ(lock.acquire(), FolderLock::Outcome::Failed);
        EXPECT_EQ(lock.failure(), lock_path().string() + ": kavro.lock is not a regular file; remove it");
        EXPECT_FALSE(lock.held());
    }
}

}  // namespace
}  // namespace kavro::config
