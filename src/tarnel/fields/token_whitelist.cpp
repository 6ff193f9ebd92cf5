/*
 * A TokenWhitelist is a vector of token symbols plus a map from each symbol's text to its first
 * position. New texts are appended and known ones are skipped, so a position once handed out keeps
 * naming the same symbol. WhitelistIndex and TokenIdPair turn option text into such positions by
 * parsing it and then looking it up. They persist as `[index, null]` and `{base, quote}`.
 * symbol_text maps a position back to text and fails when the position lies beyond the list.
 */
#include "tarnel/fields/token_whitelist.hpp"

#include <array>

#include <fmt/format.h>

#include "tarnel/names/persisted.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

template <class Text>
std::expected<void, names::ValidationReport> register_texts(TokenWhitelist& whitelist, std::span<const Text> texts) {
    // All texts are parsed before anything is inserted, so a failure leaves the whitelist
    // unchanged. For example, with three texts where the third fails, the first two are not added
    // either.
    std::vector<names::TokenSymbol> parsed;
    parsed.reserve(texts.size());
    for (const auto& t : texts) {
        TARNEL_ASSIGN_OR_RETURN(auto symbol, names::TokenSymbol::parse(t));
        parsed.push_back(std::move(symbol));
    }
    // This reserves for every parsed symbol, including ones that turn out to be duplicates, so it
    // can only overestimate.
    whitelist.reserve(parsed.size());
    for (auto& s : parsed) whitelist.insert(s);
    return {};
}

}  // namespace

std::expected<void, names::ValidationReport> TokenWhitelist::register_all_str(std::span<const std::string_view> texts) {
    return register_texts(*this, texts);
}

std::expected<void, names::ValidationReport> TokenWhitelist::register_all_str(std::span<const std::string> texts) {
    return register_texts(*this, texts);
}

void TokenWhitelist::insert(const names::TokenSymbol& symbol) {
    // Duplicates are detected by exact text. Inserting A, B, A leaves two symbols at positions 0
    // and 1.
    if (!find(symbol)) append(symbol);
}

void TokenWhitelist::reserve(std::size_t more) {
    symbols_.reserve(symbols_.size() + more);
    // `symbols_` has not grown yet, so both containers are sized for the same total.
    positions_.reserve(symbols_.size() + more);
}

void TokenWhitelist::append(names::TokenSymbol symbol) {
    symbols_.push_back(std::move(symbol));
    // A repeated symbol (only persisted lists hold one) keeps its first position.
    positions_.emplace(symbols_.back().text(), symbols_.size() - 1);
}

std::optional<std::size_t> TokenWhitelist::find(const names::TokenSymbol& symbol) const {
    if (auto it = positions_.find(symbol.text()); it != positions_.end()) return it->second;
    return std::nullopt;
}

const names::TokenSymbol* TokenWhitelist::symbol(std::size_t index) const {
    // An index beyond the list yields nullptr rather than undefined access.
    return index < symbols_.size() ? &symbols_[index] : nullptr;
}

std::string TokenWhitelist::debug() const {
    std::string out = "Whitelist { tokens: [";
    for (std::size_t k = 0; k < symbols_.size(); ++k) {
        if (k > 0) out += ", ";
        out += symbols_[k].debug();
    }
    return out + "] }";
}

persist::Value TokenWhitelist::to_persisted() const {
    persist::Array out;
    out.reserve(symbols_.size());
    // The symbols are written in vector order, including any duplicate kept from persisted input.
    for (const auto& s : symbols_) out.push_back(names::to_persisted(s));
    return out;
}

util::Result<TokenWhitelist> TokenWhitelist::from_persisted(const persist::Value& v) {
    TARNEL_ASSIGN_OR_RETURN(auto items, persist::read_array(v));
    TokenWhitelist out;
    out.reserve(items.size());
    // Kept as written: positions held by fields refer to this order.
    for (const auto& item : items) {
        TARNEL_ASSIGN_OR_RETURN(auto&& symbol, names::read_token_symbol(item));
        // append is used rather than insert, so a duplicate keeps its slot and later indices do
        // not shift. With [A, B, A, C], C stays at 3, whereas insert would move it to 2.
        out.append(std::move(symbol));
    }
    return out;
}

