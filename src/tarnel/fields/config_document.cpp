/*
 * Reads a protocol parser configuration from YAML or JSON text. The text is decoded into a
 * persisted value and read into an unchecked record of name, optional singleton, component types
 * and two metric lists. That record is then validated so that metric symbols are unique within
 * each list. Read failures return as they arise, while a validation failure is turned into a read
 * error against the whole value. Absent lists read as empty, absent or null strings as not given,
 * and an absent optional_name as false.
 */
#include "tarnel/fields/config_document.hpp"

#include <array>
#include <set>

#include <fmt/format.h>

#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// The position of each name is its ConfigFieldComponentType value. Reading casts the index to the
// enum, and writing indexes this table with the enum.
constexpr std::array<std::string_view, 1> component_type_names{"Whitelist<Token>"};
// Allowed keys for each record kind, passed to RecordReader::open.
constexpr std::array<std::string_view, 3> parameter_fields{"name", "type", "optional_name"};
constexpr std::array<std::string_view, 4> metric_fields{"name", "doc", "symbol", "parameters"};
constexpr std::array<std::string_view, 5> config_fields{"name", "singleton", "components", "protocol_metrics",
                                                        "agent_metrics"};

// Absent and null both mean "not given".
util::Result<std::optional<std::string>> read_optional_string(const persist::Value* v) {
    if (v == nullptr || v->is<persist::Null>()) return std::optional<std::string>{};
    TARNEL_ASSIGN_OR_RETURN(std::string s, persist::read_string(*v));
    return std::optional<std::string>(std::move(s));
}

// An absent list is empty.
template <class ReadOne>
util::Result<std::vector<persist::read_value_t<ReadOne>>> read_list_or_empty(const persist::RecordReader& r,
                                                                             std::string_view name, ReadOne read_one) {
    // read_optional yields an empty optional when the key is absent, and that becomes an empty
    // vector. A present list with an element that fails to read still fails.
    TARNEL_ASSIGN_OR_RETURN(auto list, r.read_optional(name, persist::list_of(std::move(read_one))));
    if (!list) return std::vector<persist::read_value_t<ReadOne>>();
    return std::move(*list);
}

// A named function so it can be passed where a reader callback is expected.
util::Result<bool> read_flag(const persist::Value& v) { return persist::read_bool(v); }

util::Result<ProtocolParserFieldParameterConfig> read_parameter(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r,
        persist::RecordReader::open(v, "struct ProtocolParserFieldParameterConfig with 3 elements", parameter_fields));
    TARNEL_ASSIGN_OR_RETURN(names::Identifier name, r.read("name", names::read_identifier));
    TARNEL_ASSIGN_OR_RETURN(const ConfigFieldParameterType type, r.read("type", read_config_parameter_type));
    TARNEL_ASSIGN_OR_RETURN(const std::optional<bool> optional_name, r.read_optional("optional_name", read_flag));
    return ProtocolParserFieldParameterConfig{std::move(name), type, optional_name.value_or(false)};
}

util::Result<ProtocolParserFieldConfig> read_metric(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const auto r, persist::RecordReader::open(
                                              v, "struct ProtocolParserFieldConfig with 4 elements", metric_fields));
    // The record's name key fills the title slot of the metric.
    TARNEL_ASSIGN_OR_RETURN(std::optional<std::string> title, read_optional_string(r.optional("name")));
    TARNEL_ASSIGN_OR_RETURN(std::optional<std::string> doc, read_optional_string(r.optional("doc")));
    TARNEL_ASSIGN_OR_RETURN(names::Identifier symbol, r.read("symbol", names::read_identifier));
    TARNEL_ASSIGN_OR_RETURN(auto parameters, read_list_or_empty(r, "parameters", read_parameter));
    return ProtocolParserFieldConfig{std::move(title), std::move(doc), std::move(symbol), std::move(parameters)};
}

