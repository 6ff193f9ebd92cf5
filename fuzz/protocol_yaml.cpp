// Protocol documents in YAML: the document, then component values, separated
// by NUL bytes. A registered protocol seals into parameters that persist.
#include "protocol_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::register_protocol(fuzz::text_of(data, size), [](auto& parameters, auto document, const auto& components) {
        return parameters.add_protocol_from_yaml(document, "fuzzed", components);
    });
    return 0;
}
