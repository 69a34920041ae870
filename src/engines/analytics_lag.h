#pragma once

namespace kavro::engines {

// YouTube's analytics for the most recent days are not final; every engine leaves this
// many days out of its complete-day window.
inline constexpr int LAG_DAYS = 3;

}  // namespace kavro::engines
