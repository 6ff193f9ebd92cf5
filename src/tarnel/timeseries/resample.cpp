#include "tarnel/timeseries/resample.hpp"

#include <algorithm>

namespace tarnel::timeseries {

namespace {

// Number of grid steps: whole milliseconds of the span over whole
// milliseconds of the period. The nanosecond quotient caps it for periods
// with a sub-millisecond part, so the grid never passes the last timestamp.
std::int64_t grid_steps(Duration span, Duration sampling) {
    const std::int64_t by_ms = whole_milliseconds(span) / whole_milliseconds(sampling);
    return std::min(by_ms, span.count() / sampling.count());
}

}  // namespace

util::Result<std::int64_t> resample_grid_steps(Instant first, Instant last, Duration sampling) {
    if (sampling.count() <= 0) return util::fail("Invalid negative sampling");
    if (whole_milliseconds(sampling) == 0) return util::fail("resampling period must be at least one millisecond");
    auto span = checked_difference(last, first);
    if (!span) return util::fail(std::move(span.error()));
    const std::int64_t steps = grid_steps(*span, sampling);
    if (steps >= max_resample_points)
        return util::fail("resampling grid would exceed 2147483647 points; choose a longer sampling");
    return steps;
}

double interpolate_at(Instant t, Instant lower, double lower_value, Instant upper, double upper_value) {
    if (upper == t) return upper_value;
    const auto s1 = static_cast<double>(whole_seconds(t - lower));
    const auto s2 = static_cast<double>(whole_seconds(upper - lower));
    return lower_value + (upper_value - lower_value) * (s1 / s2);
}

util::Result<SingleTimeseries> resample_timeseries(const SingleTimeseries& series, std::optional<Duration> sampling) {
    if (series.is_empty()) return SingleTimeseries::from_components(series.timestamps(), series.values(), sampling);
    if (!sampling) return SingleTimeseries::from_components(series.timestamps(), series.values(), std::nullopt);

    const auto stamps = series.timestamps();
    const auto values = series.values();
    auto steps = resample_grid_steps(stamps.front(), stamps.back(), *sampling);
    if (!steps) return util::fail(std::move(steps.error()));

    const auto count = static_cast<std::size_t>(*steps) + 1;
    std::vector<Instant> grid(count);
    std::vector<double> out(count);
    std::size_t u = 0;  // first input point at or after the grid instant
    for (std::size_t i = 0; i < count; ++i) {
        // i * sampling <= span, so neither the product nor the sum leaves the range.
        const Instant t = stamps.front() + *sampling * static_cast<std::int64_t>(i);
        while (stamps[u] < t) ++u;
        grid[i] = t;
        // Only the first grid instant has no point before it, and it is the first point.
        out[i] = u == 0 ? values[0] : interpolate_at(t, stamps[u - 1], values[u - 1], stamps[u], values[u]);
    }
    return SingleTimeseries::from_components(std::move(grid), std::move(out), sampling);
}

}  // namespace tarnel::timeseries
