#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "store/data_manager.h"

namespace kavro::store {

// A cache file as loaded.
struct CachePayload  // NOLINT(bugprone-exception-escape): the JSON's noexcept destructor may allocate
{
    ordered_json updated_at;                      // as stored: a time stamp text, or null
    ordered_json data;                            // any value
    std::optional<ordered_json> next_page_token;  // recent-videos cache only: cursor text or null
};

}  // namespace kavro::store
