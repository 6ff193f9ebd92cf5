/*
 * Keeps the simulator's parser registry: one base parser, a set of agent names, and protocol
 * entries that each hold an agent-side and a protocol-side parser. Entries live in a vector in
 * insertion order, with a hash index from protocol name to vector position, so lookups avoid a
 * scan and output keeps registration order. Null parsers are replaced by an EmptyFieldParser at
 * construction, so stored parsers can be dereferenced. The registry round-trips through a
 * persisted map in which every parser is written with its tag.
 */
#include "tarnel/fields/registry.hpp"

#include <array>

#include "tarnel/fields/agent_any_protocol_field.hpp"
#include "tarnel/fields/agent_variable.hpp"
#include "tarnel/fields/common_field.hpp"
#include "tarnel/fields/empty_field_parser.hpp"
#include "tarnel/fields/global_field.hpp"
#include "tarnel/fields/tagged.hpp"
#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// Field names that RecordReader is opened with for a registry record and for an entry record.
constexpr std::array<std::string_view, 3> registry_fields{"base_parser", "agents", "parsers"};
constexpr std::array<std::string_view, 2> entry_fields{"agent", "protocol"};

// Replaces a null parser with an EmptyFieldParser so that later calls through agent, protocol and
// base_parser_ do not meet a null pointer.
std::unique_ptr<FieldParser> or_empty(std::unique_ptr<FieldParser> p) {
    if (p) return p;
    return std::make_unique<EmptyFieldParser>();
}

util::Result<ProtocolRegistryEntry> read_entry(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r, persist::RecordReader::open(v, "struct ProtocolRegistryEntry with 2 elements", entry_fields));
    // Both sides must be present before either is read.
    TARNEL_TRY(r.require_all());
    // Each side is read by its tag, which selects the concrete parser reader.
    TARNEL_ASSIGN_OR_RETURN(auto&& agent, r.read("agent", read_tagged_parser));
    TARNEL_ASSIGN_OR_RETURN(auto&& protocol, r.read("protocol", read_tagged_parser));
    return ProtocolRegistryEntry(std::move(agent), std::move(protocol));
}

}  // namespace

ProtocolRegistryEntry::ProtocolRegistryEntry(std::unique_ptr<FieldParser> agent_side,
                                             std::unique_ptr<FieldParser> protocol_side)
    : agent(or_empty(std::move(agent_side))), protocol(or_empty(std::move(protocol_side))) {}

// Copying clones both parsers, so a copy shares no parser object with its source.
ProtocolRegistryEntry::ProtocolRegistryEntry(const ProtocolRegistryEntry& o)
    : agent(o.agent->clone()), protocol(o.protocol->clone()) {}

ProtocolRegistryEntry& ProtocolRegistryEntry::operator=(const ProtocolRegistryEntry& o) {
    if (this != &o) {
        agent = o.agent->clone();
        protocol = o.protocol->clone();
    }
    return *this;
}

std::string RegistryBuildError::message() const {
    struct Visitor {
        std::string operator()(const ProtocolAlreadyExists& e) const {
            return "Protocol already exists " + std::string(e.name.text());
        }
        std::string operator()(const AgentAlreadyExists& e) const {
            return "Agent already exists " + std::string(e.name.text());
        }
    };
    return std::visit(Visitor{}, error);
}

SimulatorRegistry::SimulatorRegistry(std::unique_ptr<FieldParser> base_parser)
    : base_parser_(or_empty(std::move(base_parser))) {}

// Builds the registry with GlobalFieldParser as the base and three built-in protocols: all and
// variables, which have only an agent side, and common, which has only a protocol side.
SimulatorRegistry SimulatorRegistry::with_builtin_entries() {
    SimulatorRegistry r(std::make_unique<GlobalFieldParser>());
    // Fixed valid names on an empty registry: these cannot fail.
    (void)r.register_protocol("all", std::make_unique<EmptyFieldParser>(), std::make_unique<AgentAnyProtocolFieldParser>());
    (void)r.register_protocol("variables", std::make_unique<EmptyFieldParser>(), std::make_unique<AgentVariableParser>());
    (void)r.register_protocol("common", std::make_unique<CommonFieldParser>(), std::make_unique<EmptyFieldParser>());
    return r;
}

// Copying clones the base parser, while agents, entries and index are copied as values, and each
// entry's copy constructor clones its parsers. The copied index stays valid because it stores
// vector positions, not pointers.
SimulatorRegistry::SimulatorRegistry(const SimulatorRegistry& o)
    : base_parser_(o.base_parser_->clone()), agents_(o.agents_), entries_(o.entries_), index_(o.index_) {}

SimulatorRegistry& SimulatorRegistry::operator=(const SimulatorRegistry& o) {
    if (this != &o) {
        SimulatorRegistry copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// A replacement keeps the entry's original position, so the index and the persisted order stay
// unchanged; a new name goes at the end, indexed by the vector size before the append.
void SimulatorRegistry::insert_entry(names::IdentifierOrAddr name, ProtocolRegistryEntry e) {
    if (auto it = index_.find(name); it != index_.end()) {
        entries_[it->second].second = std::move(e);
        return;
    }
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), std::move(e));
}

std::expected<void, FromStrRegistryBuildError<names::ProtocolNameParseError>> SimulatorRegistry::register_protocol(
    std::string_view name, std::unique_ptr<FieldParser> protocol, std::unique_ptr<FieldParser> agent) {
    using Error = FromStrRegistryBuildError<names::ProtocolNameParseError>;
    auto parsed = names::IdentifierOrAddr::parse(name);
    if (!parsed) return std::unexpected(Error{std::move(parsed.error())});
    // register_protocol refuses a name that is already registered, while from_persisted lets the
    // later entry replace the earlier one through insert_entry.
    if (index_.contains(*parsed)) {
        return std::unexpected(Error{RegistryBuildError{RegistryBuildError::ProtocolAlreadyExists{std::move(*parsed)}}});
    }
    // The caller passes protocol before agent, but the entry constructor takes agent first, so the
    // arguments are swapped here.
    insert_entry(std::move(*parsed), ProtocolRegistryEntry(std::move(agent), std::move(protocol)));
    return {};
}

