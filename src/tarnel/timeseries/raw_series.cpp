/*
 * Builds series views over a span of unsigned 32-bit epoch-second timestamps without converting
 * them up front. RawSeries pairs the stamps with a ValueReader callback that fills values from a
 * given index, and optionally with a span of converted values that windows copy from directly. Its
 * searches compare stamps as wide instants, so window and the count methods agree on which points
 * a closed interval keeps. ResampledRawSeries lays a regular grid from the first stamp and reads
 * one value at an exact hit or two neighbours to interpolate. Stamp order is checked once, in
 * make.
 */
#include "tarnel/timeseries/raw_series.hpp"

#include <algorithm>
#include <compare>
#include <iterator>
#include <vector>

#include "tarnel/timeseries/resample.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::timeseries {

namespace {

// The instants of epoch seconds as a sized range, so a vector is built from
// it in one pass (no zeroing first).
class EpochInstants {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Instant;
    using difference_type = std::ptrdiff_t;
    using pointer = const Instant*;
    using reference = Instant;

    // Each dereference converts the pointed-to seconds through epoch_instant, and the iterator
    // holds only the pointer. Being random access lets the vector range constructor measure the
    // distance and allocate once.
    explicit EpochInstants(const std::uint32_t* p) : p_(p) {}
    Instant operator*() const { return epoch_instant(*p_); }
    Instant operator[](difference_type i) const { return epoch_instant(p_[i]); }
    EpochInstants& operator++() {
        ++p_;
        return *this;
    }
    EpochInstants operator++(int) { return EpochInstants(p_++); }
    EpochInstants& operator--() {
        --p_;
        return *this;
    }
    EpochInstants operator--(int) { return EpochInstants(p_--); }
    EpochInstants& operator+=(difference_type n) {
        p_ += n;
        return *this;
    }
    EpochInstants& operator-=(difference_type n) {
        p_ -= n;
        return *this;
    }
    // Part of the iterator's interface, whether or not this file uses them.
    [[maybe_unused]] friend EpochInstants operator+(EpochInstants a, difference_type n) { return a += n; }
    [[maybe_unused]] friend EpochInstants operator+(difference_type n, EpochInstants a) { return a += n; }
    [[maybe_unused]] friend EpochInstants operator-(EpochInstants a, difference_type n) { return a -= n; }
    // The distance is the pointer difference, which gives the vector its size.
    friend difference_type operator-(EpochInstants a, EpochInstants b) { return a.p_ - b.p_; }
    auto operator<=>(const EpochInstants&) const = default;

private:
    const std::uint32_t* p_;
};

std::vector<Instant> instants_of(std::span<const std::uint32_t> stamps) {
    return std::vector<Instant>(EpochInstants(stamps.data()), EpochInstants(stamps.data() + stamps.size()));
}

}  // namespace

bool strictly_increasing(std::span<const std::uint32_t> stamps) {
    // An integer accumulator without an early exit: the loop vectorizes.
    std::uint32_t out_of_order = 0;
    // Empty and one-element spans pass; an equal pair counts as out of order, so duplicates fail.
    for (std::size_t i = 1; i < stamps.size(); ++i) out_of_order |= static_cast<std::uint32_t>(stamps[i] <= stamps[i - 1]);
    return out_of_order == 0;
}

util::Result<RawSeries> RawSeries::make(std::span<const std::uint32_t> stamps, ValueReader values) {
    // The throwaway series gets zero values since only its timestamp check can fail, and
    // TARNEL_TRY returns the error that check reports.
    if (!strictly_increasing(stamps)) {
        // The whole construction names the broken rule, exactly as without this view.
        TARNEL_TRY(SingleTimeseries::from_components(generate_datetimes_from_epoch(stamps),
                                                     std::vector<double>(stamps.size()), std::nullopt));
    }
    return RawSeries(stamps, std::move(values));
}

util::Result<RawSeries> RawSeries::make(std::span<const std::uint32_t> stamps, std::span<const double> values) {
    // The reader copies from index first onward, so values must cover every index later requested.
    auto raw = make(stamps, [values](std::size_t first, std::span<double> out) {
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
    });
    // Keeping the span lets window and converted_window slice it directly instead of calling the
    // reader.
    if (raw) raw->converted_ = values;
    return raw;
}

std::size_t RawSeries::first_at_or_after(WideInstant t, std::size_t from) const {
    // Starting at from lets a forward scan resume where it stopped, as ResampledRawSeries::window
    // does; the result lies between from and size().
    const auto it = std::lower_bound(stamps_.begin() + static_cast<std::ptrdiff_t>(from), stamps_.end(), t,
                                     [](std::uint32_t s, WideInstant b) { return WideInstant(epoch_instant(s)) < b; });
    return static_cast<std::size_t>(it - stamps_.begin());
}

std::size_t RawSeries::count_until(WideInstant t) const {
    // Counts the stamps at or before t, which is the exclusive end index of a window.
    const auto it = std::upper_bound(stamps_.begin(), stamps_.end(), t,
                                     [](WideInstant e, std::uint32_t s) { return e < WideInstant(epoch_instant(s)); });
    return static_cast<std::size_t>(it - stamps_.begin());
}

