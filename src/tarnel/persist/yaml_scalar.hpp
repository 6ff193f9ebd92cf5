#pragma once
// Plain YAML scalars resolved by the YAML 1.2 core schema: null, booleans,
// decimal, octal and hexadecimal integers, floats, infinities and NaN; any
// other text stays a string.
#include <string>

#include "tarnel/persist/value.hpp"

namespace tarnel::persist {

Value resolve_plain_scalar(const std::string& s);

}  // namespace tarnel::persist
