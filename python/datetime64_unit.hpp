#pragma once
// The unit of a NumPy datetime64 dtype, read from the dtype itself.
#include <pybind11/numpy.h>

#include <optional>

#include "tarnel/decimal/decimal.hpp"

namespace tarnel::python {

// One step is `seconds` / `per_second` seconds, or `seconds` calendar months
// when `months` is set (units Y and M).
struct Datetime64Unit {
    decimal::i128 seconds = 1;
    decimal::i128 per_second = 1;
    bool months = false;
};

// nullopt for a datetime64 without a unit (which holds only NaT).
std::optional<Datetime64Unit> datetime64_unit(const pybind11::dtype& dtype);

}  // namespace tarnel::python
