// The JSON reader: what reads writes as JSON that reads to the same value,
// and survives MessagePack the same way.
#include "harness.hpp"
#include "tarnel/persist/codecs.hpp"

// Each input is read as JSON text, and that value must give the same value and the same JSON
// through both JSON and MessagePack.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tarnel::persist::from_json(fuzz::text_of(data, size));
    // Input that does not read as JSON is not a finding; only values that read must round-trip.
    if (!value) return 0;
    const std::string written = fuzz::must(tarnel::persist::to_json(*value), "write what was read");
    const auto again = fuzz::must(tarnel::persist::from_json(written), "read what was written");
    fuzz::require(again == *value, "same value through JSON", written);
    // Writing the re-read value must give byte-identical text, so the written form does not drift
    // on a second pass.
    fuzz::require(fuzz::must(tarnel::persist::to_json(again), "write again") == written, "same JSON", written);
    const auto packed = fuzz::must(tarnel::persist::to_msgpack(*value), "write MessagePack");
    const auto unpacked = fuzz::must(tarnel::persist::from_msgpack(packed), "read MessagePack back");
    const std::string through = fuzz::must(tarnel::persist::to_json(unpacked), "write the unpacked value");
    // The MessagePack path is compared as written JSON text, not as values, so the check rests on
    // the JSON writer.
    fuzz::require(through == written, "same value through MessagePack", written + " became " + through);
    return 0;
}
