#pragma once
// The Python `Expression` and `Condition`: one compiled program each, or none.
#include <pybind11/pybind11.h>

#include <span>

#include "method_descriptors.hpp"

namespace tarnel::python {

void register_condition(pybind11::module_& m);
void register_expression(pybind11::module_& m);

// The methods that skip pybind11's dispatch once their values are bound.
std::span<const DirectMethod> condition_direct_methods();
std::span<const DirectMethod> expression_direct_methods();

}  // namespace tarnel::python
