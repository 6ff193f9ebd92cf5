#pragma once
// Everything evaluation reads: the current scalar of a field, the whole series
// of a field, and the instant a window bound stands for.
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/eval/aggregated_series.hpp"
#include "tarnel/fields/simulation_field.hpp"
#include "tarnel/grammar/bound_expr.hpp"
#include "tarnel/grammar/window.hpp"
#include "tarnel/timeseries/instant.hpp"
#include "tarnel/timeseries/single_timeseries.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::eval {

// The evaluator hands over fields by reference into the program's tree or
// the bodies of the custom functions, so an implementation may cache work per
// field (its data key) by address for as long as those live.
class DataDict {
public:
    DataDict() = default;
    DataDict(const DataDict&) = default;
    DataDict& operator=(const DataDict&) = default;
    virtual ~DataDict() = default;

    // Absent when the value cannot be represented.
    virtual util::Result<std::optional<decimal::DecimalValue>> get_scalar(const fields::SimulationField& field) = 0;
    // The whole series, without sampling; windowing happens afterwards.
    virtual util::Result<timeseries::SingleTimeseries> get_timeseries(const fields::SimulationField& field) = 0;
    virtual util::Result<timeseries::WideInstant> materialize_time(const grammar::BoundExpr& bound) = 0;
    // The series an aggregation reads: the whole series shaped, then its
    // points inside the window (both ends included). Errors of the read come
    // before those of the bounds. A source may skip converting what the
    // window does not need (shape_and_window over a raw series).
    virtual util::Result<timeseries::SingleTimeseries> get_timeseries_window(const fields::SimulationField& field,
                                                                             const grammar::Window& window,
                                                                             const SeriesShape& shape);
    // The values of what get_timeseries_window returns, with its errors.
    virtual util::Result<WindowValues> get_values_window(const fields::SimulationField& field,
                                                         const grammar::Window& window, const SeriesShape& shape);
    // Runs `work`, which reads nothing through this source and touches only
    // memory it owns or borrows; a source may let other threads run
    // meanwhile when `points` (the size of the work) is large.
    virtual void compute(std::size_t points, const std::function<void()>& work);

    // The instants of the window's two bounds, begin first.
    util::Result<std::pair<timeseries::WideInstant, timeseries::WideInstant>> materialize_window(
        const grammar::Window& window);

    // What `f()` returns, computed through `compute`.
    template <class F>
    auto computing(std::size_t points, F&& f) -> decltype(f()) {
        std::optional<decltype(f())> out;
        compute(points, [&] { out.emplace(f()); });
        return std::move(*out);
    }
};

// The three instants of one evaluation. Times in the language are years of
// 365 days since `start_date`.
struct SplitTime {
    timeseries::WideInstant start_date;
    timeseries::WideInstant current_time;
    std::optional<timeseries::WideInstant> last_update_time;  // none: the start date

    [[nodiscard]] timeseries::WideInstant last_update_or_start() const { return last_update_time.value_or(start_date); }
};

// Milliseconds in a 365-day year.
inline constexpr double milliseconds_per_year = 3.1536e10;

// Years from `start` to `t` (whole milliseconds truncated toward zero);
// absent when the quotient is not finite.
[[nodiscard]] std::optional<decimal::DecimalValue> years_since(timeseries::WideInstant start, timeseries::WideInstant t);

// The instant of a window bound; an error when it falls outside the
// representable range.
util::Result<timeseries::WideInstant> materialize_time(const SplitTime& times, const grammar::BoundExpr& bound);

// The global time fields are computed from the split time; every other read
// goes to the two raw lookups an implementation supplies.
class SplitTimeDataDict : public DataDict {
public:
    explicit SplitTimeDataDict(SplitTime times) : times_(times) {}

    util::Result<std::optional<decimal::DecimalValue>> get_scalar(const fields::SimulationField& field) final;
    util::Result<timeseries::SingleTimeseries> get_timeseries(const fields::SimulationField& field) final;
    util::Result<timeseries::WideInstant> materialize_time(const grammar::BoundExpr& bound) final;

    [[nodiscard]] const SplitTime& times() const { return times_; }

protected:
    // A field that is not a global time field.
    virtual util::Result<std::optional<decimal::DecimalValue>> read_scalar(const fields::SimulationField& field) = 0;
    virtual util::Result<timeseries::SingleTimeseries> read_timeseries(const fields::SimulationField& field) = 0;

private:
    SplitTime times_;
};

}  // namespace tarnel::eval
