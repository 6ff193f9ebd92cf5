/*
 * Implements the parser for fields described by configuration. It holds a list of components, of
 * which only a token whitelist exists, and an ordered list of metrics, each a symbol with typed
 * options. The constructor indexes metrics by symbol text. parse finds the metric by name, takes
 * each option in declared order through an OptionMatcher, converts its text by type and returns a
 * ConfigField holding the metric index and one value per option. write_typed reverses this,
 * writing the symbol and each given option as name="value". Persisted, the parser is a
 * {components, fields} record whose fields key is left out when empty and read as empty when
 * absent.
 */
#include "tarnel/fields/config_field_parser.hpp"

#include <array>

#include <fmt/format.h>

#include "tarnel/fields/option_resolution.hpp"
#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// The only component variant; from_persisted reads it as a newtype around a token whitelist.
constexpr std::array<std::string_view, 1> component_variants{"TokenWhitelist"};
constexpr std::array<std::string_view, 3> option_fields{"type", "name", "positional"};
constexpr std::array<std::string_view, 2> parser_fields{"components", "fields"};

// Conversion failures pass through with the conversion's own message.
template <class T, class E>
util::Result<ConfigFieldParameterValue> value_or_message(std::expected<T, E> r) {
    // The error's own message is kept without added context.
    if (!r) return util::fail(r.error().message());
    return ConfigFieldParameterValue(std::move(*r));
}

util::Result<ConfigFieldParserMetric> read_metric(const persist::Value& v) {
    // Each metric is persisted as a pair of symbol and option list, the two-element array that
    // to_persisted writes.
    TARNEL_ASSIGN_OR_RETURN(auto&& pair, persist::read_pair(v, names::read_identifier,
                                                          persist::list_of(ConfigFieldParserOption::from_persisted)));
    return ConfigFieldParserMetric{std::move(pair.first), std::move(pair.second)};
}

// Only persisted state can pair a field with a parser it did not come from.
util::Error foreign_field(const ConfigField& field, std::size_t metrics) {
    // For index 5 with 2 options against 3 metrics this reads: Field index 5 with 2 options does
    // not match the parser's 3 metrics.
    return util::Error(fmt::format("Field index {} with {} options does not match the parser's {} metrics",
                                   field.index(), field.options().size(), metrics));
}

}  // namespace

std::string ConfigFieldComponent::debug() const { return "TokenWhitelist(" + token_whitelist.debug() + ")"; }

persist::Value ConfigFieldComponent::to_persisted() const {
    return persist::Map{{persist::Value("TokenWhitelist"), token_whitelist.to_persisted()}};
}

util::Result<ConfigFieldComponent> ConfigFieldComponent::from_persisted(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const persist::EnumValue e,
                            persist::read_enum(v, "ConfigFieldComponent", component_variants));
    TARNEL_ASSIGN_OR_RETURN(auto&& whitelist, persist::read_newtype(e, TokenWhitelist::from_persisted));
    return ConfigFieldComponent{std::move(whitelist)};
}

std::string ConfigFieldParserOption::debug() const {
    return fmt::format("ConfigFieldParserOption {{ type: {}, name: {}, positional: {} }}", document_name(type),
                       name.debug(), positional);
}

persist::Value ConfigFieldParserOption::to_persisted() const {
    return persist::Map{{persist::Value("type"), write_config_parameter_type(type)},
                        {persist::Value("name"), names::to_persisted(name)},
                        {persist::Value("positional"), persist::Value(positional)}};
}

util::Result<ConfigFieldParserOption> ConfigFieldParserOption::from_persisted(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const auto record, persist::RecordReader::open(
                                                   v, "struct ConfigFieldParserOption with 3 elements", option_fields));
    TARNEL_ASSIGN_OR_RETURN(const ConfigFieldParameterType type, record.read("type", read_config_parameter_type));
    TARNEL_ASSIGN_OR_RETURN(auto&& name, record.read("name", names::read_identifier));
    TARNEL_ASSIGN_OR_RETURN(const bool positional,
                            record.read("positional", [](const persist::Value& p) { return persist::read_bool(p); }));
    return ConfigFieldParserOption{type, std::move(name), positional};
}

const TokenWhitelist* ConfigFieldParser::whitelist() const {
    // Only the first component's whitelist is used. With no components there is none, and convert
    // falls back to bare symbols.
    return components_.empty() ? nullptr : &components_.front().token_whitelist;
}

