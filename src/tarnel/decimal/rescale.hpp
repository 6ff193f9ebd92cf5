#pragma once
// A number brought to a fixed count of decimals, as an input series stores
// it: the coefficient at exactly that scale. Digits beyond it go in one step,
// rounded half to even as the arithmetic rounds.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tarnel/decimal/decimal.hpp"

namespace tarnel::decimal {

// v with exactly `scale` (0..28) decimals; nullopt when the coefficient needs
// more than 96 bits there.
std::optional<DecimalValue> rescaled(const DecimalValue& v, std::uint32_t scale);

// The exact number (-1)^negative x digits x 10^exponent, with `digits` a run
// of ASCII decimal digits of any length, at exactly `scale` (0..28) decimals;
// nullopt when the coefficient needs more than 96 bits there. Work is linear
// in the length of `digits`, whatever the exponent.
std::optional<DecimalValue> rescaled_digits(bool negative, std::string_view digits, std::int64_t exponent,
                                            std::uint32_t scale);

}  // namespace tarnel::decimal
