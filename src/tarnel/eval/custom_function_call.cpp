#include "tarnel/eval/custom_function_call.hpp"

#include <fmt/format.h>

#include "tarnel/eval/local_variable_registry.hpp"

namespace tarnel::eval {

namespace {

class CallDepthGuard {
public:
    explicit CallDepthGuard(EvalContext& ctx) : ctx_(ctx) { ++ctx_.call_depth; }
    CallDepthGuard(const CallDepthGuard&) = delete;
    CallDepthGuard& operator=(const CallDepthGuard&) = delete;
    ~CallDepthGuard() { --ctx_.call_depth; }

private:
    EvalContext& ctx_;
};

}  // namespace

util::Result<decimal::Decimal> eval_custom_function(const parameters::CustomFunction& function,
                                                    std::span<const decimal::Decimal> values, EvalContext& ctx) {
    if (values.size() != function.args.size())
        return util::fail(fmt::format("Invalid number of parameter for `{}`; found {}, expected {}", function.name,
                                      values.size(), function.args.size()));
    // Persisted parameters are not re-validated, so their functions may call
    // one another in a cycle.
    if (ctx.call_depth >= ctx.limits.max_call_depth)
        return util::fail(fmt::format("Custom function calls nested deeper than {} levels", ctx.limits.max_call_depth));
    CallDepthGuard guard(ctx);
    LocalVariableRegistry locals;
    locals.reserve(function.args.size());
    // A repeated parameter name keeps the later value.
    for (std::size_t i = 0; i < values.size(); ++i) locals.insert(function.args[i], values[i]);
    auto outcome = statements_traverse_eval(function.statements, ctx, locals);
    if (!outcome) return util::fail(std::move(outcome.error()));
    if (!outcome->returned) return util::fail("No return on path");
    return outcome->value;
}

}  // namespace tarnel::eval
