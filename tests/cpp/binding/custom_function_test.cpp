/*
 * Checks how add_custom_function parses, binds and registers a user-defined function in a
 * Parameters object. A table-driven fixture starts from sample_parameters with g(a) already
 * defined, so rows can call g or collide with its name. Each row either succeeds and adds exactly
 * one entry to the registry, or fails with an exact message and leaves the registry equal to a
 * snapshot taken before the call. Two more tests show that binding sees only the functions and
 * protocols present when the definition is added, and that the stored body holds bound
 * identifiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/parameter_helpers.hpp"
#include "tarnel/grammar/statement.hpp"

namespace {

using namespace tarnel::test_support;
using tarnel::binding::add_custom_function;

struct DefinitionCase {
    const char* name;
    const char* text;
    // The literal "ok" selects the success branch; any other text must equal the returned error
    // message exactly.
    const char* expected;  // "ok" or the error message
};

class DefineFunction : public testing::TestWithParam<DefinitionCase> {
protected:
    // Each row gets a fresh fixture, so g exists for rows such as calls_earlier_function and
    // already_registered, and no row's definition leaks into another.
    void SetUp() override { define(parameters, "function g(a) { return a * 2 }"); }
    // Initialized when the fixture is constructed, which is before SetUp adds g to it.
    tarnel::parameters::Parameters parameters = sample_parameters();
};

TEST_P(DefineFunction, Table) {
    // Snapshot compared against after a failure, to show that a rejected definition registers
    // nothing, not even part of itself.
    const auto before = parameters.custom_functions();
    auto s = add_custom_function(parameters, GetParam().text);
    if (std::string(GetParam().expected) == "ok") {
        ASSERT_TRUE(s.has_value()) << s.error().message;
        // Success adds exactly one entry: the new function, next to the g from SetUp.
        EXPECT_EQ(parameters.custom_functions().size(), before.size() + 1);
        return;
    }
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, GetParam().expected);
    // faulty_body_before_repeated_name shows that a body error is reported before the
    // duplicate-name check: the message names pol, not g.
    EXPECT_EQ(parameters.custom_functions(), before);
}

// Functions are looked up by name and argument count. A function is not yet visible inside its own
// body, so r calling r fails, and g called with two arguments is undefined although g(a) exists.
INSTANTIATE_TEST_SUITE_P(
    Table, DefineFunction,
    testing::Values(
        DefinitionCase{"no_parameters", "function f() { return 1 }", "ok"},
        DefinitionCase{"spread", "function spread(a, b) { d = a - b; if d > 0 { return d } else { return 0 - d } }",
                       "ok"},
        DefinitionCase{"calls_earlier_function", "function h(a) { return g(a) + 1 }", "ok"},
        DefinitionCase{"aggregates_protocol_series",
                       "function m() { return mean of pool.dex_spot between t=t-days(1) and t }", "ok"},
        DefinitionCase{"local_only_in_one_branch", "function b(a) { if a > 0 { y = 1 } else { }; return y }", "ok"},
        DefinitionCase{"reserved_protocol_name_is_fine", "function common() { return 1 }", "ok"},
        DefinitionCase{"repeated_parameter", "function twice(a, a) { return a }", "ok"},
        DefinitionCase{"parse_error", "function f( { return 1 }", "error at 1:13: expected identifier"},
        DefinitionCase{"text_after_definition", "function f() { return 1 } x", "error at 1:27: expected EOF"},
        DefinitionCase{"already_registered", "function g(a) { return a }", "Function 'g' already registered"},
        DefinitionCase{"faulty_body_before_repeated_name", "function g(a) { return pol.x }",
                       "Unknown protocol pol in 'pol.x' starting at position 23"},
        DefinitionCase{"cannot_call_itself", "function r(a) { return r(a) }", "Undefined function r (with 1 arguments)"},
        DefinitionCase{"wrong_arity_of_earlier_function", "function r(a) { return g(a, a) }",
                       "Undefined function g (with 2 arguments)"},
        DefinitionCase{"aggregating_a_parameter_needs_dots", "function r(a) { return mean of a between t and t }",
                       "error at 1:32: expected composed identifier"}),
    RowName{});

// sample_parameters has no g, and at first no protocol named later. The same text for v fails,
// then succeeds once that protocol has been added.
TEST(DefineFunctionOrder, LaterFunctionsAndProtocolsAreNotVisible) {
    auto p = sample_parameters();
    auto s = add_custom_function(p, "function f(a) { return g(a) }");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, "Undefined function g (with 1 arguments)");

    s = add_custom_function(p, "function v() { return later.dex_spot }");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, "Unknown protocol later in 'later.dex_spot' starting at position 22");
    ASSERT_TRUE(p.add_uniswap_v3_protocol("later", "WETH", "USDC").has_value());
    EXPECT_TRUE(add_custom_function(p, "function v() { return later.dex_spot }").has_value());
}

// The stored body is already bound: its debug text has no Unchecked node, parameter a is a Local,
// and bot.all.pnl became an AgentProtocolField.
TEST(DefineFunctionBody, IsStoredBound) {
    auto p = sample_parameters();
    define(p, "function f(a) { y = a; return y * bot.all.pnl }");
    const auto& f = p.custom_functions().at("f");
    EXPECT_EQ(f.name, "f");
    EXPECT_EQ(f.args, std::vector<std::string>{"a"});
    const std::string text = tarnel::grammar::debug_statements(f.statements);
    EXPECT_EQ(text.find("Unchecked"), std::string::npos) << text;
    EXPECT_NE(text.find("Local(\"a\")"), std::string::npos) << text;
    EXPECT_NE(text.find("AgentProtocolField"), std::string::npos) << text;
}

}  // namespace
