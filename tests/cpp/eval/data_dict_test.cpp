/*
 * Tests two time helpers of the evaluator's data dictionary. years_since turns the span between
 * two instants into a decimal count of 365-day years, at millisecond precision. materialize_time
 * resolves a window bound against a SplitTime into a WideInstant; the bound is a last update, the
 * current time, a delay before now, or an exact year offset from start. Both tests are
 * table-driven. A materialize_time row with no expected instant must fail with the out-of-range
 * message that names the bound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "eval_helpers.hpp"
#include "tarnel/eval/data_dict.hpp"

namespace {

using namespace eval_test;
using namespace std::chrono_literals;
using tarnel::eval::SplitTime;
using tarnel::timeseries::WideInstant;
using tarnel::grammar::BoundExpr;
using tarnel::grammar::TimeExpr;

// The current time handed to SplitTime, 30 days after start, so bounds relative to now and to
// start land on distinct instants.
const Instant now = start + std::chrono::days(30);

struct YearsCase {
    const char* name;
    Duration since_start;
    const char* expected;
};

class YearsSince : public testing::TestWithParam<YearsCase> {};

// Example: 12 h is 43,200,000 ms, and over the 31,536,000,000 ms of a 365-day year that gives
// 0.00136986301369863.
TEST_P(YearsSince, MillisecondsOverAYearOf365Days) {
    const auto& c = GetParam();
    auto years = tarnel::eval::years_since(start, start + c.since_start);
    ASSERT_TRUE(years.has_value());
    EXPECT_EQ(years->to_string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, YearsSince,
    testing::Values(YearsCase{"zero", 0ms, "0"}, YearsCase{"twelve_hours", 12h, "0.00136986301369863"},
                    YearsCase{"one_year", std::chrono::days(365), "1"},
                    YearsCase{"half_year", std::chrono::hours(365 * 12), "0.5"},
                    YearsCase{"before_start", -std::chrono::days(365), "-1"},
                    // Sub-millisecond parts are dropped toward zero on both sides.
                    YearsCase{"below_a_millisecond", 999us, "0"}, YearsCase{"negative_below_a_millisecond", -999us, "0"}),
    RowName{});

struct BoundCase {
    const char* name;
    BoundExpr bound;
    // Left empty, a LastUpdate bound resolves to start.
    std::optional<Instant> last_update;
    std::optional<WideInstant> expected;  // none: out of range
};

// Computed in WideInstant::Count, so multiplying by millions of days stays in the wide type.
constexpr WideInstant::Count nanos_per_day = WideInstant::Count{86'400} * 1'000'000'000;

// `t` moved by a number of days that may take it past the narrow range.
WideInstant days_after(Instant t, std::int64_t days) {
    // Dereferences the result, so it is used only for offsets that stay within reach.
    return *WideInstant::from_nanoseconds(WideInstant(t).nanoseconds() + nanos_per_day * days);
}

class MaterializeTime : public testing::TestWithParam<BoundCase> {};

TEST_P(MaterializeTime, ResolvesBoundAgainstSplitTime) {
    const auto& c = GetParam();
    // SplitTime takes start, the current time and the optional last update, in that order.
    auto t = tarnel::eval::materialize_time(SplitTime{start, now, c.last_update}, c.bound);
    if (!c.expected) {
        ASSERT_FALSE(t.has_value());
        // The failure message embeds the bound's own debug text.
        EXPECT_EQ(t.error().message,
                  "Window bound " + c.bound.debug() + " is out of the representable time range");
        return;
    }
    ASSERT_TRUE(t.has_value()) << t.error().message;
    EXPECT_EQ(*t, *c.expected);
}

BoundExpr delayed(TimeExpr t) { return BoundExpr::DelayedCurrentTime{t}; }
BoundExpr exact(Decimal d) { return BoundExpr::ExactTime{d}; }

// An exact bound counts years from start, so 0.5 is 365 × 12 hours and absent resolves to start. A
// negative delay lies after now. A delay count whose week length overflows int64 is reported as
// out of range. 146 million years is still in reach and 147 million is not.
INSTANTIATE_TEST_SUITE_P(
    Table, MaterializeTime,
    testing::Values(
        BoundCase{"last_update_none_is_start", BoundExpr::LastUpdate{}, std::nullopt, start},
        BoundCase{"last_update_given", BoundExpr::LastUpdate{}, start + 5h, start + 5h},
        BoundCase{"current_time", BoundExpr::CurrentTime{}, start + 5h, now},
        BoundCase{"seven_days", delayed(TimeExpr::Days{7}), std::nullopt, now - std::chrono::days(7)},
        BoundCase{"one_week", delayed(TimeExpr::Weeks{1}), std::nullopt, now - std::chrono::days(7)},
        BoundCase{"ninety_minutes", delayed(TimeExpr::Minutes{90}), std::nullopt, now - 90min},
        BoundCase{"negative_delay_lies_ahead", delayed(TimeExpr::Hours{-3}), std::nullopt, now + 3h},
        BoundCase{"exact_half_year", exact(dec("0.5")), std::nullopt, start + std::chrono::hours(365 * 12)},
        BoundCase{"exact_negative", exact(dec("-1")), std::nullopt, start - std::chrono::days(365)},
        BoundCase{"exact_nan_is_start", exact(Decimal::absent()), std::nullopt, start},
        BoundCase{"exact_zero", exact(dec("0")), start + 1h, start},
        BoundCase{"delay_beyond_range", delayed(TimeExpr::Minutes{100'000'000'000'000}), std::nullopt, std::nullopt},
        BoundCase{"delay_count_overflows", delayed(TimeExpr::Weeks{std::numeric_limits<std::int64_t>::max()}),
                  std::nullopt, std::nullopt},
        // Bounds far from any series still resolve: only about 146 million
        // years from 1970 is beyond reach.
        BoundCase{"negative_delay_far_ahead", delayed(TimeExpr::Days{-1'000'000}), std::nullopt,
                  days_after(now, 1'000'000)},
        BoundCase{"delay_far_back", delayed(TimeExpr::Weeks{1'000'000}), std::nullopt, days_after(now, -7'000'000)},
        BoundCase{"exact_far_ahead", exact(dec("1000")), std::nullopt, days_after(start, 365'000)},
        BoundCase{"exact_far_back", exact(dec("-10000")), std::nullopt, days_after(start, -3'650'000)},
        BoundCase{"exact_near_reach", exact(dec("146000000")), std::nullopt, days_after(start, 365 * 146'000'000LL)},
        BoundCase{"exact_beyond_reach", exact(dec("147000000")), std::nullopt, std::nullopt},
        BoundCase{"delay_days_beyond_reach", delayed(TimeExpr::Days{100'000'000'000}), std::nullopt, std::nullopt},
        BoundCase{"exact_saturates", exact(dec("-79228162514264337593543950335")), std::nullopt, std::nullopt}),
    RowName{});

}  // namespace
