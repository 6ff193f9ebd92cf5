/*
 * Tests a token whitelist that gives each accepted symbol text a position, turns single symbols
 * and BASE/QUOTE pairs into those positions, and reads and writes persisted forms.
 * register_all_str either appends every new text of a batch in order or, if any text fails
 * validation, appends none of them. The from_required lookups and symbol_text then map between
 * texts and positions. The parameterized suites route each case by the prefix of its label, so a
 * new case's label decides which parser it reaches.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnel/fields/token_whitelist.hpp"

using namespace tarnel;
using fields::TokenIdPair;
using fields::TokenWhitelist;
using fields::WhitelistIndex;

namespace {

// Validation report for a text that is not one or more non-slash characters. The same string is
// expected from batches, single symbols and persisted lists, whether or not the bad text comes
// first in its batch.
const std::string token_report = "0: does not match pattern /^[^/]+$/\n";

// Returns the texts in stored order, so comparisons check order as well as contents.
std::vector<std::string> texts(const TokenWhitelist& w) {
    std::vector<std::string> out;
    for (const auto& s : w.symbols()) out.emplace_back(s.text());
    return out;
}

// A refused batch is recorded as a test failure without aborting the test, and the returned list
// then holds nothing.
TokenWhitelist make(std::vector<std::string> symbols) {
    TokenWhitelist w;
    EXPECT_TRUE(w.register_all_str(std::span<const std::string>(symbols)));
    return w;
}

TEST(Whitelist, KeepsFirstOccurrenceInOrder) {
    // The repeated WETH is dropped, which leaves USDC at position 1.
    TokenWhitelist w = make({"WETH", "USDC", "WETH"});
    EXPECT_EQ(texts(w), (std::vector<std::string>{"WETH", "USDC"}));
    std::vector<std::string> again{"USDC"};
    // Registering a text that is already present succeeds without changing the list.
    ASSERT_TRUE(w.register_all_str(std::span<const std::string>(again)));
    EXPECT_EQ(texts(w), (std::vector<std::string>{"WETH", "USDC"}));
}

TEST(Whitelist, OneInvalidTextAddsNothing) {
    TokenWhitelist w = make({"WETH"});
    std::vector<std::string> batch{"USDC", "", "DAI"};
    auto r = w.register_all_str(std::span<const std::string>(batch));
    ASSERT_FALSE(r);
    // Conversion errors give message() as a call, while the persisted reads further down use a
    // message field.
    EXPECT_EQ(r.error().message(), token_report);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"WETH"}));
}

struct ConvertCase {
    std::string label;
    std::string text;
    std::string expected;  // "base,quote" / "index", or the error message
};
// Prints only the label for a failing case instead of the struct's raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.label; }

class TokenConversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(TokenConversion, FindsOrRefuses) {
    const TokenWhitelist w = make({"USDC", "WETH"});
    const auto& c = GetParam();
    std::string got;
    // A found result prints as its index or as "base,quote", so one expected string covers both
    // success and refusal.
    if (c.label.starts_with("pair")) {
        auto r = TokenIdPair::from_required(c.text, w);
        got = r ? std::to_string(r->base.index) + "," + std::to_string(r->quote.index) : r.error().message();
    } else {
        auto r = WhitelistIndex::from_required(c.text, w);
        got = r ? std::to_string(r->index) : r.error().message();
    }
    EXPECT_EQ(got, c.expected);
}

// With USDC at 0 and WETH at 1, lookups are case sensitive and a slash makes a single symbol
// invalid. When both sides of a pair are unknown, only the base is named. Identical sides, and
// text without a slash, are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenConversion,
    ::testing::Values(ConvertCase{"token_found", "WETH", "1"},
                      ConvertCase{"token_case_sensitive", "usdc", "Symbol usdc is not allowed here"},
                      ConvertCase{"token_invalid", "A/B", token_report},
                      ConvertCase{"pair_found", "WETH/USDC", "1,0"},
                      ConvertCase{"pair_both_unknown_names_base", "DAI/BTC", "Symbol DAI is not allowed here"},
                      ConvertCase{"pair_quote_unknown", "WETH/DAI", "Symbol DAI is not allowed here"},
                      ConvertCase{"pair_same", "WETH/WETH", "Tokens in token pair WETH/WETH cannot be the same"},
                      ConvertCase{"pair_no_slash", "WETH", "\"WETH\" is not a valid token pair"}),
    [](const ::testing::TestParamInfo<ConvertCase>& p) { return p.param.label; });

TEST(Whitelist, EmptyRefusesEverySymbol) {
    const TokenWhitelist w;
    EXPECT_EQ(WhitelistIndex::from_required("WETH", w).error().message(), "Symbol WETH is not allowed here");
}

TEST(Whitelist, IndexesSurviveGrowth) {
    TokenWhitelist w = make({"USDC"});
    auto before = WhitelistIndex::from_required("USDC", w);
    ASSERT_TRUE(before);
    std::vector<std::string> more{"WETH", "DAI"};
    ASSERT_TRUE(w.register_all_str(std::span<const std::string>(more)));
    // Growth only appends, so an index taken before the second batch still reads back USDC.
    EXPECT_EQ(*fields::symbol_text(w, *before), "USDC");
}

TEST(Whitelist, IndexBeyondTheListIsAnErrorNotACrash) {
    const TokenWhitelist w = make({"USDC"});
    // Position 1 is one past the only entry, and both accessors report a miss instead of reading
    // past the end.
    EXPECT_FALSE(fields::symbol_text(w, WhitelistIndex{1}));
    EXPECT_EQ(w.symbol(7), nullptr);
}

TEST(WhitelistPersisted, Forms) {
    const TokenWhitelist w = make({"WETH", "USDC"});
    // A list persists as its texts, an index as [number, null], and a pair as a map keyed base and
    // quote.
    EXPECT_EQ(w.to_persisted(), persist::Value(persist::Array{"WETH", "USDC"}));
    EXPECT_EQ(WhitelistIndex{3}.to_persisted(), persist::Value(persist::Array{3, persist::Null{}}));
    EXPECT_EQ((TokenIdPair{WhitelistIndex{0}, WhitelistIndex{1}}.to_persisted()),
              persist::Value(persist::Map{{"base", persist::Array{0, persist::Null{}}},
                                          {"quote", persist::Array{1, persist::Null{}}}}));
    EXPECT_EQ(*TokenWhitelist::from_persisted(w.to_persisted()), w);
}

struct ReadCase {
    std::string label;
    persist::Value value;
    std::string error;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class IndexRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IndexRead, Refuses) {
    const auto& c = GetParam();
    std::string got;
    // Labels starting with "whitelist" go to the list reader. Each case expects either "ok" or the
    // reader's exact message.
    if (c.label.starts_with("pair")) {
        auto r = TokenIdPair::from_persisted(c.value);
        got = r ? "ok" : r.error().message;
    } else if (c.label.starts_with("whitelist")) {
        auto r = TokenWhitelist::from_persisted(c.value);
        got = r ? "ok" : r.error().message;
    } else {
        auto r = WhitelistIndex::from_persisted(c.value);
        got = r ? "ok" : r.error().message;
    }
    EXPECT_EQ(got, c.error);
}

// An index must be a two-element array whose first element is a non-negative integer. A pair is
// read either from a map, which needs both fields, or from a sequence of two indexes. Persisted
// texts face the same validation as registered ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRead,
    ::testing::Values(
        ReadCase{"index_too_short", persist::Array{1}, "invalid length 1, expected tuple struct WhitelistIndex with 2 elements"},
        ReadCase{"index_negative", persist::Array{-1, persist::Null{}}, "invalid value: integer `-1`, expected u64"},
        ReadCase{"index_bare_integer", persist::Value(1), "invalid type: integer `1`, expected tuple struct WhitelistIndex"},
        ReadCase{"pair_missing_quote", persist::Map{{"base", persist::Array{0, persist::Null{}}}}, "missing field `quote`"},
        ReadCase{"pair_as_sequence", persist::Array{persist::Array{0, persist::Null{}}, persist::Array{1, persist::Null{}}}, "ok"},
        ReadCase{"whitelist_bad_symbol", persist::Array{"A/B"}, token_report}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return p.param.label; });

}  // namespace

// For example, numbered("T", 12) is "T12".
std::string numbered(std::string prefix, std::size_t k) {
    prefix += std::to_string(k);
    return prefix;
}

// Hundreds of thousands of symbols, each given twice: every lookup finds the
// first position and the list keeps first occurrences in order.
TEST(WhitelistLarge, ManySymbolsKeepFirstPositions) {
    constexpr std::size_t n = 300'000;
    std::vector<std::string> batch;
    batch.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) batch.push_back(numbered("T", k));
    // Counts down from n - 1 to 0, so each text repeats, in reverse order, after all the first
    // occurrences.
    for (std::size_t k = n; k-- > 0;) batch.push_back(numbered("T", k));
    TokenWhitelist w = make(batch);
    ASSERT_EQ(w.size(), n);
    // Samples every 997th position, checking position to text and then text back to position.
    for (std::size_t k = 0; k < n; k += 997) {
        EXPECT_EQ(w.symbols()[k].text(), numbered("T", k));
        EXPECT_EQ(WhitelistIndex::from_required(numbered("T", k), w)->index, k);
    }
    // T299999 is the last first occurrence, so the base is n - 1 and the quote T0 is 0.
    auto pair = TokenIdPair::from_required("T299999/T0", w);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->base.index, n - 1);
    EXPECT_EQ(pair->quote.index, 0u);
    EXPECT_EQ(WhitelistIndex::from_required(numbered("T", n), w).error().message(),
              "Symbol T300000 is not allowed here");

    // A copy answers on its own once the original is gone.
    auto copy = std::make_unique<TokenWhitelist>(w);
    w = TokenWhitelist();
    EXPECT_EQ(WhitelistIndex::from_required("T12345", *copy)->index, 12345u);
    EXPECT_FALSE(WhitelistIndex::from_required("T12345", w));
}

TEST(WhitelistLarge, PersistedListRoundTripsAMillionSymbols) {
    constexpr std::size_t n = 1'000'000;
    persist::Array items;
    items.reserve(n);
    // Item k is S(k * 7919 mod n), so the names are out of numeric order. Item 1 is S7919, which
    // the final lookup expects at index 1.
    for (std::size_t k = 0; k < n; ++k) items.emplace_back(numbered("S", k * 7919 % n));
    auto w = TokenWhitelist::from_persisted(items);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), n);
    EXPECT_EQ(w->to_persisted(), persist::Value(items));
    EXPECT_EQ(WhitelistIndex::from_required("S7919", *w)->index, 1u);
}

// Persisted lists are kept as written, repeats included: a lookup gives the
// first position, and the repeat still answers by its own index.
TEST(WhitelistPersisted, RepeatedSymbolIsFoundAtItsFirstPosition) {
    auto w = TokenWhitelist::from_persisted(persist::Array{"USDC", "WETH", "USDC"});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), 3u);
    EXPECT_EQ(WhitelistIndex::from_required("USDC", *w)->index, 0u);
    EXPECT_EQ(*fields::symbol_text(*w, WhitelistIndex{2}), "USDC");
    std::vector<std::string> more{"USDC", "DAI"};
    // USDC is already present, so only DAI is appended, at position 3.
    ASSERT_TRUE(w->register_all_str(std::span<const std::string>(more)));
    EXPECT_EQ(w->size(), 4u);
    EXPECT_EQ(WhitelistIndex::from_required("DAI", *w)->index, 3u);
}
