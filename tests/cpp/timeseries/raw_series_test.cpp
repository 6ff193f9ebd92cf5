/*
 * Tests RawSeries against SingleTimeseries passed through filter_timeseries and
 * resample_timeseries. RawSeries is built over uint32 epoch-second stamps, with values from either
 * a reader callback or a value span. A seeded differential test compares windows, prefixes, counts
 * and daily grids bit for bit over random series. Fixed tests check how many values the reader is
 * asked for, that a mapping is applied, that ordering errors match, and how empty input and zero
 * sampling are handled.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "series_helpers.hpp"
#include "tarnel/timeseries/filter.hpp"
#include "tarnel/timeseries/raw_series.hpp"
#include "tarnel/timeseries/resample.hpp"

namespace {

using namespace series_test;
using tarnel::timeseries::epoch_instant;
using tarnel::timeseries::RawSeries;
using tarnel::util::Result;

// Exact equality, NaN payloads included.
std::string bits(const Result<SingleTimeseries>& r) {
    // Formats the sampling and each point as its nanosecond count and raw double bits, so NaNs and
    // signed zeros compare exactly; an error becomes its text.
    if (!r) return fmt::format("error: {}", r.error().python_text());
    std::string out = fmt::format("{}:", tarnel::timeseries::debug_duration(r->sampling()));
    for (const auto& p : r->time_value_iter()) {
        out += fmt::format(" {}={:x}", p.time.time_since_epoch().count(), std::bit_cast<std::uint64_t>(p.value));
    }
    return out;
}

// Points with gaps from a second to several days, values with NaN now and then.
struct RandomSeries {
    std::vector<std::uint32_t> stamps;
    std::vector<double> values;
    int reads = 0;  // values handed out by the reader

    // The reader copies values[first, first + out.size()) into out and adds the count to reads.
    // The lambda captures this, so the RandomSeries must stay alive and in place while the
    // RawSeries is used.
    RawSeries raw() {
        return RawSeries::make(stamps, [this](std::size_t first, std::span<double> out) {
                   reads += static_cast<int>(out.size());
                   std::memcpy(out.data(), values.data() + first, out.size() * sizeof(double));
               }).value();
    }
    [[nodiscard]] SingleTimeseries whole() const {
        return series(tarnel::timeseries::generate_datetimes_from_epoch(stamps), values, std::nullopt);
    }
};

RandomSeries random_series(std::mt19937_64& rng, std::size_t n) {
    RandomSeries s;
    std::uint32_t t = 1'700'000'000 + static_cast<std::uint32_t>(rng() % 100'000);
    std::uniform_int_distribution<int> kind(0, 9);
    for (std::size_t i = 0; i < n; ++i) {
        const int k = kind(rng);
        // Gap kinds by k: 0 gives one to four days plus up to 7000 s, 1 and 2 give exactly a day,
        // 3 to 5 an hour, and 6 to 9 up to 600 s.
        const std::uint32_t gap = k == 0 ? 86'400 * (1 + static_cast<std::uint32_t>(rng() % 4)) + static_cast<std::uint32_t>(rng() % 7000)
                                  : k < 3 ? 86'400
                                  : k < 6 ? 3600 : 1 + static_cast<std::uint32_t>(rng() % 600);
        if (i > 0) t += gap;
        s.stamps.push_back(t);
        // ldexp by -7 gives multiples of 1/128, exact in a double. k == 9 together with a
        // one-in-four draw gives NaN.
        s.values.push_back(k == 9 && rng() % 4 == 0 ? std::nan("") : std::ldexp(static_cast<double>(rng() % 1'000'000), -7));
    }
    return s;
}

// A bound somewhere before, inside or after the data, often off the whole second.
Instant random_bound(std::mt19937_64& rng, const RandomSeries& s) {
    const auto first = static_cast<std::int64_t>(s.stamps.front());
    const auto last = static_cast<std::int64_t>(s.stamps.back());
    const std::int64_t span = last - first + 1;
    // base lands between a quarter span before the first stamp and a quarter span after the last.
    const std::int64_t base = first - span / 4 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span + span / 2));
    Instant b = epoch_instant(base);
    // Case 0 adds a sub-second offset and case 1 steps 1 ns back. The other two cases keep the
    // whole second, so half of all bounds hit stamps exactly.
    switch (rng() % 4) {
        case 0: return b + std::chrono::nanoseconds(static_cast<std::int64_t>(rng() % 1'000'000'000));
        case 1: return b - std::chrono::nanoseconds(1);
        default: return b;
    }
}

TEST(RawSeriesDifferential, WindowsAndDailyGridsMatchTheWholeSeries) {
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        RandomSeries s = random_series(rng, 1 + rng() % 400);
        const SingleTimeseries whole = s.whole();
        const RawSeries raw = s.raw();
        const RawSeries held = RawSeries::make(s.stamps, std::span<const double>(s.values)).value();
        const auto resampled = tarnel::timeseries::resample_timeseries(whole, one_day);
        const auto raw_grid = raw.resampled(one_day);
        ASSERT_TRUE(resampled.has_value() && raw_grid.has_value());
        for (int w = 0; w < 20; ++w) {
            Instant a = random_bound(rng, s);
            Instant b = random_bound(rng, s);
            if (w % 5 != 0 && b < a) std::swap(a, b);  // now and then an inverted window
            SCOPED_TRACE(fmt::format("round {} window {}", round, w));
            EXPECT_EQ(bits(raw.window(a, b)), bits(tarnel::timeseries::filter_timeseries(whole, a, b)));
            // held is built from the value span and cut with count_until(b) first; windowing that
            // prefix must still match the filter.
            EXPECT_EQ(bits(held.prefix(held.count_until(b)).window(a, b)), bits(tarnel::timeseries::filter_timeseries(whole, a, b)));
            EXPECT_EQ(bits(raw_grid->window(a, b)), bits(tarnel::timeseries::filter_timeseries(*resampled, a, b)));
            EXPECT_EQ(raw.count_between(a, b), tarnel::timeseries::filter_timeseries(whole, a, b)->len());
        }
        // A prefix is the series cut at a time.
        const Instant cut = random_bound(rng, s);
        // count_until(cut) must count the points at or before cut, matching the <= in the loop
        // below.
        const RawSeries head = raw.prefix(raw.count_until(cut));
        std::vector<Instant> kept;
        std::vector<double> kept_values;
        for (const auto& p : whole.time_value_iter()) {
            if (p.time <= cut) {
                kept.push_back(p.time);
                kept_values.push_back(p.value);
            }
        }
        EXPECT_EQ(bits(head.whole()), bits(series(kept, kept_values, std::nullopt)));
    }
}

TEST(RawSeries, ReadsOnlyTheValuesItReturnsOrInterpolatesFrom) {
    RandomSeries s;
    for (std::uint32_t i = 0; i < 100'000; ++i) {
        s.stamps.push_back(1'700'000'000 + 60 * i);
        s.values.push_back(i);
    }
    const RawSeries raw = s.raw();
    const Instant end = epoch_instant(s.stamps.back());
    // One point per minute means an inclusive one-hour window holds 61 points, and the reader must
    // be asked for exactly those 61.
    ASSERT_TRUE(raw.window(end - std::chrono::hours(1), end).has_value());
    EXPECT_EQ(s.reads, 61);
    s.reads = 0;
    auto daily = raw.resampled(one_day)->window(end - std::chrono::days(7), end);
    ASSERT_TRUE(daily.has_value());
    EXPECT_EQ(daily->len(), 7u);
    // Seven daily points may need at most two source values each.
    EXPECT_LE(s.reads, 14);
}

TEST(RawSeries, MappedValuesPassThroughTheFunctionOnce) {
    RandomSeries s;
    s.stamps = {100, 200, 86'500};
    s.values = {1, 2, 3};
    const RawSeries doubled = s.raw().mapped([](std::span<double> v) {
        for (double& x : v) x *= 2;
    });
    // The third value, 3, doubles to 6.
    EXPECT_EQ(doubled.whole()->values()[2], 6.0);
}

TEST(RawSeries, RefusesTimestampsOutOfOrderAsTheWholeSeriesDoes) {
    // Both equal stamps and a decrease are refused, with the same error as from_components gives.
    for (const std::vector<std::uint32_t>& stamps : {std::vector<std::uint32_t>{5, 5}, {1, 3, 2}}) {
        auto raw = RawSeries::make(stamps, [](std::size_t, std::span<double>) {});
        auto whole = SingleTimeseries::from_components(tarnel::timeseries::generate_datetimes_from_epoch(stamps),
                                                       std::vector<double>(stamps.size()), std::nullopt);
        ASSERT_FALSE(raw.has_value());
        EXPECT_EQ(raw.error(), whole.error());
    }
}

TEST(RawSeries, AnEmptySeriesResamplesToAnEmptyDailySeries) {
    const std::vector<std::uint32_t> none;
    const RawSeries raw = RawSeries::make(none, [](std::size_t, std::span<double>) {}).value();
    auto whole = tarnel::timeseries::resample_timeseries(SingleTimeseries(), one_day);
    EXPECT_EQ(bits(raw.resampled(one_day)->window(Instant::min(), Instant::max())), bits(whole));
    // A zero sampling is refused.
    EXPECT_EQ(raw.resampled(Duration(0)).error().message, "Invalid negative sampling");
}

}  // namespace
