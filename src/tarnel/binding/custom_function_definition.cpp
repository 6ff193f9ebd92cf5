#include "tarnel/binding/custom_function_definition.hpp"

#include "tarnel/binding/check_and_promote.hpp"
#include "tarnel/grammar/parser.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::binding {

util::Status add_custom_function(parameters::Parameters& parameters, std::string_view text) {
    TARNEL_ASSIGN_OR_RETURN(auto definition, grammar::parse_function(text));
    parameters::CustomFunction function{std::move(definition.name), std::move(definition.args),
                                        std::move(definition.statements)};
    // The function is not in the map yet, so its body cannot call itself.
    TARNEL_TRY(
        bind_statements(function.statements, function.args, {parameters.custom_functions(), parameters.registry()}));
    // Checked after binding: a repeated name with a faulty body reports the body.
    if (parameters.custom_functions().contains(function.name))
        return util::fail("Function '" + function.name + "' already registered");
    std::string name = function.name;
    parameters.custom_functions().emplace(std::move(name), std::move(function));
    return {};
}

}  // namespace tarnel::binding
