/*
 * Derives the signature by feeding SipHash-1-3 the start date as three u32 values and then every
 * custom function in key order, and formats the digest for debug output.
 */
#include "tarnel/parameters/signature.hpp"

#include <fmt/format.h>

#include "tarnel/util/siphash.hpp"

namespace tarnel::parameters {
namespace {

// Days from 0000-03-01 to 1970-01-01.
constexpr std::int64_t epoch_day_code = 719468;

// The argument count goes in before the arguments, so the hash input records how many strings
// belong to the list before the statements follow.
void feed_function(util::SipHasher13& h, const std::string& key, const CustomFunction& f) {
    h.write_str(key);
    h.write_str(f.name);
    h.write_index(f.args.size());
    for (const auto& arg : f.args) h.write_str(arg);
    grammar::hash_statements(h, f.statements);
}

}  // namespace

std::string Signature::debug() const { return fmt::format("Signature({:16X})", value); }

std::uint32_t date_code(timeseries::WideInstant t) {
    // For example, 1970-01-01 has zero days since the epoch and gets code 719468.
    return static_cast<std::uint32_t>(timeseries::split_days(t).days + epoch_day_code);
}

Signature compute_signature(timeseries::WideInstant start_date, const CustomFunctions& functions) {
    const auto in_day = timeseries::split_days(start_date).nanoseconds_of_day;

    util::SipHasher13 h;
    h.write_u32(date_code(start_date));
    // The time of day is split into whole seconds and leftover nanoseconds; 12:00:00.5 gives 43200
    // and 500000000.
    h.write_u32(static_cast<std::uint32_t>(in_day / 1'000'000'000));
    h.write_u32(static_cast<std::uint32_t>(in_day % 1'000'000'000));
    // std::map orders std::string keys bytewise, shorter prefix first.
    for (const auto& [key, function] : functions) feed_function(h, key, function);
    return Signature{h.finish()};
}

}  // namespace tarnel::parameters
