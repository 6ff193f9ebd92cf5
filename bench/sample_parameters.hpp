#pragma once
// The parameter set the benchmarks compile against: a protocol pool, an agent
// bot and the custom function spread.
#include <chrono>
#include <string>
#include <vector>

#include "tarnel/binding/custom_function_definition.hpp"
#include "tarnel/parameters/parameters.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"

namespace bench_support {

inline const tarnel::timeseries::Instant sample_start(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1));

inline tarnel::parameters::SealedParameters sample_parameters() {
    tarnel::parameters::Parameters p(sample_start);
    const std::vector<std::string> agents{"bot"};
    (void)p.add_uniswap_v3_protocol("pool", "WETH", "USDC");
    (void)p.add_agents(agents);
    (void)tarnel::binding::add_custom_function(
        p, "function spread(a, b) { d = a - b; if d > 0 { return d } else { return 0 - d } }");
    return tarnel::parameters::seal(p);
}

}  // namespace bench_support
