#pragma once

#include "engines/daily_series.h"

namespace kavro::fuzz {

// Every channel engine of the Dashboard and Channel Insights views on one series, results
// written out as JSON.
void run_channel_engines(const engines::DailySeries& series);

}  // namespace kavro::fuzz
