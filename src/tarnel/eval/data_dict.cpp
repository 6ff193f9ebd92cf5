/*
 * Implements the time side of DataDict. It turns window bounds into instants and global time
 * fields into years since the start date. The default window reads fetch the whole series and
 * shape and window it. SplitTimeDataDict answers the global time fields itself and sends every
 * other read to the two protected lookups a subclass supplies.
 */
#include "tarnel/eval/data_dict.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "tarnel/fields/global_time.hpp"

namespace tarnel::eval {

namespace {

using timeseries::WideInstant;

util::Error out_of_range(const grammar::BoundExpr& bound) {
    return util::Error("Window bound " + bound.debug() + " is out of the representable time range");
}

// Truncation toward zero, saturating at the ends of the 64-bit range; NaN is 0.
std::int64_t saturating_milliseconds(double ms) {
    // Example: 1.9 gives 1 and -1.9 gives -1. 2^63 and above give INT64_MAX, so the cast below
    // only sees values inside the 64-bit range.
    if (std::isnan(ms)) return 0;
    constexpr double upper = 9223372036854775808.0;  // 2^63
    if (ms >= upper) return std::numeric_limits<std::int64_t>::max();
    if (ms < -upper) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// 128 bits hold any count of weeks in nanoseconds, so only the instant's
// own range can be left.
util::Result<WideInstant> delayed(const SplitTime& times, const grammar::TimeExpr& delay) {
    // The delay is converted to nanoseconds and subtracted, so the bound lies before the current
    // time by that amount.
    const WideInstant::Count seconds = WideInstant::Count{delay.count()} * delay.unit_seconds();
    return timeseries::checked_add(times.current_time, -seconds * 1'000'000'000);
}

util::Result<WideInstant> exact(const SplitTime& times, const decimal::Decimal& years) {
    // An absent decimal counts as zero years, i.e. the start date. Example: 1.5 years gives 1.5 ×
    // 3.1536e10 = 4.7304e10 ms, then × 10^6 ns added to the start date.
    const double x = years.present() ? years->to_double() : 0.0;
    const std::int64_t ms = saturating_milliseconds(x * milliseconds_per_year);
    return timeseries::checked_add(times.start_date, WideInstant::Count{ms} * 1'000'000);
}

}  // namespace

std::optional<decimal::DecimalValue> years_since(WideInstant start, WideInstant t) {
    const auto ms = timeseries::whole_milliseconds_between(start, t);
    // Example: exactly 365 days apart gives 3.1536e10 / 3.1536e10 = 1.0.
    return decimal::DecimalValue::from_double(static_cast<double>(ms) / milliseconds_per_year);
}

util::Result<WideInstant> materialize_time(const SplitTime& times, const grammar::BoundExpr& bound) {
    using B = grammar::BoundExpr;
    util::Result<WideInstant> r = std::visit(
        [&](const auto& b) -> util::Result<WideInstant> {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, B::LastUpdate>) return times.last_update_or_start();
            else if constexpr (std::is_same_v<T, B::CurrentTime>) return times.current_time;
            else if constexpr (std::is_same_v<T, B::DelayedCurrentTime>) return delayed(times, b.delay);
            else return exact(times, b.time);
        },
        bound.variant());
    // Every failure of the chosen case is replaced by the out-of-range error naming this bound.
    if (!r) return util::fail(out_of_range(bound));
    return r;
}

util::Result<std::pair<WideInstant, WideInstant>> DataDict::materialize_window(const grammar::Window& window) {
    // The begin bound is materialized first, so its error wins when both ends fail.
    auto begin = materialize_time(window.begin);
    if (!begin) return util::fail(std::move(begin.error()));
    auto end = materialize_time(window.end);
    if (!end) return util::fail(std::move(end.error()));
    return std::pair{*begin, *end};
}

util::Result<timeseries::SingleTimeseries> DataDict::get_timeseries_window(const fields::SimulationField& field,
                                                                           const grammar::Window& window,
                                                                           const SeriesShape& shape) {
    auto series = get_timeseries(field);
    if (!series) return series;
    return shape_and_window(std::move(*series), shape, window, *this);
}

util::Result<WindowValues> DataDict::get_values_window(const fields::SimulationField& field,
                                                      const grammar::Window& window, const SeriesShape& shape) {
    auto series = get_timeseries_window(field, window, shape);
    if (!series) return util::fail(std::move(series.error()));
    // The default path owns its values, taken from the windowed series.
    return WindowValues(std::move(*series).take_values());
}

// The default ignores the size and runs the work inline on the calling thread.
void DataDict::compute(std::size_t, const std::function<void()>& work) { work(); }

util::Result<std::optional<decimal::DecimalValue>> SplitTimeDataDict::get_scalar(const fields::SimulationField& field) {
    // Only the two global time fields are computed here. A last update that is unset counts as the
    // start date and so gives 0 years.
    switch (fields::global_time_of(field)) {
        case fields::GlobalTime::CurrentTime: return years_since(times_.start_date, times_.current_time);
        case fields::GlobalTime::LastUpdate: return years_since(times_.start_date, times_.last_update_or_start());
        case fields::GlobalTime::None: break;
    }
    // The None case and any value not listed in the switch fall through to the subclass lookup.
    return read_scalar(field);
}

util::Result<timeseries::SingleTimeseries> SplitTimeDataDict::get_timeseries(const fields::SimulationField& field) {
    return read_timeseries(field);
}

util::Result<WideInstant> SplitTimeDataDict::materialize_time(const grammar::BoundExpr& bound) {
    return eval::materialize_time(times_, bound);
}

}  // namespace tarnel::eval
