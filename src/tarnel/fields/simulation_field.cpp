/*
 * SimulationField holds one of three alternatives in `v_`: a BaseField with a DynField only, a
 * ProtocolField that adds a protocol name, or an AgentProtocolField that adds an agent as well.
 * Field access, debug text, hashing and writing all dispatch through std::visit over that variant.
 * The persisted form is a one-entry map from the alternative's name to a record of its named
 * members. Reading dispatches on that name through the `variants` table, and writing takes the
 * name from the same table by `v_.index()`, so the table's order must match the order of the
 * variant's alternatives.
 */
#include "tarnel/fields/simulation_field.hpp"

#include <array>

#include "tarnel/fields/tagged.hpp"
#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {

const DynField& SimulationField::field() const {
    // Every alternative carries a `field` member, so callers get the DynField without knowing
    // which alternative is held.
    return std::visit([](const auto& f) -> const DynField& { return f.field; }, v_);
}

std::string SimulationField::debug() const {
    struct Visitor {
        std::string operator()(const BaseField& f) const { return "BaseField { field: " + f.field.debug() + " }"; }
        std::string operator()(const ProtocolField& f) const {
            return "ProtocolField { field: " + f.field.debug() + ", protocol: " + f.protocol.debug() + " }";
        }
        std::string operator()(const AgentProtocolField& f) const {
            return "AgentProtocolField { field: " + f.field.debug() + ", protocol: " + f.protocol.debug() +
                   ", agent: " + f.agent.debug() + " }";
        }
    };
    return std::visit(Visitor{}, v_);
}

void SimulationField::hash_feed(util::SipHasher13& h) const {
    // Hashing the alternative's index first keeps alternatives apart even where the members they
    // feed would produce the same bytes.
    h.write_index(v_.index());
    struct Visitor {
        util::SipHasher13& h;
        void operator()(const BaseField& f) const { f.field.hash_feed(h); }
        void operator()(const ProtocolField& f) const {
            f.field.hash_feed(h);
            f.protocol.hash_feed(h);
        }
        void operator()(const AgentProtocolField& f) const {
            f.field.hash_feed(h);
            f.protocol.hash_feed(h);
            f.agent.hash_feed(h);
        }
    };
    std::visit(Visitor{h}, v_);
}

}  // namespace tarnel::fields

namespace tarnel::fields {
namespace {

// These are the member names each variant's record may hold, passed to RecordReader::open. They
// match the keys to_persisted writes for that alternative.
constexpr std::array<std::string_view, 1> base_fields{"field"};
constexpr std::array<std::string_view, 2> protocol_fields{"field", "protocol"};
constexpr std::array<std::string_view, 3> agent_fields{"field", "protocol", "agent"};

// A variant's record, after its payload is found.
util::Result<persist::RecordReader> open_payload(const persist::EnumValue& e, std::string_view expected,
                                                 std::span<const std::string_view> fields) {
    // An enum value without a payload fails here, before any record is opened.
    TARNEL_ASSIGN_OR_RETURN(const persist::Value* payload, persist::require_payload(e, "struct variant"));
    return persist::RecordReader::open(*payload, expected, fields);
}

util::Result<SimulationField> read_base(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(const auto r,
                            open_payload(e, "struct variant SimulationField::BaseField with 1 element", base_fields));
    // The field is read through the tag table, so any registered field type can appear here.
    TARNEL_ASSIGN_OR_RETURN(DynField field, r.read("field", read_tagged_field));
    return SimulationField(BaseField{std::move(field)});
}

util::Result<SimulationField> read_protocol(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r,
        open_payload(e, "struct variant SimulationField::ProtocolField with 2 elements", protocol_fields));
    TARNEL_ASSIGN_OR_RETURN(DynField field, r.read("field", read_tagged_field));
    TARNEL_ASSIGN_OR_RETURN(names::IdentifierOrAddr protocol, r.read("protocol", names::read_identifier_or_addr));
    return SimulationField(ProtocolField{std::move(field), std::move(protocol)});
}

util::Result<SimulationField> read_agent(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r,
        open_payload(e, "struct variant SimulationField::AgentProtocolField with 3 elements", agent_fields));
    TARNEL_ASSIGN_OR_RETURN(DynField field, r.read("field", read_tagged_field));
    // Bound in place: a moved copy of the variant trips g++ 12's maybe-uninitialized warning.
    TARNEL_ASSIGN_OR_RETURN(auto&& protocol, r.read("protocol", names::read_identifier_or_addr));
    TARNEL_ASSIGN_OR_RETURN(names::Identifier agent, r.read("agent", names::read_identifier));
    return SimulationField(AgentProtocolField{std::move(field), std::move(protocol), std::move(agent)});
}

using VariantRead = util::Result<SimulationField> (*)(const persist::EnumValue&);

// In the order of the alternatives of SimulationField's variant.
constexpr auto variants = persist::variant_table<VariantRead>(
    {{"BaseField", &read_base}, {"ProtocolField", &read_protocol}, {"AgentProtocolField", &read_agent}});

// Wraps a payload as a one-entry map keyed by the variant name, which is the shape from_persisted
// reads back.
persist::Value entry(std::string_view name, persist::Value v) { return persist::Map{{persist::Value(std::string(name)), std::move(v)}}; }

}  // namespace

persist::Value SimulationField::to_persisted() const {
    struct Visitor {
        persist::Value operator()(const BaseField& f) const {
            return persist::Map{{persist::Value("field"), write_tagged(f.field)}};
        }
        persist::Value operator()(const ProtocolField& f) const {
            return persist::Map{{persist::Value("field"), write_tagged(f.field)},
                                {persist::Value("protocol"), names::to_persisted(f.protocol)}};
        }
        persist::Value operator()(const AgentProtocolField& f) const {
            return persist::Map{{persist::Value("field"), write_tagged(f.field)},
                                {persist::Value("protocol"), names::to_persisted(f.protocol)},
                                {persist::Value("agent"), names::to_persisted(f.agent)}};
        }
    };
    // The name comes from the table by alternative index. For example, index 2 gives
    // "AgentProtocolField", so reordering either the table or the variant would write wrong tags.
    return entry(variants.name(v_.index()), std::visit(Visitor{}, v_));
}

util::Result<SimulationField> SimulationField::from_persisted(const persist::Value& v) {
    // Reading is driven only by the `variants` table, so a new alternative also needs a reader
    // there at its variant index.
    return variants.read(v, "SimulationField");
}

}  // namespace tarnel::fields
