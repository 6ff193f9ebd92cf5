#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "eval_helpers.hpp"
#include "tarnel/eval/traverse_eval.hpp"

namespace {

using namespace eval_test;
using tarnel::eval::EvalContext;
using tarnel::eval::LocalVariableRegistry;
using tarnel::parameters::CustomFunction;
using tarnel::parameters::CustomFunctions;
using B = tarnel::grammar::BoolExpr;
using tarnel::grammar::BoundExpr;

std::string show(const tarnel::util::Result<Decimal>& r) {
    if (!r) return "error: " + r.error().message;
    return r->to_string();
}

void define(CustomFunctions& functions, std::string name, std::vector<std::string> args, std::vector<Statement> body) {
    functions.insert_or_assign(name, CustomFunction{name, std::move(args), std::move(body)});
}

// g0(x) = x; gk(x) = g(k-1)(x) + g(k-1)(x): gk performs 2^k calls.
CustomFunctions doubling_chain(int length) {
    CustomFunctions f;
    define(f, "g0", {"x"}, {ret(local("x"))});
    for (int k = 1; k <= length; ++k) {
        const std::string previous = fmt::format("g{}", k - 1);
        define(f, fmt::format("g{}", k), {"x"},
               {ret(add(call(previous, {local("x")}), call(previous, {local("x")})))});
    }
    return f;
}

// Nodes evaluated by `gk(1)`: the call and its argument, then the body
// (return, sum, and per call its node, its argument and the callee's body).
std::uint64_t doubling_steps(int k) {
    std::uint64_t body = 2;  // return x
    for (int i = 1; i <= k; ++i) body = 2 + 2 * (2 + body);
    return 2 + body;
}

tarnel::util::Result<Decimal> run(const NumExpr& program, const CustomFunctions& functions,
                                  const tarnel::util::Limits& limits, tarnel::util::InterruptCheck interrupt = {}) {
    FakeData data;
    EvalContext ctx{functions, data, limits, std::move(interrupt)};
    LocalVariableRegistry locals;
    return tarnel::eval::num_traverse_eval(program, ctx, locals);
}

TEST(EvalBudget, EveryNodeAndCallIsOneStep) {
    const auto functions = doubling_chain(3);
    const std::uint64_t steps = doubling_steps(3);
    tarnel::util::Limits exact;
    exact.max_evaluation_steps = steps;
    EXPECT_EQ(show(run(call("g3", {lit("1")}), functions, exact)), "8");
    tarnel::util::Limits short_by_one;
    short_by_one.max_evaluation_steps = steps - 1;
    EXPECT_EQ(show(run(call("g3", {lit("1")}), functions, short_by_one)),
              fmt::format("error: Evaluation exceeded its budget of {} steps", steps - 1));
}

TEST(EvalBudget, ExponentialCallsEndWithTheBudgetError) {
    // 2^40 calls, each nesting far below the call and depth bounds.
    const auto functions = doubling_chain(40);
    tarnel::util::Limits limits;
    limits.max_evaluation_steps = 1'000'000;
    EXPECT_EQ(show(run(call("g40", {lit("1")}), functions, limits)),
              "error: Evaluation exceeded its budget of 1000000 steps");
}

TEST(EvalBudget, SelfRecursionBelowTheCallDepthEndsWithTheBudgetError) {
    // fib(n) calls itself with n - 1 and n - 2: a cycle only persisted
    // parameters can hold, about 10^12 calls for n = 60, nesting at most 60.
    CustomFunctions functions;
    define(functions, "fib", {"n"},
           {if_else(cmp<B::Lt>(local("n"), lit("2")), {ret(local("n"))}, {}),
            ret(add(call("fib", {sub(local("n"), lit("1"))}), call("fib", {sub(local("n"), lit("2"))})))});
    tarnel::util::Limits limits;
    limits.max_evaluation_steps = 2'000'000;
    EXPECT_EQ(show(run(call("fib", {lit("60")}), functions, limits)),
              "error: Evaluation exceeded its budget of 2000000 steps");
    EXPECT_EQ(show(run(call("fib", {lit("10")}), functions, limits)), "55");
}

TEST(EvalBudget, FailingInterruptCheckStopsTheEvaluationWithItsError) {
    const auto functions = doubling_chain(40);
    int asked = 0;
    auto interrupt = [&]() -> tarnel::util::Status {
        if (++asked < 4) return {};
        return tarnel::util::fail("KeyboardInterrupt", tarnel::util::ErrorKind::Foreign);
    };
    auto r = run(call("g40", {lit("1")}), functions, tarnel::util::default_limits, interrupt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "KeyboardInterrupt");
    EXPECT_EQ(r.error().kind, tarnel::util::ErrorKind::Foreign);
    EXPECT_TRUE(r.error().causes.empty());
    EXPECT_EQ(asked, 4);
}

TEST(EvalBudget, AggregationAsksTheInterruptBeforeReading) {
    // Reading and reducing a series can take long on its own, so the check is
    // not left to the step count.
    int asked = 0;
    auto interrupt = [&]() -> tarnel::util::Status {
        ++asked;
        return tarnel::util::fail("KeyboardInterrupt", tarnel::util::ErrorKind::Foreign);
    };
    auto r = run(aggregation("mean", series_of("price"), BoundExpr::LastUpdate{}, BoundExpr::CurrentTime{}),
                 CustomFunctions{}, tarnel::util::default_limits, interrupt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "KeyboardInterrupt");
    EXPECT_EQ(asked, 1);
}

}  // namespace
