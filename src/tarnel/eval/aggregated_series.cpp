#include "tarnel/eval/aggregated_series.hpp"

#include "tarnel/eval/data_dict.hpp"
#include "tarnel/functions/metric_functions.hpp"
#include "tarnel/timeseries/filter.hpp"
#include "tarnel/timeseries/resample.hpp"

namespace tarnel::eval {

namespace {

using timeseries::SingleTimeseries;

util::Result<SingleTimeseries> shaped(SingleTimeseries whole, const SeriesShape& shape) {
    if (shape.function != nullptr) {
        auto mapped = shape.function->apply(whole);
        if (!mapped) return mapped;
        whole = std::move(*mapped);
    }
    if (!shape.daily) return whole;
    return timeseries::resample_timeseries(whole, functions::daily_sampling);
}

}  // namespace

util::Result<SingleTimeseries> shape_and_window(SingleTimeseries whole, const SeriesShape& shape,
                                                const grammar::Window& window, DataDict& data) {
    const std::size_t points = whole.len();
    auto series = data.computing(points, [&] { return shaped(std::move(whole), shape); });
    if (!series) return series;
    auto bounds = data.materialize_window(window);
    if (!bounds) return util::fail(std::move(bounds.error()));
    return timeseries::filter_timeseries(*series, bounds->first, bounds->second);
}

util::Result<SingleTimeseries> shape_and_window(const timeseries::RawSeries& raw, const SeriesShape& shape,
                                                const grammar::Window& window, DataDict& data) {
    timeseries::RawSeries series = raw;
    if (const functions::VectorFunction* f = shape.function) {
        series = raw.mapped([f](std::span<double> values) { f->eval_doubles(values, values); });
    }
    if (shape.daily) {
        auto grid = series.resampled(functions::daily_sampling);
        if (!grid) return util::fail(std::move(grid.error()));
        auto bounds = data.materialize_window(window);
        if (!bounds) return util::fail(std::move(bounds.error()));
        const auto [start, end] = *bounds;
        // Bindings copied into the lambda: clang 14 cannot capture them.
        return data.computing(grid->count_between(start, end), [&grid, from = start, to = end] { return grid->window(from, to); });
    }
    auto bounds = data.materialize_window(window);
    if (!bounds) return util::fail(std::move(bounds.error()));
    const auto [start, end] = *bounds;
    return data.computing(series.count_between(start, end), [&series, from = start, to = end] { return series.window(from, to); });
}

}  // namespace tarnel::eval
