#pragma once

#include <optional>
#include <string>
#include <vector>

#include "strategy/strategy_models.h"

// The wording that shortens the domains' sentences into panel copy, the panels' help texts and
// the action board's labels. Texts are never cut by length; only the number of lines is capped.
namespace kavro::strategy {

// The help texts are constants, not assembled from results, so a change in how a panel's figures
// are derived has to be carried into the wording by hand.
inline constexpr const char* HEADER_HELP =
    "Your strongest current strategic signal, synthesised from recent upload performance, subscriber conversion "
    "rates, and channel momentum. The confidence % shows how much the underlying data points agree — higher means "
    "the pattern is clearer and more repeatable.";
inline constexpr const char* NEXT_VIDEO_HELP =
    "The single clearest content move for your next upload, based on which recent videos drove the most new "
    "subscribers per view. Think of it as the format or topic angle that is already proven to work — not a creative "
    "constraint, just the safest starting point.";
// The multiplier mentioned here is the highest breakout score divided by the median score, as
// computed in strategy_helpers.cpp: 70 against a median of 40 is 1.75.
inline constexpr const char* CONTENT_LANE_HELP =
    "The broader content direction worth leaning into across your next several uploads — not just the immediate "
    "next one. Driven by your most repeatable high-conversion format. The breakout multiplier shows how much "
    "stronger this lane performs versus your baseline.";
inline constexpr const char* TIMING_HELP =
    "Your clearest recent publishing window, derived from when your best-performing uploads went live. Day-level "
    "signals are more reliable than hour-level ones — Kavro will only show an hour signal when the data is strong "
    "enough to justify it.";
// The state names are shortened for reading. compact_channel_mode_main compares against full
// labels such as "Acceleration Phase", so these words cannot serve as keys.
inline constexpr const char* CHANNEL_MODE_HELP =
    "A read of your channel's current growth posture based on 28-day momentum trends. Structural Stability means "
    "consistent mid-range performance with room to iterate. Acceleration, Decay, and Burst Dependency each call for "
    "a different level of boldness in your next moves.";
// The count of four and the order of the aims mirror BOARD_POSITIONS in strategy_copy.cpp;
// changing that table means changing this text too.
inline constexpr const char* ACTION_BOARD_HELP =
    "A four-point checklist prioritised for your next one to three uploads: what to repeat more of, what to hold "
    "steady on, what small experiment to run next, and what not to rush or change until you have more signal. Treat "
    "it as a lightweight decision frame, not a rigid script.";
inline constexpr const char* LAB_NOTES_HELP =
    "The raw evidence that feeds every recommendation on this page — top content pattern, best upload day, breakout "
    "multiplier, subscriber efficiency per 1k views, and current momentum state. If a recommendation looks "
    "surprising, start here to understand why.";

// One line of the action board: its position's icon and label, and the action's text.
struct ActionBoardItem
{
    // These are owned copies, so an item stays valid after the recommendation list it was built
    // from is gone.
    std::string icon;
    std::string label;
    std::string text;

    // Compares all three fields, so the same text in two different board positions is not equal.
    bool operator==(const ActionBoardItem&) const = default;
};

// Returns the object instead of filling one passed in, so this overload has to be called by name;
// nlohmann's implicit conversion looks for a different signature.
nlohmann::ordered_json to_json(const ActionBoardItem& item);

// What the chips and the lab notes name when the top titles follow no pattern ("Other").
inline constexpr const char* NO_CLEAR_PATTERN = "No clear pattern";

// The top pattern as the chips and the lab notes name it: empty when absent, NO_CLEAR_PATTERN for "Other".
std::string pattern_label(const std::optional<std::string>& top_pattern);

// The multiplier as the shortest text that reads back, always with a decimal point: 2.0, 1.75, 2.02.
std::string format_multiplier(double multiplier);

// A domain argument is nullptr when the snapshot lacks that domain; an absent or empty text
// counts as no value.
std::string compact_header_subline(const StrategySnapshot& snapshot);
std::string compact_next_video_main(const StrategyDomain* content_domain);
std::vector<std::string> compact_next_video_lines(const StrategyDomain* content_domain);
std::string compact_content_lane_main(const std::optional<std::string>& top_pattern);
std::vector<std::string> compact_content_lane_lines(const StrategyDomain* content_domain,
                                                    const StrategyDomain* subscriber_domain,
                                                    const std::optional<double>& breakout_multiplier);
std::string compact_timing_main(const StrategyDomain* timing_domain, const std::optional<std::string>& best_day);
// An empty confidence_label drops its line. Its letter case does not matter, because title_case
// rewrites it.
std::vector<std::string> compact_timing_lines(const StrategyDomain* timing_domain,
                                              const std::optional<std::string>& best_day,
                                              const std::optional<std::string>& best_band,
                                              const std::string& confidence_label);
// The domain is consulted when the state is not one of the four labels the function knows.
std::string compact_channel_mode_main(const std::optional<std::string>& state, const StrategyDomain* momentum_domain);
std::vector<std::string> compact_channel_mode_lines(const std::optional<std::string>& state,
                                                    const std::optional<std::string>& shape,
                                                    const StrategyDomain* momentum_domain);
// Expects the actions in priority order, since it labels them by position and does not sort.
std::vector<ActionBoardItem> compact_action_board_items(const std::vector<TacticalRecommendation>& actions);
std::vector<std::string> compact_lab_notes_lines(const StrategyEvidence& evidence);

}  // namespace kavro::strategy