util::Result<ConfigFieldParameterValue> ConfigFieldParser::convert(ConfigFieldParameterType type,
                                                                   std::string_view text) const {
    using T = ConfigFieldParameterType;
    const TokenWhitelist* wl = whitelist();
    switch (value_type(type)) {
        case T::Token:
            // With a whitelist, a token resolves to its whitelist index; without one, the same
            // text parses as a bare symbol. The stored alternative therefore depends on the
            // parser's components.
            if (wl != nullptr) return value_or_message(WhitelistIndex::from_required(text, *wl));
            return value_or_message(names::TokenSymbol::parse(text));
        case T::TokenPair:
            if (wl != nullptr) return value_or_message(TokenIdPair::from_required(text, *wl));
            return value_or_message(names::TokenSymbolPair::parse(text));
        case T::Identifier: return value_or_message(names::Identifier::parse(text));
        case T::IdentifierOrAddress: return value_or_message(names::IdentifierOrAddr::parse(text));
        case T::Address: return value_or_message(names::EthAddress::parse(text));
        // Any type not listed falls through, and the raw text is stored as a string value.
        default: break;
    }
    return ConfigFieldParameterValue(util::SharedString(text));
}

ConfigFieldParser::ConfigFieldParser(std::vector<ConfigFieldComponent> components,
                                     std::vector<ConfigFieldParserMetric> fields)
    : components_(std::move(components)), fields_(std::move(fields)) {
    positions_.reserve(fields_.size());
    // positions_ maps each symbol's text to the metric's position in fields_, which is the index
    // parse stores in the field.
    for (std::size_t k = 0; k < fields_.size(); ++k) positions_.emplace(fields_[k].symbol.text(), k);
}

util::Result<DynField> ConfigFieldParser::parse(std::string_view name,
                                                const names::ComposedIdentifierRef& identifier) const {
    const auto found = positions_.find(name);
    // Unlike the market spot parser, there is no fallback to the base parse: an unknown name fails
    // with Invalid field followed by the name.
    if (found == positions_.end()) return util::fail("Invalid field " + std::string(name));
    const std::size_t index = found->second;
    const auto& parameters = fields_[index].options;
    OptionMatcher matcher(identifier);
    std::vector<ConfigFieldParameterValue> values;
    values.reserve(parameters.size());
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto& p = parameters[k];
        // take gets the option's position, its name, whether it may be positional and whether its
        // type is required. It either fails, yields no text for an option not given, or yields the
        // text.
        auto text = matcher.take(k, p.name.text(), p.positional, is_required(p.type));
        if (!text) return util::fail(text.error().to_error());
        if (!*text) {
            // An option not given still gets a default None entry. This keeps values aligned one
            // to one with the metric's options, which write_typed checks.
            values.emplace_back();
            continue;
        }
        TARNEL_ASSIGN_OR_RETURN(auto value, convert(p.type, **text));
        values.push_back(std::move(value));
    }
    // finish runs after every option is taken; its error rejects the identifier.
    if (auto rest = matcher.finish(); !rest) return util::fail(rest.error().to_error());
    return DynField(std::make_shared<ConfigField>(index, std::move(values)));
}

util::Status ConfigFieldParser::write_value(const ConfigFieldParameterValue& value, std::string& out) const {
    // A static empty whitelist stands in when there are no components, so the visitor always has
    // one to look ids up in.
    static const TokenWhitelist no_whitelist;
    const TokenWhitelist& wl = whitelist() != nullptr ? *whitelist() : no_whitelist;
    struct Visitor {
        const TokenWhitelist& wl;
        std::string& out;
        util::Status operator()(const names::TokenSymbol& v) const { return append(v.text()); }
        util::Status operator()(const WhitelistIndex& v) const {
            TARNEL_ASSIGN_OR_RETURN(auto symbol, symbol_text(wl, v));
            return append(symbol);
        }
        util::Status operator()(const names::TokenSymbolPair& v) const { return append(v.text()); }
        util::Status operator()(const TokenIdPair& v) const {
            TARNEL_ASSIGN_OR_RETURN(auto base, symbol_text(wl, v.base));
            // Base and quote are both looked up before anything is appended, so a failed lookup
            // adds no partial pair.
            TARNEL_ASSIGN_OR_RETURN(auto quote, symbol_text(wl, v.quote));
            out += base;
            out += '/';
            return append(quote);
        }
        util::Status operator()(const names::Identifier& v) const { return append(v.text()); }
        util::Status operator()(const names::IdentifierOrAddr& v) const { return append(v.text()); }
        util::Status operator()(const names::EthAddress& v) const { return append(v.text()); }
        util::Status operator()(const util::SharedString& v) const { return append(v.view()); }
        // Writes nothing; write_typed already skips None values.
        util::Status operator()(const NoParameterValue&) const { return {}; }
        util::Status append(std::string_view s) const {
            out += s;
            return {};
        }
    };
    return std::visit(Visitor{wl, out}, value.variant());
}

