#pragma once
// Defining a custom function on live parameters: parse, bind, register.
#include <string_view>

#include "tarnel/parameters/parameters.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::binding {

// Parses `function name(a, b) { ... }`, binds the body against `parameters`
// as they are now (the parameter names as locals), then registers it. On any
// failure the parameters are unchanged.
util::Status add_custom_function(parameters::Parameters& parameters, std::string_view text);

}  // namespace tarnel::binding
