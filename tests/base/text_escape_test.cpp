/*
 * Runs a table of texts through the escaping function: control characters must come out as visible
 * text and all else unchanged.
 */
#include "base/text_escape.h"

#include <gtest/gtest.h>

namespace kavro::base {
namespace {

TEST(EscapeControlCharacters, EscapesEveryControlAndKeepsOtherText)
{
    // The literal splits after \x9b, or the hex escape would take in the 3 that follows; the
    // length 8 carries the text past its zero byte.
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain title", "plain title"},
        {"access_denied\r\n2026-01-01 00:00:00 [CRITICAL] kavro: forged",
         "access_denied\\r\\n2026-01-01 00:00:00 [CRITICAL] kavro: forged"},
        {"a\tb", "a\\tb"},
        {"\x1b[2J\x1b]0;pwned\x07", "\\x1b[2J\\x1b]0;pwned\\x07"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009b31m"},
        // Printable non-ASCII next to the C1 range stays: U+00A0, é, an emoji.
        {"\xc2\xa0 caf\xc3\xa9 \xf0\x9f\x8e\xac", "\xc2\xa0 caf\xc3\xa9 \xf0\x9f\x8e\xac"},
        {"back\\slash", "back\\slash"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::escape_control_characters(c.in), c.out) << c.out;
    }
}

}  // namespace
}  // namespace kavro::base
