/*
 * Fills the seven Strategy Lab panels with text from one snapshot and writes them out as JSON. The
 * builder looks up the four domains, prepares the labels that several panels share, and hands both
 * to the compact_ copy helpers, whose results go into the payloads. Once the panels are filled, a
 * last pass removes text that only echoes a panel's own main sentence. The JSON writer then emits
 * just the body kind that a payload names.
 */
#include "strategy/strategy_presenter.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/number_format.h"
#include "strategy/strategy_helpers.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

std::string or_empty(const std::optional<std::string>& text) { return text.value_or(""); }

// Shared by the five panels whose body is a list of lines; sub and action_items stay empty. title
// and help_text are copied into strings and must not be null.
PanelPayload lines_panel(const char* title, std::string main, std::vector<std::string> lines,
                         std::vector<std::string> chips, const char* help_text)
{
    PanelPayload payload;
    payload.title = title;
    payload.main = std::move(main);
    payload.body = PanelPayload::Body::Lines;
    payload.lines = std::move(lines);
    payload.chips = std::move(chips);
    payload.help_text = help_text;
    return payload;
}

// The sentence a line quotes: the text after a caption such as "Why: ", else the whole line.
std::string quoted_sentence(const std::string& line)
{
    // "Why: Mornings win." has its full stop after the colon, so "Mornings win." is returned. In
    // "Post now. Why: reach" a sentence ends before the colon, so the line stays whole. A line
    // with no full stop also counts as captioned, since npos is greater than any position.
    const auto colon = line.find(": ");
    if (colon != std::string::npos && line.find('.') > colon) {
        return line.substr(colon + 2);
    }
    return line;
}

// A line that only restates its own panel's main sentence adds nothing there. Lines that repeat
// another panel stay: the Action Board is the panels' summary, and each panel reads on its own.
void drop_lines_repeating_main(PanelPayload& panel)
{
    // With an empty main, a caption with nothing after it would quote as empty text and be erased
    // as a repeat.
    if (panel.main.empty()) {
        return;
    }
    if (panel.sub == panel.main) {
        panel.sub.clear();
    }
    std::erase_if(panel.lines, [&panel](const std::string& line) { return quoted_sentence(line) == panel.main; });
    std::erase_if(panel.action_items, [&panel](const ActionBoardItem& item) { return item.text == panel.main; });
}

}  // namespace

