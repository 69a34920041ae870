/*
 * Shortens a finished strategy snapshot into the short sentences and captioned lines that the
 * panels show. For most panels one function gives the main sentence and a companion gives the
 * lines beneath it, both reading the same domains or evidence values. Main sentences fall back
 * step by step to a fixed text, so a panel has something to say when data is thin, whereas most
 * detail lines are simply left out. The functions are independent of each other, keep no state and
 * can be called in any order.
 */
#include "strategy/strategy_copy.h"

#include <array>

#include "base/json_fields.h"
#include "base/number_format.h"
#include "strategy/strategy_helpers.h"

namespace kavro::strategy {

namespace {

// Tests for a value before looking at it, so callers may dereference the text once this returns
// true. A text made only of spaces still counts as present, because nothing is trimmed here.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// One fixed slot of the action board. Both pointers refer to string literals, so they stay valid
// for the whole run.
struct BoardPosition
{
    const char* icon;
    const char* label;
};

// The highest-priority action comes first.
constexpr std::array<BoardPosition, 4> BOARD_POSITIONS{{
    {"\u2795", "DO MORE OF"},
    {"\U0001F7F0", "HOLD STEADY"},
    {"\u2714\uFE0F", "TEST NEXT"},
    {"\u2716\uFE0F", "AVOID RUSHING"},
}};

}  // namespace

KAVRO_ORDERED_JSON_FIELDS(ActionBoardItem, icon, label, text)

std::string format_multiplier(double multiplier) { return base::format_shortest(multiplier); }

std::string compact_header_subline(const StrategySnapshot& snapshot) { return trimmed_text(snapshot.hero.subheadline); }

// Prefers the domain's action, because it tells the reader what to do, and falls back to the
// headline, which only describes the signal.
std::string compact_next_video_main(const StrategyDomain* content_domain)
{
    if (content_domain == nullptr) {
        return "No clear next-video recommendation yet.";
    }
    // Trimmed before the emptiness test, so an action of blanks also gives way to the headline.
    const std::string action = trimmed_text(content_domain->action);
    return action.empty() ? trimmed_text(content_domain->headline) : action;
}

// Yields at most two lines, the first supporting point and then the headline. When the action is
// empty, the headline also serves as the panel's main sentence and so appears twice.
std::vector<std::string> compact_next_video_lines(const StrategyDomain* content_domain)
{
    std::vector<std::string> lines;
    if (content_domain == nullptr) {
        return lines;
    }
    if (!content_domain->supporting_points.empty()) {
        lines.push_back("Why: " + trimmed_text(content_domain->supporting_points.front()));
    }
    const std::string headline = trimmed_text(content_domain->headline);
    if (!headline.empty()) {
        lines.push_back("Signal: " + headline);
    }
    return lines;
}

// Absent and "Other" are kept apart: the first gives an empty text, which a caller can hide, the
// second a visible statement that no pattern was found. The comparison follows the trimming, so "
// Other " is recognised too.
std::string pattern_label(const std::optional<std::string>& top_pattern)
{
    if (!present(top_pattern)) {
        return {};
    }
    const std::string pattern = trimmed_text(*top_pattern);
    return pattern == "Other" ? std::string(NO_CLEAR_PATTERN) : pattern;
}

// Unlike pattern_label, treats an absent pattern and "Other" alike, since neither can be put in
// front of "-style content". "Tutorial" gives "Tutorial-style content is your strongest lane right
// now."
std::string compact_content_lane_main(const std::optional<std::string>& top_pattern)
{
    const std::string pattern = present(top_pattern) ? trimmed_text(*top_pattern) : std::string();
    // "Other" is the bucket of titles that follow no pattern: no lane to name.
    if (pattern.empty() || pattern == "Other") {
        return "No title pattern stands out yet.";
    }
    return pattern + "-style content is your strongest lane right now.";
}

// The three lines depend on separate sources, so any of them can be missing without affecting the
// rest, and their order stays fixed. Only the first supporting point of a domain is used, which
// makes the order in which domains push their points matter.
std::vector<std::string> compact_content_lane_lines(const StrategyDomain* content_domain,
                                                    const StrategyDomain* subscriber_domain,
                                                    const std::optional<double>& breakout_multiplier)
{
    std::vector<std::string> lines;
    if (content_domain != nullptr && !content_domain->supporting_points.empty()) {
        lines.push_back("Pattern: " + trimmed_text(content_domain->supporting_points.front()));
    }
    // Tests whether a multiplier exists, not how large it is. A value of 2.5 gives "Breakout lift:
    // 2.5× above your baseline view rate."
    if (breakout_multiplier) {
        lines.push_back("Breakout lift: " + format_multiplier(*breakout_multiplier) +
                        "× above your baseline view rate.");
    }
    if (subscriber_domain != nullptr && !subscriber_domain->supporting_points.empty()) {
        lines.push_back("Subscriber driver: " + trimmed_text(subscriber_domain->supporting_points.front()));
    }
    return lines;
}

// The domain is tested first, so without a timing domain even a known best day is not announced.
// With one, the day outranks the domain's headline, and the fixed text comes last.
std::string compact_timing_main(const StrategyDomain* timing_domain, const std::optional<std::string>& best_day)
{
    if (timing_domain == nullptr) {
        return "No reliable timing signal detected yet.";
    }
    if (present(best_day)) {
        return *best_day + " is your clearest publishing window.";
    }
    const std::string headline = trimmed_text(timing_domain->headline);
    return headline.empty() ? "No reliable timing signal yet." : headline;
}

std::vector<std::string> compact_timing_lines(const StrategyDomain* /*timing_domain*/,
                                              const std::optional<std::string>& best_day,
                                              const std::optional<std::string>& best_band,
                                              const std::string& confidence_label)
{
    std::vector<std::string> lines;
    // Day and time lines are added even without a value, so the reader sees that the signal is
    // missing. Only the confidence line can drop out, which makes the result two or three lines
    // long.
    lines.push_back(present(best_day) ? "Day: " + *best_day : std::string("Day: No clear signal yet"));
    lines.push_back(present(best_band) ? "Time: " + *best_band : std::string("Time: No reliable hour-level signal"));
    if (!confidence_label.empty()) {
        lines.push_back("Confidence: " + title_case(confidence_label));
    }
    return lines;
}

// Four structural states have their own sentence, matched exactly. Any other state, such as
// "Conversion Weakness", borrows the momentum domain's headline, and the fixed text remains for a
// missing domain or a blank headline.
std::string compact_channel_mode_main(const std::optional<std::string>& state, const StrategyDomain* momentum_domain)
{
    // An absent state becomes an empty text, which matches none of the names and so reaches the
    // fallback.
    const std::string s = state.value_or("");
    if (s == "Structural Stability") {
        return "Solid base — good time to iterate and test.";
    }
    if (s == "Acceleration Phase") {
        return "Momentum is building. Keep the cadence up.";
    }
    if (s == "Momentum Decay") {
        return "Momentum is cooling. Diagnose before you pivot.";
    }
    if (s == "High Burst Dependency") {
        return "Growth is leaning heavily on occasional spikes.";
    }
    if (momentum_domain != nullptr) {
        std::string headline = trimmed_text(momentum_domain->headline);
        if (!headline.empty()) {
            return headline;
        }
    }
    return "Recent channel state is mixed.";
}

std::vector<std::string> compact_channel_mode_lines(const std::optional<std::string>& state,
                                                    const std::optional<std::string>& shape,
                                                    const StrategyDomain* momentum_domain)
{
    std::vector<std::string> lines;
    if (present(state)) {
        lines.push_back("State: " + *state);
    }
    if (present(shape)) {
        lines.push_back("Shape: " + *shape);
    }
    if (momentum_domain != nullptr && !momentum_domain->supporting_points.empty()) {
        lines.push_back("Signal: " + trimmed_text(momentum_domain->supporting_points.front()));
    }
    return lines;
}

// Pairs actions with board positions by index alone, so the caller must pass them in priority
// order. Two actions fill "DO MORE OF" and "HOLD STEADY"; a fifth action has no position and is
// dropped.
std::vector<ActionBoardItem> compact_action_board_items(const std::vector<TacticalRecommendation>& actions)
{
    std::vector<ActionBoardItem> items;
    for (std::size_t i = 0; i < actions.size() && i < BOARD_POSITIONS.size(); ++i) {
        items.push_back(
            ActionBoardItem{BOARD_POSITIONS[i].icon, BOARD_POSITIONS[i].label, trimmed_text(actions[i].text)});
    }
    return items;
}

// Lists only the evidence that exists, so the result may be empty. A new caption must keep the
// common width or its value will fall out of the column.
std::vector<std::string> compact_lab_notes_lines(const StrategyEvidence& evidence)
{
    // Captions are padded to 18 characters so the values line up in a fixed-width font.
    std::vector<std::string> lines;
    if (present(evidence.top_content_pattern)) {
        lines.push_back("Top pattern       " + pattern_label(evidence.top_content_pattern));
    }
    if (present(evidence.best_upload_day)) {
        lines.push_back("Best upload day   " + *evidence.best_upload_day);
    }
    if (present(evidence.best_time_band)) {
        lines.push_back("Best time band    " + *evidence.best_time_band);
    }
    if (evidence.breakout_multiplier) {
        lines.push_back("Breakout mult.    " + format_multiplier(*evidence.breakout_multiplier) + "×");
    }
    // The efficiency is an optional reading with its number inside, hence the extra step to value.
    // It is shown with two fixed decimals, unlike the multiplier above, which uses its shortest
    // form.
    if (evidence.subscriber_efficiency_per_1k) {
        lines.push_back("Sub efficiency    " + base::format_fixed(evidence.subscriber_efficiency_per_1k->value, 2) +
                        " / 1k views");
    }
    if (present(evidence.momentum_state)) {
        lines.push_back("Channel state     " + *evidence.momentum_state);
    }
    return lines;
}

}  // namespace kavro::strategy
