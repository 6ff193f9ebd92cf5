// Decimal text: what converts prints as text that converts to the same value.
#include "harness.hpp"
#include "tarnel/decimal/decimal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto d = tarnel::decimal::Decimal::from_str(fuzz::text_of(data, size));
    if (!d) return 0;
    const std::string printed = d->to_string();
    auto again = tarnel::decimal::Decimal::from_str(printed);
    fuzz::require(again.has_value(), "printed decimal converts", printed);
    fuzz::require(*again == *d, "printed decimal has the same value", printed);
    fuzz::require(again->to_string() == printed, "printing is stable", printed);
    return 0;
}
