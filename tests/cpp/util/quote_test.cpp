/*
 * Table-driven check of quote in its three escape modes, each row fixing the exact output,
 * surrounding quotes included, for one input.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnel/util/quote.hpp"

using tarnel::util::Escapes;
using tarnel::util::quote;

namespace {

// text is the input; basic, bytes and code_points are the expected results for Escapes::Basic,
// ByteControls and CodePointControls.
struct QuoteCase {
    const char* name;
    std::string text;
    std::string basic;
    std::string bytes;
    std::string code_points;
};

class Quote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, EachFormEscapesItsOwnSet) {
    const auto& c = GetParam();
    EXPECT_EQ(quote(c.text, Escapes::Basic), c.basic);
    EXPECT_EQ(quote(c.text, Escapes::ByteControls), c.bytes);
    EXPECT_EQ(quote(c.text, Escapes::CodePointControls), c.code_points);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, Quote,
    ::testing::Values(
        QuoteCase{"empty", "", R"("")", R"("")", R"("")"},
        QuoteCase{"plain", "a b", R"("a b")", R"("a b")", R"("a b")"},
        QuoteCase{"five_escapes", "\"\\\n\r\t", R"("\"\\\n\r\t")", R"("\"\\\n\r\t")", R"("\"\\\n\r\t")"},
        QuoteCase{"nul", "a\0b"s, "\"a\0b\""s, R"("a\0b")", R"("a\u{0}b")"},
        QuoteCase{"other_c0_and_del", "\x01\x1f\x7f", "\"\x01\x1f\x7f\"", R"("\u{1}\u{1f}\u{7f}")",
                  R"("\u{1}\u{1f}\u{7f}")"},
        // U+0085 is a C1 control: escaped only by code point.
        QuoteCase{"c1_control", "\xc2\x85", "\"\xc2\x85\"", "\"\xc2\x85\"", R"("\u{85}")"},
        QuoteCase{"printable_non_ascii", "\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\"",
                  "\"\xc3\xa9\xe2\x82\xac\"", "\"\xc3\xa9\xe2\x82\xac\""},
        // A lone lead byte at the end stays as it is.
        QuoteCase{"truncated_sequence", "a\xc3", "\"a\xc3\"", "\"a\xc3\"", "\"a\xc3\""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
