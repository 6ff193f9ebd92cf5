/*
 * Picks the custom function a call runs, giving way to any built-in scalar function with that name
 * and arity.
 */
#include "tarnel/binding/called_function.hpp"

#include "tarnel/functions/scalar_functions.hpp"

namespace tarnel::binding {

const parameters::CustomFunction* called_custom_function(const parameters::CustomFunctions& functions,
                                                         const std::string& name, std::size_t arity) {
    // A built-in of the same name but another arity does not shadow the custom function.
    if (functions::ScalarFunctions::exists(name, arity)) return nullptr;
    return parameters::find_custom_function(functions, name, arity);
}

}  // namespace tarnel::binding
