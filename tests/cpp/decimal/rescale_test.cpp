// Numbers brought to a fixed count of decimals, rounded half to even once.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/decimal/rescale.hpp"
#include "tarnel/decimal/rounding.hpp"
#include "tarnel/decimal/wide_uint.hpp"

namespace tarnel::decimal {
namespace {

// An empty optional means the value does not fit. The rows spell that as "NaN", which is the text
// compared here.
std::string printed(const std::optional<DecimalValue>& v) { return Decimal(v).to_string(); }

// Dereferences without checking, so every table value must be a valid decimal or scientific
// literal.
DecimalValue parse(std::string_view text) { return *DecimalValue::decimal_or_scientific(text); }

struct RescaleCase {
    const char* value;
    std::uint32_t scale;
    const char* expected;  // "NaN": does not fit
};

// Gives gtest a readable description of each row, such as "1.25 at 1".
void PrintTo(const RescaleCase& c, std::ostream* os) { *os << c.value << " at " << c.scale; }

class Rescaled : public ::testing::TestWithParam<RescaleCase> {};

// Rounding goes straight from the exact value to the target scale. 1.251 at 1 becomes 1.3 because
// the digits past the tie push it above half. 0.125 at 2 ties and goes to the even 0.12. -0.005 at
// 2 prints as 0.00 with no sign.
TEST_P(Rescaled, RoundsHalfToEvenOnce) {
    const auto& c = GetParam();
    EXPECT_EQ(printed(rescaled(parse(c.value), c.scale)), c.expected);
}

// The largest coefficient fits at scale 0 but not at scale 1, which would need ten times the
// coefficient. The same holds for ...034 at scale 1. A scale of 29 never fits.
INSTANTIATE_TEST_SUITE_P(
    Decimal, Rescaled,
    ::testing::Values(RescaleCase{"1.25", 1, "1.2"}, RescaleCase{"1.35", 1, "1.4"}, RescaleCase{"-1.25", 1, "-1.2"},
                      RescaleCase{"1.251", 1, "1.3"}, RescaleCase{"0.125", 2, "0.12"}, RescaleCase{"2.5", 0, "2"},
                      RescaleCase{"3.5", 0, "4"}, RescaleCase{"-0.004", 2, "0.00"}, RescaleCase{"-0.005", 2, "0.00"},
                      RescaleCase{"-0.006", 2, "-0.01"}, RescaleCase{"1.2", 3, "1.200"},
                      RescaleCase{"0.0000000000000000000000000001", 28, "0.0000000000000000000000000001"},
                      RescaleCase{"0.0000000000000000000000000005", 27, "0.000000000000000000000000000"},
                      RescaleCase{"79228162514264337593543950335", 0, "79228162514264337593543950335"},
                      RescaleCase{"79228162514264337593543950335", 1, "NaN"},
                      RescaleCase{"7922816251426433759354395033.5", 0, "7922816251426433759354395034"},
                      RescaleCase{"7922816251426433759354395033.5", 1, "7922816251426433759354395033.5"},
                      RescaleCase{"7922816251426433759354395033", 1, "7922816251426433759354395033.0"},
                      RescaleCase{"7922816251426433759354395034", 1, "NaN"}, RescaleCase{"1", 29, "NaN"}));

// The exact number is digits × 10^exponent with the given sign. For example, "123" with exponent
// -2 is 1.23.
struct DigitsCase {
    bool negative;
    const char* digits;
    std::int64_t exponent;
    std::uint32_t scale;
    const char* expected;
};

void PrintTo(const DigitsCase& c, std::ostream* os) {
    *os << (c.negative ? "-" : "") << c.digits << "e" << c.exponent << " at " << c.scale;
}

class RescaledDigits : public ::testing::TestWithParam<DigitsCase> {};

// Every digit is used. In the first commented row, 5 followed by 33 digits at exponent -40 is
// 0.0000005…01, so the trailing 1 breaks the tie and gives 0.000001. Cutting to 28 digits first
// would leave a tie that rounds to 0.000000.
TEST_P(RescaledDigits, TakesTheExactNumber) {
    const auto& c = GetParam();
    EXPECT_EQ(printed(rescaled_digits(c.negative, c.digits, c.exponent, c.scale)), c.expected);
}

// Extreme exponents check that scaling does not overflow. Zero stays zero even at int64_max, 1 at
// int64_max does not fit, and 1 at int64_min rounds to zero.
constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();

// An empty digit string reads as zero. 1e28 fits at scale 0 but 1e29 does not. At scale 1, 1e27
// fits but 1e28 does not, because the coefficient gains one more digit.
INSTANTIATE_TEST_SUITE_P(
    Decimal, RescaledDigits,
    ::testing::Values(
        DigitsCase{false, "5", -1, 0, "0"}, DigitsCase{false, "15", -1, 0, "2"}, DigitsCase{false, "25", -1, 0, "2"},
        DigitsCase{true, "25", -1, 0, "-2"}, DigitsCase{true, "35", -1, 0, "-4"},
        // A digit far beyond the tie decides: no rounding to 28 digits first.
        DigitsCase{false, "5000000000000000000000000000000001", -40, 6, "0.000001"},
        DigitsCase{false, "5000000000000000000000000000000000", -40, 6, "0.000000"},
        DigitsCase{false, "0000000000000000000000000000000000000000000012", 0, 0, "12"},
        DigitsCase{false, "", 0, 2, "0.00"}, DigitsCase{true, "000", 99, 2, "0.00"},
        DigitsCase{false, "0", int64_max, 28, "0.0000000000000000000000000000"},
        DigitsCase{false, "1", int64_max, 0, "NaN"}, DigitsCase{false, "1", int64_min, 28, "0.0000000000000000000000000000"},
        DigitsCase{false, "9", -29, 28, "0.0000000000000000000000000001"},
        DigitsCase{false, "5", -29, 28, "0.0000000000000000000000000000"},
        DigitsCase{false, "51", -30, 28, "0.0000000000000000000000000001"},
        DigitsCase{false, "1", 28, 0, "10000000000000000000000000000"}, DigitsCase{false, "1", 29, 0, "NaN"},
        DigitsCase{false, "1", 27, 1, "1000000000000000000000000000.0"}, DigitsCase{false, "1", 28, 1, "NaN"},
        DigitsCase{false, "79228162514264337593543950335", 0, 0, "79228162514264337593543950335"},
        DigitsCase{false, "79228162514264337593543950336", 0, 0, "NaN"},
        DigitsCase{false, "792281625142643375935439503344", -1, 0, "79228162514264337593543950334"},
        // Rounding up past the largest coefficient.
        DigitsCase{false, "792281625142643375935439503355", -1, 0, "NaN"},
        DigitsCase{false, "123", -2, 28, "1.2300000000000000000000000000"}));

// The two entry points are one rounding: a value and its digits agree, and a
// reduction agrees with the rounding of the arithmetic.
TEST(Rescale, ValueAndDigitsAgreeOnRandomNumbers) {
    // A fixed seed makes any failing case reproducible.
    std::mt19937_64 rng(20240101);
    for (int i = 0; i < 200'000; ++i) {
        // A random 128-bit value shifted right by 32 to 127 bits keeps between 96 bits and 1 bit,
        // so the coefficients range from tiny to the full coefficient width.
        const u128 c = ((static_cast<u128>(rng()) << 64) | rng()) >> (32 + rng() % 96);
        const auto scale = static_cast<std::uint32_t>(rng() % 29);
        const bool negative = (rng() & 1U) != 0;
        const auto target = static_cast<std::uint32_t>(rng() % 29);
        // Masking with max_coefficient keeps c in range. from_parts returns an optional, so its
        // presence is asserted before use.
        const auto v = DecimalValue::from_parts(c & max_coefficient, scale, negative);
        ASSERT_TRUE(v);
        // Printing the absolute value and removing the point gives the digits of the same number
        // at exponent -scale. For example, 1.25 at scale 2 becomes "125" with exponent -2.
        std::string digits = v->abs().to_string();
        if (const auto point = digits.find('.'); point != std::string::npos) digits.erase(point, 1);
        const auto by_value = rescaled(*v, target);
        const auto by_digits = rescaled_digits(negative, digits, -static_cast<std::int64_t>(scale), target);
        ASSERT_EQ(printed(by_value), printed(by_digits)) << v->to_string() << " at " << target;
        // When the scale shrinks, the result must equal the coefficient divided by
        // 10^(scale-target) with half-even rounding on a wide integer. Dropping digits keeps the
        // value in range, so by_value must exist.
        if (target < scale) {
            detail::WideUint w(v->coefficient());
            detail::divide_pow10_rounded(w, scale - target, detail::Rounding::HalfEven, false);
            ASSERT_TRUE(by_value);
            ASSERT_EQ(by_value->coefficient(), w.low_u128()) << v->to_string() << " at " << target;
        }
    }
}

}  // namespace
}  // namespace tarnel::decimal
