#pragma once
// A program evaluated at many times over inputs read once: step i gives what
// evaluating it at that step's times over each series' cut would give.
#include <optional>
#include <utility>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/eval/replay_input.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/grammar/condition.hpp"
#include "tarnel/grammar/expression.hpp"
#include "tarnel/parameters/custom_function.hpp"
#include "tarnel/timeseries/instant.hpp"
#include "tarnel/util/error.hpp"
#include "tarnel/util/limits.hpp"

namespace tarnel::eval {

struct ReplayTimes {
    timeseries::WideInstant current_time;
    std::optional<timeseries::WideInstant> last_update_time;
};

// Reads only what it was given: a step touches no memory outside the inputs,
// the program and the functions, so steps may run on any thread.
class Replay {
public:
    // Everything is borrowed for the replay's lifetime. Each step is one
    // evaluation under `options`: its own step budget, the same interrupt
    // check (called on the stepping thread).
    Replay(const parameters::CustomFunctions& functions, const ReplayInputs& inputs, timeseries::WideInstant start_date,
           EvalOptions options = {})
        : functions_(functions), inputs_(inputs), start_date_(start_date), options_(std::move(options)) {}

    [[nodiscard]] util::Result<decimal::Decimal> step(const grammar::Expression& program, const ReplayTimes& times) const;
    [[nodiscard]] util::Result<bool> step(const grammar::Condition& program, const ReplayTimes& times) const;

private:
    const parameters::CustomFunctions& functions_;
    const ReplayInputs& inputs_;
    timeseries::WideInstant start_date_;
    EvalOptions options_;
};

}  // namespace tarnel::eval
