// Composed identifiers: the canonical text of what parses parses to the
// same canonical text.
#include "harness.hpp"
#include "tarnel/grammar/composed_identifier.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto id = tarnel::grammar::composed_identifier_with_options(fuzz::text_of(data, size));
    if (!id) return 0;
    const std::string canonical = id->canonical_text();
    auto again = tarnel::grammar::composed_identifier_with_options(canonical);
    fuzz::require(again.has_value(), "canonical text parses", canonical);
    fuzz::require(again->canonical_text() == canonical, "canonical text is stable", canonical);
    return 0;
}
