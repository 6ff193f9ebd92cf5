#pragma once
// Running one call of a custom function inside an evaluation.
#include <span>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/parameters/custom_function.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::eval {

// One call with a fresh local registry holding the parameters; fails when the
// body ends without returning, or when calls nest too deep.
util::Result<decimal::Decimal> eval_custom_function(const parameters::CustomFunction& function,
                                                    std::span<const decimal::Decimal> values, EvalContext& ctx);

}  // namespace tarnel::eval
