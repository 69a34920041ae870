/*
 * Writes a JSON value as indented text in one recursive walk that appends to a single string.
 * Objects and arrays are laid out here, finite reals go through base::format_shortest, and other
 * scalars and the object keys use nlohmann's dump. Members keep the order in which the ordered
 * JSON holds them.
 */
#include "report/report_json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/number_format.h"

namespace kavro::report {

namespace {

using ordered_json = nlohmann::ordered_json;

// The caller has already written the indentation or key before `value`, so only inner lines and
// the closing bracket are indented here. At depth 1, members get 4 spaces and the closing bracket
// 2.
void write_value(const ordered_json& value, int depth, std::string& out)
{
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closing_indent(static_cast<std::size_t>(depth) * 2, ' ');
    switch (value.type()) {
    case ordered_json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            out += indent;
            // Wrapping the key in a JSON value gives it the quotes and escapes of any text.
            out += ordered_json(item.key()).dump(-1, ' ', true, ordered_json::error_handler_t::replace);
            out += ": ";
            write_value(item.value(), depth + 1, out);
        }
        out += "\n" + closing_indent + "}";
        return;
    }
    case ordered_json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            out += indent;
            write_value(element, depth + 1, out);
        }
        out += "\n" + closing_indent + "]";
        return;
    }
    case ordered_json::value_t::number_float: {
        const double x = value.get<double>();
        // JSON has no text for NaN or the infinities.
        out += std::isfinite(x) ? base::format_shortest(x) : "null";
        return;
    }
    default:
        // The replace handler matters for invalid UTF-8: the default one would throw and lose the
        // whole text.
        out += value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
        return;
    }
}

}  // namespace

std::string dump_report_json(const nlohmann::ordered_json& value)
{
    std::string out;
    write_value(value, 0, out);
    return out;
}

}  // namespace kavro::report
