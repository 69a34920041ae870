/*
 * Checks when a log file is moved to its first backup, by logging through a real sink and
 * comparing exact file sizes and contents. The bare pattern makes a record its text plus one line
 * break, so each limit can be worked out by hand.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "base/rotating_file_sink.h"
#include "support/test_support.h"

namespace kavro::base {
namespace {

namespace fs = std::filesystem;

// A logger writing bare messages, one per line, so sizes are exact.
class Rotation : public ::testing::Test
{
protected:
    fs::path log() const { return m_home.dir() / "kavro.log"; }
    fs::path backup(int n) const { return m_home.dir() / ("kavro.log." + std::to_string(n)); }

    spdlog::logger make_logger(std::size_t max_bytes, std::size_t backups = 3)
    {
        auto sink = std::make_shared<base::RotatingFileSink>(log(), max_bytes, backups);
        sink->set_pattern("%v");
        return spdlog::logger("kavro", sink);
    }

    test::ScopedHome m_home;
};

TEST_F(Rotation, StartsANewFileWhenTheNextRecordWouldReachTheLimit)
{
    auto logger = make_logger(100);
    for (int i = 0; i < 9; ++i) {
        logger.info("line {:04}", i);  // 10 bytes with the line break
    }
    EXPECT_EQ(fs::file_size(log()), 90U);
    EXPECT_FALSE(fs::exists(backup(1)));

    logger.info("line 0009");  // 90 + 10 reaches 100: rotate first
    EXPECT_EQ(test::read_file(log()), "line 0009\n");
    EXPECT_EQ(fs::file_size(backup(1)), 90U);
}

TEST_F(Rotation, NeverRotatesAnEmptyFile)
{
    auto logger = make_logger(100);
    // 151 bytes with the line break, over the limit alone; rotating first would only leave an
    // empty backup.
    const std::string big(150, 'b');
    logger.info("{}", big);
    EXPECT_EQ(test::read_file(log()), big + "\n");
    EXPECT_FALSE(fs::exists(backup(1)));

    // The 151 bytes now held put any further record over the limit.
    logger.info("next");
    EXPECT_EQ(test::read_file(log()), "next\n");
    EXPECT_EQ(test::read_file(backup(1)), big + "\n");
}

TEST_F(Rotation, CountsWhatTheFileAlreadyHeld)
{
    // 95 + 1 = 96 bytes, written before the sink exists, so that it must take its starting size
    // from the file.
    test::write_file(log(), std::string(95, 'o') + "\n");
    auto logger = make_logger(100);
    logger.info("abc");  // 96 + 4 reaches 100
    EXPECT_EQ(test::read_file(log()), "abc\n");
    EXPECT_EQ(fs::file_size(backup(1)), 96U);
}

}  // namespace
}  // namespace kavro::base