std::size_t RawSeries::count_between(WideInstant start, WideInstant end) const {
    const std::size_t lo = first_at_or_after(start);
    const std::size_t hi = count_until(end);
    // Example: stamps 10 s, 20 s, 30 s with start 15 s and end 25 s give lo 1 and hi 2, so one
    // point. An end before start gives zero rather than wrapping.
    return hi > lo ? hi - lo : 0;
}

RawSeries RawSeries::prefix(std::size_t count) const {
    const std::size_t n = std::min(count, stamps_.size());
    // The reader is shared unchanged because prefix indices match the original ones, and an empty
    // converted span stays empty.
    return RawSeries(stamps_.first(n), values_, converted_.empty() ? converted_ : converted_.first(n));
}

RawSeries RawSeries::mapped(std::function<void(std::span<double>)> f) const {
    // Only a reader is passed, so every read goes through inner and then f.
    return RawSeries(stamps_, [inner = values_, f = std::move(f)](std::size_t first, std::span<double> out) {
        inner(first, out);
        f(out);
    });
}

// Instant::min and Instant::max widen to bounds around every stamp, so all points are kept.
util::Result<SingleTimeseries> RawSeries::whole() const { return window(Instant::min(), Instant::max()); }

util::Result<SingleTimeseries> RawSeries::window(WideInstant start, WideInstant end) const {
    const std::size_t lo = first_at_or_after(start);
    const std::size_t count = count_between(start, end);
    std::vector<double> values;
    if (!converted_.empty()) {
        values.assign(converted_.begin() + static_cast<std::ptrdiff_t>(lo),
                      converted_.begin() + static_cast<std::ptrdiff_t>(lo + count));
    } else {
        values.resize(count);
        // The reader is never called for an empty window.
        if (count > 0) values_(lo, values);
    }
    // A run of strictly increasing points with a value each: nothing to check again.
    return SingleTimeseries(instants_of(stamps_.subspan(lo, count)), std::move(values));
}

std::optional<std::span<const double>> RawSeries::converted_window(WideInstant start, WideInstant end) const {
    // An empty series yields an empty span rather than nullopt.
    if (converted_.empty() && !stamps_.empty()) return std::nullopt;
    return converted_.subspan(first_at_or_after(start), count_between(start, end));
}

util::Result<ResampledRawSeries> RawSeries::resampled(Duration sampling) const {
    if (stamps_.empty()) {
        // A series without points gets no grid but still rejects a sampling that is zero or
        // negative.
        if (sampling.count() <= 0) return util::fail("Invalid negative sampling");
        return ResampledRawSeries(*this, sampling, 0);
    }
    // The grid holds steps + 1 points, starting at the first stamp.
    TARNEL_ASSIGN_OR_RETURN(auto steps, resample_grid_steps(time(0), time(size() - 1), sampling));
    return ResampledRawSeries(*this, sampling, static_cast<std::size_t>(steps) + 1);
}

Instant ResampledRawSeries::grid(std::size_t i) const {
    // i * sampling never passes the span of the series.
    return series_.time(0) + sampling_ * static_cast<std::int64_t>(i);
}

std::pair<std::size_t, std::size_t> ResampledRawSeries::grid_range(WideInstant start, WideInstant end) const {
    // Binary searches over the grid indices, comparing the grid instants
    // themselves so the bounds fall exactly where filtering puts them.
    auto first_where = [&](std::size_t lo, auto&& past) {
        // Assumes past turns from false to true once along the grid; returns points_ when it never
        // holds.
        std::size_t hi = points_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (past(grid(mid))) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    // first is the first grid index not before start, and last, searched from first, is the first
    // index after end, so last >= first. Example: grid 0, 10, 20, 30 with start 5 and end 20 gives
    // 1 and 3.
    const std::size_t first = first_where(0, [&](Instant t) { return !(WideInstant(t) < start); });
    const std::size_t last = first_where(first, [&](Instant t) { return end < WideInstant(t); });
    return {first, last};
}

std::size_t ResampledRawSeries::count_between(WideInstant start, WideInstant end) const {
    const auto [first, last] = grid_range(start, end);
    return last - first;
}

util::Result<SingleTimeseries> ResampledRawSeries::window(WideInstant start, WideInstant end) const {
    const auto [first, last] = grid_range(start, end);
    std::vector<Instant> times(last - first);
    std::vector<double> values(last - first);
    std::size_t u = 0;  // first point at or after the grid instant
    double pair[2];
    for (std::size_t i = first; i < last; ++i) {
        const Instant t = grid(i);
        u = series_.first_at_or_after(t, u);  // exists: the grid ends at or before the last point
        const std::size_t k = i - first;
        times[k] = t;
        // Grid instant 0 is the first stamp, so a later grid instant that misses a stamp has u >=
        // 1 and a neighbour at u - 1.
        if (series_.time(u) == t) {
            series_.values_(u, std::span(pair, 1));
            values[k] = pair[0];
        } else {
            // Reads the values at u - 1 and u in one call, then interpolates between them at t.
            series_.values_(u - 1, std::span(pair, 2));
            values[k] = interpolate_at(t, series_.time(u - 1), pair[0], series_.time(u), pair[1]);
        }
    }
    return SingleTimeseries::from_components(std::move(times), std::move(values), sampling_);
}

}  // namespace tarnel::timeseries
