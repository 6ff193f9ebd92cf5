/*
 * Runs one call of a user-defined function. It checks the argument count and the nesting depth,
 * binds the arguments in a fresh registry, and evaluates the body's statements. A body that
 * finishes without reaching a return is an error rather than a value.
 */
#include "tarnel/eval/custom_function_call.hpp"

#include <fmt/format.h>

#include "tarnel/eval/local_variable_registry.hpp"
#include "tarnel/util/depth_guard.hpp"

namespace tarnel::eval {

util::Result<decimal::Decimal> eval_custom_function(const parameters::CustomFunction& function,
                                                    std::span<const decimal::Decimal> values, EvalContext& ctx) {
    // The count is checked before the depth guard is taken, so an arity error never counts as a
    // nesting level.
    if (values.size() != function.args.size())
        return util::fail(fmt::format("Invalid number of parameter for `{}`; found {}, expected {}", function.name,
                                      values.size(), function.args.size()));
    // Persisted parameters are not re-validated, so their functions may call
    // one another in a cycle.
    const util::DepthGuard call_level(ctx.call_depth, ctx.limits.max_call_depth);
    if (!call_level.entered())
        return util::fail(fmt::format("Custom function calls nested deeper than {} levels", ctx.limits.max_call_depth));
    // Each call gets its own registry, so locals of an outer call are not visible here.
    LocalVariableRegistry locals;
    locals.reserve(function.args.size());
    // A repeated parameter name keeps the later value.
    for (std::size_t i = 0; i < values.size(); ++i) locals.insert(function.args[i], values[i]);
    // Any error from the body passes through unchanged; only a completed body without a return
    // gets the "No return on path" error.
    auto outcome = statements_traverse_eval(function.statements, ctx, locals);
    if (!outcome) return util::fail(std::move(outcome.error()));
    if (!outcome->returned) return util::fail("No return on path");
    return outcome->value;
}

}  // namespace tarnel::eval
