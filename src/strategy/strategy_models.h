#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/channel_insights_engine.h"

// The records every Strategy Lab stage passes around.
namespace kavro::strategy {

inline constexpr const char* CONTENT_STRATEGY = "content_strategy";
inline constexpr const char* UPLOAD_TIMING = "upload_timing";
inline constexpr const char* MOMENTUM_OUTLOOK = "momentum_outlook";
inline constexpr const char* SUBSCRIBER_GROWTH = "subscriber_growth";

struct StrategyDomain
{
    std::string key;
    std::string title;
    std::string headline;
    double confidence = 0.0;
    double priority_score = 0.0;
    std::vector<std::string> supporting_points;
    std::string action;
    // Loosely typed values per domain (texts, numbers, null, lists, nested records), in key order.
    nlohmann::ordered_json metrics = nlohmann::ordered_json::object();

    bool operator==(const StrategyDomain&) const = default;
};

struct StrategyHero
{
    std::string headline;
    std::string subheadline;
    std::string theme;
    double confidence = 0.0;
    double priority_score = 0.0;

    bool operator==(const StrategyHero&) const = default;
};

struct TacticalRecommendation
{
    std::string text;
    double priority = 0.0;
    std::string source_domain;

    bool operator==(const TacticalRecommendation&) const = default;
};

// An ordered map from domain key to domain: the order is the building order (content, timing,
// momentum, subscribers) and breaks ties in the scoring, so it is kept as a sequence.
using StrategyDomainMap = std::vector<StrategyDomain>;

// The domain with that key, or nullptr.
const StrategyDomain* find_domain(const StrategyDomainMap& domains, const std::string& key);

// The raw signals the Lab Notes panel and several chips show.
struct StrategyEvidence  // NOLINT(bugprone-exception-escape): the JSON's noexcept destructor may allocate
{
    std::optional<std::string> best_upload_day;
    std::optional<std::string> best_time_band;
    std::optional<std::string> top_content_pattern;
    std::optional<double> breakout_multiplier;
    std::optional<std::string> momentum_state;
    std::optional<std::string> channel_shape;
    // The overview's figure as it stands: a real, or the whole number 0 on thin data.
    std::optional<engines::Figure> subscriber_efficiency_per_1k;
    std::optional<std::string> timing_confidence;
    std::int64_t breakout_count = 0;
    std::optional<std::string> top_subscriber_driver;

    bool operator==(const StrategyEvidence&) const = default;
};

struct StrategySnapshot  // NOLINT(bugprone-exception-escape): the JSON's noexcept destructor may allocate
{
    StrategyHero hero;
    StrategyDomainMap domains;
    std::vector<TacticalRecommendation> tactical_actions;
    StrategyEvidence evidence;

    bool operator==(const StrategySnapshot&) const = default;
};

nlohmann::ordered_json to_json(const StrategyDomain& domain);
nlohmann::ordered_json to_json(const StrategyHero& hero);
nlohmann::ordered_json to_json(const TacticalRecommendation& action);
// {key: domain, ...} in map order.
nlohmann::ordered_json to_json(const StrategyDomainMap& domains);
nlohmann::ordered_json to_json(const StrategyEvidence& evidence);
nlohmann::ordered_json to_json(const StrategySnapshot& snapshot);

}  // namespace kavro::strategy
