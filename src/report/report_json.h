#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// The report's JSON text: 2-space indentation, non-ASCII characters escaped, and every real
// as the shortest text that reads back as the same double. nlohmann's own dump is not always
// the shortest (it can print 0.021703372018642052 for 0.02170337201864205).
namespace kavro::report {

std::string dump_report_json(const nlohmann::ordered_json& value);

}  // namespace kavro::report
