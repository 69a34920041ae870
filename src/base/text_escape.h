#pragma once

#include <string>
#include <string_view>

// Texts that come from outside (a browser's request, Google's answers, video titles) may hold
// control characters: a line break would forge a log record and an escape sequence would
// drive the user's terminal.
namespace kavro::base {

// `text` with every C0 control character, DEL and every C1 control character (U+0080-U+009F)
// written as an escape: \n, \r, \t, else \xHH (C0, DEL) or \u00HH (C1). Everything else,
// other UTF-8 included, stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace kavro::base
