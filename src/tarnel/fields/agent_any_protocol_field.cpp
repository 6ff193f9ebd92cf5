/*
 * Implements an agent-wide metric field and its parser. The field holds one of five variants:
 * WalletHoldings carries a whitelist token index, and the other four carry nothing. The variant
 * index is the shared key: it indexes `variants` for debug and persisted names and `metric_names`
 * for source text, and unit_variant maps an index back to a data-less variant. parse turns a
 * source name and options into a field, write_typed writes it back as text, and to_persisted and
 * read round-trip the persisted form.
 */
#include "tarnel/fields/agent_any_protocol_field.hpp"

#include <array>

#include "tarnel/fields/common_field.hpp"
#include "tarnel/fields/option_resolution.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

using F = AgentAnyProtocolField;

// Variant names and metric names, in variant order.
constexpr std::array<std::string_view, 5> variants{"WalletHoldings", "NetPosition", "TotalHolding", "Pnl", "TotalFees"};
// Must stay in the same order as `variants` and the Variant alternatives, because both arrays are
// indexed by value_.index().
constexpr std::array<std::string_view, 5> metric_names{"wallet_holdings", "net_position", "total_holding", "pnl",
                                                       "total_fees"};
constexpr std::array<std::string_view, 1> wallet_fields{"token"};

// Meant for indices 1 to 4 only; index 0 needs a token, so callers build WalletHoldings
// themselves. Index 3 gives Pnl, and any index outside 1 to 3 gives TotalFees.
F::Variant unit_variant(std::size_t index) {
    switch (index) {
        case 1: return F::NetPosition{};
        case 2: return F::TotalHolding{};
        case 3: return F::Pnl{};
        default: return F::TotalFees{};
    }
}

}  // namespace

std::string AgentAnyProtocolField::debug() const {
    if (const auto* w = std::get_if<WalletHoldings>(&value_)) return "WalletHoldings { token: " + w->token.debug() + " }";
    return std::string(variants[value_.index()]);
}

bool AgentAnyProtocolField::dyn_eq(const Field& other) const {
    const auto* o = other.downcast<AgentAnyProtocolField>();
    return o != nullptr && o->value_ == value_;
}

// The index is hashed first and the token only for WalletHoldings, so fields that dyn_eq calls
// equal also hash equal.
void AgentAnyProtocolField::dyn_hash(util::SipHasher13& h) const {
    h.write_index(value_.index());
    if (const auto* w = std::get_if<WalletHoldings>(&value_)) w->token.hash_feed(h);
}

// Unit variants persist as their bare name; WalletHoldings persists as a one-entry map from its
// name to a record with one "token" entry.
persist::Value AgentAnyProtocolField::to_persisted() const {
    if (const auto* w = std::get_if<WalletHoldings>(&value_)) {
        persist::Map record{{persist::Value("token"), w->token.to_persisted()}};
        return persist::Map{{persist::Value("WalletHoldings"), persist::Value(std::move(record))}};
    }
    return std::string(variants[value_.index()]);
}

// read_enum matches the name against `variants`; a nonzero index must carry no payload, and index
// 0 must carry a record whose only field is "token".
util::Result<DynField> AgentAnyProtocolField::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto e, persist::read_enum(v, "AgentAnyProtocolField", variants));
    if (e.index != 0) {
        TARNEL_TRY(persist::require_unit(e));
        return DynField(std::make_shared<AgentAnyProtocolField>(unit_variant(e.index)));
    }
    TARNEL_ASSIGN_OR_RETURN(auto payload, persist::require_payload(e, "struct variant"));
    TARNEL_ASSIGN_OR_RETURN(
        auto record,
        persist::RecordReader::open(*payload, "struct variant AgentAnyProtocolField::WalletHoldings with 1 element",
                                    wallet_fields));
    TARNEL_ASSIGN_OR_RETURN(auto node, record.required("token"));
    TARNEL_ASSIGN_OR_RETURN(auto token, WhitelistIndex::from_persisted(*node));
    return DynField(std::make_shared<AgentAnyProtocolField>(WalletHoldings{token}));
}

util::Result<DynField> AgentAnyProtocolFieldParser::parse(std::string_view name,
                                                          const names::ComposedIdentifierRef& identifier) const {
    // wallet_holdings takes one required token option, resolved against the whitelist; a failed
    // lookup gets the "Error in option token:" context.
    if (name == metric_names[0]) {
        const std::array<OptionParameter<WhitelistIndex>, 1> parameters{OptionParameter<WhitelistIndex>{
            "token", true, true, [this](std::string_view text) -> util::Result<WhitelistIndex> {
                auto index = WhitelistIndex::from_required(text, whitelist_);
                if (!index) return util::fail(index.error().to_error().context("Error in option token:"));
                return *index;
            }}};
        TARNEL_ASSIGN_OR_RETURN(auto values, resolve_options<WhitelistIndex>(parameters, identifier));
        return DynField(std::make_shared<AgentAnyProtocolField>(F::WalletHoldings{*values[0]}));
    }
    // Starts at 1 because wallet_holdings is handled above; k passes straight to unit_variant
    // since the arrays share variant order.
    for (std::size_t k = 1; k < metric_names.size(); ++k) {
        if (name != metric_names[k]) continue;
        TARNEL_TRY(reject_options(identifier));
        return DynField(std::make_shared<AgentAnyProtocolField>(unit_variant(k)));
    }
    // Names no branch matched go to the base parser.
    return FieldParser::parse(name, identifier);
}

// The symbol lookup runs before anything is appended, so a failed lookup leaves `out` unchanged.
util::Status AgentAnyProtocolFieldParser::write_typed(const AgentAnyProtocolField& field, std::string& out) const {
    const auto& value = field.value();
    if (const auto* w = std::get_if<F::WalletHoldings>(&value)) {
        TARNEL_ASSIGN_OR_RETURN(auto symbol, symbol_text(whitelist_, w->token));
        out += metric_names[0];
        write_option_list(out, "token", symbol);
        return {};
    }
    // Unit variants write their metric name with no option list.
    out += metric_names[value.index()];
    return {};
}

persist::Value AgentAnyProtocolFieldParser::to_persisted() const {
    return persist::Map{{persist::Value("whitelist"), whitelist_.to_persisted()}};
}

std::string AgentAnyProtocolFieldParser::debug() const {
    return "AgentAnyProtocolFieldParser { whitelist: " + whitelist_.debug() + " }";
}

util::Result<std::unique_ptr<FieldParser>> AgentAnyProtocolFieldParser::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto whitelist,
                            read_whitelist_record(v, "struct AgentAnyProtocolFieldParser with 1 element"));
    return std::make_unique<AgentAnyProtocolFieldParser>(std::move(whitelist));
}

}  // namespace tarnel::fields
