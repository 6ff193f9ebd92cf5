#pragma once
// A count of the steps one long-running walk may take, and the hook that lets
// the caller stop it (the Python layer checks for pending signals there).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tarnel/util/error.hpp"

namespace tarnel::util {

// Asked every few thousand steps; an error stops the walk and is returned
// unchanged. Empty: never asked.
using InterruptCheck = std::function<Status()>;

class StepBudget {
public:
    // Steps between two interrupt checks: a check costs far more than a step,
    // and a few milliseconds of steps keep Ctrl-C prompt.
    static constexpr std::uint64_t poll_interval = std::uint64_t{1} << 14;

    // `subject` opens the error past the budget ("Evaluation exceeded its
    // budget of N steps").
    StepBudget(std::uint64_t max_steps, InterruptCheck interrupt, std::string subject);

    // One more step: fails on the step past the budget, or when the interrupt
    // check fails.
    Status step() {
        if (--until_poll_ != 0) [[likely]]
            return {};
        return poll();
    }

    // Asks the interrupt check now, for a step that may itself take long
    // (reading and reducing a whole series).
    Status check_interrupt() const {
        if (!interrupt_) return {};
        return interrupt_();
    }

    [[nodiscard]] std::uint64_t steps_taken() const { return granted_ - (until_poll_ - 1); }

private:
    Status poll();

    std::uint64_t max_steps_;
    std::uint64_t granted_ = 0;     // steps handed out so far, the current stretch included
    std::uint64_t until_poll_ = 1;  // steps left in the current stretch, plus one
    InterruptCheck interrupt_;
    std::string subject_;
};

}  // namespace tarnel::util
