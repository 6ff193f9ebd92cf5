#pragma once
// Registering a protocol from an untrusted document; on success the sealed
// parameters must write and read back to the same JSON.
#include <chrono>
#include <string>
#include <vector>

#include "harness.hpp"
#include "tarnel/parameters/parameters.hpp"
#include "tarnel/parameters/parameters_persist.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"

namespace fuzz {

template <class Add>
void register_protocol(std::string_view input, Add add) {
    const auto parts = split_at_nul(input);
    const std::vector<std::string> components(parts.begin() + 1, parts.end());
    tarnel::parameters::Parameters parameters(
        tarnel::timeseries::Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1)));
    if (!add(parameters, parts.front(), components)) return;
    const std::optional<tarnel::parameters::SealedParameters> sealed = tarnel::parameters::seal(parameters);
    const std::string written = must(tarnel::parameters::sealed_to_json(sealed), "write the sealed parameters");
    const auto again = must(tarnel::parameters::sealed_from_json(written), "read the sealed parameters back");
    require(must(tarnel::parameters::sealed_to_json(again), "write again") == written, "same sealed JSON", written);
}

}  // namespace fuzz
