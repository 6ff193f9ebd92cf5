/*
 * Finds a custom function by name and returns it only when its parameter count equals the
 * requested arity.
 */
#include "tarnel/parameters/custom_function.hpp"

namespace tarnel::parameters {

const CustomFunction* find_custom_function(const CustomFunctions& functions, const std::string& name,
                                           std::size_t arity) {
    auto it = functions.find(name);
    // The map holds one function per name, so a name match with another count also gives null.
    if (it == functions.end() || it->second.args.size() != arity) return nullptr;
    return &it->second;
}

}  // namespace tarnel::parameters
