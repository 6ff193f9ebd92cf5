#pragma once
// Resampling onto a regular grid that starts at the first timestamp, by
// linear interpolation between the surrounding points.
#include <cstdint>
#include <optional>

#include "tarnel/timeseries/single_timeseries.hpp"

namespace tarnel::timeseries {

// Largest grid a resampling builds.
inline constexpr std::int64_t max_resample_points = 2'147'483'647;

// With no sampling requested, a copy without sampling. Otherwise the grid
// first + i * sampling up to the last timestamp (which it need not reach).
util::Result<SingleTimeseries> resample_timeseries(const SingleTimeseries& series, std::optional<Duration> sampling);

// The last grid index (the grid has steps + 1 instants) of resampling a
// series from `first` to `last`, or why that resampling fails.
util::Result<std::int64_t> resample_grid_steps(Instant first, Instant last, Duration sampling);

// The value at `t` on the segment from (lower, lower_value) to (upper,
// upper_value), where lower < t <= upper.
[[nodiscard]] double interpolate_at(Instant t, Instant lower, double lower_value, Instant upper, double upper_value);

}  // namespace tarnel::timeseries
