/*
 * Checks how build_strategy_lab_presenter turns a StrategySnapshot into the seven panels of text
 * that Strategy Lab shows. Most tests take the populated snapshot from full_snapshot, blank or
 * replace a field or two, and look at the panels that depend on them. The pattern they pin is that
 * a missing value leaves an empty string in its chip slot, whereas a line without content is
 * usually dropped or replaced by a fallback sentence. A few tests call the formatting helpers
 * directly, where the edge case is easier to reach without a whole snapshot.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "strategy/strategy_copy.h"
#include "strategy/strategy_presenter.h"

namespace kavro::strategy {
namespace {

using nlohmann::ordered_json;
using Lines = std::vector<std::string>;

// Confidence and priority_score keep their defaults, because the presenter tests do no scoring;
// the confidence shown in the header comes from the hero.
StrategyDomain domain(const char* key, std::string headline, Lines points, std::string action = "Do it.",
                      ordered_json metrics = ordered_json::object())
{
    StrategyDomain d;
    d.key = key;
    d.title = key;
    d.headline = std::move(headline);
    d.supporting_points = std::move(points);
    d.action = std::move(action);
    d.metrics = std::move(metrics);
    return d;
}

// A populated snapshot: every domain present, evidence with every value.
StrategySnapshot full_snapshot()
{
    StrategySnapshot s;
    // The blanks and line breaks around some texts are deliberate: the expected panels hold the
    // trimmed forms, so a panel that skips trimming fails the full comparison.
    s.hero = StrategyHero{"Hero headline.", "  Hero sub.\n", CONTENT_STRATEGY, 0.8, 0.89};
    // Tests below reach into this list by position: 0 is content, 1 timing, 2 momentum and 3
    // subscriber growth. Reordering it would make them alter the wrong domain.
    s.domains = {
        domain(CONTENT_STRATEGY, " Content headline. ", {" Content point. ", "Second."}, " Content action. "),
        domain(UPLOAD_TIMING, "Timing headline.", {"Timing point."}, "Timing action.",
               {{"best_day", "Tuesday"}, {"best_band", "Evening"}, {"confidence_label", "medium"}}),
        domain(MOMENTUM_OUTLOOK, "Momentum headline.", {"\tMomentum point."}, "Momentum action."),
        domain(SUBSCRIBER_GROWTH, "Subscriber headline.", {"Subscriber point."}, "Subscriber action."),
    };
    // Position decides the label on the Action Board: the first action becomes DO MORE OF, the
    // second HOLD STEADY, the third TEST NEXT and the fourth AVOID RUSHING.
    s.tactical_actions = {{" First action. ", 0.9, CONTENT_STRATEGY},
                          {"Second action.", 0.8, SUBSCRIBER_GROWTH},
                          {"Third action.", 0.7, MOMENTUM_OUTLOOK},
                          {"Fourth action.", 0.6, UPLOAD_TIMING}};
    s.evidence.best_upload_day = "Tuesday";
    s.evidence.best_time_band = "Evening";
    s.evidence.top_content_pattern = "Tutorial";
    s.evidence.breakout_multiplier = 2.0;
    s.evidence.momentum_state = "Structural Stability";
    s.evidence.channel_shape = "Balanced";
    // Shown with two decimals in the lab notes, so 1.235 appears there as 1.24.
    s.evidence.subscriber_efficiency_per_1k = engines::Figure::real(1.235);
    s.evidence.timing_confidence = "medium";
    s.evidence.breakout_count = 2;
    // This title appears in no panel of the full comparison: the "Subscriber driver" line there is
    // taken from the subscriber domain's first point instead.
    s.evidence.top_subscriber_driver = "Driver";
    return s;
}

TEST(StrategyPresenter, FillsTheSevenPanels)
{
    const ordered_json json = to_json(build_strategy_lab_presenter(full_snapshot()));
    // The help_text values are placeholders that the loop below copies over the real ones. The
    // other strings show where panel text comes from: Next Video takes its main sentence from the
    // content domain's action, its "Why" from that domain's first point and its "Signal" from the
    // headline.
    const ordered_json expected = ordered_json::parse(R"({
      "header": {"title": "Strategy Header", "main": "Hero headline.", "sub": "Hero sub.",
                 "chips": ["Focus: Tutorial", "State: Structural Stability", "Confidence: 80%"],
                 "help_text": "HEADER"},
      "next_video": {"title": "Next Video", "main": "Content action.",
                     "lines": ["Why: Content point.", "Signal: Content headline."],
                     "chips": ["Use now", "Creator-facing"], "help_text": "NEXT_VIDEO"},
      "content_lane": {"title": "Content Lane", "main": "Tutorial-style content is your strongest lane right now.",
                       "lines": ["Pattern: Content point.", "Breakout lift: 2.0× above your baseline view rate.",
                                 "Subscriber driver: Subscriber point."],
                       "chips": ["Tutorial", "2.0× lift"], "help_text": "CONTENT_LANE"},
      "timing": {"title": "Timing", "main": "Tuesday is your clearest publishing window.",
                 "lines": ["Day: Tuesday", "Time: Evening", "Confidence: Medium"],
                 "chips": ["Tuesday", "Medium"], "help_text": "TIMING"},
      "channel_mode": {"title": "Channel Mode", "main": "Solid base — good time to iterate and test.",
                       "lines": ["State: Structural Stability", "Shape: Balanced", "Signal: Momentum point."],
                       "chips": ["Structural Stability", "Balanced"], "help_text": "CHANNEL_MODE"},
      "action_board": {"title": "Action Board", "main": "What to do next",
                       "action_items": [{"icon": "➕", "label": "DO MORE OF", "text": "First action."},
                                        {"icon": "🟰", "label": "HOLD STEADY", "text": "Second action."},
                                        {"icon": "✔️", "label": "TEST NEXT", "text": "Third action."},
                                        {"icon": "✖️", "label": "AVOID RUSHING", "text": "Fourth action."}],
                       "chips": ["Actionable", "Next uploads"], "help_text": "ACTION_BOARD"},
      "lab_notes": {"title": "Lab Notes", "main": "Current lab notes",
                    "lines": ["Top pattern       Tutorial", "Best upload day   Tuesday", "Best time band    Evening",
                              "Breakout mult.    2.0×", "Sub efficiency    1.24 / 1k views",
                              "Channel state     Structural Stability"],
                    "chips": ["Tutorial", "2.0×"], "help_text": "LAB_NOTES"}
    })");
    ordered_json actual = json;
    // Pairs each panel key with its constant, so a help text attached to the wrong panel is caught
    // by key.
    const std::vector<std::pair<const char*, const char*>> helps{
        {"header", HEADER_HELP},      {"next_video", NEXT_VIDEO_HELP},     {"content_lane", CONTENT_LANE_HELP},
        {"timing", TIMING_HELP},      {"channel_mode", CHANNEL_MODE_HELP}, {"action_board", ACTION_BOARD_HELP},
        {"lab_notes", LAB_NOTES_HELP}};
    // Each help text is checked by itself and then overwritten with the placeholder, which leaves
    // the final dump to compare the remaining fields. The expected object is const, and reading an
    // absent key from a const JSON object is undefined, so a key listed in helps must also exist
    // there.
    for (const auto& [key, help] : helps) {
        EXPECT_EQ(actual[key]["help_text"], help) << key;
        actual[key]["help_text"] = expected[key]["help_text"];
    }
    // The dump makes key order part of the check, and the indent of two spreads it over lines so
    // that a failure shows a readable difference.
    EXPECT_EQ(actual.dump(2), expected.dump(2));
}

TEST(StrategyPresenter, HelpTextsAreTheSystemsOwn)
{
    // The first 48 characters are enough to recognise the text without repeating it whole.
    EXPECT_EQ(std::string(HEADER_HELP).substr(0, 48), "Your strongest current strategic signal, synthes");
    // The searched piece includes the long dash, so a change of that character or of its encoding
    // is noticed too.
    EXPECT_NE(std::string(TIMING_HELP).find("ones — Kavro will only show"), std::string::npos);
    EXPECT_NE(std::string(CHANNEL_MODE_HELP).find("channel's current growth posture"), std::string::npos);
}

// An empty chip text means that the confidence is hidden.
struct PercentCase
{
    const char* name;
    double confidence;
    const char* chip;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class HeroConfidenceChip : public ::testing::TestWithParam<PercentCase>
{
};

TEST_P(HeroConfidenceChip, RoundsHalfToEvenAndHidesZero)
{
    StrategySnapshot s = full_snapshot();
    s.hero.confidence = GetParam().confidence;
    // The confidence sits in the third slot even when hidden, because the chip is blanked and not
    // removed; at(2) would throw if the slot were gone.
    EXPECT_EQ(build_strategy_lab_presenter(s).header.chips.at(2), GetParam().chip);
}

// 0.725 is 72.5 percent and goes to the even 72, where rounding half up would give 73. 0.004 is
// 0.4 percent, which rounds to 0 and is hidden just like a true zero.
INSTANTIATE_TEST_SUITE_P(Table, HeroConfidenceChip,
                         ::testing::Values(PercentCase{"Zero", 0.0, ""},
                                           PercentCase{"TieToEven", 0.725, "Confidence: 72%"},
                                           PercentCase{"Eighty", 0.8, "Confidence: 80%"},
                                           PercentCase{"BelowHalfPercent", 0.004, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyPresenter, NullMultiplierDropsChipsAndLine)
{
    StrategySnapshot s = full_snapshot();
    s.evidence.breakout_multiplier.reset();
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    // The lift chip becomes an empty string and keeps its place, so the number of chips stays at
    // two.
    EXPECT_EQ(p.content_lane.chips, (Lines{"Tutorial", ""}));
    EXPECT_EQ(p.lab_notes.chips, (Lines{"Tutorial", ""}));
    EXPECT_EQ(p.content_lane.lines, (Lines{"Pattern: Content point.", "Subscriber driver: Subscriber point."}));
    // The full snapshot gives six note lines; only the "Breakout mult." line goes.
    EXPECT_EQ(p.lab_notes.lines.size(), 5U);
}

// Domains quote one another's findings, and every panel keeps its own lines: the Action Board
// summarises the panels, so its points stand beside the panel that says the same.
TEST(StrategyPresenter, KeepsLinesOtherPanelsRepeat)
{
    StrategySnapshot s = full_snapshot();
    // The same sentence is placed in the hero and in the subscriber domain, so it should show up
    // in the header and again in the content lane.
    s.hero.subheadline = "'Driver' is your clearest recent subscriber driver.";
    s.domains[3].supporting_points = {"'Driver' is your clearest recent subscriber driver."};
    // Makes the Next Video main sentence equal to the first tactical action, so that the Action
    // Board item checked below is a repeat across two panels.
    s.domains[0].action = "First action.";
    s.domains[0].supporting_points = {"Content point.", "Second."};
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    EXPECT_EQ(p.header.sub, "'Driver' is your clearest recent subscriber driver.");
    EXPECT_EQ(p.next_video.lines, (Lines{"Why: Content point.", "Signal: Content headline."}));
    EXPECT_EQ(p.content_lane.lines,
              (Lines{"Pattern: Content point.", "Breakout lift: 2.0× above your baseline view rate.",
                     "Subscriber driver: 'Driver' is your clearest recent subscriber driver."}));
    // ASSERT stops the test here if the count is wrong, before the indexing below could run past
    // the end.
    ASSERT_EQ(p.action_board.action_items.size(), 4U);
    EXPECT_EQ(p.action_board.action_items[0].label, "DO MORE OF");
    EXPECT_EQ(p.action_board.action_items[0].text, "First action.");
}

// Only a line that restates its own panel's main sentence goes.
TEST(StrategyPresenter, DropsALineRepeatingItsOwnMain)
{
    StrategySnapshot s = full_snapshot();
    // A blank action makes Next Video fall back to the content headline as its main sentence. The
    // "Signal" line would then say the same thing, so only the "Why" line is left.
    s.domains[0].action = "  ";
    s.hero.subheadline = "Hero headline.";
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    EXPECT_EQ(p.next_video.main, "Content headline.");
    EXPECT_EQ(p.next_video.lines, (Lines{"Why: Content point."}));
    // The subheadline is a single string and not a list, so a repeat is blanked instead of
    // removed.
    EXPECT_EQ(p.header.sub, "");
}

TEST(StrategyPresenter, OtherIsNoLane)
{
    // Other only says that no keyword matched, so it reads like a missing pattern and not as
    // "Other-style content".
    EXPECT_EQ(compact_content_lane_main(std::string("Other")), "No title pattern stands out yet.");
    EXPECT_EQ(compact_content_lane_main(std::string(" Tutorial ")),
              "Tutorial-style content is your strongest lane right now.");
    StrategySnapshot s = full_snapshot();
    s.evidence.top_content_pattern = "Other";
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    // With the label Other the chip carries a text, unlike a wholly absent pattern, which leaves
    // it empty in the fallback test further down.
    EXPECT_EQ(p.header.chips.at(0), "Focus: No clear pattern");
    EXPECT_EQ(p.content_lane.chips.at(0), "No clear pattern");
    EXPECT_EQ(p.lab_notes.chips.at(0), "No clear pattern");
    // Labels in the notes are padded to 18 characters so that the values line up in a column.
    EXPECT_EQ(p.lab_notes.lines.at(0), "Top pattern       No clear pattern");
}

// The number is printed with as few digits as it needs but keeps at least one decimal: 2.0 does
// not become "2" or "2.00", and 1.75 keeps both of its digits.
TEST(StrategyPresenter, MultiplierPrintsShortest)
{
    EXPECT_EQ(format_multiplier(2.0), "2.0");
    EXPECT_EQ(format_multiplier(1.75), "1.75");
    EXPECT_EQ(format_multiplier(2.02), "2.02");
}

TEST(StrategyPresenter, DayWithoutBand)
{
    StrategySnapshot s = full_snapshot();
    // A known day is enough for the main sentence. Only the time line changes, and it gets a
    // fallback text instead of being dropped.
    s.evidence.best_time_band.reset();
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    EXPECT_EQ(p.timing.main, "Tuesday is your clearest publishing window.");
    EXPECT_EQ(p.timing.lines.at(1), "Time: No reliable hour-level signal");
}

TEST(StrategyPresenter, ChannelModeFollowsTheState)
{
    StrategySnapshot s = full_snapshot();
    // Some states have a fixed sentence of their own. Conversion Weakness, Insufficient Data and a
    // null state have none and fall back to the momentum domain's headline. The null case must
    // stay last, because the checks after the loop rely on the state it leaves behind.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"Acceleration Phase", "Momentum is building. Keep the cadence up."},
        {"Momentum Decay", "Momentum is cooling. Diagnose before you pivot."},
        {"High Burst Dependency", "Growth is leaning heavily on occasional spikes."},
        {"Conversion Weakness", "Momentum headline."},
        {"Insufficient Data", "Momentum headline."},
        {std::nullopt, "Momentum headline."},
    };
    for (const auto& [state, main] : cases) {
        s.evidence.momentum_state = state;
        EXPECT_EQ(build_strategy_lab_presenter(s).channel_mode.main, main) << state.value_or("null");
    }
    // The state is still null from the last case, so with a blank headline neither source is left
    // and the final fallback text appears. For the same reason the lines below have no "State"
    // entry.
    s.domains[2].headline = "  ";
    EXPECT_EQ(build_strategy_lab_presenter(s).channel_mode.main, "Recent channel state is mixed.");
    EXPECT_EQ(build_strategy_lab_presenter(s).channel_mode.lines,
              (Lines{"Shape: Balanced", "Signal: Momentum point."}));
}

TEST(StrategyPresenter, WholeZeroEfficiencyPrintsTwoDecimals)
{
    StrategyEvidence evidence;
    evidence.subscriber_efficiency_per_1k = engines::Figure{};
    // A zero that is present is still a measured value and gets its line, with two decimals even
    // though the figure is whole.
    EXPECT_EQ(compact_lab_notes_lines(evidence), (Lines{"Sub efficiency    0.00 / 1k views"}));
    // A default evidence has no efficiency at all, so the list stays empty: a missing value must
    // not be shown as 0.00.
    EXPECT_TRUE(compact_lab_notes_lines(StrategyEvidence{}).empty());
}

TEST(StrategyPresenter, ActionBoardTakesAtMostFour)
{
    std::vector<TacticalRecommendation> actions{{"One", 0.9, "a"}, {"Two", 0.8, "b"}};
    // Fewer than four actions give fewer items; the board is not padded with empty labels.
    const auto two = compact_action_board_items(actions);
    ASSERT_EQ(two.size(), 2U);
    // The escape is the same equals icon that the full comparison writes as a literal character.
    EXPECT_EQ(two[1], (ActionBoardItem{"\U0001F7F0", "HOLD STEADY", "Two"}));
    // Five actions are now on offer; the fifth is cut, because the board has four labels to give
    // out.
    actions.insert(actions.end(), {{"Three", 0.7, "c"}, {"Four", 0.6, "d"}, {"Five", 0.5, "e"}});
    const auto four = compact_action_board_items(actions);
    ASSERT_EQ(four.size(), 4U);
    // The icon is two code points, the cross and a variation selector that asks for emoji style.
    // Writing them as escapes keeps the invisible second one in view.
    EXPECT_EQ(four[3], (ActionBoardItem{"\u2716\uFE0F", "AVOID RUSHING", "Four"}));
    EXPECT_TRUE(compact_action_board_items({}).empty());
}

TEST(StrategyPresenter, ContentWithoutPointsKeepsOnlyTheSignalLine)
{
    StrategySnapshot s = full_snapshot();
    // The first content point feeds two panels, so clearing the list removes "Why" from Next Video
    // and "Pattern" from the content lane, whose first line is then the breakout lift.
    s.domains[0].supporting_points.clear();
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    EXPECT_EQ(p.next_video.lines, (Lines{"Signal: Content headline."}));
    EXPECT_EQ(p.content_lane.lines.front(), "Breakout lift: 2.0× above your baseline view rate.");

    s.domains[0].action = " ";
    EXPECT_EQ(build_strategy_lab_presenter(s).next_video.main, "Content headline.");
}

TEST(StrategyPresenter, AbsentDomainsAndEvidenceGiveFallbacks)
{
    StrategySnapshot s;
    // The same texts and zero values that build_strategy_hero returns for an empty domain map, so
    // this is the snapshot of a channel without any domains.
    s.hero = StrategyHero{"No strategy insight available yet.",
                          "More channel data is needed before Strategy Lab can produce guidance.", "none", 0.0, 0.0};
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    // Three empty slots and not an empty list, so a reader of chips can still rely on position.
    // The zero confidence accounts for the last one.
    EXPECT_EQ(p.header.chips, (Lines{"", "", ""}));
    EXPECT_EQ(p.next_video.main, "No clear next-video recommendation yet.");
    EXPECT_TRUE(p.next_video.lines.empty());
    EXPECT_EQ(p.content_lane.main, "No title pattern stands out yet.");
    EXPECT_TRUE(p.content_lane.lines.empty());
    EXPECT_EQ(p.timing.main, "No reliable timing signal detected yet.");
    // Without a timing domain there is no confidence label at all.
    EXPECT_EQ(p.timing.lines, (Lines{"Day: No clear signal yet", "Time: No reliable hour-level signal"}));
    EXPECT_EQ(p.timing.chips, (Lines{"", ""}));
    EXPECT_EQ(p.channel_mode.main, "Recent channel state is mixed.");
    EXPECT_TRUE(p.channel_mode.lines.empty());
    EXPECT_TRUE(p.action_board.action_items.empty());
    EXPECT_TRUE(p.lab_notes.lines.empty());
}

TEST(StrategyPresenter, TimingDomainWithoutLabelReadsLow)
{
    StrategySnapshot s = full_snapshot();
    // The domain is still there and only its metrics are gone, so the confidence reads Low instead
    // of disappearing. The time line still says Evening because it comes from the evidence and not
    // from these metrics.
    s.domains[1].metrics = ordered_json::object();
    // Without a day the main sentence falls back to the timing domain's own headline.
    s.evidence.best_upload_day.reset();
    const StrategyLabPresenter p = build_strategy_lab_presenter(s);
    EXPECT_EQ(p.timing.main, "Timing headline.");
    EXPECT_EQ(p.timing.lines, (Lines{"Day: No clear signal yet", "Time: Evening", "Confidence: Low"}));
    EXPECT_EQ(p.timing.chips, (Lines{"", "Low"}));
}

}  // namespace
}  // namespace kavro::strategy
