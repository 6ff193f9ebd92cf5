/*
 * Helpers shared by the C++ tests. They provide a fixed start instant and a parameter set built
 * through the same add_* calls callers use. define registers a custom function and fails the test
 * on error. show renders a result or its error message as one string for table comparison, and
 * RowName names parameterized rows by their name field.
 */
#pragma once
// Parameters built the way callers build them, and how tests show results.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tarnel/binding/custom_function_definition.hpp"
#include "tarnel/decimal/decimal.hpp"
#include "tarnel/parameters/parameters.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::test_support {

using tarnel::timeseries::Instant;

inline const Instant start = Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1));

// Agent bot with variable x, protocol pool (UniswapV3 over WETH and USDC),
// common tokens WETH and USDC.
inline tarnel::parameters::Parameters sample_parameters() {
    // Each add_* result is checked with EXPECT, so a failure is reported but building goes on and
    // p is still returned.
    tarnel::parameters::Parameters p(start);
    const std::vector<std::string> agents{"bot"};
    const std::vector<std::string> variables{"x"};
    const std::vector<std::string> tokens{"WETH", "USDC"};
    EXPECT_TRUE(p.add_uniswap_v3_protocol("pool", "WETH", "USDC").has_value());
    EXPECT_TRUE(p.add_agents(agents).has_value());
    EXPECT_TRUE(p.add_agent_variables("bot", variables).has_value());
    EXPECT_TRUE(p.add_common(tokens).has_value());
    return p;
}

inline void define(tarnel::parameters::Parameters& p, const std::string& text) {
    auto s = tarnel::binding::add_custom_function(p, text);
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test; a
    // caller that must stop has to check HasFatalFailure.
    ASSERT_TRUE(s.has_value()) << text << ": " << s.error().message;
}

// A value and an error share one string form, so a table's expected text can hold either.
inline std::string show(const tarnel::util::Result<tarnel::decimal::Decimal>& r) {
    if (!r) return "error: " + r.error().message;
    return r->to_string();
}
inline std::string show(const tarnel::util::Result<bool>& r) {
    if (!r) return "error: " + r.error().message;
    return *r ? "true" : "false";
}

struct RowName {
    // Works for any parameter type P whose name field converts to std::string.
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& row) const {
        return row.param.name;
    }
};

}  // namespace tarnel::test_support
