#include "tarnel/util/quote.hpp"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace tarnel::util {
namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`.
// Invalid bytes are returned as themselves (U+FFFD is not substituted).
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // Example: the bytes C3 A9 give len 2 and cp (0x03 << 6) | 0x29 = 0xE9. A lead byte of no
    // known class, or a sequence running past the end, is taken as a single byte.
    auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// Escapes written without a code: the five every form has, and \0 in read errors.
std::string_view short_escape(char32_t c, Escapes escapes) {
    constexpr std::pair<char32_t, std::string_view> escapes_of_all[] = {
        {U'"', "\\\""}, {U'\\', "\\\\"}, {U'\n', "\\n"}, {U'\r', "\\r"}, {U'\t', "\\t"}};
    for (const auto& [character, escape] : escapes_of_all)
        if (c == character) return escape;
    if (c == 0 && escapes == Escapes::ByteControls) return "\\0";
    return {};
}

bool escaped_as_hex(char32_t c, Escapes escapes) {
    switch (escapes) {
        case Escapes::Basic: return false;
        case Escapes::ByteControls: return c < 0x20 || c == 0x7F;
        case Escapes::CodePointControls: return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    }
    return false;
}

}  // namespace

std::string quote(std::string_view text, Escapes escapes) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = escapes == Escapes::CodePointControls ? next_code_point(text, i)
                                                                 : static_cast<unsigned char>(text[i++]);
        if (const std::string_view escape = short_escape(c, escapes); !escape.empty()) {
            out += escape;
            continue;
        }
        if (escaped_as_hex(c, escapes))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            out.append(text.substr(start, i - start));
    }
    out += '"';
    return out;
}

}  // namespace tarnel::util
