#include "tarnel/util/step_budget.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace tarnel::util {

StepBudget::StepBudget(std::uint64_t max_steps, InterruptCheck interrupt, std::string subject)
    : max_steps_(max_steps), interrupt_(std::move(interrupt)), subject_(std::move(subject)) {}

Status StepBudget::poll() {
    // The step being taken is the first one past the stretch handed out.
    if (granted_ >= max_steps_) {
        until_poll_ = 1;  // every further step fails too
        return fail(fmt::format("{} exceeded its budget of {} steps", subject_, max_steps_));
    }
    if (interrupt_ && granted_ != 0) {
        if (auto s = interrupt_(); !s) {
            until_poll_ = 1;
            return s;
        }
    }
    const std::uint64_t stretch = std::min(poll_interval, max_steps_ - granted_);
    granted_ += stretch;
    // This step is the first of the stretch; the counter reaches zero on the
    // step after its last.
    until_poll_ = stretch;
    return {};
}

}  // namespace tarnel::util
