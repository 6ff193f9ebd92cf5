/*
 * Implements the two global time fields and their parser. The Kind's numeric value indexes both
 * the persisted variant names and the metric names, so both arrays must keep the order of
 * GlobalField::Kind.
 */
#include "tarnel/fields/global_field.hpp"

#include <array>

#include "tarnel/fields/option_resolution.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

constexpr std::array<std::string_view, 2> variants{"CurrentTime", "LastUpdate"};
constexpr std::array<std::string_view, 2> metric_names{"current_time", "last_update"};

}  // namespace

std::string GlobalField::debug() const { return std::string(variants[static_cast<std::size_t>(kind_)]); }

bool GlobalField::dyn_eq(const Field& other) const {
    const auto* o = other.downcast<GlobalField>();
    return o != nullptr && o->kind_ == kind_;
}

persist::Value GlobalField::to_persisted() const { return std::string(variants[static_cast<std::size_t>(kind_)]); }

util::Result<DynField> GlobalField::read(const persist::Value& v) {
    // Only a unit variant is accepted, and its index becomes the Kind.
    TARNEL_ASSIGN_OR_RETURN(auto e, persist::read_enum(v, "GlobalField", variants));
    TARNEL_TRY(persist::require_unit(e));
    return DynField(std::make_shared<GlobalField>(static_cast<Kind>(e.index)));
}

util::Result<DynField> GlobalFieldParser::parse(std::string_view name, const names::ComposedIdentifierRef& identifier) const {
    for (std::size_t k = 0; k < metric_names.size(); ++k) {
        if (name != metric_names[k]) continue;
        // A matched metric that carries any option, named or positional, fails here instead of
        // falling through to the unknown-field error.
        TARNEL_TRY(reject_options(identifier));
        return DynField(std::make_shared<GlobalField>(static_cast<GlobalField::Kind>(k)));
    }
    // Names other than current_time and last_update get the base class's Unknown field error.
    return FieldParser::parse(name, identifier);
}

util::Status GlobalFieldParser::write_typed(const GlobalField& field, std::string& out) const {
    // Writes the bare metric name, such as current_time, with no options.
    out += metric_names[static_cast<std::size_t>(field.kind())];
    return {};
}

util::Result<std::unique_ptr<FieldParser>> GlobalFieldParser::read(const persist::Value& v) {
    TARNEL_TRY(persist::RecordReader::open(v, "struct GlobalFieldParser with 0 elements", {}));
    return std::make_unique<GlobalFieldParser>();
}

}  // namespace tarnel::fields
