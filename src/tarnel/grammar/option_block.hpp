#pragma once
// The option block after a metric name, `:{name=value, "value", ...}`: one
// rule for the program parser and the composed-identifier parser, which
// differ only in the values they take.
#include <cstddef>
#include <string_view>
#include <vector>

#include "tarnel/grammar/parse_report.hpp"
#include "tarnel/names/composed_identifier_ref.hpp"

namespace tarnel::grammar {

enum class OptionValues {
    words,              // quoted text or a bare word: a program quotes its numbers
    words_and_numbers,  // a number is taken as its text too
};

using OptionText = names::ComposedIdentifierRef::Option;

// Reads the block at `p`, if there is one. On success `p` moves past the
// closing brace and `out` holds the options (views into `text`). Without a
// block, or with a malformed one, `p` stays before ":{", `out` holds no
// meaning, and `report` records what was expected.
bool option_block(std::string_view text, std::size_t& p, OptionValues values, ParseReport& report,
                  std::vector<OptionText>& out);

}  // namespace tarnel::grammar
