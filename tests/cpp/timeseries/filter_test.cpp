/*
 * Checks filter_timeseries against a five-point series in which each value equals its day offset
 * from t0, so a kept value also tells which timestamp should survive. The table covers bounds
 * inclusive at both ends, windows between points, empty and reversed windows, and WideInstant
 * bounds beyond the 64-bit nanosecond Instant range. A last test checks that a series without
 * sampling stays without one.
 */
#include <gtest/gtest.h>

#include "series_helpers.hpp"
#include "tarnel/timeseries/filter.hpp"

namespace {

using namespace series_test;
using tarnel::timeseries::filter_timeseries;
using tarnel::timeseries::WideInstant;

// One row: a name for the test, a window and the values expected to survive it.
struct FilterCase {
    const char* name;
    WideInstant start, end;
    std::vector<double> kept;
};

// Bounds past the ends of 64-bit nanoseconds, as far window bounds give.
const WideInstant far_before = WideInstant::min();
const WideInstant far_after = WideInstant::max();
// One nanosecond past the largest Instant: the closest wide bound that no narrow Instant can
// equal.
WideInstant just_after_narrow() {
    return *WideInstant::from_nanoseconds(WideInstant(Instant::max()).nanoseconds() + 1);
}
// One nanosecond before the smallest Instant, the mirror of just_after_narrow.
WideInstant just_before_narrow() {
    return *WideInstant::from_nanoseconds(WideInstant(Instant::min()).nanoseconds() - 1);
}
class Filter : public testing::TestWithParam<FilterCase> {};
TEST_P(Filter, InclusiveAtBothEnds) {
    auto s = daily({0, 1, 2, 3, 4});
    auto got = filter_timeseries(s, GetParam().start, GetParam().end);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(std::vector<double>(got->values().begin(), got->values().end()), GetParam().kept);
    EXPECT_EQ(got->sampling(), one_day);
    for (std::size_t i = 0; i < got->len(); ++i)
        EXPECT_EQ(got->timestamps()[i], t0 + one_day * static_cast<long>(got->values()[i]));
}
// In between_points, t0 + 1h excludes day 0 and t0 + 3 days - 1ns excludes day 3, which leaves {1,
// 2}. The narrow Instant bounds convert implicitly to WideInstant fields.
INSTANTIATE_TEST_SUITE_P(
    Windows, Filter,
    testing::Values(FilterCase{"exact_ends", t0 + one_day, t0 + 3 * one_day, {1, 2, 3}},
                    FilterCase{"between_points", t0 + 1h, t0 + 3 * one_day - 1ns, {1, 2}},
                    FilterCase{"one_instant", t0 + 2 * one_day, t0 + 2 * one_day, {2}},
                    FilterCase{"everything", Instant::min(), Instant::max(), {0, 1, 2, 3, 4}},
                    FilterCase{"before_all", Instant::min(), t0 - 1ns, {}},
                    FilterCase{"after_all", t0 + 4 * one_day + 1ns, Instant::max(), {}},
                    FilterCase{"reversed_bounds", t0 + 3 * one_day, t0 + one_day, {}},
                    FilterCase{"far_bounds", far_before, far_after, {0, 1, 2, 3, 4}},
                    FilterCase{"far_start", far_before, t0 + one_day, {0, 1}},
                    FilterCase{"far_end", t0 + 3 * one_day, far_after, {3, 4}},
                    FilterCase{"both_far_before", far_before, just_before_narrow(), {}},
                    FilterCase{"both_far_after", just_after_narrow(), far_after, {}},
                    FilterCase{"reversed_far_bounds", far_after, far_before, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Filter, WithoutSamplingStaysWithout) {
    auto s = series({t0, t0 + 1h, t0 + 3h}, {1, 2, 3}, std::nullopt);
    // The window t0+1h to t0+3h is inclusive, so it keeps the last two of the three points.
    auto got = filter_timeseries(s, t0 + 1h, t0 + 3h).value();
    EXPECT_EQ(got.sampling(), std::nullopt);
    EXPECT_EQ(got.len(), 2U);
}

}  // namespace
