// Custom function definitions: parse, persist the body and read it back.
#include "program_text.hpp"
#include "tarnel/grammar/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto definition = tarnel::grammar::parse_function(fuzz::text_of(data, size));
    if (!definition) return 0;
    fuzz::check_persisted_round_trip(definition->statements, [](const tarnel::persist::Value& v) {
        return tarnel::grammar::statements_from_persisted(v);
    });
    return 0;
}
