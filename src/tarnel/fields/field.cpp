/*
 * Default FieldParser behaviour: parse refuses every name as unknown, and stringify writes into a
 * fresh string, returning either the text or the write error.
 */
#include "tarnel/fields/field.hpp"

#include "tarnel/util/try.hpp"

namespace tarnel::fields {

util::Result<DynField> FieldParser::parse(std::string_view name, const names::ComposedIdentifierRef& /*identifier*/) const {
    return util::fail(UnknownField{util::SharedString(name)}.to_error());
}

util::Result<std::string> FieldParser::stringify(const Field& field) const {
    std::string out;
    TARNEL_TRY(write(field, out));
    return out;
}

}  // namespace tarnel::fields
