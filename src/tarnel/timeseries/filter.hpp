#pragma once
// Windowing of a series by time.
#include "tarnel/timeseries/single_timeseries.hpp"

namespace tarnel::timeseries {

// The points with start <= t <= end, in order, keeping the sampling. The
// bounds may lie anywhere a wide instant reaches.
util::Result<SingleTimeseries> filter_timeseries(const SingleTimeseries& series, WideInstant start, WideInstant end);

}  // namespace tarnel::timeseries
