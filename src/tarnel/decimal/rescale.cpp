#include "tarnel/decimal/rescale.hpp"

#include <algorithm>

#include "tarnel/decimal/pow10.hpp"

namespace tarnel::decimal {

namespace {

// Where the removed part of a number lies against one half of the last kept digit.
enum class Rest { None, BelowHalf, Half, AboveHalf };

std::optional<DecimalValue> rounded(u128 kept, Rest rest, std::uint32_t scale, bool negative) {
    if (rest == Rest::AboveHalf || (rest == Rest::Half && (kept & 1U) != 0)) {
        ++kept;
    }
    // A zero keeps no sign: the stored integer cannot carry one.
    return DecimalValue::from_parts(kept, scale, negative && kept != 0);
}

// A number has at most 29 digits below 2^96; beyond that nothing fits.
constexpr std::size_t max_digits = 29;

}  // namespace

std::optional<DecimalValue> rescaled(const DecimalValue& v, std::uint32_t scale) {
    if (scale > max_scale) {
        return std::nullopt;
    }
    const u128 c = v.coefficient();
    if (scale >= v.scale()) {
        const u128 factor = detail::pow10_u128[scale - v.scale()];
        if (c > max_coefficient / factor) {
            return std::nullopt;
        }
        return rounded(c * factor, Rest::None, scale, v.negative());
    }
    const u128 divisor = detail::pow10_u128[v.scale() - scale];
    const u128 removed = c % divisor;
    const u128 twice = 2 * removed;  // below 2 x 10^28: no overflow
    const Rest rest = removed == 0 ? Rest::None
                      : twice < divisor ? Rest::BelowHalf
                      : twice == divisor ? Rest::Half
                                         : Rest::AboveHalf;
    return rounded(c / divisor, rest, scale, v.negative());
}

std::optional<DecimalValue> rescaled_digits(bool negative, std::string_view digits, std::int64_t exponent,
                                            std::uint32_t scale) {
    if (scale > max_scale) {
        return std::nullopt;
    }
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    digits.remove_prefix(first);
    if (digits.empty()) {
        return DecimalValue::from_parts(0, scale, false);
    }
    // The number is digits x 10^shift at the target scale; only the digits
    // left of that point are kept. Exponents far out of range all answer
    // alike, so they are clamped before the sum can overflow.
    const auto n = static_cast<std::int64_t>(digits.size());
    const auto far = static_cast<std::int64_t>(max_digits + max_scale);
    const std::int64_t shift = std::clamp(exponent, -n - far, far) + scale;
    if (n + shift > static_cast<std::int64_t>(max_digits)) {
        return std::nullopt;
    }
    const std::size_t kept_count = static_cast<std::size_t>(std::clamp(n + shift, std::int64_t{0}, n));
    u128 kept = 0;
    for (char d : digits.substr(0, kept_count)) {
        kept = kept * 10 + static_cast<u128>(d - '0');
    }
    for (std::int64_t i = 0; i < shift; ++i) {
        kept *= 10;  // at most 29 digits in all: within 128 bits
    }
    Rest rest = Rest::None;
    if (kept_count < digits.size()) {
        const std::string_view removed = digits.substr(kept_count);
        const bool sticky = removed.find_first_not_of('0', 1) != std::string_view::npos;
        if (n + shift < 0) {
            rest = Rest::BelowHalf;  // below a tenth of the last kept digit
        } else if (removed[0] != '5') {
            rest = removed[0] < '5' ? (removed[0] == '0' && !sticky ? Rest::None : Rest::BelowHalf) : Rest::AboveHalf;
        } else {
            rest = sticky ? Rest::AboveHalf : Rest::Half;
        }
    }
    if (kept > max_coefficient) {
        return std::nullopt;
    }
    return rounded(kept, rest, scale, negative);
}

}  // namespace tarnel::decimal
