// Sealed parameters from a MessagePack state: read, write, read and write
// again to the same bytes.
#include "harness.hpp"
#include "tarnel/parameters/parameters_persist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sealed = tarnel::parameters::sealed_from_msgpack(fuzz::bytes_of(data, size));
    if (!sealed) return 0;
    const auto written = fuzz::must(tarnel::parameters::sealed_to_msgpack(*sealed), "write what was read");
    const auto again = fuzz::must(tarnel::parameters::sealed_from_msgpack(written), "read what was written");
    fuzz::require(fuzz::must(tarnel::parameters::sealed_to_msgpack(again), "write again") == written,
                  "same state");
    return 0;
}
