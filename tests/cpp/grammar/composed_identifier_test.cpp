/*
 * Tests composed_identifier_with_options, which turns text such as a.b:{"x", k="y"} into
 * dot-separated components, positional option values and key=value options, or gives an error
 * naming a line:column position and what was expected there. Parameter tables compare a flat
 * summary of each result, or "error: " plus the message, with the expected string for accepted and
 * rejected inputs. A second table checks canonical_text ordering. A seeded random generator then
 * builds identifiers the program parser accepts and checks that their display text reads back to
 * the same parts.
 */
#include "tarnel/grammar/composed_identifier.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tarnel/grammar/parser.hpp"

namespace tarnel::grammar {
namespace {

using names::ComposedIdentifierRef;

// Components joined by "|", then "P:" positional values, then "N:" key=value pairs.
std::string summary(const ComposedIdentifierRef& c) {
    // Each value is written without its quotes, so an empty value shows as [] and a value holding
    // ", " or "}" shows as written. For example, a.b:{"x", k="y"} becomes "a|b P:[x] N:[k=y]".
    std::string out;
    for (std::size_t i = 0; i < c.components.size(); ++i) {
        if (i) out += '|';
        out += c.components[i];
    }
    out += " P:";
    for (auto v : c.positional) {
        out += '[';
        out += v;
        out += ']';
    }
    out += " N:";
    for (auto [k, v] : c.named) {
        out += '[';
        out += k;
        out += '=';
        out += v;
        out += ']';
    }
    return out;
}

// Success and failure are folded into one string, so one EXPECT_EQ covers both tables.
std::string outcome(std::string_view text) {
    auto r = composed_identifier_with_options(text);
    return r ? summary(*r) : "error: " + r.error().message;
}

struct Case {
    std::string text;
    std::string expected;
};
// This overload makes gtest show only the input text when it names or reports a case.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ComposedIdentifierParse : public ::testing::TestWithParam<Case> {};

TEST_P(ComposedIdentifierParse, GivesComponentsAndOptionsOrMessage) {
    EXPECT_EQ(outcome(GetParam().text), GetParam().expected);
}

// The text is 42 characters: "0x" followed by forty letters and digits. In the last Rejected case,
// "a." fills columns 1-2 and this text fills columns 3-44. The error at 1:45 shows that the
// component ends after the fortieth character and does not take in the extra 'f'.
const std::string address = "0x" + std::string(10, 'a') + std::string(10, 'B') + std::string(20, '7');

INSTANTIATE_TEST_SUITE_P(
    Accepted, ComposedIdentifierParse,
    ::testing::Values(Case{"pool.dex_spot", "pool|dex_spot P: N:"},
                      Case{"last_update", "last_update P: N:"},
                      Case{"@pool.dex_spot", "pool|dex_spot P: N:"},
                      Case{address + ".net_position", address + "|net_position P: N:"},
                      Case{"a." + address + ".b", "a|" + address + "|b P: N:"},
                      Case{R"(pool.total_volume:{"USDC"})", "pool|total_volume P:[USDC] N:"},
                      Case{R"(bot.pool.token_amount:{token="USDC", position="p1"})",
                           "bot|pool|token_amount P: N:[token=USDC][position=p1]"},
                      Case{R"(a.b:{"x", k="y", "z"})", "a|b P:[x][z] N:[k=y]"},
                      Case{"a.b:{}", "a|b P: N:"},
                      Case{"a.b:{ }", "a|b P: N:"},
                      Case{"a.b:{k=-1.5e3}", "a|b P: N:[k=-1.5e3]"},
                      Case{"a.b:{ k = v ,\n\t7 }", "a|b P:[7] N:[k=v]"},
                      Case{R"(a.b:{k="", ""})", "a|b P:[] N:[k=]"},
                      Case{R"(a.b:{k="1", k="2"})", "a|b P: N:[k=1][k=2]"},
                      Case{R"(a.b:{"x, y}"})", "a|b P:[x, y}] N:"}));

INSTANTIATE_TEST_SUITE_P(
    Rejected, ComposedIdentifierParse,
    ::testing::Values(
        Case{"a.b:{k=007}", "error: error at 1:9: expected one of end of option '}', option separator ','"},
        Case{"a.b ", R"(error: error at 1:4: expected one of ":{", EOF, metric options)"},
        Case{"a..b", R"(error: error at 1:2: expected one of ":{", EOF, metric options)"},
        Case{"", "error: error at 1:1: expected composed identifier"},
        Case{"@", "error: error at 1:2: expected composed identifier"},
        Case{" a.b", "error: error at 1:1: expected composed identifier"},
        Case{"1a", "error: error at 1:1: expected composed identifier"},
        Case{"a.b:{x", "error: error at 1:7: expected one of end of option '}', option separator ','"},
        Case{R"(a.b:{"x" y})", "error: error at 1:10: expected one of end of option '}', option separator ','"},
        Case{R"(a.b:{"x", })", "error: error at 1:11: expected metric option"},
        Case{"a.b:{=}", "error: error at 1:6: expected one of end of option '}', metric option"},
        Case{R"(a.b:{"open})", "error: error at 1:6: expected one of end of option '}', metric option"},
        Case{"a.b:{k=v}x", R"(error: error at 1:10: expected EOF)"},
        Case{"a.b\n:{k=v}", "error: error at 1:4: expected one of \":{\", EOF, metric options"},
        Case{"a." + address + "f", "error: error at 1:45: expected one of \":{\", EOF, metric options"}));

struct CanonicalCase {
    std::string text;
    std::string canonical;
};
void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CanonicalText : public ::testing::TestWithParam<CanonicalCase> {};

// Canonical text drops '@' and an empty block. It puts positional values first in written order,
// then named ones sorted by key in byte order ("A" < "a" < "ab" < "b"), with equal keys kept in
// written order, and it quotes every value.
TEST_P(CanonicalText, PutsPositionalFirstAndSortsNamedStably) {
    auto r = composed_identifier_with_options(GetParam().text);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->canonical_text(), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CanonicalText,
    ::testing::Values(CanonicalCase{"a.b.c.d", "a.b.c.d"},
                      CanonicalCase{"a.b.c.d:{}", "a.b.c.d"},
                      CanonicalCase{R"(a.b.c.d:{z="1", "p", a="2", "q"})", R"(a.b.c.d:{"p", "q", a="2", z="1"})"},
                      CanonicalCase{R"(a.b.c.d:{k="2", k="1"})", R"(a.b.c.d:{k="2", k="1"})"},
                      CanonicalCase{R"(@x.y:{ab=1, a=2, b=3, A=4})", R"(x.y:{A="4", a="2", ab="1", b="3"})"},
                      CanonicalCase{"x.y:{v}", R"(x.y:{"v"})"}));

TEST(ComposedIdentifierRef, MakeSplitsOptionsByKey) {
    // make sends options with no key to positional and those with a key to named, each list
    // keeping the order given.
    std::vector<ComposedIdentifierRef::Option> options{{std::nullopt, "p"}, {"k", "v"}, {std::nullopt, "q"}};
    auto r = ComposedIdentifierRef::make({"a", "b"}, options);
    EXPECT_EQ(summary(r), "a|b P:[p][q] N:[k=v]");
    // Calling make with no options and calling it with an empty list must give the same result.
    EXPECT_EQ(summary(ComposedIdentifierRef::make({"a"})), summary(ComposedIdentifierRef::make({"a"}, {})));
}

// ---------------------------------------------------------------------------
// Every identifier the program parser accepts re-parses from its display text
// to the same components and values.

class IdentifierGenerator {
public:
    explicit IdentifierGenerator(unsigned seed) : rng_(seed) {}

    // The identifier gets a leading "@" in one case in four and has two to four components. In one
    // case in three it has no block; otherwise it gets zero to three options, each named half the
    // time, with random whitespace around the separators.
    std::string identifier_text() {
        std::string out = pick(4) == 0 ? "@" : "";
        std::size_t n = 2 + pick(3);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += '.';
            out += component();
        }
        // Returning here leaves a bare dotted name, so inputs without any ":{" are covered too.
        if (pick(3) == 0) return out;
        out += ":{" + spaces();
        std::size_t options = pick(4);
        for (std::size_t i = 0; i < options; ++i) {
            if (i) out += spaces() + "," + spaces();
            if (pick(2) == 0) out += word() + spaces() + "=" + spaces();
            out += value();
        }
        return out + spaces() + "}";
    }

private:
    // Returns a uniform value in [0, n - 1], so pick(4) == 0 happens one time in four. Callers
    // must pass n of at least 1, because n - 1 wraps when n is 0.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    std::string word() {
        static const std::string first = "abcxyzABCXYZ_";
        static const std::string rest = "abcxyzABCXYZ_0189";
        // The first character is never a digit, so a word can always start an identifier or a key.
        // Zero to five more characters follow.
        std::string w(1, first[pick(first.size())]);
        for (std::size_t i = pick(6); i > 0; --i) w += rest[pick(rest.size())];
        return w;
    }

