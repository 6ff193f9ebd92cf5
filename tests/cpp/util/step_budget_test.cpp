/*
 * Tests StepBudget, which lets a fixed number of step() calls pass and fails the next with a
 * message naming the walk and the budget. Along the way it calls the interrupt check once every
 * poll_interval steps and returns that check's error unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tarnel/util/step_budget.hpp"

namespace {

using tarnel::util::StepBudget;

// Steps taken until the first failure (the failing one excluded).
std::uint64_t run_until_failure(StepBudget& budget, std::uint64_t at_most) {
    // i counts the steps that passed, so the failing step itself is left out.
    for (std::uint64_t i = 0; i < at_most; ++i)
        if (!budget.step()) return i;
    return at_most;
}

TEST(StepBudget, EveryStepUpToTheBudgetPassesAndTheNextFails) {
    // Budgets below, at and across the poll interval.
    for (std::uint64_t max : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, StepBudget::poll_interval,
                              StepBudget::poll_interval + 1, 3 * StepBudget::poll_interval + 7}) {
        StepBudget budget(max, {}, "Evaluation");
        // Asking for ten steps more than the budget shows a walk that stops too early or too late.
        EXPECT_EQ(run_until_failure(budget, max + 10), max) << max;
        EXPECT_EQ(budget.steps_taken(), max) << max;
        // Once the budget is spent, a further step fails again with the same message.
        auto again = budget.step();
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().message, "Evaluation exceeded its budget of " + std::to_string(max) + " steps");
    }
}

TEST(StepBudget, InterruptIsAskedOncePerIntervalAndItsErrorStopsTheWalkUnchanged) {
    int asked = 0;
    auto interrupt = [&]() -> tarnel::util::Status {
        if (++asked < 3) return {};
        return tarnel::util::fail("KeyboardInterrupt", tarnel::util::ErrorKind::Foreign);
    };
    StepBudget budget(100 * StepBudget::poll_interval, interrupt, "Evaluation");
    const std::uint64_t taken = run_until_failure(budget, 100 * StepBudget::poll_interval);
    EXPECT_EQ(asked, 3);
    // With p = poll_interval, the check runs at steps p+1, 2p+1 and 3p+1; the third call fails, so
    // 3p steps passed.
    EXPECT_EQ(taken, 3 * StepBudget::poll_interval);
    auto stopped = budget.step();
    // The check is asked again at the next step, and fails again.
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "KeyboardInterrupt");
    EXPECT_EQ(stopped.error().kind, tarnel::util::ErrorKind::Foreign);
}

TEST(StepBudget, ShortWalkNeverAsksTheInterrupt) {
    int asked = 0;
    StepBudget budget(1'000'000, [&]() -> tarnel::util::Status {
        ++asked;
        return {};
    }, "Evaluation");
    EXPECT_EQ(run_until_failure(budget, StepBudget::poll_interval), StepBudget::poll_interval);
    EXPECT_EQ(asked, 0);
    // The first poll_interval steps pass unchecked, the next one asks once, and check_interrupt
    // asks directly.
    EXPECT_TRUE(budget.step().has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(budget.check_interrupt().has_value());
    EXPECT_EQ(asked, 2);
}

}  // namespace
