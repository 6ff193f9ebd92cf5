/*
 * Implements typed option values and the field that holds them. A value is a variant over token,
 * token id, pair, identifier, address, string and none alternatives. Its debug text, hash and
 * persisted form each dispatch over the variant with a visitor struct, and take the variant's name
 * from value_variants by alternative index. A ConfigField stores the index of its metric in the
 * owning parser plus one value per option. It persists as {index, options}, with each option
 * tagged by name.
 */
#include "tarnel/fields/config_field.hpp"

#include <array>

#include <fmt/format.h>

#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// Debug and persist index this table by v_.index(), and from_persisted casts a position in it to
// Kind. Its order must therefore match both the variant's alternatives and the Kind enum.
constexpr std::array<std::string_view, 9> value_variants{
    "Token", "TokenId", "TokenPair", "TokenIdPair", "Identifier", "IdentifierOrAddress", "Address", "String", "None",
};
constexpr std::array<std::string_view, 2> field_fields{"index", "options"};

struct ValueDebug {
    std::string operator()(const names::TokenSymbol& v) const { return v.debug(); }
    std::string operator()(const WhitelistIndex& v) const { return v.debug(); }
    std::string operator()(const names::TokenSymbolPair& v) const { return v.debug(); }
    std::string operator()(const TokenIdPair& v) const { return v.debug(); }
    std::string operator()(const names::Identifier& v) const { return v.debug(); }
    std::string operator()(const names::IdentifierOrAddr& v) const { return v.debug(); }
    std::string operator()(const names::EthAddress& v) const { return v.debug(); }
    // Strings are shown quoted, unlike the other alternatives.
    std::string operator()(const util::SharedString& v) const { return util::debug_quote(v.view()); }
    std::string operator()(const NoParameterValue&) const { return {}; }
};

struct ValueHash {
    util::SipHasher13& h;
    // A symbol hashes its raw text; a symbol pair hashes base then quote.
    void operator()(const names::TokenSymbol& v) const { h.write_str(v.text()); }
    void operator()(const WhitelistIndex& v) const { v.hash_feed(h); }
    void operator()(const names::TokenSymbolPair& v) const {
        h.write_str(v.base().text());
        h.write_str(v.quote().text());
    }
    void operator()(const TokenIdPair& v) const { v.hash_feed(h); }
    void operator()(const names::Identifier& v) const { v.hash_feed(h); }
    void operator()(const names::IdentifierOrAddr& v) const { v.hash_feed(h); }
    void operator()(const names::EthAddress& v) const { h.write(v.to_bytes().data(), v.to_bytes().size()); }
    void operator()(const util::SharedString& v) const { h.write_str(v.view()); }
    // None feeds nothing; the index written by hash_feed alone identifies it.
    void operator()(const NoParameterValue&) const {}
};

struct ValuePersist {
    persist::Value operator()(const names::TokenSymbol& v) const { return names::to_persisted(v); }
    persist::Value operator()(const WhitelistIndex& v) const { return v.to_persisted(); }
    persist::Value operator()(const names::TokenSymbolPair& v) const { return names::to_persisted(v); }
    persist::Value operator()(const TokenIdPair& v) const { return v.to_persisted(); }
    persist::Value operator()(const names::Identifier& v) const { return names::to_persisted(v); }
    persist::Value operator()(const names::IdentifierOrAddr& v) const { return names::to_persisted(v); }
    persist::Value operator()(const names::EthAddress& v) const { return names::to_persisted(v); }
    persist::Value operator()(const util::SharedString& v) const { return v.str(); }
    // Not reached through to_persisted, which returns before visiting a None.
    persist::Value operator()(const NoParameterValue&) const { return persist::Null{}; }
};

template <class T>
util::Result<ConfigFieldParameterValue> wrap(util::Result<T> r) {
    TARNEL_ASSIGN_OR_RETURN(T value, std::move(r));
    return ConfigFieldParameterValue(std::move(value));
}

