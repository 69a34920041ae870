#pragma once

#include <cstdint>
#include <vector>

namespace kavro::base {

// The middle value of the counts (the mean of the two middle ones for an even count); 0.0
// for none. The channel engines share it so their baselines agree.
double median_of_counts(std::vector<std::int64_t> values);

}  // namespace kavro::base
