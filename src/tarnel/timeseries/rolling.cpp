/*
 * Checks a rolling computation's window against its sampling and prepares the output series that
 * rolling_apply fills; the two detail functions bind the drawdown and compound-growth statistics
 * to rolling_apply. The points_per_window that new_for_rolling returns tells rolling_apply either
 * to return the output as it is or to push one value per window into it.
 */
#include "tarnel/timeseries/rolling.hpp"

#include "tarnel/util/try.hpp"

#include <limits>

namespace tarnel::timeseries {

util::Result<RollingStart> new_for_rolling(const SingleTimeseries& source, Duration sampling, Duration window) {
    const std::int64_t sampling_ms = whole_milliseconds(sampling);
    const std::int64_t window_ms = whole_milliseconds(window);
    // Zero whole milliseconds covers both non-positive periods and positive ones under a
    // millisecond, and the sign of the period picks the message.
    if (sampling_ms == 0) {
        if (sampling.count() <= 0) return util::fail("Invalid negative sampling");
        return util::fail("rolling sampling must be at least one millisecond");
    }
    if (window_ms % sampling_ms != 0)
        return util::fail("rolling window duration must be an exact number of sampling period");
    const std::int64_t k = window_ms / sampling_ms;
    // k is negative when only one of window and sampling is negative; a negative sampling with k
    // >= 0 gets past this check but fails later in the output constructors, which check the
    // sampling too.
    if (k < 0) {
        if (sampling.count() <= 0) return util::fail("Invalid negative sampling");
        return util::fail("rolling window duration must not be negative");
    }
    const std::size_t n = source.len();
    const auto per_window = static_cast<std::size_t>(k);

    // A zero window yields the source's own timestamps with NaN values as the final result;
    // from_components rechecks those timestamps against the sampling.
    if (per_window == 0) {
        const auto stamps = source.timestamps();
        TARNEL_ASSIGN_OR_RETURN(
            auto out, SingleTimeseries::from_components(
                          std::vector<Instant>(stamps.begin(), stamps.end()),
                          std::vector<double>(stamps.size(), std::numeric_limits<double>::quiet_NaN()), sampling));
        return RollingStart{std::move(out), 0};
    }
    if (n >= per_window) {
        // One output per run of k consecutive points: 10 points and k = 3 give 8.
        TARNEL_ASSIGN_OR_RETURN(auto out, SingleTimeseries::new_with_capacity(sampling, n - per_window + 1));
        return RollingStart{std::move(out), per_window};
    }
    TARNEL_ASSIGN_OR_RETURN(auto out, SingleTimeseries::new_with_capacity(sampling, 0));
    return RollingStart{std::move(out), 0};
}

namespace detail {

util::Result<SingleTimeseries> max_drawdown_of(const SingleTimeseries& values, Duration sampling, Duration window) {
    return rolling_apply(values, sampling, window, [](std::span<const double> run) { return window_drawdown(run); });
}

util::Result<SingleTimeseries> annualized_return_of(const ReturnTimeseries& returns, Duration sampling,
                                                    Duration window) {
    const double power = windows_per_year(window);
    return rolling_apply(returns.series(), sampling, window,
                         [power](std::span<const double> run) { return compound_growth(run, power); });
}

}  // namespace detail

}  // namespace tarnel::timeseries
