#pragma once

#include <optional>
#include <variant>

#include <QMetaType>
#include <QString>

// What a background job reports while it runs, and how the progress dialog reads it.
namespace kavro::app {

// A percentage as a job hands it over: a whole number, a real, or a text that reads as
// one; monostate when the record has no percentage (or a null one).
using PercentValue = std::variant<std::monostate, long long, double, QString>;

struct ProgressRecord
{
    PercentValue percent;
    std::optional<QString> status;
};

// One of: a whole-number percentage, a status text, or a record with both. The
// default-constructed payload holds nothing and is ignored by its readers.
struct ProgressPayload
{
    ProgressPayload() = default;
    ProgressPayload(int percent);  // NOLINT: implicit on purpose, `progress(40)`
    ProgressPayload(const QString& status);
    ProgressPayload(const char* status);
    ProgressPayload(ProgressRecord record);
    // The record form with both keys, which every job of the program sends.
    ProgressPayload(int percent, const QString& status);

    std::variant<std::monostate, int, QString, ProgressRecord> value;
};

// What a payload changes: the bar (already clamped to 0..100), the status line, or both.
struct ProgressUpdate
{
    std::optional<int> percent;
    std::optional<QString> status;
};

int clamp_percent(long long percent);

// Whole-number reading of a percentage: integers as they are, finite reals truncated
// toward zero, base-10 texts parsed; nothing for anything else.
std::optional<long long> percent_as_whole(const PercentValue& percent);

ProgressUpdate interpret_progress(const ProgressPayload& payload);

}  // namespace kavro::app

Q_DECLARE_METATYPE(kavro::app::ProgressPayload)
