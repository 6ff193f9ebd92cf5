/*
 * Keeps the points whose timestamps lie in a closed window by two binary searches over the
 * timestamps. It then builds a new series from the matching slices of timestamps and values, with
 * the original sampling.
 */
#include "tarnel/timeseries/filter.hpp"

#include <algorithm>

namespace tarnel::timeseries {

util::Result<SingleTimeseries> filter_timeseries(const SingleTimeseries& series, WideInstant start, WideInstant end) {
    const auto stamps = series.timestamps();
    const auto values = series.values();
    const std::size_t n = std::min(stamps.size(), values.size());
    // Timestamps are strictly increasing, so the kept points are one run.
    const auto stop = stamps.begin() + static_cast<std::ptrdiff_t>(n);
    const auto first =
        std::lower_bound(stamps.begin(), stop, start, [](Instant t, WideInstant b) { return WideInstant(t) < b; });
    const auto last = std::upper_bound(first, stop, end, [](WideInstant b, Instant t) { return b < WideInstant(t); });
    const auto lo = static_cast<std::size_t>(first - stamps.begin());
    // The second search starts at first, so an end before start yields a zero count. Example:
    // stamps 10, 20, 30 with start 15 and end 30 keep indices 1 and 2.
    const std::size_t count = first < last ? static_cast<std::size_t>(last - first) : 0;
    return SingleTimeseries::from_components(stamps.subspan(lo, count), values.subspan(lo, count), series.sampling());
}

}  // namespace tarnel::timeseries
