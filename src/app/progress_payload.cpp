/*
 * Reduces the forms in which a job can report progress (a number, a text, or a record of both) to
 * one ProgressUpdate. The constructors only pick the variant's alternative; interpret_progress
 * later tests which one is held and passes a record's loosely typed percentage through
 * percent_as_whole, then clamp_percent. A field left unset in the result means that part has
 * nothing new to show.
 */
#include "app/progress_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "config/config.h"

namespace kavro::app {

ProgressPayload::ProgressPayload(int percent)
    : value(percent)
{
}

ProgressPayload::ProgressPayload(const QString& status)
    : value(status)
{
}

ProgressPayload::ProgressPayload(const char* status)
    : value(QString::fromUtf8(status))
{
}

ProgressPayload::ProgressPayload(ProgressRecord record)
    : value(std::move(record))
{
}

ProgressPayload::ProgressPayload(int percent, const QString& status)
    : value(ProgressRecord{static_cast<long long>(percent), status})
{
}

int clamp_percent(long long percent) { return static_cast<int>(std::clamp<long long>(percent, 0, 100)); }

std::optional<long long> percent_as_whole(const PercentValue& percent)
{
    if (const auto* whole = std::get_if<long long>(&percent)) {
        return *whole;
    }
    if (const auto* real = std::get_if<double>(&percent)) {
        // Beyond this range the truncated value no longer fits; it is not a percentage anyway.
        constexpr double limit = 9.0e18;
        // NaN compares false with everything, so the range test alone would let it reach the cast.
        if (!std::isfinite(*real) || std::fabs(*real) > limit) {
            return std::nullopt;
        }
        // 99.9 gives 99 and -0.5 gives 0.
        return static_cast<long long>(std::trunc(*real));
    }
    if (const auto* text = std::get_if<QString>(&percent)) {
        return config::parse_whole_number(text->toStdString());
    }
    return std::nullopt;
}

ProgressUpdate interpret_progress(const ProgressPayload& payload)
{
    ProgressUpdate update;
    if (const auto* percent = std::get_if<int>(&payload.value)) {
        update.percent = clamp_percent(*percent);
    } else if (const auto* status = std::get_if<QString>(&payload.value)) {
        update.status = *status;
    } else if (const auto* record = std::get_if<ProgressRecord>(&payload.value)) {
        update.status = record->status;
        // An unreadable percentage leaves only the percent unset; the record's status still goes
        // through.
        if (const auto whole = percent_as_whole(record->percent)) {
            update.percent = clamp_percent(*whole);
        }
    }
    return update;
}

}  // namespace kavro::app
