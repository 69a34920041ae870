/*
 * Exercises the per-folder lock that keeps a second instance out. Two FolderLock objects in one
 * process compete for the same folder, so the lock must exclude by object and not just by process.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <QCoreApplication>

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

    // Names the folder that the default constructor picked for the first lock, so both contend for
    // one file.
    FolderLock second(home.dir());
    EXPECT_EQ(second.acquire(), FolderLock::Outcome::HeldElsewhere);
    EXPECT_FALSE(second.held());
    ASSERT_TRUE(second.holder_pid());
    // Both locks live in this process, so the reported holder is the test itself.
    EXPECT_EQ(*second.holder_pid(), QCoreApplication::applicationPid());
    EXPECT_EQ(already_running_message(second),
              "Project Kavro is already running for this folder: " + home.dir().string() + " (process " +
                  std::to_string(QCoreApplication::applicationPid()) + ")");

    // Another folder is another lock.
    FolderLock elsewhere(home.dir() / "other");
    EXPECT_EQ(elsewhere.acquire(), FolderLock::Outcome::Acquired);

    first.release();
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
    // The refused object can try again once the holder has released.
    EXPECT_EQ(second.acquire(), FolderLock::Outcome::Acquired);
}

TEST(FolderLock, FolderThatCannotBeMadeFailsWithAReason)
{
    test::ScopedHome home;
    test::write_file(home.dir() / "file", "x");
    // The parent is a regular file, so no folder can be created beneath it.
    FolderLock lock(home.dir() / "file" / "below");
    EXPECT_EQ(lock.acquire(), FolderLock::Outcome::Failed);
    EXPECT_NE(lock.failure().find((home.dir() / "file" / "below").string()), std::string::npos) << lock.failure();
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace kavro::config
