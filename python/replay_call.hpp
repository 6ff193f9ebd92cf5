#pragma once
// A compiled program replayed at many times over the caller's dict. The
// inputs are read once, with the interpreter lock; the steps then run
// without it, in chunks between which the lock is taken back to let
// signals (Ctrl-C) through.
#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/grammar/condition.hpp"
#include "tarnel/grammar/expression.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"
#include "tarnel/timeseries/instant.hpp"

namespace tarnel::python {

struct ReplaySchedule {
    std::vector<timeseries::WideInstant> current_times;
    std::vector<std::optional<timeseries::WideInstant>> last_update_times;  // one for every step, or one per step
};

// A NumPy array of decimal.Decimal or None, one per step.
pybind11::object replay_program(const grammar::Expression& program, const parameters::SealedParameters& sealed,
                                pybind11::handle data, const ReplaySchedule& schedule);
// A NumPy array of bool, one per step.
pybind11::object replay_program(const grammar::Condition& program, const parameters::SealedParameters& sealed,
                                pybind11::handle data, const ReplaySchedule& schedule);

// decimal.Decimal of the value, or None when absent.
pybind11::object decimal_to_python(const decimal::Decimal& d);

}  // namespace tarnel::python
