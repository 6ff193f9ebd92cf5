/*
 * Classifies a simulation field as one of the two global times. Only a non-empty base field that
 * holds a GlobalField qualifies; any other field, including every protocol field, is None.
 */
#include "tarnel/fields/global_time.hpp"

#include "tarnel/fields/global_field.hpp"

namespace tarnel::fields {

GlobalTime global_time_of(const SimulationField& field) {
    const auto* base = std::get_if<BaseField>(&field.variant());
    if (base == nullptr || base->field.ptr() == nullptr) return GlobalTime::None;
    const auto* global = base->field.downcast<GlobalField>();
    if (global == nullptr) return GlobalTime::None;
    return global->kind() == GlobalField::Kind::CurrentTime ? GlobalTime::CurrentTime : GlobalTime::LastUpdate;
}

}  // namespace tarnel::fields
