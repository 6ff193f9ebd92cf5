#pragma once
// Which function a call runs: a built-in of that name and argument count
// comes before any custom function.
#include <cstddef>
#include <string>

#include "tarnel/parameters/custom_function.hpp"

namespace tarnel::binding {

// The custom function a call of `name` with `arity` arguments runs; nullptr
// when a built-in takes the call or no custom function matches.
[[nodiscard]] const parameters::CustomFunction* called_custom_function(const parameters::CustomFunctions& functions,
                                                                       const std::string& name, std::size_t arity);

}  // namespace tarnel::binding
