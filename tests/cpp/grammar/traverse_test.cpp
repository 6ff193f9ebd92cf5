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

// The same, for a visitor that may skip a body it has walked in full.
struct OnceCounter : Counter {
    static constexpr bool walk_each_body_once = true;
};

template <class V = Counter>
int identifiers_met(const Bodies& bodies, const char* expression, const util::Limits& limits = util::default_limits) {
    auto tree = parse_expression(expression);
    EXPECT_TRUE(tree.has_value()) << expression;
    if (!tree) return -1;
    V c;
    c.bodies = &bodies;
    num_traverse_ref(*tree, c, limits);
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

// f1 calls f2, ..., f5 calls f6; each body meets one identifier of its own.
Bodies call_chain() {
    return parse_bodies({"function f1() { return f2() + x }", "function f2() { return f3() + x }",
                         "function f3() { return f4() + x }", "function f4() { return f5() + x }",
                         "function f5() { return f6() + x }", "function f6() { return x }"});
}

util::Limits with_bounds(std::size_t calls, std::size_t evaluation_depth) {
    util::Limits limits;
    limits.max_call_depth = calls;
    limits.max_evaluation_depth = evaluation_depth;
    return limits;
}

TEST(TraverseRef, StopsFollowingCallsAtTheCallBound) {
    const Bodies bodies = call_chain();
    EXPECT_EQ(identifiers_met(bodies, "f1()"), 6);
    EXPECT_EQ(identifiers_met(bodies, "f1()", with_bounds(3, 2048)), 3);
    EXPECT_EQ(identifiers_met(bodies, "f1()", with_bounds(0, 2048)), 0);
}

TEST(TraverseRef, StopsDescendingAtTheEvaluationBound) {
    const Bodies bodies = call_chain();
    // The top call is level 1; each body adds a statement, a sum and then its call
    // beside its x: f1's x is at level 4, f2's at 7.
    EXPECT_EQ(identifiers_met(bodies, "f1()", with_bounds(64, 4)), 1);
    EXPECT_EQ(identifiers_met(bodies, "f1()", with_bounds(64, 3)), 0);
    EXPECT_EQ(identifiers_met(bodies, "f1()", with_bounds(64, 7)), 2);
}

// A body cut short by a bound is not complete: a shallower call walks it again.
TEST(TraverseRef, BodyCutShortIsWalkedAgainByAVisitorThatSkipsCompleteBodies) {
    const Bodies bodies = call_chain();
    // f1, f2 and f3 (cut before f4); then f3 again, f4 and f5 (cut before f6).
    EXPECT_EQ(identifiers_met<OnceCounter>(bodies, "f1() + f3()", with_bounds(3, 2048)), 6);
    // Without a cut, f3 to f6 are complete after the first call.
    EXPECT_EQ(identifiers_met<OnceCounter>(bodies, "f1() + f3()"), 6);
    EXPECT_EQ(identifiers_met<Counter>(bodies, "f1() + f3()"), 10);
}

}  // namespace
}  // namespace tarnel::grammar
