/*
 * Applies a one-argument scalar built-in value by value. eval stays in decimals. eval_doubles
 * converts each double to a decimal and each result back. apply runs eval_doubles over a series'
 * values and rebuilds a series around the results. Every path calls the stored function pointer on
 * a one-element span.
 */
#include "tarnel/functions/vector_function.hpp"

#include "tarnel/util/try.hpp"

#include <algorithm>
#include <limits>

namespace tarnel::functions {

util::Result<VectorFunction> VectorFunction::build(std::string_view name) {
    // Arity is fixed at 1, so a name known only with two arguments yields the lookup error.
    TARNEL_ASSIGN_OR_RETURN(auto f, ScalarFunctions::build(name, 1));
    return VectorFunction(f);
}

std::vector<decimal::Decimal> VectorFunction::eval(std::span<const decimal::Decimal> values) const {
    std::vector<decimal::Decimal> out;
    out.reserve(values.size());
    // The span views v in place as the single argument.
    for (const auto& v : values) out.push_back(function_->impl(std::span(&v, 1)));
    return out;
}

void VectorFunction::eval_doubles(std::span<const double> in, std::span<double> out) const {
    // Only the shorter length is processed; any extra slots of out are left untouched.
    const std::size_t n = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        const decimal::Decimal arg = decimal::DecimalValue::from_double(in[i]);
        const decimal::Decimal result = function_->impl(std::span(&arg, 1));
        out[i] = result.present() ? result->to_double() : std::numeric_limits<double>::quiet_NaN();
    }
}

util::Result<timeseries::SingleTimeseries> VectorFunction::apply(const timeseries::SingleTimeseries& series) const {
    // Sized to the series so eval_doubles fills every slot.
    std::vector<double> values(series.len());
    eval_doubles(series.values(), values);
    auto stamps = series.timestamps();
    return timeseries::SingleTimeseries::from_components(std::vector<timeseries::Instant>(stamps.begin(), stamps.end()),
                                                         std::move(values), series.sampling());
}

}  // namespace tarnel::functions
