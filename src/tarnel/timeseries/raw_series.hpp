#pragma once
// A series as the caller supplied it: epoch-second timestamps, and values
// converted only when an operation needs them. Each operation gives exactly
// what it gives on the whole series built from every point, at a cost
// bounded by the points it returns (plus binary searches).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "tarnel/timeseries/instant.hpp"
#include "tarnel/timeseries/single_timeseries.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::timeseries {

// Writes the values at positions first .. first + out.size() - 1 into `out`.
using ValueReader = std::function<void(std::size_t first, std::span<double> out)>;

// The instant of a count of seconds since 1970-01-01T00:00:00 UTC.
[[nodiscard]] inline Instant epoch_instant(std::int64_t seconds) { return Instant(std::chrono::seconds(seconds)); }

// Whether each timestamp is later than the one before.
[[nodiscard]] bool strictly_increasing(std::span<const std::uint32_t> stamps);

class ResampledRawSeries;

class RawSeries {
public:
    // Fails, when the timestamps are not strictly increasing, with the error
    // of SingleTimeseries::from_components over these points. The stamps and
    // whatever `values` reads must outlive the series and its copies.
    static util::Result<RawSeries> make(std::span<const std::uint32_t> stamps, ValueReader values);
    // Over values converted already (one per timestamp).
    static util::Result<RawSeries> make(std::span<const std::uint32_t> stamps, std::span<const double> values);

    [[nodiscard]] std::size_t size() const { return stamps_.size(); }
    [[nodiscard]] std::span<const std::uint32_t> epoch_seconds() const { return stamps_; }
    // Number of points at or before `t`.
    [[nodiscard]] std::size_t count_until(WideInstant t) const;
    // Number of points with start <= t <= end.
    [[nodiscard]] std::size_t count_between(WideInstant start, WideInstant end) const;
    // The first `count` points.
    [[nodiscard]] RawSeries prefix(std::size_t count) const;
    // The same points, each run of values passed through `f` once read.
    [[nodiscard]] RawSeries mapped(std::function<void(std::span<double>)> f) const;

    // Every point, without sampling.
    [[nodiscard]] util::Result<SingleTimeseries> whole() const;
    // filter_timeseries(whole(), start, end)
    [[nodiscard]] util::Result<SingleTimeseries> window(WideInstant start, WideInstant end) const;
    // The values of window(start, end) lent, when the series was made over
    // converted values; nullopt when its values are read on demand.
    [[nodiscard]] std::optional<std::span<const double>> converted_window(WideInstant start, WideInstant end) const;
    // resample_timeseries(whole(), sampling), to be windowed.
    [[nodiscard]] util::Result<ResampledRawSeries> resampled(Duration sampling) const;

private:
    RawSeries(std::span<const std::uint32_t> stamps, ValueReader values, std::span<const double> converted = {})
        : stamps_(stamps), values_(std::move(values)), converted_(converted) {}
    friend class ResampledRawSeries;

    [[nodiscard]] Instant time(std::size_t i) const { return epoch_instant(stamps_[i]); }
    // Index of the first point at or after `t`, searching from `from`.
    [[nodiscard]] std::size_t first_at_or_after(WideInstant t, std::size_t from = 0) const;

    std::span<const std::uint32_t> stamps_;
    ValueReader values_;
    std::span<const double> converted_;  // the values themselves when they are at hand, else empty
};

// A raw series on the grid that resampling would give it, with the values of
// the grid computed only for the instants a window keeps.
class ResampledRawSeries {
public:
    // Number of grid instants with start <= t <= end.
    [[nodiscard]] std::size_t count_between(WideInstant start, WideInstant end) const;
    // filter_timeseries(resample_timeseries(whole, sampling), start, end)
    [[nodiscard]] util::Result<SingleTimeseries> window(WideInstant start, WideInstant end) const;

private:
    friend class RawSeries;
    ResampledRawSeries(RawSeries series, Duration sampling, std::size_t points)
        : series_(std::move(series)), sampling_(sampling), points_(points) {}

    [[nodiscard]] Instant grid(std::size_t i) const;
    // Grid indices [first, last) of the instants with start <= t <= end.
    [[nodiscard]] std::pair<std::size_t, std::size_t> grid_range(WideInstant start, WideInstant end) const;

    RawSeries series_;
    Duration sampling_;
    std::size_t points_;  // grid instants; none for an empty series
};

}  // namespace tarnel::timeseries
