/*
 * Checks that JSON from outside is accepted up to MAX_JSON_DEPTH levels of nesting and refused
 * beyond it, whether it arrives as text or from a file. Small builders produce texts of an exact
 * depth, and a table runs each one through the ordered, plain and throwing parsers, which must
 * agree on the outcome.
 */
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "support/test_support.h"

namespace kavro::base {
namespace {

std::string arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The innermost number adds no level: objects(2) gives {"k":{"k":1}}, which is two levels deep.
std::string objects(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"k\":";
    }
    text += "1";
    return text + std::string(static_cast<std::size_t>(depth), '}');
}

// One array holding `count` values each `depth` levels deep.
std::string siblings(int count, int depth)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + arrays(depth);
    }
    return text + "]";
}

struct DepthCase
{
    const char* name;
    std::string text;
    bool accepted;
};

// Prints the size instead of the text, which for some cases runs to hundreds of thousands of
// characters.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name << " (" << c.text.size() << " bytes)"; }

class OutsideJson : public ::testing::TestWithParam<DepthCase>
{
};

// The crash this guards against came from copying a parsed value tens of thousands of
// levels deep; these values are handed around by value like any answer or file.
TEST_P(OutsideJson, NestingBeyondTheLimitIsRejectedLikeInvalidText)
{
    const auto& c = GetParam();
    const auto ordered = base::parse_outside_json(c.text);
    const auto plain = base::parse_outside_json<nlohmann::json>(c.text);
    EXPECT_EQ(!ordered.is_discarded(), c.accepted);
    EXPECT_EQ(!plain.is_discarded(), c.accepted);
    if (c.accepted) {
        const ordered_json copy = ordered;
        EXPECT_EQ(copy, ordered_json::parse(c.text));
        EXPECT_NO_THROW(base::parse_outside_json_or_throw(c.text));
    } else if (c.text.size() > 2 * base::MAX_JSON_DEPTH) {
        // Length tells the two kinds of refusal apart in this table: the shortest text that is too
        // deep, arrays(MAX_JSON_DEPTH + 1), has 2 * MAX_JSON_DEPTH + 2 characters, while the
        // merely malformed ones have at most six. A new malformed row must stay short to land in
        // the other branch.
        EXPECT_THROW(base::parse_outside_json_or_throw(c.text), JsonTooDeepError);
    } else {
        EXPECT_THROW(base::parse_outside_json_or_throw(c.text), nlohmann::json::parse_error);
    }
}

// The outer array of siblings adds a level, so MAX_JSON_DEPTH - 1 inside it lands exactly on the
// limit. That row also shows that closed brackets are given back: a running total of opening ones
// would refuse it.
INSTANTIATE_TEST_SUITE_P(
    Depths, OutsideJson,
    ::testing::Values(DepthCase{"ArraysAtTheLimit", arrays(base::MAX_JSON_DEPTH), true},
                      DepthCase{"ArraysOneTooDeep", arrays(base::MAX_JSON_DEPTH + 1), false},
                      DepthCase{"ObjectsAtTheLimit", objects(base::MAX_JSON_DEPTH), true},
                      DepthCase{"ObjectsOneTooDeep", objects(base::MAX_JSON_DEPTH + 1), false},
                      DepthCase{"HundredThousandArrays", arrays(100000), false},
                      DepthCase{"HundredThousandObjects", objects(100000), false},
                      DepthCase{"UnclosedDeepArrays", std::string(100000, '['), false},
                      DepthCase{"ManyShallowSiblings", siblings(1000, base::MAX_JSON_DEPTH - 1), true},
                      DepthCase{"BracketsInsideTextDoNotCount", "[\"" + std::string(100000, '[') + "\"]", true},
                      DepthCase{"NotJson", "{\"a\": ", false}, DepthCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadJsonFile, TooDeepOrNotJsonReadsAsNothing)
{
    test::ScopedHome home;
    const auto file = home.dir() / "f.json";
    test::write_file(file, arrays(80000));
    EXPECT_FALSE(base::read_json_file(file));
    test::write_file(file, "[" + arrays(base::MAX_JSON_DEPTH - 1) + ", 2]");
    // Exactly at the limit once the outer array is counted, so the file is read and its second
    // element can be checked.
    EXPECT_EQ(base::read_json_file(file).value().at(1), 2);
    test::write_file(file, "");
    EXPECT_FALSE(base::read_json_file(file));
}

}  // namespace
}  // namespace kavro::base
