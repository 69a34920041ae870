#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/test_support.h"

// Every committed seed and every input a fuzzer once crashed on, run through its target in
// the normal suite: a crash input that crashes again fails here, named by its file.
namespace kavro::fuzz {

// Beside the harness's NamedTarget, where gtest's lookup finds it.
void PrintTo(const NamedTarget& target, std::ostream* os) { *os << target.name; }

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target)
{
    std::vector<fs::path> out;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(KAVRO_FUZZ_DIR) / folder / target;
        // With the error_code overload a missing folder reads as not a directory instead of
        // throwing, so a target without regressions is still replayed from its corpus.
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                out.push_back(entry.path());
            }
        }
    }
    // Directory order is unspecified; sorting gives the same replay order on every run.
    std::sort(out.begin(), out.end());
    return out;
}

class Replay : public ::testing::TestWithParam<NamedTarget>
{
};

TEST_P(Replay, EverySeedAndCrashInputPasses)
{
    test::ScopedHome home;
    prepare(home.dir());
    const auto inputs = inputs_of(GetParam().name);
    // Without this check a misplaced or empty folder would pass with nothing replayed.
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
    testing::internal::CaptureStdout();
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(targets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::fuzz
