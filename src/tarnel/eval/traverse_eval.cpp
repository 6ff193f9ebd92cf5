/*
 * Evaluates a bound tree by recursive descent. num_traverse_eval, bool_traverse_eval and
 * statement_traverse_eval each take one depth level and one budget step on entry, then dispatch on
 * the node's variant. Numeric leaves read fields through the context's DataDict or locals from the
 * registry. Calls evaluate their arguments first, then look for a built-in before a custom
 * function. Aggregations ask the DataDict for a shaped window and run a metric over it. Errors
 * pass up unchanged through Result, and each evaluate overload builds a new context and an empty
 * local registry, so depth starts at zero and the budget starts fresh on every run.
 */
#include "tarnel/eval/traverse_eval.hpp"

#include <array>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "tarnel/eval/custom_function_call.hpp"
#include "tarnel/functions/metric_functions.hpp"
#include "tarnel/functions/scalar_functions.hpp"
#include "tarnel/functions/vector_function.hpp"
#include "tarnel/util/depth_guard.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::eval {

namespace {

using decimal::Decimal;
using functions::MetricsFunctions;
using functions::ScalarFunction;
using functions::ScalarFunctions;
using functions::VectorFunction;
using grammar::BoolExpr;
using grammar::NumExpr;
using grammar::Statement;

// One level of the evaluation depth, held for the duration of a node.
util::DepthGuard evaluation_level(EvalContext& ctx) { return {ctx.depth, ctx.limits.max_evaluation_depth}; }

// The error for a node the depth guard could not enter; the message names the configured maximum.
util::Error too_deep(const EvalContext& ctx) {
    return util::Error(fmt::format("Evaluation nested deeper than {} levels", ctx.limits.max_evaluation_depth));
}

// Every node takes one level of depth, then one step of the budget.
util::Status enter(EvalContext& ctx, const util::DepthGuard& level) {
    // Depth is checked before the step is charged, so a node that is too deep fails with the depth
    // error and spends no budget.
    if (!level.entered()) [[unlikely]]
        return util::fail(too_deep(ctx));
    return ctx.budget.step();
}

// Unchecked identifiers are ones binding left unresolved; the message shows their raw display
// form.
util::Error unbound(const grammar::Identifier::Unchecked& u) {
    return util::Error("Identifier '" + u.raw.display() + "' was not bound before evaluation");
}

// Linear scan that matches arity as well as name, so one name with two arities gives two distinct
// built-ins; nullptr sends the caller on to custom functions.
const ScalarFunction* find_builtin(std::string_view name, std::size_t arity) {
    for (const auto& f : ScalarFunctions::table())
        if (f.arity == arity && f.name == name) return &f;
    return nullptr;
}

// Field identifiers read a scalar through the DataDict, and a failed read is returned as is;
// locals come from the registry; any other identifier is reported as unbound.
util::Result<Decimal> eval_identifier(const grammar::Identifier& id, EvalContext& ctx,
                                      const LocalVariableRegistry& locals) {
    using I = grammar::Identifier;
    if (const auto* f = id.get_if<I::Field>()) {
        TARNEL_ASSIGN_OR_RETURN(auto v, ctx.data.get_scalar(f->field));
        return Decimal(v);
    }
    if (const auto* l = id.get_if<I::Local>()) {
        if (const Decimal* v = locals.get(l->name)) return *v;
        return util::fail("Undefined local variable '" + l->name);
    }
    return util::fail(unbound(std::get<I::Unchecked>(id.variant())));
}

// Calls of built-ins take at most two arguments; only wider custom calls
// pay for a heap buffer.
constexpr std::size_t inline_arguments = 4;

// All arguments are evaluated left to right before any lookup, so a failing argument reports its
// own error even when the function is undefined. Three arguments use the first three slots of the
// inline array; six resize the vector to six.
util::Result<Decimal> eval_call(const NumExpr::Call& call, EvalContext& ctx, LocalVariableRegistry& locals) {
    const std::size_t n = call.args.size();
    std::array<Decimal, inline_arguments> small{};
    std::vector<Decimal> large;
    std::span<Decimal> values;
    if (n <= inline_arguments) {
        values = std::span(small.data(), n);
    } else {
        large.resize(n);
        values = large;
    }
    for (std::size_t i = 0; i < n; ++i) {
        TARNEL_ASSIGN_OR_RETURN(auto v, num_traverse_eval(call.args[i], ctx, locals));
        values[i] = v;
    }
    // Built-ins are tried first, so a custom function with the same name and arity as a built-in
    // is never reached.
    if (const ScalarFunction* f = find_builtin(call.name, n)) return (*f)(values);
    if (const parameters::CustomFunction* f = parameters::find_custom_function(ctx.functions, call.name, n))
        return eval_custom_function(*f, values, ctx);
    return util::fail(fmt::format("Undefined function {} (with {} arguments)", call.name, n));
}

// The field an aggregation reads, or why it has none.
util::Result<const fields::SimulationField*> series_field(const grammar::VecExpr& series) {
    using I = grammar::Identifier;
    // Only a Field identifier can name an aggregated series: Unchecked gives the unbound error and
    // Local is rejected.
    const grammar::Identifier& id = series.identifier();
    if (const auto* u = id.get_if<I::Unchecked>()) return util::fail(unbound(*u));
    if (id.get_if<I::Local>() != nullptr)
        return util::fail("Local identifier not supported; Vec is required for aggregation");
    return &std::get<I::Field>(id.variant()).field;
}

// Checks the interrupt hook before any work, then builds the metric and finds the field. When the
// series is a one-argument call, the vector function named by it is built and placed in the shape,
// beside the metric's daily flag.
util::Result<Decimal> eval_aggregation(const NumExpr::Aggregation& agg, EvalContext& ctx) {
    TARNEL_TRY(ctx.budget.check_interrupt());
    TARNEL_ASSIGN_OR_RETURN(auto metric, MetricsFunctions::build(agg.name));
    TARNEL_ASSIGN_OR_RETURN(auto field, series_field(agg.series));
    std::optional<VectorFunction> function;
    if (const auto* c = agg.series.get_if<grammar::VecExpr::Call1>()) {
        TARNEL_ASSIGN_OR_RETURN(auto built, VectorFunction::build(c->name));
        function = built;
    }
    // The shape points into `function`, which must outlive every use of `shape` below.
    const SeriesShape shape{function ? &*function : nullptr, metric->daily};
    // Metrics with of_values run over plain values; the others get a full timeseries window. Both
    // paths run through computing() with the point count and convert the double result.
    if (const auto of_values = metric->of_values) {
        TARNEL_ASSIGN_OR_RETURN(auto window, ctx.data.get_values_window(*field, agg.window, shape));
        const auto xs = window.values();
        return Decimal(decimal::DecimalValue::from_double(ctx.data.computing(xs.size(), [&] { return of_values(xs); })));
    }
    TARNEL_ASSIGN_OR_RETURN(auto window, ctx.data.get_timeseries_window(*field, agg.window, shape));
    // Unlike of_values, impl returns a Result, so a failing metric is an error here.
    TARNEL_ASSIGN_OR_RETURN(auto value, ctx.data.computing(window.len(), [&] { return metric->impl(window); }));
    return Decimal(decimal::DecimalValue::from_double(value));
}

// Add, Sub, Mul and Div map to their operators, and any other Op falls to pow. The arithmetic
// itself has no error path; only operand evaluation can fail.
template <class Op>
util::Result<Decimal> eval_binary(const Op& node, EvalContext& ctx, LocalVariableRegistry& locals) {
    // Both operands are always evaluated, so an error on the right is not
    // hidden by an absent value on the left.
    TARNEL_ASSIGN_OR_RETURN(auto left, num_traverse_eval(*node.left, ctx, locals));
    TARNEL_ASSIGN_OR_RETURN(auto right, num_traverse_eval(*node.right, ctx, locals));
    if constexpr (std::is_same_v<Op, NumExpr::Add>)
        return left + right;
    else if constexpr (std::is_same_v<Op, NumExpr::Sub>)
        return left - right;
    else if constexpr (std::is_same_v<Op, NumExpr::Mul>)
        return left * right;
    else if constexpr (std::is_same_v<Op, NumExpr::Div>)
        return left / right;
    else
        return left.pow(right);
}

// After both sides succeed, an absent side makes only Ne true: absent == absent is false, absent
// != 5 is true, absent < 5 is false.
template <class Op>
util::Result<bool> eval_comparison(const Op& node, EvalContext& ctx, LocalVariableRegistry& locals) {
    TARNEL_ASSIGN_OR_RETURN(auto left, num_traverse_eval(*node.left, ctx, locals));
    TARNEL_ASSIGN_OR_RETURN(auto right, num_traverse_eval(*node.right, ctx, locals));
    // The absent value is unequal to everything, itself included.
    if (left.is_absent() || right.is_absent()) return std::is_same_v<Op, BoolExpr::Ne>;
    // Three-way comparison of the two present values, read against zero by each operator.
    const auto order = *left <=> *right;
    if constexpr (std::is_same_v<Op, BoolExpr::Eq>) return order == 0;
    else if constexpr (std::is_same_v<Op, BoolExpr::Ne>) return order != 0;
    else if constexpr (std::is_same_v<Op, BoolExpr::Lt>) return order < 0;
    else if constexpr (std::is_same_v<Op, BoolExpr::Le>) return order <= 0;
    else if constexpr (std::is_same_v<Op, BoolExpr::Gt>) return order > 0;
    else return order >= 0;
}

}  // namespace

