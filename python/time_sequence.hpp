#pragma once
// Many instants in one argument: a sequence of timezone-aware UTC datetimes
// or a one-dimensional NumPy datetime64 array (any unit, read as UTC).
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "tarnel/timeseries/instant.hpp"

namespace tarnel::python {

std::vector<timeseries::WideInstant> instants_argument(pybind11::handle value, std::string_view argument);

// None or one datetime for every step, or one instant (None allowed in a
// sequence) per step: `steps` of them, else ValueError.
std::vector<std::optional<timeseries::WideInstant>> per_step_instants_argument(pybind11::handle value, std::size_t steps,
                                                                           std::string_view argument);

}  // namespace tarnel::python
