#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "support/test_support.h"

// `kavro report` over kept cache folders, compared byte for byte with the output it gave when
// the folders were recorded: the demo's caches (one page and fifty videos) and a channel-only
// folder. Any change to a number, a text, a key or its order shows here. After a deliberate
// change, KAVRO_UPDATE_GOLDEN=1 writes the new outputs over the recorded ones for review.
namespace kavro::test {
namespace {

struct GoldenCase
{
    const char* folder;  // under fixtures/golden, holding data/
    const char* as_of;
    const char* name;  // of the recorded outputs: <name>.json and <name>.txt
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.folder << " as of " << c.as_of << ")";
}

const GoldenCase GOLDEN_CASES[] = {
    {"demo", "2026-12-21T12:00:00Z", "demo"},
    {"demo", "2027-01-25T08:15:00Z", "demo_a_month_later"},
    {"demo_50_videos", "2026-12-21T12:00:00Z", "demo_50_videos"},
    {"channel_only", "2024-05-08T14:00:00", "channel_only"},
    // The demo's channel days with watch time, and the rolling year's watch time with the
    // totals of the same refresh: a channel near the Partner Program.
    {"channel_watch_time", "2026-12-21T12:00:00Z", "channel_watch_time"},
};

std::filesystem::path golden_dir() { return fixture("golden"); }

std::string run_report(const std::filesystem::path& home, const GoldenCase& golden, const char* format)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROJECT_KAVRO_HOME"), QString::fromStdString(home.string()));
    // The greeting and the shown times follow the local zone.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PROJECT_KAVRO_CLIENT_SECRET"}) {
        env.remove(QString::fromLatin1(name));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(KAVRO_BINARY), {QStringLiteral("report"), QString::fromLatin1(format),
                                               QStringLiteral("--as-of"), QString::fromLatin1(golden.as_of)});
    child.closeWriteChannel();
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "kavro report " << format << " failed: " << child.readAllStandardError().toStdString();
    }
    return child.readAllStandardOutput().toStdString();
}

// Where two texts part, with the line there, so that a failure reads without a diff tool.
std::string first_difference(const std::string& expected, const std::string& actual)
{
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    const auto line_of = [at](const std::string& text) {
        const auto start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const auto begin = start == std::string::npos ? 0 : start + 1;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    return "byte " + std::to_string(at) + "\n  recorded: " + line_of(expected) + "\n  now:      " + line_of(actual);
}

class ReportGolden : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(ReportGolden, IsByteForByteTheRecordedOutput)
{
    const GoldenCase& golden = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path home_dir = home.path().toStdString();
    std::filesystem::copy(golden_dir() / golden.folder, home_dir, std::filesystem::copy_options::recursive);

    for (const auto& [format, extension] : {std::pair{"--json", ".json"}, std::pair{"--text", ".txt"}}) {
        const auto recorded_path = golden_dir() / "outputs" / (std::string(golden.name) + extension);
        const std::string actual = run_report(home_dir, golden, format);
        if (qEnvironmentVariableIsSet("KAVRO_UPDATE_GOLDEN")) {
            write_file(recorded_path, actual);
            continue;
        }
        const std::string recorded = read_file(recorded_path);
        EXPECT_EQ(recorded.size(), actual.size()) << recorded_path;
        EXPECT_TRUE(recorded == actual) << recorded_path << " differs at " << first_difference(recorded, actual);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ReportGolden, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
