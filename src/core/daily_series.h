#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>

// The 28-day channel series as four parallel arrays, and the date helpers the engines,
// the views and the report share.
namespace kavro::core {

struct DailySeries
{
    std::vector<QDate> dates;
    std::vector<std::int64_t> views;
    std::vector<std::int64_t> subs_gained;
    std::vector<std::int64_t> subs_lost;

    std::size_t size() const { return dates.size(); }
    bool empty() const { return dates.empty(); }
};

// {"dates": ["YYYY-MM-DD", …], "views": […], "subs_gained": […], "subs_lost": […]}
nlohmann::ordered_json to_json(const DailySeries& series);

DailySeries normalize_channel_28d_data(const nlohmann::ordered_json& raw);
std::optional<QDateTime> iso_to_dt(const nlohmann::ordered_json& value);
std::optional<QDate> iso_to_date(const nlohmann::ordered_json& value);
std::string mmdd_label(const nlohmann::ordered_json& value);
std::string mmdd_label(const QDate& date);

}  // namespace kavro::core
