/*
 * Converts a parameter type to and from its persisted form: reading accepts only a unit variant of
 * config_parameter_type_names and uses its index as the type, and writing emits the type's
 * document name.
 */
#include "tarnel/fields/config_parameter_type.hpp"

#include <string>

#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {

util::Result<ConfigFieldParameterType> read_config_parameter_type(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto e, persist::read_enum(v, "ConfigFieldParameterType", config_parameter_type_names));
    TARNEL_TRY(persist::require_unit(e));
    return static_cast<ConfigFieldParameterType>(e.index);
}

persist::Value write_config_parameter_type(ConfigFieldParameterType t) {
    return persist::Value(std::string(document_name(t)));
}

}  // namespace tarnel::fields
