#include "tarnel/grammar/traverse.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "tarnel/grammar/parser.hpp"

namespace tarnel::grammar {
namespace {

// Function bodies by name and parameter count, as a caller of the walk keeps them.
using Bodies = std::map<std::pair<std::string, std::size_t>, Statements>;

Bodies parse_bodies(std::initializer_list<const char*> definitions) {
    Bodies out;
    for (const char* text : definitions) {
        auto f = parse_function(text);
        EXPECT_TRUE(f.has_value()) << text << ": " << f.error().message;
        if (f) out[{f->name, f->args.size()}] = f->statements;
    }
    return out;
}

// Counts what the read-only walk hands to its hooks, following calls into
// the bodies it is given.
struct Counter : VisitorRef {
    const Bodies* bodies = nullptr;
    int identifiers = 0;
    int bounds = 0;
    void on_identifier(const Identifier& /*id*/) { ++identifiers; }
    void on_bound_expr(const BoundExpr& /*b*/) { ++bounds; }
    [[nodiscard]] const Statements* custom_function_body(const std::string& name, std::size_t arity) const {
        auto it = bodies->find({name, arity});
        return it == bodies->end() ? nullptr : &it->second;
    }
};

int identifiers_met(const Bodies& bodies, const char* expression) {
    auto tree = parse_expression(expression);
    EXPECT_TRUE(tree.has_value()) << expression;
    if (!tree) return -1;
    Counter c;
    c.bodies = &bodies;
    num_traverse_ref(*tree, c);
    return c.identifiers;
}

TEST(TraverseRef, WalksBodyOncePerCallAndSkipsCallsWithoutABody) {
    const Bodies bodies = parse_bodies({"function f(a) { if a > 0 { b = a } else { b = last_update }; return b }",
                                        "function max(a, b, c) { return a + b + c + current_time }"});
    auto tree =
        parse_expression("f(1) + f(2) + max(1, 2) + nope() + mean of pool.dex_spot between t=t-days(1) and last_update")
            .value();
    Counter c;
    c.bodies = &bodies;
    num_traverse_ref(tree, c);
    // Each call of f meets a, a, last_update and b; max with two arguments and
    // the unknown nope add nothing; the aggregation adds its series and two bounds.
    EXPECT_EQ(c.identifiers, 2 * 4 + 1);
    EXPECT_EQ(c.bounds, 2);
}

// Bodies calling one another in a cycle: each is entered once per chain.
TEST(TraverseRef, CycleOfCallsEnds) {
    const Bodies bodies = parse_bodies({"function f(a) { return g(a) + x }", "function g(a) { return f(a) + y }"});
    // a in f, a and y in g (whose call of f is already on the way), x in f.
    EXPECT_EQ(identifiers_met(bodies, "f(1)"), 4);
    EXPECT_EQ(identifiers_met(bodies, "f(1) + g(1)"), 8);
}

}  // namespace
}  // namespace tarnel::grammar
