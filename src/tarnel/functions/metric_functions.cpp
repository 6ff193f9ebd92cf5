/*
 * Maps metric names to functions that reduce one series to one double. Plain metrics read only the
 * values, and their table entries also carry a values-only form in of_values. Financial metrics
 * first build a Frame: a fixed sampling, the span of the whole series, its returns and an
 * annualization factor. They then run a single rolling window wide enough to cover every return
 * and keep its one result. Lookup scans a constant table by name and hands out pointers into that
 * static table.
 */
#include "tarnel/functions/metric_functions.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnel/timeseries/rolling.hpp"
#include "tarnel/timeseries/statistics.hpp"

namespace tarnel::functions {

namespace {

namespace ts = timeseries;
using ts::Duration;
using ts::SingleTimeseries;

// NaN is the result, not an error, when there is nothing to compute: empty input, too few points,
// or a rolling pass that yields no point.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// --- plain functions on the values as they are ---

double min_of(std::span<const double> xs) {
    // The first value seeds the fold and the rest go pairwise through the nan-aware helper, so
    // that helper decides how NaN entries count.
    if (xs.empty()) return nan;
    double m = xs[0];
    for (double x : xs.subspan(1)) m = ts::nan_aware_min(m, x);
    return m;
}

double max_of(std::span<const double> xs) {
    if (xs.empty()) return nan;
    double m = xs[0];
    for (double x : xs.subspan(1)) m = ts::nan_aware_max(m, x);
    return m;
}

double return_of(std::span<const double> xs) {
    // Relative change from the first point to the last: [100, 102, 105] gives (105 - 100) / 100 =
    // 0.05.
    if (xs.size() < 2) return nan;
    return (xs.back() - xs.front()) / xs.front();
}

double abs_return_of(std::span<const double> xs) {
    if (xs.size() < 2) return nan;
    // An absolute difference, not a ratio: [100, 95] gives 5.
    return std::fabs(xs.back() - xs.front());
}

double last_value_of(std::span<const double> xs) {
    if (xs.empty()) return nan;
    return xs.back();
}

// Adapts a values-only function to the series signature. The function is a template argument, so
// each table entry gets its own function pointer that a constexpr table can hold.
template <double (*F)(std::span<const double>)>
util::Result<double> on_values(const SingleTimeseries& s) {
    return F(s.values());
}

// --- financial functions: one rolling window over every return ---

struct Frame {
    ts::ReturnTimeseries returns;
    Duration sampling;
    Duration window;  // sampling x (n - 1): the span of the series
    double annualization;  // sqrt(s / Y): a per-period deviation is divided by it
};

util::Result<Duration> span_of(Duration sampling, std::size_t periods) {
    // The multiplication is checked, so a span too long for Duration comes back as an error rather
    // than a wrapped value.
    return ts::checked_mul(sampling, static_cast<std::int64_t>(periods));
}

util::Result<Frame> financial_frame(const SingleTimeseries& s) {
    if (!s.sampling()) return util::fail("Inconsistent sampling");
    const Duration sampling = *s.sampling();
    // n points span n - 1 periods: five daily points cover four days. The empty case is tested
    // first because len() - 1 on zero would wrap to a huge count.
    auto window = span_of(sampling, s.len() == 0 ? 0 : s.len() - 1);
    if (!window) return util::fail(std::move(window.error()));
    auto returns = s.to_return();  // checks the integrity first
    if (!returns) return util::fail(std::move(returns.error()));
    // The sampling is cut to whole seconds before the ratio is taken.
    const double seconds = static_cast<double>(ts::whole_seconds(sampling));
    return Frame{std::move(*returns), sampling, *window, std::sqrt(seconds / ts::seconds_per_year)};
}

// The one value of a rolling result; NaN when nothing was computed.
util::Result<double> only_value(util::Result<SingleTimeseries> rolled) {
    if (!rolled) return util::fail(std::move(rolled.error()));
    if (rolled->is_empty()) return nan;
    // The window equals the span of the series, so the last point is the window that ends at the
    // last return and covers them all.
    return rolled->values().back();
}

template <class F>
util::Result<double> over_all_returns(const SingleTimeseries& s, F formula) {
    auto frame = financial_frame(s);
    if (!frame) return util::fail(std::move(frame.error()));
    // Computed once from the full span, then captured by reference, together with the
    // annualization, in the lambda that rolling_apply calls for each window.
    const double power = ts::windows_per_year(frame->window);
    const double annualization = frame->annualization;
    return only_value(ts::rolling_apply(frame->returns.series(), frame->sampling, frame->window,
                                        [&](std::span<const double> r) { return formula(r, power, annualization); }));
}

util::Result<double> volatility(const SingleTimeseries& s) {
    return over_all_returns(s, [](std::span<const double> r, double, double annualization) {
        // Dividing by sqrt(s / Y) is multiplying by sqrt(Y / s), which scales a per-period
        // deviation to a yearly one.
        return ts::sample_std_dev(r) / annualization;
    });
}

util::Result<double> sharpe_ratio(const SingleTimeseries& s) {
    return over_all_returns(s, [](std::span<const double> r, double power, double annualization) {
        return ts::compound_growth(r, power) / (ts::sample_std_dev(r) / annualization);
    });
}

util::Result<double> sortino_ratio(const SingleTimeseries& s) {
    // Kept outside the formula and cleared on each call, so one buffer serves every window.
    std::vector<double> negative;
    return over_all_returns(s, [&](std::span<const double> r, double power, double annualization) {
        negative.clear();
        // Only strictly negative returns count; zero returns are left out of the downside
        // deviation.
        for (double x : r)
            if (x < 0.0) negative.push_back(x);
        return ts::compound_growth(r, power) / (ts::sample_std_dev(negative) / annualization);
    });
}

util::Result<double> calmar_ratio(const SingleTimeseries& s) {
    auto frame = financial_frame(s);
    if (!frame) return util::fail(std::move(frame.error()));
    auto growth = ts::annualized_return(frame->returns, frame->sampling, frame->window);
    if (!growth) return util::fail(std::move(growth.error()));
    // Windows of n - 1 values: the one ending at the last point leaves out x(0).
    auto drawdown = ts::max_drawdown(s, frame->sampling, frame->window);
    if (!drawdown) return util::fail(std::move(drawdown.error()));
    // Tested after both computations, so an error from either one still surfaces before an empty
    // result turns into NaN.
    if (growth->is_empty()) return nan;
    const auto end = growth->timestamps().back();
    const auto stamps = drawdown->timestamps();
    // Walks back from the end, since the match is sought at growth's last timestamp. If no
    // drawdown point has that timestamp, the result is NaN.
    for (std::size_t i = stamps.size(); i-- > 0;) {
        if (stamps[i] == end) return growth->values().back() / -drawdown->values()[i];
    }
    return nan;
}

util::Result<double> max_drawdown(const SingleTimeseries& s) {
    if (!s.sampling()) return util::fail("Inconsistent sampling");
    // The span here is n periods rather than n - 1, so the window ending at the last point also
    // reaches x(0). An empty series uses one period so the window is never zero.
    auto window = span_of(*s.sampling(), s.is_empty() ? 1 : s.len());
    if (!window) return util::fail(std::move(window.error()));
    return only_value(ts::max_drawdown(s, *s.sampling(), *window));
}

util::Result<double> ewma(const SingleTimeseries&) { return util::fail("function ewma not yet implemented"); }

// Only the plain entries set of_values; the rest leave it null. build returns the first entry with
// a matching name.
constexpr MetricFunction functions[] = {
    {"min", false, on_values<min_of>, min_of},
    {"max", false, on_values<max_of>, max_of},
    {"sum", false, on_values<ts::sum_in_order>, ts::sum_in_order},
    {"mean", false, on_values<ts::mean>, ts::mean},
    {"return", false, on_values<return_of>, return_of},
    {"abs_return", false, on_values<abs_return_of>, abs_return_of},
    {"last_value", false, on_values<last_value_of>, last_value_of},
    {"volatility", true, volatility},
    {"sharpe_ratio", true, sharpe_ratio},
    {"sortino_ratio", true, sortino_ratio},
    {"calmar_ratio", true, calmar_ratio},
    {"max_drawdown", true, max_drawdown},
    {"ewma", true, ewma},
};

}  // namespace

util::Result<const MetricFunction*> MetricsFunctions::build(std::string_view name) {
    for (const auto& f : functions) {
        if (f.name == name) return &f;
    }
    return util::fail(fmt::format("Undefined metric function '{}'", name));
}

std::span<const MetricFunction> MetricsFunctions::table() { return functions; }

}  // namespace tarnel::functions
