#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engines/growth_history.h"

// Uploads' growth as the collector gives it, for the tests of the readings made from it.
namespace kavro::test {

// An upload published `published_hour` hours after the epoch, with its snapshots.
inline engines::VideoGrowth growth_upload(const std::string& id, std::int64_t published_hour,
                                          std::vector<engines::GrowthPoint> points)
{
    engines::VideoGrowth growth;
    growth.video_id = id;
    growth.published_us = published_hour * 3'600'000'000LL;
    growth.points = std::move(points);
    return growth;
}

// Ten earlier uploads with 10 x rank views an hour over their first 400 hours, and `fresh`.
inline std::vector<engines::VideoGrowth> channel_with(engines::VideoGrowth fresh)
{
    std::vector<engines::VideoGrowth> all;
    for (int i = 1; i <= 10; ++i) {
        all.push_back(growth_upload("old" + std::to_string(i), i, {{0.0, 0, "t", ""}, {400.0, 4000 * i, "t", ""}}));
    }
    all.push_back(std::move(fresh));
    return all;
}

}  // namespace kavro::test