    std::string component() {
        // One component in five is "0x" followed by forty characters from the mixed-case hex set,
        // like the fixed address in the tables; the others are words.
        if (pick(5) != 0) return word();
        static const std::string hex = "0123456789abcdefABCDEF";
        std::string a = "0x";
        for (int i = 0; i < 40; ++i) a += hex[pick(hex.size())];
        return a;
    }

    std::string value() {
        // One value in three is a bare word. The rest are quoted strings of zero to five pieces,
        // so an empty quoted value "" also occurs.
        if (pick(3) == 0) return word();
        // Anything but a double quote, including separators, braces, CR and UTF-8.
        static const std::vector<std::string> pieces{"a", " ", ",", "}", "{", "=", ":", "\r", "\n", "\\", "1.5",
                                                     "'", "\xc3\xa9", "\xe2\x82\xac", "@", "."};
        std::string v = "\"";
        for (std::size_t i = pick(6); i > 0; --i) v += pieces[pick(pieces.size())];
        return v + "\"";
    }

    std::string spaces() {
        // Two of the five entries are empty, so no whitespace at all is the most likely choice.
        // "\n " also puts a line break inside the block.
        static const std::string ws[] = {"", "", " ", "\t", "\n "};
        return ws[pick(std::size(ws))];
    }

