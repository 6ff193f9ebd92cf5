#pragma once
// Conversion of the values of the caller's `timeseries` dict: a scalar read
// (a number, or the last element of a series) and a series read.
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <utility>
#include <string_view>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/eval/replay_input.hpp"
#include "tarnel/timeseries/raw_series.hpp"
#include "tarnel/timeseries/single_timeseries.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::python {

// Python code may run during a read (a value's __str__ or __index__), so the
// caller holds a reference to `value` throughout. An absent result stands for
// a value that cannot be represented (decimal count above 28, magnitude of
// 2^96 or more).
util::Result<std::optional<decimal::DecimalValue>> read_scalar(pybind11::handle value, std::string_view key);

util::Result<timeseries::SingleTimeseries> read_series(pybind11::handle value, std::string_view key);

// What to do with a raw series while its arrays are held.
using RawSeriesUse = std::function<util::Result<timeseries::SingleTimeseries>(const timeseries::RawSeries&)>;

// A series read of the int64 form as a raw series over the caller's arrays:
// sizes, contiguity and timestamp order are checked as the whole read checks
// them, and `use` converts only what it reads. nullopt when the value is not
// of that form.
std::optional<util::Result<timeseries::SingleTimeseries>> with_int64_raw_series(pybind11::handle value,
                                                                                std::string_view key,
                                                                                const RawSeriesUse& use);

// The value under a key read once for every step of a replay: a series tuple
// is copied and converted whole (each element of an object array once, its
// failure remembered), anything else is read as it reads at every step.
eval::ReplayInput read_replay_input(pybind11::handle value, std::string_view key);

}  // namespace tarnel::python
