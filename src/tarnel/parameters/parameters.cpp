/*
 * Implements the Parameters mutators that fill the simulator registry. A protocol arrives as a
 * config document plus component values: already parsed, read from YAML or JSON text, or taken
 * from a built-in catalogue. Every such path ends in add_protocol_from_config, which picks the
 * registration name, rejects reserved names, builds the protocol and agent parsers and registers
 * both. Token whitelists and per-agent variables are changed by finding the built-in parsers in
 * the registry by type.
 */
#include "tarnel/parameters/parameters.hpp"

#include <array>

#include <fmt/format.h>

#include "tarnel/fields/agent_any_protocol_field.hpp"
#include "tarnel/fields/agent_variable.hpp"
#include "tarnel/fields/common_field.hpp"
#include "tarnel/fields/config_protocol.hpp"
#include "tarnel/persist/codecs.hpp"

namespace tarnel::parameters {
namespace {

// The names of the built-in entries; user protocols may not take them.
constexpr std::array<std::string_view, 3> reserved_protocol_names{"all", "variables", "common"};

// Chooses the text parser; only two formats exist, so anything other than Yaml is read as JSON.
enum class TextFormat { Yaml, Json };

util::Result<persist::Value> read_value(TextFormat format, std::string_view text) {
    return format == TextFormat::Yaml ? persist::from_yaml(text) : persist::from_json(text);
}

util::Result<fields::ProtocolParserConfig> read_config(TextFormat format, std::string_view text) {
    return format == TextFormat::Yaml ? fields::protocol_parser_config_from_yaml(text)
                                      : fields::protocol_parser_config_from_json(text);
}

util::Status add_from_text(Parameters& parameters, TextFormat format, std::string_view config_text,
                           std::string_view name, std::span<const std::string> component_texts) {
    std::vector<persist::Value> values;
    values.reserve(component_texts.size());
    // Parses component texts in order and stops at the first failure. For example, a bad second
    // text for protocol pool reports index 1 for protocol pool. The config text is read only after
    // every component text succeeds.
    for (std::size_t k = 0; k < component_texts.size(); ++k) {
        auto value = read_value(format, component_texts[k]);
        if (!value)
            return util::fail(std::move(value.error())
                                  .context(fmt::format(
                                      "Failed to parse metric name config parameter at index {} for protocol {}", k, name)));
        values.push_back(std::move(*value));
    }
    auto config = read_config(format, config_text);
    if (!config)
        return util::fail(
            std::move(config.error()).context(fmt::format("Failed to parse metric name config for protocol {}", name)));
    // Parsing errors return before this call, so a parse failure leaves the registry untouched.
    return parameters.add_protocol_from_config(*config, name, values);
}

// Wraps each string as one element of a single persisted array.
persist::Value string_array(std::span<const std::string> texts) {
    persist::Array array;
    array.reserve(texts.size());
    for (const auto& t : texts) array.emplace_back(t);
    return array;
}

// The built-in entries are never removed, but a registry read back from a
// persisted form need not hold them.
util::Error missing_builtin(std::string_view parser) {
    return util::Error(fmt::format("The registry holds no {}", parser));
}

}  // namespace

// Exact, case-sensitive comparison, so "All" is not reserved.
bool is_reserved_protocol_name(std::string_view name) {
    for (std::string_view reserved : reserved_protocol_names)
        if (name == reserved) return true;
    return false;
}

// A new parameter set has no custom functions and starts from the registry's built-in entries.
Parameters::Parameters(timeseries::WideInstant start_date)
    : start_date_(start_date), registry_(fields::SimulatorRegistry::with_builtin_entries()) {}

// Takes the registry as given and adds no built-ins, so the later lookups of built-in parsers can
// fail.
Parameters::Parameters(timeseries::WideInstant start_date, CustomFunctions custom_functions,
                       fields::SimulatorRegistry registry)
    : start_date_(start_date), custom_functions_(std::move(custom_functions)), registry_(std::move(registry)) {}

util::Status Parameters::add_protocol_from_config(const fields::ProtocolParserConfig& config, std::string_view name,
                                                  std::span<const persist::Value> component_values) {
    // A singleton name in the document wins over `name`, and the reserved check applies to the
    // chosen name. For example, name "common" with singleton "pool" is accepted as pool.
    const std::string_view chosen = config.singleton() ? config.singleton()->text() : name;
    if (is_reserved_protocol_name(chosen))
        return util::fail(fmt::format("Cannot add {} protocol with reserved word '{}'", config.name(), chosen));
    // Builds both parsers before registering, so a build failure registers nothing.
    auto parsers = fields::build_config_parsers(config, component_values);
    if (!parsers) return util::fail(std::move(parsers.error()));
    auto registered = registry_.register_protocol(chosen, std::move(parsers->protocol), std::move(parsers->agent));
    if (!registered) return util::fail(registered.error().to_error());
    return {};
}

util::Status Parameters::add_protocol_from_yaml(std::string_view config_text, std::string_view name,
                                                std::span<const std::string> component_texts) {
    return add_from_text(*this, TextFormat::Yaml, config_text, name, component_texts);
}

util::Status Parameters::add_protocol_from_json(std::string_view config_text, std::string_view name,
                                                std::span<const std::string> component_texts) {
    return add_from_text(*this, TextFormat::Json, config_text, name, component_texts);
}

util::Status Parameters::add_catalogue_protocol(fields::CatalogueProtocol protocol, std::string_view name,
                                                std::span<const std::string> tokens) {
    auto config = fields::read_catalogue_config(protocol);
    if (!config) return util::fail(std::move(config.error()));
    // A catalogue protocol gets exactly one component value, the token list as an array. For
    // example, tokens A and B become the single value ["A", "B"].
    const std::array<persist::Value, 1> values{string_array(tokens)};
    return add_protocol_from_config(*config, name, values);
}

util::Status Parameters::add_uniswap_v2_protocol(std::string_view name, std::string_view token0,
                                                 std::string_view token1) {
    // Copies the two views into owned strings, because add_catalogue_protocol takes a span of
    // std::string.
    const std::array<std::string, 2> tokens{std::string(token0), std::string(token1)};
    return add_catalogue_protocol(fields::CatalogueProtocol::UniswapV2, name, tokens);
}

util::Status Parameters::add_uniswap_v3_protocol(std::string_view name, std::string_view token0,
                                                 std::string_view token1) {
    const std::array<std::string, 2> tokens{std::string(token0), std::string(token1)};
    return add_catalogue_protocol(fields::CatalogueProtocol::UniswapV3, name, tokens);
}

util::Status Parameters::add_aave_v3_protocol(std::span<const std::string> tokens) {
    // The fixed name is used unless the catalogue document itself declares a singleton name, which
    // then wins.
    return add_catalogue_protocol(fields::CatalogueProtocol::AaveV3, "aave_v3", tokens);
}

util::Status Parameters::add_compound_v2_protocol(std::span<const std::string> tokens) {
    return add_catalogue_protocol(fields::CatalogueProtocol::CompoundV2, "compound_v2", tokens);
}

util::Status Parameters::add_common(std::span<const std::string> tokens) {
    // Looks up both parsers before touching either whitelist, so a missing built-in fails without
    // a partial update.
    auto* all = registry_.find_parser<fields::AgentAnyProtocolFieldParser>();
    if (all == nullptr) return util::fail(missing_builtin(fields::AgentAnyProtocolFieldParser::tag));
    auto* common = registry_.find_parser<fields::CommonFieldParser>();
    if (common == nullptr) return util::fail(missing_builtin(fields::CommonFieldParser::tag));
    // Both whitelists validate the whole list before adding anything, so a
    // refusal leaves both unchanged.
    if (auto added = all->whitelist().register_all_str(tokens); !added) return util::fail(added.error().message());
    if (auto added = common->whitelist().register_all_str(tokens); !added) return util::fail(added.error().message());
    return {};
}

util::Status Parameters::add_agents(std::span<const std::string> names) {
    for (const auto& name : names)
        if (auto registered = registry_.register_agent(name); !registered)
            return util::fail(registered.error().to_error());
    return {};
}

util::Status Parameters::add_agent_variables(std::string_view agent, std::span<const std::string> variables) {
    // The agent name is checked first, so an invalid agent fails before any variable is parsed.
    auto agent_name = names::Identifier::parse(agent);
    if (!agent_name) return util::fail(util::Error(agent_name.error().message()).context("Invalid agent name"));
    fields::AgentVariableParser::VariableSet added;
    // Parses every variable into a local set before the registry is touched; the first invalid
    // variable ends the call.
    for (const auto& variable : variables) {
        auto parsed = names::Identifier::parse(variable);
        if (!parsed)
            return util::fail(util::Error(parsed.error().message())
                                  .context(fmt::format("Variable {} is not a valid identifier", variable)));
        added.insert(std::move(*parsed));
    }
    // Looked up only after all names parse, so invalid input reports its own error even when the
    // parser is missing.
    auto* parser = registry_.find_parser<fields::AgentVariableParser>();
    if (parser == nullptr) return util::fail(missing_builtin(fields::AgentVariableParser::tag));
    auto& declared = parser->variables();
    auto it = declared.find(*agent_name);
    // The first declaration for an agent stores the set as it is, even an empty one when
    // `variables` is empty.
    if (it == declared.end()) {
        declared.emplace(std::move(*agent_name), std::move(added));
        return {};
    }
    // Checks every variable against the agent's declared set before merging, so one duplicate
    // rejects the whole list and adds none of it.
    for (const auto& variable : added)
        if (it->second.contains(variable))
            return util::fail(fmt::format("Agent variable '{}' for agent '{}' is already registered", variable.text(),
                                          agent_name->text()));
    it->second.merge(added);
    return {};
}

}  // namespace tarnel::parameters
