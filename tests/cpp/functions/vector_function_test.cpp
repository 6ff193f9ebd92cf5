/*
 * Checks VectorFunction, which is built from the name of a one-argument scalar function and then
 * maps that function over each value on its own. The tests apply it to decimals, to a time series
 * and to raw doubles. A name with no one-argument form, an unknown name or an empty name fails at
 * build with one fixed message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "tarnel/functions/vector_function.hpp"

namespace {

using namespace std::chrono_literals;
using tarnel::decimal::Decimal;
using tarnel::decimal::DecimalValue;
using tarnel::functions::VectorFunction;
using tarnel::timeseries::Duration;
using tarnel::timeseries::Instant;
using tarnel::timeseries::SingleTimeseries;

class Rejects : public testing::TestWithParam<const char*> {};
TEST_P(Rejects, NamesWithoutAOneArgumentBuiltIn) {
    auto v = VectorFunction::build(GetParam());
    ASSERT_FALSE(v.has_value());
    // The message puts the name in verbatim, so the empty name gives "Undefined scalar function ''
    // (with 1 arguments)".
    EXPECT_EQ(v.error().message, std::string("Undefined scalar function '") + GetParam() + "' (with 1 arguments)");
}
INSTANTIATE_TEST_SUITE_P(Names, Rejects, testing::Values("max", "pow", "log", "nope", ""));

TEST(VectorFunction, EvalEachValueAlone) {
    auto v = VectorFunction::build("sqrt").value();
    EXPECT_EQ(v.arity(), 1U);
    EXPECT_EQ(v.function().name, "sqrt");
    // An absent input stays absent, and sqrt of -1 also comes out absent rather than failing the
    // whole call. The output keeps the input's length and order, so out[2] lines up with the -1.
    std::vector<Decimal> in = {DecimalValue::from_i64(4), Decimal::absent(), DecimalValue::from_i64(-1),
                               DecimalValue::from_i64(9)};
    auto out = v.eval(in);
    ASSERT_EQ(out.size(), 4U);
    EXPECT_EQ(out[0], Decimal(DecimalValue::from_i64(2)));
    EXPECT_TRUE(out[1].is_absent());
    EXPECT_TRUE(out[2].is_absent());
    EXPECT_EQ(out[3], Decimal(DecimalValue::from_i64(3)));
    // An empty input gives an empty output rather than an error.
    EXPECT_TRUE(v.eval({}).empty());
}

TEST(VectorFunction, SeriesKeepsTimestampsAndNanPoints) {
    const Instant t0 = Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The series has five points, one hour apart. NaN stays NaN, and both infinities also come
    // back as NaN, as the last two checks show, while finite values get their absolute value.
    auto s = SingleTimeseries::from_components(std::vector<Instant>{t0, t0 + 1h, t0 + 2h, t0 + 3h, t0 + 4h},
                                               std::vector<double>{-0.25, nan, 1.5, inf, -inf}, Duration(1h))
                 .value();
    auto v = VectorFunction::build("abs").value();
    auto out = v.apply(s);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(out->sampling(), Duration(1h));
    // Only the values change: the timestamps and the sampling of the input series are carried over
    // as they are.
    EXPECT_TRUE(std::equal(out->timestamps().begin(), out->timestamps().end(), s.timestamps().begin()));
    ASSERT_EQ(out->len(), 5U);
    EXPECT_EQ(out->values()[0], 0.25);
    EXPECT_TRUE(std::isnan(out->values()[1]));
    EXPECT_EQ(out->values()[2], 1.5);
    EXPECT_TRUE(std::isnan(out->values()[3]));
    EXPECT_TRUE(std::isnan(out->values()[4]));
}

TEST(VectorFunction, GoesThroughDecimals) {
    // 0.1 converts to exactly 0.1, whose double is the nearest one again.
    auto v = VectorFunction::build("abs").value();
    // Each double goes through a decimal and back. So -2/3 comes out as the double of its decimal
    // conversion, which is why the check compares with from_double(2.0 / 3.0)->to_double() and not
    // with 2.0 / 3.0.
    const double in[] = {0.1, -2.0 / 3.0, 1e300};
    double out[3] = {};
    v.eval_doubles(in, out);
    EXPECT_EQ(out[0], 0.1);
    const auto two_thirds = DecimalValue::from_double(2.0 / 3.0);
    ASSERT_TRUE(two_thirds.has_value());
    EXPECT_EQ(out[1], two_thirds->to_double());
    EXPECT_TRUE(std::isnan(out[2]));  // beyond 96 bits: absent
}

}  // namespace
