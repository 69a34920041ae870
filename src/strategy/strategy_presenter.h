#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "strategy/strategy_copy.h"
#include "strategy/strategy_models.h"

// The texts of the Strategy Lab's seven panels, computed from a snapshot; the view only applies them.
namespace kavro::strategy {

// One panel's texts. Exactly one body kind is meaningful per panel: the header has `sub`, the
// action board `action_items`, every other panel `lines`.
struct PanelPayload
{
    enum class Body {
        Sub,
        Lines,
        ActionItems,
    };

    std::string title;
    std::string main;
    Body body = Body::Lines;
    std::string sub;
    std::vector<std::string> lines;
    std::vector<ActionBoardItem> action_items;
    // Fixed length per panel (3 for the header, 2 elsewhere); an empty entry is a chip not shown.
    std::vector<std::string> chips;
    std::string help_text;

    bool operator==(const PanelPayload&) const = default;
};

struct StrategyLabPresenter
{
    PanelPayload header;
    PanelPayload next_video;
    PanelPayload content_lane;
    PanelPayload timing;
    PanelPayload channel_mode;
    PanelPayload action_board;
    PanelPayload lab_notes;

    bool operator==(const StrategyLabPresenter&) const = default;
};

StrategyLabPresenter build_strategy_lab_presenter(const StrategySnapshot& snapshot);

// {"title", "main", "sub" | "lines" | "action_items", "chips", "help_text"}
nlohmann::ordered_json to_json(const PanelPayload& payload);
// The seven payloads in panel order: header, next_video, content_lane, timing, channel_mode,
// action_board, lab_notes.
nlohmann::ordered_json to_json(const StrategyLabPresenter& presenter);

}  // namespace kavro::strategy
