#pragma once
// Double-quoted text for messages, diagnostic forms and log lines.
#include <string>
#include <string_view>

namespace tarnel::util {

// Which characters besides `"`, `\`, \n, \r and \t are escaped. The three
// forms differ because each already shows in fixed texts: read errors name
// persisted input byte by byte (\0, and \u{hex} for the other C0 controls and
// DEL; bytes above 0x7F as they are, since they may not be UTF-8), diagnostic
// forms escape by code point (C0, DEL and the C1 controls as \u{hex}), and the
// log filter's warning echoes the variable with the five escapes only.
enum class Escapes {
    Basic,              // the five escapes only
    ByteControls,       // read errors
    CodePointControls,  // diagnostic forms
};

std::string quote(std::string_view text, Escapes escapes);

// Quotes `text` in double quotes, escaping quote, backslash, \n, \r, \t and
// other control characters as \u{hex}. Used by every diagnostic text form.
inline std::string debug_quote(std::string_view text) { return quote(text, Escapes::CodePointControls); }

}  // namespace tarnel::util
