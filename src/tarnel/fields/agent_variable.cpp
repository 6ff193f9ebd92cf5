/*
 * Implements a field naming one agent variable, and its parser. The parser accepts only
 * identifiers shaped <agent>.variables.<name> whose variable is listed for that agent in its map
 * of agents to variable sets. The field persists as its identifier alone. The parser persists as a
 * record whose "variables" entry maps each agent to an array of variable names, and read rebuilds
 * that map.
 */
#include "tarnel/fields/agent_variable.hpp"

#include <array>

#include <fmt/format.h>

#include "tarnel/fields/option_resolution.hpp"
#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

constexpr std::array<std::string_view, 1> parser_fields{"variables"};

}  // namespace

bool AgentVariable::dyn_eq(const Field& other) const {
    const auto* o = other.downcast<AgentVariable>();
    return o != nullptr && o->name_ == name_;
}

persist::Value AgentVariable::to_persisted() const { return names::to_persisted(name_); }

util::Result<DynField> AgentVariable::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto name, names::read_identifier(v));
    return DynField(std::make_shared<AgentVariable>(std::move(name)));
}

// False when the agent is unknown or lacks the variable.
bool AgentVariableParser::has_variable(std::string_view agent, std::string_view variable) const {
    auto it = variables_.find(agent);
    return it != variables_.end() && it->second.contains(variable);
}

// The metric name is ignored. Options are rejected first, then the shape, then the lookup:
// "alice.variables.x" checks variable "x" of agent "alice", while "alice.x" fails the shape test.
util::Result<DynField> AgentVariableParser::parse(std::string_view /*name*/,
                                                  const names::ComposedIdentifierRef& identifier) const {
    TARNEL_TRY(reject_options(identifier));
    const auto& components = identifier.components;
    if (components.size() != 3 || components[1] != "variables") {
        return util::fail("Agent variable parser only supports three-part identifiers: <agent>.variables.<name>");
    }
    const std::string_view agent = components[0];
    const std::string_view variable = components[2];
    auto it = variables_.find(agent);
    if (it != variables_.end()) {
        if (auto found = it->second.find(variable); found != it->second.end()) {
            // The field takes the identifier stored in the set, not the text component of the
            // source.
            return DynField(std::make_shared<AgentVariable>(*found));
        }
    }
    return util::fail(fmt::format("Agent {} doesn't possess variable {}", agent, variable));
}

// Writes only the field's stored name text, with no agent prefix.
util::Status AgentVariableParser::write_typed(const AgentVariable& field, std::string& out) const {
    out += field.name().text();
    return {};
}

// Agents and names come out in the iteration order of the map and each set.
persist::Value AgentVariableParser::to_persisted() const {
    persist::Map agents;
    agents.reserve(variables_.size());
    for (const auto& [agent, names_of_agent] : variables_) {
        persist::Array list;
        list.reserve(names_of_agent.size());
        for (const auto& n : names_of_agent) list.push_back(names::to_persisted(n));
        agents.emplace_back(names::to_persisted(agent), persist::Value(std::move(list)));
    }
    return persist::Map{{persist::Value("variables"), persist::Value(std::move(agents))}};
}

std::string AgentVariableParser::debug() const {
    std::string out = "AgentVariableParser { variables: {";
    bool first_agent = true;
    for (const auto& [agent, names_of_agent] : variables_) {
        out += first_agent ? "" : ", ";
        first_agent = false;
        out += agent.debug() + ": {";
        bool first = true;
        for (const auto& n : names_of_agent) {
            out += first ? "" : ", ";
            first = false;
            out += n.debug();
        }
        out += "}";
    }
    return out + "} }";
}

// Every key must read as an identifier and every value as an array of identifiers; any failing
// element fails the whole read.
util::Result<std::unique_ptr<FieldParser>> AgentVariableParser::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto record,
                            persist::RecordReader::open(v, "struct AgentVariableParser with 1 element", parser_fields));
    TARNEL_ASSIGN_OR_RETURN(auto node, record.required("variables"));
    TARNEL_ASSIGN_OR_RETURN(auto map, persist::read_map(*node));
    VariableMap variables;
    for (const auto& [key, value] : *map) {
        TARNEL_ASSIGN_OR_RETURN(auto agent, names::read_identifier(key));
        TARNEL_ASSIGN_OR_RETURN(auto list, persist::read_array(value));
        VariableSet set;
        for (const auto& item : list) {
            TARNEL_ASSIGN_OR_RETURN(auto variable, names::read_identifier(item));
            set.insert(std::move(variable));
        }
        // A repeated agent key: the last one wins, as for any map.
        variables.insert_or_assign(std::move(agent), std::move(set));
    }
    return std::make_unique<AgentVariableParser>(std::move(variables));
}

}  // namespace tarnel::fields
