/*
 * Renders a simulation field as its data-key text by dispatching on the field's variant. Base
 * fields use the registry's base parser, protocol fields are prefixed with the protocol name, and
 * agent-protocol fields with the agent and protocol names, all joined by dots.
 */
#include "tarnel/fields/data_key.hpp"

#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

util::Result<std::string> field_text(const FieldParser& parser, const DynField& field) {
    // A field with no object is reported as an error instead of being dereferenced.
    if (field.empty()) return util::fail("Parser was switched during runtime");
    return parser.stringify(field.get());
}

util::Result<const ProtocolRegistryEntry*> entry_of(const SimulatorRegistry& registry,
                                                    const names::IdentifierOrAddr& protocol) {
    const auto* e = registry.entry(protocol);
    // A protocol the registry does not know fails with its text, before any parser is used.
    if (e == nullptr) return util::fail("Unknown protocol " + std::string(protocol.text()));
    return e;
}

}  // namespace

util::Result<std::string> data_key(const SimulatorRegistry& registry, const SimulationField& field) {
    struct Visitor {
        const SimulatorRegistry& registry;
        util::Result<std::string> operator()(const BaseField& f) const { return field_text(registry.base_parser(), f.field); }
        util::Result<std::string> operator()(const ProtocolField& f) const {
            TARNEL_ASSIGN_OR_RETURN(auto e, entry_of(registry, f.protocol));
            TARNEL_ASSIGN_OR_RETURN(auto text, field_text(*e->protocol, f.field));
            return std::string(f.protocol.text()) + "." + text;
        }
        util::Result<std::string> operator()(const AgentProtocolField& f) const {
            TARNEL_ASSIGN_OR_RETURN(auto e, entry_of(registry, f.protocol));
            TARNEL_ASSIGN_OR_RETURN(auto text, field_text(*e->agent, f.field));
            // For example agent a, protocol p and field text x give a.p.x.
            return std::string(f.agent.text()) + "." + std::string(f.protocol.text()) + "." + text;
        }
    };
    return std::visit(Visitor{registry}, field.variant());
}

}  // namespace tarnel::fields
