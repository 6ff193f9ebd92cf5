/*
 * Tests the metric functions that reduce one timeseries to a number: lookup by name with a daily
 * flag, plain reductions such as sum, min and return, and annualized financial measures built on
 * the simple returns between consecutive points. make places points one step apart from a fixed
 * start and attaches an optional sampling duration, and run builds a function by name and applies
 * it. Expected financial values are recomputed by independent helpers rather than written as
 * literals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tarnel/functions/metric_functions.hpp"

namespace {

using namespace std::chrono_literals;
using tarnel::functions::MetricsFunctions;
using tarnel::timeseries::Duration;
using tarnel::timeseries::Instant;
using tarnel::timeseries::SingleTimeseries;

const Instant t0 = Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1));
constexpr Duration one_day = std::chrono::hours(24);
// This is 365 days of 86400 seconds; annualized and daily_factor divide durations in seconds by
// it.
constexpr double Y = 31'536'000.0;
const double nan = std::nan("");

// Point i sits at t0 + i * step. Sampling is passed separately, so a series can have evenly spaced
// points yet no declared sampling, which the Values and NeedsSampling suites rely on.
SingleTimeseries make(const std::vector<double>& values, std::optional<Duration> sampling, Duration step = one_day) {
    std::vector<Instant> t;
    for (std::size_t i = 0; i < values.size(); ++i) t.push_back(t0 + step * static_cast<long>(i));
    return SingleTimeseries::from_components(std::move(t), values, sampling).value();
}
SingleTimeseries daily(const std::vector<double>& values) { return make(values, one_day); }

// Returns -12345 when lookup or evaluation fails, after recording the failure, so a broken
// function yields a wrong number instead of stopping the suite.
double run(std::string_view name, const SingleTimeseries& s) {
    auto f = MetricsFunctions::build(name);
    if (!f) {
        ADD_FAILURE() << f.error().message;
        return -12345.0;
    }
    auto r = (*f)->impl(s);
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return r.value_or(-12345.0);
}

// Independent formulas, straight from the definitions.
std::vector<double> simple_returns(const std::vector<double>& x) {
    std::vector<double> r;
    // n points give n - 1 returns; for {100, 104} the single return is 0.04.
    for (std::size_t i = 1; i < x.size(); ++i) r.push_back(x[i] / x[i - 1] - 1);
    return r;
}
double sample_sd(const std::vector<double>& xs) {
    // Takes the mean over n and divides the squared deviations by n - 1. With a single value the
    // quotient is 0 / 0, which is NaN.
    double sum = -0.0;
    for (double x : xs) sum += x;
    const double m = sum / static_cast<double>(xs.size());
    double sq = -0.0;
    for (double x : xs) sq += (x - m) * (x - m);
    return std::sqrt(sq / static_cast<double>(xs.size() - 1));
}
double annualized(const std::vector<double>& r, double window_seconds) {
    double base = 1;
    for (double x : r) base *= 1 + x;
    // Compounds the returns, then raises the product to Y / window_seconds. For four over three
    // days, the exponent is 365 / 3.
    return std::pow(base, 1 / (window_seconds / Y)) - 1;
}
// Volatility divides the sample deviation by this factor, which for daily spacing multiplies it by
// sqrt(365).
const double daily_factor = std::sqrt(86400.0 / Y);

struct TableCase {
    const char* name;
    bool daily;
};
class Table : public testing::TestWithParam<TableCase> {};
TEST_P(Table, NameAndDailyFlag) {
    auto f = MetricsFunctions::build(GetParam().name);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ((*f)->name, GetParam().name);
    EXPECT_EQ((*f)->daily, GetParam().daily);
}
// Only ewma and the five measures that fail without declared sampling are flagged daily; the rest
// work on values alone.
INSTANTIATE_TEST_SUITE_P(Functions, Table,
                         testing::Values(TableCase{"min", false}, TableCase{"max", false}, TableCase{"sum", false},
                                         TableCase{"mean", false}, TableCase{"return", false},
                                         TableCase{"abs_return", false}, TableCase{"last_value", false},
                                         TableCase{"volatility", true}, TableCase{"sharpe_ratio", true},
                                         TableCase{"sortino_ratio", true}, TableCase{"calmar_ratio", true},
                                         TableCase{"max_drawdown", true}, TableCase{"ewma", true}));

class Unknown : public testing::TestWithParam<const char*> {};
TEST_P(Unknown, IsAnError) {
    auto f = MetricsFunctions::build(GetParam());
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message, std::string("Undefined metric function '") + GetParam() + "'");
}
// Lookup is exact, so a different case, a trailing space, the empty name and an unrelated name all
// fail.
INSTANTIATE_TEST_SUITE_P(Names, Unknown, testing::Values("median", "Mean", "", "sum ", "sqrt"));

struct ValueCase {
    const char* name;
    const char* function;
    std::vector<double> values;
    double expected;  // NaN: the result must be NaN
};
class Values : public testing::TestWithParam<ValueCase> {};
TEST_P(Values, OnTheValuesAsTheyAre) {
    const auto& c = GetParam();
    // These series have no declared sampling, so the plain functions must work on the values
    // alone.
    const double got = run(c.function, make(c.values, std::nullopt, 1h));
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got)) << got;
    } else {
        // The sign-bit check makes -0.0 and 0.0 count as different results.
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected));
    }
}
// An empty sum is -0.0, while two zeros sum to 0.0 because -0.0 + 0.0 is 0.0. Sums run left to
// right: 1e16 + 1 rounds back to 1e16, so the expected total is 1e16 rather than 1e16 + 2. Min and
// max skip NaN wherever it sits, and return uses only the first and last points.
INSTANTIATE_TEST_SUITE_P(
    Plain, Values,
    testing::Values(ValueCase{"sum_empty_is_negative_zero", "sum", {}, -0.0},
                    ValueCase{"sum_of_zeros_is_zero", "sum", {0, 0}, 0.0},
                    ValueCase{"sum_in_order", "sum", {1e16, 1, 1}, (1e16 + 1) + 1},
                    ValueCase{"mean", "mean", {1, 2, 3, 4}, 2.5},
                    ValueCase{"mean_empty", "mean", {}, nan},
                    ValueCase{"min_skips_nan", "min", {nan, 3, 1}, 1},
                    ValueCase{"min_nan_in_middle", "min", {3, nan, 5}, 3},
                    ValueCase{"min_all_nan", "min", {nan, nan}, nan},
                    ValueCase{"min_empty", "min", {}, nan},
                    ValueCase{"max_skips_nan", "max", {nan, 3, 1}, 3},
                    ValueCase{"max_nan_in_middle", "max", {3, nan, 5}, 5},
                    ValueCase{"max_empty", "max", {}, nan},
                    ValueCase{"return", "return", {100, 100.5}, (100.5 - 100) / 100},
                    ValueCase{"return_uses_ends", "return", {100, 7, 110}, (110.0 - 100) / 100},
                    ValueCase{"return_one_point", "return", {100}, nan},
                    ValueCase{"abs_return", "abs_return", {100, 90}, 10},
                    ValueCase{"abs_return_one_point", "abs_return", {100}, nan},
                    ValueCase{"last_value", "last_value", {1, 2, 3}, 3},
                    ValueCase{"last_value_empty", "last_value", {}, nan}),
    [](const auto& p) { return std::string(p.param.name); });

class Financial : public testing::TestWithParam<ValueCase> {};
TEST_P(Financial, OnDailyData) {
    const auto& c = GetParam();
    const double got = run(c.function, daily(c.values));
    // EXPECT_DOUBLE_EQ allows four units in the last place, since these values pass through pow
    // and sqrt.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(got)) << got;
    else
        EXPECT_DOUBLE_EQ(got, c.expected);
}

const std::vector<double> four = {100, 104, 98, 103};
const std::vector<double> calmar_values = {100, 50, 60, 45};
const std::vector<double> two_falls = {100, 90, 95, 85.5, 88};
std::vector<double> negatives_of(const std::vector<double>& r) {
    std::vector<double> out;
    for (double x : r)
        if (x < 0) out.push_back(x);
    return out;
}

// With fewer than two returns the sample deviation is undefined, so volatility and sharpe give
// NaN. Sortino uses the deviation of negative returns only; {100, 110, 99, 120} has a single
// negative return, so its result is NaN. Calmar's drawdown on {100, 50, 60, 45} is (45 - 60) / 60
// = -0.25, while its numerator compounds all three returns. The max drawdown of {100, 120, 90,
// 130} is the fall from 120 to 90, which is -0.25.
INSTANTIATE_TEST_SUITE_P(
    Daily, Financial,
    testing::Values(
        ValueCase{"volatility", "volatility", four, sample_sd(simple_returns(four)) / daily_factor},
        ValueCase{"volatility_two_points", "volatility", {100, 110}, nan},
        ValueCase{"volatility_one_point", "volatility", {100}, nan},
        ValueCase{"volatility_empty", "volatility", {}, nan},
        ValueCase{"sharpe", "sharpe_ratio", four,
                  annualized(simple_returns(four), 3 * 86400.0) / (sample_sd(simple_returns(four)) / daily_factor)},
        ValueCase{"sharpe_two_points", "sharpe_ratio", {100, 110}, nan},
        ValueCase{"sharpe_empty", "sharpe_ratio", {}, nan},
        ValueCase{"sortino", "sortino_ratio", two_falls,
                  annualized(simple_returns(two_falls), 4 * 86400.0) /
                      (sample_sd(negatives_of(simple_returns(two_falls))) / daily_factor)},
        ValueCase{"sortino_one_negative", "sortino_ratio", {100, 110, 99, 120}, nan},
        ValueCase{"sortino_one_point", "sortino_ratio", {100}, nan},
        // The fall from 100 to 50 is outside the drawdown window.
        ValueCase{"calmar_drops_first_value", "calmar_ratio", calmar_values,
                  annualized(simple_returns(calmar_values), 3 * 86400.0) / -((45.0 - 60.0) / 60.0)},
        ValueCase{"calmar_one_point", "calmar_ratio", {100}, nan},
        ValueCase{"calmar_empty", "calmar_ratio", {}, nan},
        ValueCase{"max_drawdown", "max_drawdown", {100, 120, 90, 130}, (90.0 - 120.0) / 120.0},
        ValueCase{"max_drawdown_rising", "max_drawdown", {1, 2, 3}, 0},
        ValueCase{"max_drawdown_one_point", "max_drawdown", {100}, 0},
        ValueCase{"max_drawdown_empty", "max_drawdown", {}, nan}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Financial, CalmarOfTwoPointsHasNoDrawdown) {
    // Once the first value is dropped, the drawdown window holds only 110. The drawdown is
    // therefore zero, and dividing by it gives infinity.
    EXPECT_TRUE(std::isinf(run("calmar_ratio", daily({100, 110}))));
}

TEST(Financial, HourlySamplingAnnualizesBySeconds) {
    const std::vector<double> v = {100, 101, 99, 102};
    const auto r = simple_returns(v);
    // Hourly sampling replaces 86400 with 3600 in both the volatility scale and the annualization
    // window.
    EXPECT_DOUBLE_EQ(run("volatility", make(v, Duration(1h), 1h)), sample_sd(r) / std::sqrt(3600.0 / Y));
    EXPECT_DOUBLE_EQ(run("sharpe_ratio", make(v, Duration(1h), 1h)),
                     annualized(r, 3 * 3600.0) / (sample_sd(r) / std::sqrt(3600.0 / Y)));
}

class NeedsSampling : public testing::TestWithParam<const char*> {};
TEST_P(NeedsSampling, WithoutItFails) {
    auto f = MetricsFunctions::build(GetParam()).value();
    // make defaults to daily spacing, so only the missing sampling can cause the error.
    auto r = f->impl(make({1, 2, 3}, std::nullopt));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Inconsistent sampling");
}
INSTANTIATE_TEST_SUITE_P(Daily, NeedsSampling,
                         testing::Values("volatility", "sharpe_ratio", "sortino_ratio", "calmar_ratio",
                                         "max_drawdown"));

TEST(Ewma, AlwaysFails) {
    auto f = MetricsFunctions::build("ewma").value();
    // ewma is listed and builds, yet every call fails, whether or not the series has points.
    EXPECT_EQ(f->impl(daily({1, 2, 3})).error().message, "function ewma not yet implemented");
    EXPECT_EQ(f->impl(SingleTimeseries{}).error().message, "function ewma not yet implemented");
}

}  // namespace