    std::mt19937 rng_;
};

TEST(ComposedIdentifierRoundTrip, DisplayTextOfEveryParsedIdentifierReparsesToTheSameParts) {
    // A fixed seed makes the 2000 inputs the same on every run, so a failure can be reproduced
    // from its printed text.
    IdentifierGenerator gen(20240611);
    for (int i = 0; i < 2000; ++i) {
        std::string text = gen.identifier_text();
        auto parsed = parse_expression(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
        const auto* id = parsed->get_if<NumExpr::Identifier>();
        ASSERT_NE(id, nullptr) << text;
        // The identifier is expected to be unchecked at this stage. If it is not, std::get throws
        // std::bad_variant_access, which gtest reports as a failed test.
        const RawIdentifier& raw = std::get<Identifier::Unchecked>(id->identifier.variant()).raw;

        // display() renders the raw identifier as text, and the test requires the standalone
        // parser to read that text back.
        std::string display = raw.display();
        auto again = composed_identifier_with_options(display);
        ASSERT_TRUE(again.has_value()) << display << ": " << again.error().message;

        std::string joined;
        for (std::size_t k = 0; k < again->components.size(); ++k) {
            if (k) joined += '.';
            joined += again->components[k];
        }
        // raw.name holds the components joined by '.', so the reparsed components are joined the
        // same way before comparing.
        EXPECT_EQ(joined, raw.name) << display;
        std::vector<std::string> positional;
        std::vector<std::pair<std::string, std::string>> named;
        for (const auto& [name, value] : raw.options) {
            // Options are split by whether their name has a key, each list keeping its order, to
            // match the positional and named lists of the reparse.
            if (const std::string* key = name.key()) named.emplace_back(*key, value.text());
            else positional.push_back(value.text());
        }
        EXPECT_EQ(std::vector<std::string>(again->positional.begin(), again->positional.end()), positional) << display;
        ASSERT_EQ(again->named.size(), named.size()) << display;
        for (std::size_t k = 0; k < named.size(); ++k) {
            EXPECT_EQ(again->named[k].first, named[k].first) << display;
            EXPECT_EQ(again->named[k].second, named[k].second) << display;
        }
    }
}

}  // namespace
}  // namespace tarnel::grammar
