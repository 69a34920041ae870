/*
 * Checks that records given to KAVRO_ORDERED_JSON_FIELDS are written with their keys in member
 * order, by comparing the exact dumped text, nested records and lists included.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_fields.h"

namespace kavro::engines {
namespace {

struct Inner
{
    // Declared ahead of `alpha` so that alphabetical sorting would change the output and fail the
    // test.
    std::string zeta;
    double alpha = 0.0;
};

struct Outer
{
    std::int64_t count = 0;
    Inner inner;
    std::vector<Inner> list;
    bool active = false;
};

KAVRO_ORDERED_JSON_FIELDS(Inner, zeta, alpha)
KAVRO_ORDERED_JSON_FIELDS(Outer, count, inner, list, active)

// The keys follow the members, never the alphabet, down into nested records and lists.
TEST(OrderedJsonFields, KeepDeclarationOrderInNestedRecordsAndLists)
{
    const Outer outer{3, {"z", 1.5}, {{"a", 0.25}, {"b", 2.0}}, true};
    EXPECT_EQ(to_json(outer).dump(), R"({"count":3,"inner":{"zeta":"z","alpha":1.5},"list":[{"zeta":"a","alpha":0.25},)"
                                     R"({"zeta":"b","alpha":2.0}],"active":true})");
    // Default values are written out too: no key is left out for being empty or zero.
    EXPECT_EQ(to_json(Inner{}).dump(), R"({"zeta":"","alpha":0.0})");
    EXPECT_EQ(to_json(Outer{}).dump(), R"({"count":0,"inner":{"zeta":"","alpha":0.0},"list":[],"active":false})");
}

}  // namespace
}  // namespace kavro::engines
