/*
 * Finds a median by sorting a private copy of the counts.
 */
#include "base/statistics.h"

#include <algorithm>

namespace kavro::base {

double median_of_counts(std::vector<std::int64_t> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) {
        return static_cast<double>(values[mid]);
    }
    // Converting before adding keeps two very large counts from overflowing an integer sum.
    return (static_cast<double>(values[mid - 1]) + static_cast<double>(values[mid])) / 2.0;
}

}  // namespace kavro::base