// The guard lives for the whole call, so its depth level is held until the node's result is
// returned, including nested subtrees.
util::Result<Decimal> num_traverse_eval(const NumExpr& e, EvalContext& ctx, LocalVariableRegistry& locals) {
    const util::DepthGuard level = evaluation_level(ctx);
    TARNEL_TRY(enter(ctx, level));
    return std::visit(
        [&](const auto& node) -> util::Result<Decimal> {
            using T = std::decay_t<decltype(node)>;
            // Literals return their stored value; the last branch takes every binary arithmetic
            // node.
            if constexpr (std::is_same_v<T, NumExpr::Literal>) return node.value;
            else if constexpr (std::is_same_v<T, NumExpr::Identifier>) return eval_identifier(node.identifier, ctx, locals);
            else if constexpr (std::is_same_v<T, NumExpr::Call>) return eval_call(node, ctx, locals);
            else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) return eval_aggregation(node, ctx);
            else return eval_binary(node, ctx, locals);
        },
        e.variant());
}

// And and Or short-circuit, unlike arithmetic and comparisons: the right side is not evaluated,
// costs no budget and cannot fail when the left side decides.
util::Result<bool> bool_traverse_eval(const BoolExpr& e, EvalContext& ctx, LocalVariableRegistry& locals) {
    const util::DepthGuard level = evaluation_level(ctx);
    TARNEL_TRY(enter(ctx, level));
    return std::visit(
        [&](const auto& node) -> util::Result<bool> {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
                return node.value;
            } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
                TARNEL_ASSIGN_OR_RETURN(auto v, bool_traverse_eval(*node.operand, ctx, locals));
                return !v;
            } else if constexpr (std::is_same_v<T, BoolExpr::And>) {
                auto left = bool_traverse_eval(*node.left, ctx, locals);
                // A failed or false left side is returned directly, so `false and <undefined
                // call>` gives false without an error.
                if (!left || !*left) return left;
                return bool_traverse_eval(*node.right, ctx, locals);
            } else if constexpr (std::is_same_v<T, BoolExpr::Or>) {
                auto left = bool_traverse_eval(*node.left, ctx, locals);
                // A failed or true left side is returned directly.
                if (!left || *left) return left;
                return bool_traverse_eval(*node.right, ctx, locals);
            } else {
                return eval_comparison(node, ctx, locals);
            }
        },
        e.variant());
}

