#pragma once
// Reading a composed identifier with options from text.
#include <string_view>

#include "tarnel/names/composed_identifier_ref.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::grammar {

// Parses the whole `text` as one composed identifier with options; the error
// message is "error at L:C: expected ...".
util::Result<names::ComposedIdentifierRef> composed_identifier_with_options(std::string_view text);

}  // namespace tarnel::grammar