// The first symbol met a second time, scanning in order.
const names::Identifier* first_repeated_symbol(const std::vector<ProtocolParserFieldConfig>& metrics) {
    // The set holds views into the metrics' symbol text, valid for this scan because metrics
    // outlives it.
    std::set<std::string_view> seen;
    for (const auto& m : metrics)
        if (!seen.insert(m.symbol.text()).second) return &m.symbol;
    return nullptr;
}

}  // namespace

util::Result<ProtocolParserConfig> ProtocolParserConfig::validate(ProtocolParserConfigUnchecked unchecked) {
    // Each list is checked on its own, so the same symbol may appear once in protocol_metrics and
    // once in agent_metrics.
    for (const auto* list : {&unchecked.protocol_metrics, &unchecked.agent_metrics})
        if (const names::Identifier* repeated = first_repeated_symbol(*list))
            return util::fail(
                fmt::format("Encounter metric symbol `{}` multiple times, should be unique", repeated->text()));
    // Takes ownership of the unchecked record; it becomes a ProtocolParserConfig only after both
    // lists pass.
    return ProtocolParserConfig(std::move(unchecked));
}

util::Result<ConfigFieldComponentType> read_config_component_type(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const std::size_t index,
                            persist::read_unit_variant(v, "ConfigFieldComponentType", component_type_names));
    return static_cast<ConfigFieldComponentType>(index);
}

persist::Value write_config_component_type(ConfigFieldComponentType t) {
    return persist::Value(std::string(component_type_names[static_cast<std::size_t>(t)]));
}

util::Result<ProtocolParserConfigUnchecked> read_protocol_parser_config_unchecked(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(
        const auto r,
        persist::RecordReader::open(v, "struct ProtocolParserConfigUnchecked with 5 elements", config_fields));
    TARNEL_ASSIGN_OR_RETURN(std::string name,
                            r.read("name", [](const persist::Value& n) { return persist::read_string(n); }));
    std::optional<names::IdentifierOrAddr> singleton;
    // An absent or null singleton leaves it empty; any other value must read as an identifier or
    // address.
    if (const persist::Value* s = r.optional("singleton"); s != nullptr && !s->is<persist::Null>()) {
        TARNEL_ASSIGN_OR_RETURN(singleton, names::read_identifier_or_addr(*s));
    }
    TARNEL_ASSIGN_OR_RETURN(auto components, read_list_or_empty(r, "components", read_config_component_type));
    TARNEL_ASSIGN_OR_RETURN(auto protocol_metrics, read_list_or_empty(r, "protocol_metrics", read_metric));
    TARNEL_ASSIGN_OR_RETURN(auto agent_metrics, read_list_or_empty(r, "agent_metrics", read_metric));
    return ProtocolParserConfigUnchecked{std::move(name), std::move(singleton), std::move(components),
                                         std::move(protocol_metrics), std::move(agent_metrics)};
}

util::Result<ProtocolParserConfig> read_protocol_parser_config(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(ProtocolParserConfigUnchecked unchecked, read_protocol_parser_config_unchecked(v));
    auto checked = ProtocolParserConfig::validate(std::move(unchecked));
    // Only the validation message is kept, and it is raised again through read_error on the whole
    // input value.
    if (!checked) return util::fail(persist::read_error(v, std::move(checked.error().message)));
    return checked;
}

util::Result<ProtocolParserConfig> protocol_parser_config_from_yaml(std::string_view text) {
    // Both text entry points share read_protocol_parser_config once the text is decoded.
    TARNEL_ASSIGN_OR_RETURN(const persist::Value v, persist::from_yaml(text));
    return read_protocol_parser_config(v);
}

util::Result<ProtocolParserConfig> protocol_parser_config_from_json(std::string_view text) {
    TARNEL_ASSIGN_OR_RETURN(const persist::Value v, persist::from_json(text));
    return read_protocol_parser_config(v);
}

}  // namespace tarnel::fields
