/*
 * Implements the market spot field and its parser. Parsing resolves the `pair` option of
 * `market_spot` against the parser's token whitelist into a token id pair, and writing maps those
 * ids back to symbols through the same whitelist. The field persists as a tagged record, checked
 * on read against the variant and key tables below. read_whitelist_record reads the {whitelist}
 * record shared with another parser.
 */
#include "tarnel/fields/common_field.hpp"

#include <array>

#include "tarnel/fields/option_resolution.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

// Position in this table is the variant index: MarketSpot is 0, the value dyn_hash writes before
// the pair.
constexpr std::array<std::string_view, 1> variants{"MarketSpot"};
constexpr std::array<std::string_view, 1> market_spot_fields{"pair"};
constexpr std::array<std::string_view, 1> parser_fields{"whitelist"};

}  // namespace

std::string CommonField::debug() const { return "MarketSpot { pair: " + value_.pair.debug() + " }"; }

bool CommonField::dyn_eq(const Field& other) const {
    const auto* o = other.downcast<CommonField>();
    return o != nullptr && o->value_ == value_;
}

void CommonField::dyn_hash(util::SipHasher13& h) const {
    h.write_index(0);
    value_.pair.hash_feed(h);
}

persist::Value CommonField::to_persisted() const {
    persist::Map record{{persist::Value("pair"), value_.pair.to_persisted()}};
    return persist::Map{{persist::Value("MarketSpot"), persist::Value(std::move(record))}};
}

util::Result<DynField> CommonField::read(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto e, persist::read_enum(v, "CommonField", variants));
    TARNEL_ASSIGN_OR_RETURN(auto payload, persist::require_payload(e, "struct variant"));
    TARNEL_ASSIGN_OR_RETURN(
        auto record, persist::RecordReader::open(*payload, "struct variant CommonField::MarketSpot with 1 element",
                                                 market_spot_fields));
    TARNEL_ASSIGN_OR_RETURN(auto node, record.required("pair"));
    TARNEL_ASSIGN_OR_RETURN(auto pair, TokenIdPair::from_persisted(*node));
    return DynField(std::make_shared<CommonField>(MarketSpot{pair}));
}

util::Result<DynField> CommonFieldParser::parse(std::string_view name, const names::ComposedIdentifierRef& identifier) const {
    // Any other name goes to the base FieldParser::parse; only market_spot is handled here.
    if (name != "market_spot") return FieldParser::parse(name, identifier);
    const std::array<OptionParameter<TokenIdPair>, 1> parameters{OptionParameter<TokenIdPair>{
        "pair", true, true, [this](std::string_view text) -> util::Result<TokenIdPair> {
            // The option text, in BASE/QUOTE form, is resolved against whitelist_. On failure the
            // error gains the context Error in option pair:.
            auto pair = TokenIdPair::from_required(text, whitelist_);
            if (!pair) return util::fail(pair.error().to_error().context("Error in option pair:"));
            return *pair;
        }}};
    TARNEL_ASSIGN_OR_RETURN(auto values, resolve_options<TokenIdPair>(parameters, identifier));
    return DynField(std::make_shared<CommonField>(CommonField::MarketSpot{*values[0]}));
}

util::Status CommonFieldParser::write_typed(const CommonField& field, std::string& out) const {
    // Both symbols are looked up before anything is appended, so a pair id missing from the
    // whitelist returns an error with out unchanged.
    TARNEL_ASSIGN_OR_RETURN(auto base, symbol_text(whitelist_, field.market_spot().pair.base));
    TARNEL_ASSIGN_OR_RETURN(auto quote, symbol_text(whitelist_, field.market_spot().pair.quote));
    out += "market_spot";
    // For base ETH and quote USDC this appends the option list with pair set to ETH/USDC right
    // after market_spot.
    write_option_list(out, "pair", std::string(base) + "/" + std::string(quote));
    return {};
}

persist::Value CommonFieldParser::to_persisted() const {
    return persist::Map{{persist::Value("whitelist"), whitelist_.to_persisted()}};
}

std::string CommonFieldParser::debug() const { return "CommonFieldParser { whitelist: " + whitelist_.debug() + " }"; }

util::Result<std::unique_ptr<FieldParser>> CommonFieldParser::read(const persist::Value& v) {
    // The expected string is passed to the record reader as the description of this record.
    TARNEL_ASSIGN_OR_RETURN(auto whitelist, read_whitelist_record(v, "struct CommonFieldParser with 1 element"));
    return std::make_unique<CommonFieldParser>(std::move(whitelist));
}

// Opens v as a record against the allowed key list parser_fields, and requires the whitelist key
// before decoding it.
util::Result<TokenWhitelist> read_whitelist_record(const persist::Value& v, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(auto record, persist::RecordReader::open(v, expected, parser_fields));
    TARNEL_ASSIGN_OR_RETURN(auto node, record.required("whitelist"));
    return TokenWhitelist::from_persisted(*node);
}

}  // namespace tarnel::fields
