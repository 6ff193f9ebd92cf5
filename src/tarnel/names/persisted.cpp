/*
 * Converts the name types to and from persisted values. Each type is written as its text string.
 * Each is read back by reading a string and running that type's own parse, so a stored value must
 * pass the same checks as fresh input. A bad persisted value is reported against the value it came
 * from.
 */
#include "tarnel/names/persisted.hpp"

#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::names {
namespace {

// A value that is not a string fails early through the macro. A string that the parser refuses
// becomes a read error tied to `v` that carries the parser's message.
template <class T, class Parse>
util::Result<T> read_parsed(const persist::Value& v, Parse parse) {
    TARNEL_ASSIGN_OR_RETURN(const auto& text, persist::read_string(v));
    auto parsed = parse(text);
    if (!parsed) return util::fail(persist::read_error(v, parsed.error().message()));
    return std::move(*parsed);
}

}  // namespace

persist::Value to_persisted(const Identifier& v) { return std::string(v.text()); }
persist::Value to_persisted(const EthAddress& v) { return std::string(v.text()); }
persist::Value to_persisted(const IdentifierOrAddr& v) { return std::string(v.text()); }
persist::Value to_persisted(const TokenSymbol& v) { return std::string(v.text()); }
persist::Value to_persisted(const TokenSymbolPair& v) { return v.text(); }

// Each reader only supplies its type's parse to the shared helper; a new name type needs a writer
// here and a reader in the same form.
util::Result<Identifier> read_identifier(const persist::Value& v) {
    return read_parsed<Identifier>(v, [](std::string_view s) { return Identifier::parse(s); });
}
util::Result<EthAddress> read_eth_address(const persist::Value& v) {
    return read_parsed<EthAddress>(v, [](std::string_view s) { return EthAddress::parse(s); });
}
util::Result<IdentifierOrAddr> read_identifier_or_addr(const persist::Value& v) {
    return read_parsed<IdentifierOrAddr>(v, [](std::string_view s) { return IdentifierOrAddr::parse(s); });
}
util::Result<TokenSymbol> read_token_symbol(const persist::Value& v) {
    return read_parsed<TokenSymbol>(v, [](std::string_view s) { return TokenSymbol::parse(s); });
}
util::Result<TokenSymbolPair> read_token_symbol_pair(const persist::Value& v) {
    return read_parsed<TokenSymbolPair>(v, [](std::string_view s) { return TokenSymbolPair::parse(s); });
}

}  // namespace tarnel::names
