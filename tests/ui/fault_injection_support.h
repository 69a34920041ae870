#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "net/http_client.h"
#include "store/data_manager.h"

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT, polling every 5 ms instead of every
// 50: a row of the fault tables waits for half a dozen steps, each mostly over in a few ms.
#define KAVRO_TRY_VERIFY_WITH_TIMEOUT(expr, timeout_ms)                                                                \
    do {                                                                                                               \
        const QDeadlineTimer kavro_try_deadline_(timeout_ms);                                                          \
        while (!(expr) && !kavro_try_deadline_.hasExpired()) {                                                         \
            QTest::qWait(5);                                                                                           \
        }                                                                                                              \
        QVERIFY(expr);                                                                                                 \
    } while (false)

#define KAVRO_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout_ms)                                                   \
    do {                                                                                                               \
        const QDeadlineTimer kavro_try_deadline_(timeout_ms);                                                          \
        while (!((actual) == (expected)) && !kavro_try_deadline_.hasExpired()) {                                       \
            QTest::qWait(5);                                                                                           \
        }                                                                                                              \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)

// The fault schedule shared by the fault-injection tests: the six ways a request fails, the
// line each leaves at the end of the job's error report, and a byte-level picture of the
// data directory to compare before and after.
namespace kavro::test {

inline constexpr const char* FAULT_KINDS[] = {"401",      "403 quotaExceeded", "500",
                                              "time-out", "malformed JSON",    "dropped connection"};

// Short enough to keep a stalled request cheap, long enough for loopback on a busy machine.
inline constexpr int FAULT_TEST_TIMEOUT_MS = 1000;

inline fake_google::Fault make_fault(const QString& kind)
{
    using fake_google::Fault;
    if (kind == QLatin1String("401")) {
        return Fault::api_error(401, QStringLiteral("authError"),
                                QStringLiteral("Request had invalid authentication credentials."));
    }
    if (kind == QLatin1String("403 quotaExceeded")) {
        return Fault::quota_exceeded();
    }
    if (kind == QLatin1String("500")) {
        return Fault::api_error(500, QStringLiteral("backendError"), QStringLiteral("Backend Error"));
    }
    if (kind == QLatin1String("time-out")) {
        return Fault::stall();
    }
    if (kind == QLatin1String("malformed JSON")) {
        return Fault::malformed_json();
    }
    if (kind == QLatin1String("dropped connection")) {
        return Fault::dropped_connection();
    }
    qFatal("unknown fault kind %s", qPrintable(kind));
}

// The last line of the error report a request failing this way produces; `call` is the API
// call's name as the client reports it ("channels.list").
inline QRegularExpression expected_error_line(const QString& kind, const QString& call)
{
    QString pattern;
    if (kind == QLatin1String("401")) {
        pattern = QStringLiteral("HttpError: 401 authError: Request had invalid authentication credentials\\.");
    } else if (kind == QLatin1String("403 quotaExceeded")) {
        pattern = QStringLiteral("HttpError: 403 quotaExceeded: The request cannot be completed because you have "
                                 "exceeded your quota\\.");
    } else if (kind == QLatin1String("500")) {
        pattern = QStringLiteral("HttpError: 500 backendError: Backend Error");
    } else if (kind == QLatin1String("time-out")) {
        pattern = QStringLiteral("TransportError: no answer from 127\\.0\\.0\\.1 within 1 s");
    } else if (kind == QLatin1String("malformed JSON")) {
        pattern = QStringLiteral("ResponseError: The answer to ") + QRegularExpression::escape(call) +
                  QStringLiteral(" is not a JSON object\\.");
    } else {
        pattern = QStringLiteral("TransportError: 127\\.0\\.0\\.1: .+");
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

inline QRegularExpression offline_line(const QString& detail_pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QStringLiteral("Cannot reach Google \\(") + detail_pattern +
        QStringLiteral("\\)\\. Kavro shows what it has stored; try again when you are online\\.")));
}

// What the status line shows after "Refresh failed: ": the report's last line, except for a
// used-up quota, which gets a sentence with the time the quota renews, and no answer at all.
inline QRegularExpression expected_status_line(const QString& kind, const QString& call)
{
    if (kind == QLatin1String("403 quotaExceeded")) {
        return QRegularExpression(QRegularExpression::anchoredPattern(
            QStringLiteral("The Cloud project's daily YouTube quota is used up\\. It renews at midnight Pacific time: "
                           "(today|tomorrow) at \\d\\d:\\d\\d your time, in \\d+ h \\d+ min\\.")));
    }
    // No answer with a valid token: Kavro is offline and says so.
    if (kind == QLatin1String("time-out")) {
        return offline_line(QStringLiteral("no answer from 127\\.0\\.0\\.1 within 1 s"));
    }
    if (kind == QLatin1String("dropped connection")) {
        return offline_line(QStringLiteral("127\\.0\\.0\\.1: .+"));
    }
    return expected_error_line(kind, call);
}

// The last non-empty line of a multi-line text, trimmed.
inline QString last_line(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty()) {
            return it->trimmed();
        }
    }
    return QString();
}

// The histories in the data snapshot, under these names: what the database holds of each, as
// the loads read it (its file's bytes change with every save and every checkpoint).
inline constexpr const char* CHANNEL_HISTORY_ENTRY = "channel history";
inline constexpr const char* VIDEO_HISTORY_ENTRY = "video history";

// File name → content (none when absent) of the three cache files, and the two histories.
using DataFiles = std::map<std::string, std::optional<QByteArray>>;

inline DataFiles snapshot_data_files()
{
    DataFiles files;
    for (const auto& path :
         {config::channel_28d_cache_path(), config::recent_videos_cache_path(), config::video_28d_cache_path()}) {
        QFile file(QString::fromStdString(path.string()));
        files[path.filename().string()] = file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll())
                                                                         : std::nullopt;
    }
    const auto history = [](const auto& snapshots) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& snapshot : snapshots) {
            out.push_back(store::to_json(snapshot));
        }
        return std::optional<QByteArray>(QByteArray::fromStdString(out.dump()));
    };
    files[CHANNEL_HISTORY_ENTRY] = history(store::load_channel_history());
    files[VIDEO_HISTORY_ENTRY] = history(store::load_video_history());
    return files;
}

// Names of the files whose content differs between two snapshots, in name order.
inline QStringList changed_files(const DataFiles& before, const DataFiles& after)
{
    QStringList changed;
    for (const auto& [name, content] : before) {
        if (after.at(name) != content) {
            changed << QString::fromStdString(name);
        }
    }
    return changed;
}

// Every request started while alive gives up after FAULT_TEST_TIMEOUT_MS.
class ShortNetworkTimeout
{
public:
    ShortNetworkTimeout()
        : m_previous(net::network_timeout())
    {
        net::set_network_timeout(std::chrono::milliseconds(FAULT_TEST_TIMEOUT_MS));
    }
    ~ShortNetworkTimeout() { net::set_network_timeout(m_previous); }
    ShortNetworkTimeout(const ShortNetworkTimeout&) = delete;
    ShortNetworkTimeout& operator=(const ShortNetworkTimeout&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

}  // namespace kavro::test