// Assign stores into the shared registry and proceeds; Return carries its value up; IfElse runs
// the chosen list with the same registry, so branch assignments stay visible afterwards.
util::Result<StatementOutcome> statement_traverse_eval(const Statement& s, EvalContext& ctx,
                                                       LocalVariableRegistry& locals) {
    const util::DepthGuard level = evaluation_level(ctx);
    TARNEL_TRY(enter(ctx, level));
    if (const auto* a = s.get_if<Statement::Assign>()) {
        TARNEL_ASSIGN_OR_RETURN(auto v, num_traverse_eval(a->value, ctx, locals));
        locals.insert(a->name, v);
        return StatementOutcome::proceed();
    }
    if (const auto* r = s.get_if<Statement::Return>()) {
        TARNEL_ASSIGN_OR_RETURN(auto v, num_traverse_eval(r->value, ctx, locals));
        return StatementOutcome::returning(v);
    }
    // The only alternative left after Assign and Return.
    const auto& branch = std::get<Statement::IfElse>(s.variant());
    TARNEL_ASSIGN_OR_RETURN(auto condition, bool_traverse_eval(branch.condition, ctx, locals));
    // This statement's depth level stays held while the branch runs, so nested ifs add to the
    // depth.
    return statements_traverse_eval(condition ? branch.then_branch : branch.else_branch, ctx, locals);
}

// Stops at the first error or return; a return from inside a nested branch passes up through every
// enclosing list. An empty list proceeds.
util::Result<StatementOutcome> statements_traverse_eval(const std::vector<Statement>& list, EvalContext& ctx,
                                                        LocalVariableRegistry& locals) {
    for (const auto& s : list) {
        auto outcome = statement_traverse_eval(s, ctx, locals);
        if (!outcome || outcome->returned) return outcome;
    }
    return StatementOutcome::proceed();
}

// A new context per call: budget, call depth and tree depth are never shared between runs.
util::Result<Decimal> evaluate(const grammar::Expression& program, const parameters::CustomFunctions& functions,
                               DataDict& data, const EvalOptions& options) {
    EvalContext ctx{functions, data, options};
    LocalVariableRegistry locals;
    return num_traverse_eval(program.tree, ctx, locals);
}

util::Result<bool> evaluate(const grammar::Condition& program, const parameters::CustomFunctions& functions,
                            DataDict& data, const EvalOptions& options) {
    EvalContext ctx{functions, data, options};
    LocalVariableRegistry locals;
    return bool_traverse_eval(program.tree, ctx, locals);
}

}  // namespace tarnel::eval
