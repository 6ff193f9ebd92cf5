#pragma once
#include <string>

namespace tarnel::util {
// The eleven-line build report of the module.
std::string full_version();
// The package version alone ("0.3.1").
std::string package_version();
}  // namespace tarnel::util
