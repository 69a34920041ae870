/*
 * Escapes control characters in one pass over the bytes, looking one byte ahead for the two-byte
 * C1 forms.
 */
#include "base/text_escape.h"

namespace kavro::base {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Writes the low byte of value as two digits: 0x1B after the prefix \x gives \x1b.
void append_hex(std::string& out, const char* prefix, unsigned value)
{
    out += prefix;
    out += HEX[(value >> 4) & 0xF];
    out += HEX[value & 0xF];
}

}  // namespace

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes would be negative and pass the < 0x20 test.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_hex(out, "\\x", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080-U+009F in UTF-8; U+009B alone starts an escape sequence on many terminals.
            append_hex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
            // The second byte is already in the escape.
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace kavro::base
