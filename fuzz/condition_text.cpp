// Condition text: parse, print the syntax tree, persist and read back.
#include "program_text.hpp"
#include "tarnel/grammar/parser.hpp"
#include "tarnel/grammar/syntax_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tree = tarnel::grammar::parse_condition(fuzz::text_of(data, size));
    if (!tree) return 0;
    // Printing must succeed for every tree the parser accepts, even before any binding.
    fuzz::must(tarnel::grammar::syntax_tree_string(*tree), "syntax tree of an unbound tree");
    // The reader given here turns a persisted value back into a condition tree for the round-trip
    // check.
    fuzz::check_persisted_round_trip(*tree, [](const tarnel::persist::Value& v) {
        return tarnel::grammar::bool_expr_from_persisted(v);
    });
    return 0;
}