std::expected<WhitelistIndex, TokenWhitelistError<names::ValidationReport>> WhitelistIndex::from_required(
    std::string_view text, const TokenWhitelist& whitelist) {
    using Error = TokenWhitelistError<names::ValidationReport>;
    auto symbol = names::TokenSymbol::parse(text);
    // A parse failure and a missing symbol are returned as the two different alternatives of the
    // error variant.
    if (!symbol) return std::unexpected(Error{std::move(symbol.error())});
    auto index = whitelist.find(*symbol);
    if (!index) return std::unexpected(Error{WhitelistError{SymbolNotFound{std::move(*symbol)}}});
    return WhitelistIndex{*index};
}

std::string WhitelistIndex::debug() const { return fmt::format("WhitelistIndex({})", index); }

persist::Value WhitelistIndex::to_persisted() const {
    // The null second element is required on reading, so the pair must be written exactly in this
    // shape.
    return persist::Array{persist::Value(static_cast<std::uint64_t>(index)), persist::Value(persist::Null{})};
}

util::Result<WhitelistIndex> WhitelistIndex::from_persisted(const persist::Value& v) {
    // Reading is strict: exactly two elements are accepted, and anything but null in the second
    // slot is refused.
    TARNEL_ASSIGN_OR_RETURN(auto items, persist::read_tuple(v, 2, "tuple struct WhitelistIndex with 2 elements"));
    TARNEL_ASSIGN_OR_RETURN(auto index, persist::read_u64(items[0]));
    if (!items[1].is<persist::Null>()) return util::fail(persist::invalid_type(items[1], "unit"));
    return WhitelistIndex{static_cast<std::size_t>(index)};
}

std::expected<TokenIdPair, TokenWhitelistError<names::TokenSymbolPairError>> TokenIdPair::from_required(
    std::string_view text, const TokenWhitelist& whitelist) {
    using Error = TokenWhitelistError<names::TokenSymbolPairError>;
    auto pair = names::TokenSymbolPair::parse(text);
    if (!pair) return std::unexpected(Error{std::move(pair.error())});
    // The base is looked up before the quote, so when both are missing the error names the base.
    auto base = whitelist.find(pair->base());
    if (!base) return std::unexpected(Error{WhitelistError{SymbolNotFound{pair->base()}}});
    auto quote = whitelist.find(pair->quote());
    if (!quote) return std::unexpected(Error{WhitelistError{SymbolNotFound{pair->quote()}}});
    return TokenIdPair{WhitelistIndex{*base}, WhitelistIndex{*quote}};
}

std::string TokenIdPair::debug() const {
    return fmt::format("TokenIdPair {{ base: {}, quote: {} }}", base.debug(), quote.debug());
}

persist::Value TokenIdPair::to_persisted() const {
    return persist::Map{{persist::Value("base"), base.to_persisted()}, {persist::Value("quote"), quote.to_persisted()}};
}

util::Result<TokenIdPair> TokenIdPair::from_persisted(const persist::Value& v) {
    static constexpr std::array<std::string_view, 2> fields{"base", "quote"};
    TARNEL_ASSIGN_OR_RETURN(auto record, persist::RecordReader::open(v, "struct TokenIdPair with 2 elements", fields));
    // Both member nodes are fetched before either is parsed, so a missing key is reported ahead of
    // a malformed index.
    TARNEL_ASSIGN_OR_RETURN(auto base_node, record.required("base"));
    TARNEL_ASSIGN_OR_RETURN(auto quote_node, record.required("quote"));
    TARNEL_ASSIGN_OR_RETURN(auto base, WhitelistIndex::from_persisted(*base_node));
    TARNEL_ASSIGN_OR_RETURN(auto quote, WhitelistIndex::from_persisted(*quote_node));
    return TokenIdPair{base, quote};
}

util::Result<std::string_view> symbol_text(const TokenWhitelist& whitelist, const WhitelistIndex& index) {
    if (const auto* s = whitelist.symbol(index.index)) return s->text();
    // For example, index 5 against a list of 3 tokens produces an error that names both numbers.
    return util::fail(fmt::format("Token index {} is outside the whitelist of {} tokens", index.index, whitelist.size()));
}

}  // namespace tarnel::fields
