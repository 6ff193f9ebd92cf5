// Sealed parameters from JSON: what reads writes as JSON that reads and
// writes to the same text.
#include "harness.hpp"
#include "tarnel/parameters/parameters_persist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sealed = tarnel::parameters::sealed_from_json(fuzz::text_of(data, size));
    if (!sealed) return 0;
    const std::string written = fuzz::must(tarnel::parameters::sealed_to_json(*sealed), "write what was read");
    const auto again = fuzz::must(tarnel::parameters::sealed_from_json(written), "read what was written");
    fuzz::require(fuzz::must(tarnel::parameters::sealed_to_json(again), "write again") == written, "same JSON",
                  written);
    return 0;
}