StrategyLabPresenter build_strategy_lab_presenter(const StrategySnapshot& snapshot)
{
    const StrategyEvidence& evidence = snapshot.evidence;
    const auto& top_pattern = evidence.top_content_pattern;
    const auto& breakout = evidence.breakout_multiplier;
    const auto& best_day = evidence.best_upload_day;
    const auto& best_band = evidence.best_time_band;
    const auto& state = evidence.momentum_state;
    const auto& shape = evidence.channel_shape;

    // Each of these is null when the snapshot lacks that domain, and the copy helpers receive the
    // null as it is. Only the timing metrics are read directly here, hence the check below.
    const StrategyDomain* content = find_domain(snapshot.domains, CONTENT_STRATEGY);
    const StrategyDomain* timing = find_domain(snapshot.domains, UPLOAD_TIMING);
    const StrategyDomain* momentum = find_domain(snapshot.domains, MOMENTUM_OUTLOOK);
    const StrategyDomain* subscriber = find_domain(snapshot.domains, SUBSCRIBER_GROWTH);

    std::string confidence_label;
    if (timing != nullptr) {
        // A timing domain without a text label counts as "low"; with no timing domain the label
        // stays empty.
        confidence_label = json_text_or(timing->metrics, "confidence_label", "low");
    }
    // 0.73 gives 73; 0.004 rounds to 0, which leaves the confidence chip empty further down.
    const std::int64_t hero_percent = base::round_half_even(snapshot.hero.confidence * 100.0);
    const std::string breakout_text = breakout ? format_multiplier(*breakout) : std::string();
    // Drops the prefix together with a missing or empty value, so no chip reads just "Focus: ".
    // The plain string pattern converts to a filled optional, and there the emptiness test
    // decides.
    const auto with_text = [](const std::optional<std::string>& value, const std::string& prefix) {
        return value && !value->empty() ? prefix + *value : std::string();
    };
    const std::string pattern = pattern_label(top_pattern);

    StrategyLabPresenter presenter;

    auto& header = presenter.header;
    header.title = "Strategy Header";
    header.main = snapshot.hero.headline;
    header.body = PanelPayload::Body::Sub;
    header.sub = compact_header_subline(snapshot);
    header.chips = {
        with_text(pattern, "Focus: "),
        with_text(state, "State: "),
        hero_percent > 0 ? "Confidence: " + std::to_string(hero_percent) + "%" : std::string(),
    };
    header.help_text = HEADER_HELP;

    presenter.next_video = lines_panel("Next Video", compact_next_video_main(content),
                                       compact_next_video_lines(content), {"Use now", "Creator-facing"},
                                       NEXT_VIDEO_HELP);
    // The chip tests breakout again because breakout_text is empty without it and the sign would
    // stand alone.
    presenter.content_lane = lines_panel("Content Lane", compact_content_lane_main(top_pattern),
                                         compact_content_lane_lines(content, subscriber, breakout),
                                         {pattern, breakout ? breakout_text + "× lift" : std::string()},
                                         CONTENT_LANE_HELP);
    presenter.timing = lines_panel("Timing", compact_timing_main(timing, best_day),
                                   compact_timing_lines(timing, best_day, best_band, confidence_label),
                                   {or_empty(best_day), title_case(confidence_label)}, TIMING_HELP);
    presenter.channel_mode = lines_panel("Channel Mode", compact_channel_mode_main(state, momentum),
                                         compact_channel_mode_lines(state, shape, momentum),
                                         {or_empty(state), or_empty(shape)}, CHANNEL_MODE_HELP);

    auto& board = presenter.action_board;
    board.title = "Action Board";
    board.main = "What to do next";
    board.body = PanelPayload::Body::ActionItems;
    board.action_items = compact_action_board_items(snapshot.tactical_actions);
    board.chips = {"Actionable", "Next uploads"};
    board.help_text = ACTION_BOARD_HELP;

    presenter.lab_notes = lines_panel("Lab Notes", "Current lab notes", compact_lab_notes_lines(evidence),
                                      {pattern, breakout ? breakout_text + "×" : std::string()}, LAB_NOTES_HELP);
    // Goes over pointers because the pass edits the panels in place; a list of the panels
    // themselves would hold copies. It has to come after the assignments above, which fill the
    // texts it compares.
    for (PanelPayload* panel : {&presenter.header, &presenter.next_video, &presenter.content_lane, &presenter.timing,
                                &presenter.channel_mode, &presenter.action_board, &presenter.lab_notes}) {
        drop_lines_repeating_main(*panel);
    }
    return presenter;
}

ordered_json to_json(const PanelPayload& payload)
{
    ordered_json out = ordered_json::object();
    out["title"] = payload.title;
    out["main"] = payload.main;
    // Only the field matching body is written, so text left in the other two never reaches the
    // output.
    switch (payload.body) {
    case PanelPayload::Body::Sub:
        out["sub"] = payload.sub;
        break;
    case PanelPayload::Body::Lines:
        out["lines"] = payload.lines;
        break;
    case PanelPayload::Body::ActionItems: {
        ordered_json items = ordered_json::array();
        for (const auto& item : payload.action_items) {
            items.push_back(to_json(item));
        }
        out["action_items"] = std::move(items);
        break;
    }
    }
    // Empty chips are written too, which keeps each chip at its fixed position.
    out["chips"] = payload.chips;
    out["help_text"] = payload.help_text;
    return out;
}

ordered_json to_json(const StrategyLabPresenter& presenter)
{
    ordered_json out = ordered_json::object();
    out["header"] = to_json(presenter.header);
    out["next_video"] = to_json(presenter.next_video);
    out["content_lane"] = to_json(presenter.content_lane);
    out["timing"] = to_json(presenter.timing);
    out["channel_mode"] = to_json(presenter.channel_mode);
    out["action_board"] = to_json(presenter.action_board);
    out["lab_notes"] = to_json(presenter.lab_notes);
    return out;
}

}  // namespace kavro::strategy