util::Status ConfigFieldParser::write_typed(const ConfigField& field, std::string& out) const {
    // A field from another parser, which only persisted state can produce, may carry an index or
    // option count this parser lacks. Both are checked before fields_ is indexed.
    if (field.index() >= fields_.size() || field.options().size() != fields_[field.index()].options.size())
        return util::fail(foreign_field(field, fields_.size()));
    const auto& metric = fields_[field.index()];
    out += metric.symbol.text();
    bool first = true;
    for (std::size_t k = 0; k < field.options().size(); ++k) {
        const auto& value = field.options()[k];
        // Options not given are left out entirely.
        if (value.is_none()) continue;
        // The first written option opens the brace list, and later ones add a comma. A metric
        // price whose pair option holds token ids for ETH and USDC writes price:{pair="ETH/USDC"},
        // and one with every option None writes just price.
        out += first ? ":{" : ",";
        first = false;
        out += metric.options[k].name.text();
        out += "=\"";
        // If a value fails to write, out keeps what was appended so far.
        TARNEL_TRY(write_value(value, out));
        out += '"';
    }
    if (!first) out += '}';
    return {};
}

persist::Value ConfigFieldParser::to_persisted() const {
    persist::Array components;
    for (const auto& c : components_) components.push_back(c.to_persisted());
    persist::Map record{{persist::Value("components"), persist::Value(std::move(components))}};
    // Components are always written; fields only when non-empty, and read supplies an empty list
    // when the key is absent.
    if (!fields_.empty()) {
        persist::Array fields;
        for (const auto& metric : fields_) {
            persist::Array options;
            for (const auto& o : metric.options) options.push_back(o.to_persisted());
            // Each metric becomes the two-element array [symbol, options] that read_metric reads
            // back with read_pair.
            fields.push_back(persist::Array{names::to_persisted(metric.symbol), persist::Value(std::move(options))});
        }
        record.emplace_back(persist::Value("fields"), persist::Value(std::move(fields)));
    }
    return record;
}

std::string ConfigFieldParser::debug() const {
    std::string out = "ConfigFieldParser { components: [";
    for (std::size_t k = 0; k < components_.size(); ++k) {
        if (k > 0) out += ", ";
        out += components_[k].debug();
    }
    out += "], fields: [";
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        if (k > 0) out += ", ";
        out += '(';
        out += fields_[k].symbol.debug();
        out += ", [";
        for (std::size_t j = 0; j < fields_[k].options.size(); ++j) {
            if (j > 0) out += ", ";
            out += fields_[k].options[j].debug();
        }
        out += "])";
    }
    return out + "] }";
}

util::Result<std::unique_ptr<FieldParser>> ConfigFieldParser::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const auto record,
                            persist::RecordReader::open(v, "struct ConfigFieldParser with 2 elements", parser_fields));
    TARNEL_ASSIGN_OR_RETURN(auto&& components,
                            record.read("components", persist::list_of(ConfigFieldComponent::from_persisted)));
    // An absent fields key yields an empty metric list through value_or.
    TARNEL_ASSIGN_OR_RETURN(auto&& fields, record.read_optional("fields", persist::list_of(read_metric)));
    return std::make_unique<ConfigFieldParser>(std::move(components),
                                               std::move(fields).value_or(std::vector<ConfigFieldParserMetric>()));
}

util::Result<std::unique_ptr<FieldParser>> read_config_field_parser(const persist::Value& v) {
    // Free-function entry point for reading a persisted ConfigFieldParser.
    return ConfigFieldParser::read(v);
}

}  // namespace tarnel::fields
