// Condition states (MessagePack): what reads writes to a state that reads
// to the same program.
#include "harness.hpp"
#include "tarnel/grammar/tree_persist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto program = tarnel::grammar::condition_from_msgpack(fuzz::bytes_of(data, size));
    if (!program) return 0;
    const auto written = fuzz::must(tarnel::grammar::condition_to_msgpack(*program), "write what was read");
    const auto again = fuzz::must(tarnel::grammar::condition_from_msgpack(written), "read what was written");
    fuzz::require(again == *program, "same program");
    fuzz::require(fuzz::must(tarnel::grammar::condition_to_msgpack(again), "write again") == written, "same state");
    return 0;
}