std::expected<void, FromStrRegistryBuildError<names::ValidationReport>> SimulatorRegistry::register_agent(
    std::string_view name) {
    using Error = FromStrRegistryBuildError<names::ValidationReport>;
    auto parsed = names::Identifier::parse(name);
    if (!parsed) return std::unexpected(Error{std::move(parsed.error())});
    // Agent names are unique: a repeat fails with AgentAlreadyExists instead of being ignored.
    if (agents_.contains(*parsed)) {
        return std::unexpected(Error{RegistryBuildError{RegistryBuildError::AgentAlreadyExists{std::move(*parsed)}}});
    }
    agents_.insert(std::move(*parsed));
    return {};
}

// A name that does not parse and a name that is not registered both fail with the original text,
// so the error does not tell the two cases apart.
std::expected<ProtocolLookup, std::string> SimulatorRegistry::protocol(std::string_view name) const {
    auto parsed = names::IdentifierOrAddr::parse(name);
    if (!parsed) return std::unexpected(std::string(name));
    auto it = index_.find(*parsed);
    if (it == index_.end()) return std::unexpected(std::string(name));
    const auto& [key, e] = entries_[it->second];
    // The pointers refer into entries_ and are invalidated by any later registration that makes
    // the vector reallocate.
    return ProtocolLookup{&key, &e};
}

const ProtocolRegistryEntry* SimulatorRegistry::entry(const names::IdentifierOrAddr& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

ProtocolRegistryEntry* SimulatorRegistry::entry_mut(const names::IdentifierOrAddr& name) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// An unparsable name gives nullptr, the same result as an unknown one.
ProtocolRegistryEntry* SimulatorRegistry::entry_mut(std::string_view name) {
    auto parsed = names::IdentifierOrAddr::parse(name);
    return parsed ? entry_mut(*parsed) : nullptr;
}

// An unparsable agent name is reported as absent.
bool SimulatorRegistry::has_agent(std::string_view agent) const {
    auto parsed = names::Identifier::parse(agent);
    return parsed && agents_.contains(*parsed);
}

std::string SimulatorRegistry::debug() const {
    std::string out = "SimulatorRegistry { base_parser: " + base_parser_->debug() + ", agents: {";
    bool first = true;
    for (const auto& a : agents_) {
        out += first ? "" : ", ";
        first = false;
        out += a.debug();
    }
    out += "}, parsers: {";
    first = true;
    // Entries are printed in registration order.
    for (const auto& [name, e] : entries_) {
        out += first ? "" : ", ";
        first = false;
        out += name.debug() + ": ProtocolRegistryEntry { agent: " + e.agent->debug() +
               ", protocol: " + e.protocol->debug() + " }";
    }
    return out + "} }";
}

// Writes a map with base_parser, agents as an array, and parsers as a map from protocol name to an
// {agent, protocol} record; each parser is written with its tag so that read_tagged_parser can
// choose its reader.
persist::Value SimulatorRegistry::to_persisted() const {
    persist::Array agents;
    agents.reserve(agents_.size());
    for (const auto& a : agents_) agents.push_back(names::to_persisted(a));
    persist::Map parsers;
    parsers.reserve(entries_.size());
    for (const auto& [name, e] : entries_) {
        persist::Map record{{persist::Value("agent"), write_tagged(*e.agent)},
                            {persist::Value("protocol"), write_tagged(*e.protocol)}};
        parsers.emplace_back(names::to_persisted(name), persist::Value(std::move(record)));
    }
    return persist::Map{{persist::Value("base_parser"), write_tagged(*base_parser_)},
                        {persist::Value("agents"), persist::Value(std::move(agents))},
                        {persist::Value("parsers"), persist::Value(std::move(parsers))}};
}

util::Result<SimulatorRegistry> SimulatorRegistry::from_persisted(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r, persist::RecordReader::open(v, "struct SimulatorRegistry with 3 elements", registry_fields));
    // Every field must be present before any is read.
    TARNEL_TRY(r.require_all());
    // The base parser is read first because the registry is constructed around it; agents and
    // entries are then added directly, without the duplicate checks of the register methods.
    TARNEL_ASSIGN_OR_RETURN(auto&& base, r.read("base_parser", read_tagged_parser));
    SimulatorRegistry out(std::move(base));

    TARNEL_ASSIGN_OR_RETURN(const std::span<const persist::Value> agents,
                            r.read("agents", [](const persist::Value& a) { return persist::read_array(a); }));
    for (const auto& a : agents) {
        TARNEL_ASSIGN_OR_RETURN(auto&& agent, names::read_identifier(a));
        out.agents_.insert(std::move(agent));
    }

    TARNEL_ASSIGN_OR_RETURN(const persist::Map* parsers,
                            r.read("parsers", [](const persist::Value& p) { return persist::read_map(p); }));
    for (const auto& [key, value] : *parsers) {
        TARNEL_ASSIGN_OR_RETURN(auto&& name, names::read_identifier_or_addr(key));
        TARNEL_ASSIGN_OR_RETURN(auto&& e, read_entry(value));
        // A name written twice (or an address in two spellings): the last wins, as for any map.
        out.insert_entry(std::move(name), std::move(e));
    }
    return out;
}

}  // namespace tarnel::fields
