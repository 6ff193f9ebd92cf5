/*
 * Builds the two configured field parsers of a protocol from its parser configuration and the
 * document's component values. build_config_parsers first instantiates each declared component
 * from the value at the same index; token whitelists are the only kind. It then gives both parsers
 * copies of those components, each with the metrics of one side: protocol-wide or per agent. The
 * first component that fails stops the build with its error.
 */
#include "tarnel/fields/config_protocol.hpp"

#include <algorithm>

#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// Every array item must be a string; one non-string item fails the whole read, and a whitelist
// registration error is passed on as its message.
util::Result<TokenWhitelist> read_token_array(const persist::Value& value) {
    TARNEL_ASSIGN_OR_RETURN(auto items, persist::read_array(value));
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const persist::Value& item : items) {
        TARNEL_ASSIGN_OR_RETURN(auto text, persist::read_string(item));
        texts.push_back(std::move(text));
    }
    TokenWhitelist whitelist;
    if (auto added = whitelist.register_all_str(std::span<const std::string>(texts)); !added)
        return util::fail(added.error().message());
    return whitelist;
}

std::vector<ConfigFieldParserMetric> metrics_of(const std::vector<ProtocolParserFieldConfig>& entries) {
    std::vector<ConfigFieldParserMetric> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        ConfigFieldParserMetric metric{e.symbol, {}};
        metric.options.reserve(e.parameters.size());
        // The parameter's optional_name flag becomes the option's positional flag, so such a
        // parameter may also be given at its index without its name.
        for (const auto& p : e.parameters) metric.options.push_back(ConfigFieldParserOption{p.type, p.name, p.optional_name});
        out.push_back(std::move(metric));
    }
    return out;
}

}  // namespace

util::Result<ConfigFieldComponent> instantiate_component(ConfigFieldComponentType type, const persist::Value& value) {
    // The switch has one case; the whitelist read below runs for every type.
    switch (type) {
        case ConfigFieldComponentType::TokenWhitelist: break;
    }
    auto whitelist = read_token_array(value);
    if (!whitelist) return util::fail(std::move(whitelist.error()).context("Expected Token array"));
    return ConfigFieldComponent{std::move(*whitelist)};
}

util::Result<std::vector<ConfigFieldComponent>> instantiate_components(const ProtocolParserConfig& config,
                                                                       std::span<const persist::Value> values) {
    // Extra values or extra declared components are dropped without an error: with 3 declared
    // components and 2 values, only 2 components are built.
    const std::size_t n = std::min(config.components().size(), values.size());
    std::vector<ConfigFieldComponent> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        TARNEL_ASSIGN_OR_RETURN(auto component, instantiate_component(config.components()[k], values[k]));
        out.push_back(std::move(component));
    }
    return out;
}

ConfiguredProtocolParsers make_config_parsers(const ProtocolParserConfig& config,
                                              const std::vector<ConfigFieldComponent>& components) {
    return ConfiguredProtocolParsers{
        std::make_unique<ConfigFieldParser>(components, metrics_of(config.protocol_metrics())),
        std::make_unique<ConfigFieldParser>(components, metrics_of(config.agent_metrics())),
    };
}

util::Result<ConfiguredProtocolParsers> build_config_parsers(const ProtocolParserConfig& config,
                                                             std::span<const persist::Value> values) {
    TARNEL_ASSIGN_OR_RETURN(auto components, instantiate_components(config, values));
    return make_config_parsers(config, components);
}

}  // namespace tarnel::fields