util::Result<ConfigFieldParameterValue> read_payload(ConfigFieldParameterValue::Kind kind, const persist::Value& p) {
    using K = ConfigFieldParameterValue::Kind;
    switch (kind) {
        case K::Token: return wrap(names::read_token_symbol(p));
        case K::TokenId: return wrap(WhitelistIndex::from_persisted(p));
        case K::TokenPair: return wrap(names::read_token_symbol_pair(p));
        case K::TokenIdPair: return wrap(TokenIdPair::from_persisted(p));
        case K::Identifier: return wrap(names::read_identifier(p));
        case K::IdentifierOrAddress: return wrap(names::read_identifier_or_addr(p));
        case K::Address: return wrap(names::read_eth_address(p));
        case K::String: {
            TARNEL_ASSIGN_OR_RETURN(auto s, persist::read_string(p));
            return ConfigFieldParameterValue(util::SharedString(std::move(s)));
        }
        // None has no payload. It falls out of the switch to the default-constructed value, the
        // same one from_persisted returns for None.
        case K::None: break;
    }
    return ConfigFieldParameterValue();
}

}  // namespace

std::string ConfigFieldParameterValue::debug() const {
    const std::string_view name = value_variants[v_.index()];
    // A None value prints just its name, None; others print as Name(payload).
    if (is_none()) return std::string(name);
    return fmt::format("{}({})", name, std::visit(ValueDebug{}, v_));
}

void ConfigFieldParameterValue::hash_feed(util::SipHasher13& h) const {
    // The alternative index goes in first, so an Identifier and a String with the same text hash
    // differently.
    h.write_index(v_.index());
    std::visit(ValueHash{h}, v_);
}

persist::Value ConfigFieldParameterValue::to_persisted() const {
    const std::string name(value_variants[v_.index()]);
    // None persists as the bare string None. Others persist as a one-entry map from name to
    // payload, such as String mapped to the text.
    if (is_none()) return name;
    return persist::Map{{persist::Value(name), std::visit(ValuePersist{}, v_)}};
}

util::Result<ConfigFieldParameterValue> ConfigFieldParameterValue::from_persisted(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto e, persist::read_enum(v, "ConfigFieldParameterValue", value_variants));
    const auto kind = static_cast<Kind>(e.index);
    if (kind == Kind::None) {
        TARNEL_TRY(persist::require_unit(e));
        return ConfigFieldParameterValue();
    }
    // Every other kind must come with a payload, which read_payload reads according to kind.
    TARNEL_ASSIGN_OR_RETURN(auto payload, persist::require_payload(e));
    return read_payload(kind, *payload);
}

std::string ConfigField::debug() const {
    // Doubled braces are fmt escapes. Index 2 with one None option prints ConfigField { index: 2,
    // options: [None] }.
    std::string out = fmt::format("ConfigField {{ index: {}, options: [", index_);
    for (std::size_t k = 0; k < options_.size(); ++k) {
        if (k > 0) out += ", ";
        out += options_[k].debug();
    }
    return out + "] }";
}

bool ConfigField::dyn_eq(const Field& other) const {
    const auto* o = other.downcast<ConfigField>();
    return o != nullptr && *o == *this;
}

void ConfigField::dyn_hash(util::SipHasher13& h) const {
    h.write_index(index_);
    h.write_index(options_.size());
    for (const auto& option : options_) option.hash_feed(h);
}

persist::Value ConfigField::to_persisted() const {
    persist::Array options;
    options.reserve(options_.size());
    for (const auto& option : options_) options.push_back(option.to_persisted());
    // The index is widened to a 64-bit integer for storage; read narrows it back with a cast to
    // size_t.
    return persist::Map{{persist::Value("index"), persist::Value(static_cast<std::uint64_t>(index_))},
                        {persist::Value("options"), persist::Value(std::move(options))}};
}

util::Result<DynField> ConfigField::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto record,
                            persist::RecordReader::open(v, "struct ConfigField with 2 elements", field_fields));
    TARNEL_ASSIGN_OR_RETURN(auto index_node, record.required("index"));
    TARNEL_ASSIGN_OR_RETURN(auto index, persist::read_u64(*index_node, "usize"));
    TARNEL_ASSIGN_OR_RETURN(auto options_node, record.required("options"));
    TARNEL_ASSIGN_OR_RETURN(auto items, persist::read_array(*options_node));
    std::vector<ConfigFieldParameterValue> options;
    options.reserve(items.size());
    // The first option that fails to read aborts the whole field.
    for (const persist::Value& item : items) {
        TARNEL_ASSIGN_OR_RETURN(auto&& value, ConfigFieldParameterValue::from_persisted(item));
        options.push_back(std::move(value));
    }
    return DynField(std::make_shared<ConfigField>(static_cast<std::size_t>(index), std::move(options)));
}

// Free-function entry point for reading a persisted ConfigField.
util::Result<DynField> read_config_field(const persist::Value& v) { return ConfigField::read(v); }

}  // namespace tarnel::fields
