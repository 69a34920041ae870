#pragma once

#include <cstdint>
#include <vector>

#include <QDate>

#include "engines/daily_series.h"

// The channel series the engine tests share: built directly, without the cache normalization.
namespace kavro::engines::test {

inline engines::DailySeries make_series(const std::vector<std::int64_t>& views, std::vector<std::int64_t> gained = {},
                                        std::vector<std::int64_t> lost = {})
{
    engines::DailySeries series;
    series.views = views;
    gained.resize(views.size(), 0);
    lost.resize(views.size(), 0);
    series.subs_gained = gained;
    series.subs_lost = lost;
    const QDate first(2024, 4, 1);
    for (std::size_t i = 0; i < views.size(); ++i) {
        series.dates.push_back(first.addDays(static_cast<qint64>(i)));
    }
    return series;
}

inline std::vector<std::int64_t> repeat(std::int64_t value, std::size_t days)
{
    return std::vector<std::int64_t>(days, value);
}

inline std::vector<std::int64_t> join(std::initializer_list<std::vector<std::int64_t>> parts)
{
    std::vector<std::int64_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// 28 days of 100 views, 1 subscriber gained and none lost a day.
inline engines::DailySeries flat_series() { return make_series(repeat(100, 28), repeat(1, 28), repeat(0, 28)); }

// Four weeks of 50, 60, 80 and 120 views a day, 2 gained and 1 lost a day.
inline engines::DailySeries weekly_series()
{
    return make_series(join({repeat(50, 7), repeat(60, 7), repeat(80, 7), repeat(120, 7)}), repeat(2, 28),
                       repeat(1, 28));
}

// 10 views a day with single days of 500 (day 1), 400 (day 12) and 300 (day 19), none gained
// and 1 lost a day.
inline engines::DailySeries burst_series()
{
    auto views = repeat(10, 28);
    views[0] = 500;
    views[11] = 400;
    views[18] = 300;
    return make_series(views, repeat(0, 28), repeat(1, 28));
}

}  // namespace kavro::engines::test
