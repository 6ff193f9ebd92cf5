/*
 * Builds the series an aggregation reads. The steps run in a fixed order: map the values through
 * the optional function, resample to daily points if asked, then keep only the points between the
 * window's two materialized bounds. One overload starts from a built SingleTimeseries. The other
 * starts from a RawSeries and windows it through the raw series' own methods. The heavy step runs
 * inside DataDict::computing, sized by a point count, so a source may schedule it.
 */
#include "tarnel/eval/aggregated_series.hpp"

#include "tarnel/eval/data_dict.hpp"
#include "tarnel/functions/metric_functions.hpp"
#include "tarnel/timeseries/filter.hpp"
#include "tarnel/timeseries/resample.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::eval {

namespace {

using timeseries::SingleTimeseries;

// The function runs before resampling, so daily points are taken from the mapped values; the order
// is part of the result.
util::Result<SingleTimeseries> shaped(SingleTimeseries whole, const SeriesShape& shape) {
    if (shape.function != nullptr) {
        TARNEL_ASSIGN_OR_RETURN(auto mapped, shape.function->apply(whole));
        whole = std::move(mapped);
    }
    if (!shape.daily) return whole;
    return timeseries::resample_timeseries(whole, functions::daily_sampling);
}

}  // namespace

util::Result<SingleTimeseries> shape_and_window(SingleTimeseries whole, const SeriesShape& shape,
                                                const grammar::Window& window, DataDict& data) {
    const std::size_t points = whole.len();
    // The size is read before `whole` is moved into the lambda. Bounds are materialized only after
    // shaping succeeds, so a shaping error is reported first.
    TARNEL_ASSIGN_OR_RETURN(auto series, data.computing(points, [&] { return shaped(std::move(whole), shape); }));
    TARNEL_ASSIGN_OR_RETURN(auto bounds, data.materialize_window(window));
    return timeseries::filter_timeseries(series, bounds.first, bounds.second);
}

util::Result<SingleTimeseries> shape_and_window(const timeseries::RawSeries& raw, const SeriesShape& shape,
                                                const grammar::Window& window, DataDict& data) {
    timeseries::RawSeries series = raw;
    if (const functions::VectorFunction* f = shape.function) {
        // Input and output are the same span, so the copy's values are mapped in place.
        series = raw.mapped([f](std::span<double> values) { f->eval_doubles(values, values); });
    }
    if (shape.daily) {
        TARNEL_ASSIGN_OR_RETURN(auto grid, series.resampled(functions::daily_sampling));
        TARNEL_ASSIGN_OR_RETURN(auto bounds, data.materialize_window(window));
        const auto [start, end] = bounds;
        // Bindings copied into the lambda: clang 14 cannot capture them.
        return data.computing(grid.count_between(start, end),
                              [&grid, from = start, to = end] { return grid.window(from, to); });
    }
    // Without daily sampling, the size handed to computing is only the count of points inside the
    // bounds.
    TARNEL_ASSIGN_OR_RETURN(auto bounds, data.materialize_window(window));
    const auto [start, end] = bounds;
    return data.computing(series.count_between(start, end), [&series, from = start, to = end] { return series.window(from, to); });
}

}  // namespace tarnel::eval
