#pragma once
// Entry points for tests and benchmarks only: the program parser without its
// remembered failures, the reference that the remembering parser must match.
#include <string_view>

#include "tarnel/grammar/parser.hpp"

namespace tarnel::grammar::plain_backtracking {

// Slower on nested conditions, identical in every result and report.
util::Result<NumExpr> parse_expression(std::string_view text, const util::Limits& limits = util::default_limits);
util::Result<BoolExpr> parse_condition(std::string_view text, const util::Limits& limits = util::default_limits);
util::Result<FunctionDefinition> parse_function(std::string_view text,
                                                const util::Limits& limits = util::default_limits);

}  // namespace tarnel::grammar::plain_backtracking
