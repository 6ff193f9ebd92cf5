#pragma once
// The series an aggregation hands its metric: the field's series, through
// the one-argument function the program may wrap it in, resampled to days
// when the metric needs daily data, then restricted to the window.
#include <span>
#include <variant>
#include <vector>

#include "tarnel/functions/vector_function.hpp"
#include "tarnel/grammar/window.hpp"
#include "tarnel/timeseries/raw_series.hpp"
#include "tarnel/timeseries/single_timeseries.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::eval {

class DataDict;

struct SeriesShape {
    const functions::VectorFunction* function = nullptr;  // applied to every value first
    bool daily = false;                                    // resampled to one point a day
};

// The values of a windowed series, for metrics that read no timestamps:
// owned, or lent by a source that holds them converted already.
class WindowValues {
public:
    explicit WindowValues(std::vector<double> owned) : values_(std::move(owned)) {}
    explicit WindowValues(std::span<const double> lent) : values_(lent) {}
    [[nodiscard]] std::span<const double> values() const {
        return std::visit([](const auto& v) { return std::span<const double>(v); }, values_);
    }

private:
    std::variant<std::vector<double>, std::span<const double>> values_;
};

// The plain path: the whole series shaped, then windowed.
util::Result<timeseries::SingleTimeseries> shape_and_window(timeseries::SingleTimeseries whole,
                                                            const SeriesShape& shape, const grammar::Window& window,
                                                            DataDict& data);

// The same result and errors from a raw series, converting (and passing
// through the function) only the values the window needs.
util::Result<timeseries::SingleTimeseries> shape_and_window(const timeseries::RawSeries& raw, const SeriesShape& shape,
                                                            const grammar::Window& window, DataDict& data);

}  // namespace tarnel::eval
