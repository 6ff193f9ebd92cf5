// Aggregations over a source that converts only what the window needs give
// exactly what the whole series, shaped and windowed, gives.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "eval_helpers.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/functions/metric_functions.hpp"
#include "tarnel/timeseries/raw_series.hpp"

namespace {

using namespace eval_test;
using tarnel::eval::SeriesShape;
using tarnel::eval::SplitTime;
using tarnel::grammar::BoundExpr;
using tarnel::grammar::TimeExpr;
using tarnel::grammar::VecExpr;
using tarnel::timeseries::RawSeries;
using tarnel::util::Result;

// One series of integers with a decimal count under the name "x", read whole
// (the plain path) or as a raw series.
class IntegerSeries final : public tarnel::eval::SplitTimeDataDict {
public:
    // Holds references to the stamp and value vectors rather than copies, so the Scenario they
    // come from must outlive the object. The raw flag picks which route get_timeseries_window
    // takes.
    IntegerSeries(SplitTime times, const std::vector<std::uint32_t>& stamps, const std::vector<std::int64_t>& values,
                  std::uint32_t decimals, bool raw)
        : SplitTimeDataDict(times), stamps_(stamps), values_(values), decimals_(decimals), raw_(raw) {}

    // Both routes answer the same call. With raw false, the base class's get_timeseries_window
    // handles it. With raw true, a RawSeries over the stamps goes to shape_and_window, with this
    // object passed as the data source.
    Result<SingleTimeseries> get_timeseries_window(const tarnel::fields::SimulationField& field,
                                                   const tarnel::grammar::Window& window,
                                                   const SeriesShape& shape) override {
        if (!raw_) return DataDict::get_timeseries_window(field, window, shape);
        // The callback fills out with the values starting at index first, so only the points
        // RawSeries asks for are converted. It uses value(i), the same scaling read_timeseries
        // applies to every point, which is what lets the two routes agree bit for bit.
        auto series = RawSeries::make(stamps_, [this](std::size_t first, std::span<double> out) {
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = value(first + i);
        });
        // A failure to build the RawSeries is returned as this call's error; there is no fallback
        // to the plain route.
        if (!series) return tarnel::util::fail(std::move(series.error()));
        return tarnel::eval::shape_and_window(*series, shape, window, *this);
    }

protected:
    // Gives the last value scaled by decimals. values_ must not be empty, and random_scenario
    // always makes at least one point.
    Result<std::optional<tarnel::decimal::DecimalValue>> read_scalar(const tarnel::fields::SimulationField&) override {
        return tarnel::decimal::DecimalValue::from_int_scaled(values_.back(), decimals_);
    }
    // The plain route converts every point up front, in stamp order, with std::nullopt as the
    // series' third component.
    Result<SingleTimeseries> read_timeseries(const tarnel::fields::SimulationField&) override {
        std::vector<double> v(values_.size());
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = value(i);
        return SingleTimeseries::from_components(tarnel::timeseries::generate_datetimes_from_epoch(stamps_),
                                                 std::move(v), std::nullopt);
    }

private:
    // Treats the integer as a count of units of ten to the minus decimals. For example, 2500 with
    // decimals 3 becomes 2.5.
    [[nodiscard]] double value(std::size_t i) const {
        return tarnel::decimal::DecimalValue::from_int_scaled(values_[i], decimals_)->to_double();
    }
    const std::vector<std::uint32_t>& stamps_;
    const std::vector<std::int64_t>& values_;
    std::uint32_t decimals_;
    bool raw_;
};

// An error is rendered as its kind number and text, so ASSERT_EQ compares failures as strictly as
// values.
std::string bits(const Result<Decimal>& r) {
    if (!r) return fmt::format("error {}: {}", static_cast<int>(r.error().kind), r.error().python_text());
    return r->to_string();
}

// Writes the sampling first, then each point's epoch count and the hex bit pattern of its double.
// The comparison therefore demands bit-for-bit equality, not closeness, and a differing sampling
// also fails.
std::string bits(const Result<SingleTimeseries>& r) {
    if (!r) return fmt::format("error {}: {}", static_cast<int>(r.error().kind), r.error().python_text());
    std::string out = tarnel::timeseries::debug_duration(r->sampling());
    for (const auto& p : r->time_value_iter())
        out += fmt::format(" {}={:x}", p.time.time_since_epoch().count(), std::bit_cast<std::uint64_t>(p.value));
    return out;
}

struct Scenario {
    std::vector<std::uint32_t> stamps;
    std::vector<std::int64_t> values;
    std::uint32_t decimals = 0;
};

// Builds 1 to 400 points whose stamps strictly increase. Gaps: one draw in 20 jumps 1 to 5 days
// plus up to an hour, four in 20 step exactly one hour, and the rest step 60 to 659 seconds.
Scenario random_scenario(std::mt19937_64& rng) {
    static constexpr std::uint32_t counts[] = {0, 6, 15, 18};
    Scenario s;
    s.decimals = counts[rng() % 4];
    // Magnitudes as the simulator writes them: about 2000 with the count's digits.
    const std::int64_t scale = s.decimals == 18 ? 4'000'000'000'000'000'000 : s.decimals == 15 ? 2'000'000'000'000'000'000
                               : s.decimals == 6                          ? 2'000'000'000
                                                                          : 2000;
    const std::size_t n = 1 + rng() % 400;
    // The first stamp is moved by up to 90000 seconds, so windows do not always begin at the same
    // offset from the daily grid.
    std::uint32_t t = 1'704'067'200 + static_cast<std::uint32_t>(rng() % 90'000);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            const auto k = rng() % 20;
            t += k == 0 ? 86'400 * (1 + static_cast<std::uint32_t>(rng() % 5)) + static_cast<std::uint32_t>(rng() % 3600)
                 : k < 5 ? 3600
                         : 60 + static_cast<std::uint32_t>(rng() % 600);
        }
        s.stamps.push_back(t);
        const auto k = rng() % 50;
        // One value in 50 is zero and one in 50 is negative (minus a third of scale). The rest lie
        // in [scale/2, scale): for decimals 6 that is 1e9 to 2e9 units, i.e. 1000 to 2000 after
        // scaling.
        s.values.push_back(k == 0 ? 0 : k == 1 ? -scale / 3 : scale / 2 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(scale / 2)));
    }
    return s;
}

// For an end bound, day delays reach down to minus 5, so an end can fall after the current time.
// Minute delays run from -100 to 19899. The exact-time case writes a decimal of magnitude below
// 0.2 with either sign.
BoundExpr random_bound(std::mt19937_64& rng, bool end) {
    switch (rng() % 6) {
        case 0: return BoundExpr::CurrentTime{};
        case 1: return BoundExpr::LastUpdate{};
        case 2: return BoundExpr::DelayedCurrentTime{TimeExpr::Days{static_cast<std::int64_t>(rng() % 40) - (end ? 5 : 0)}};
        case 3: return BoundExpr::DelayedCurrentTime{TimeExpr::Minutes{static_cast<std::int64_t>(rng() % 20'000) - 100}};
        case 4: return BoundExpr::DelayedCurrentTime{TimeExpr::Weeks{static_cast<std::int64_t>(rng() % 3)}};
        default: return BoundExpr::ExactTime{dec(fmt::format("{}.{:06}", rng() % 2 == 0 ? "0" : "-0", rng() % 200'000))};
    }
}

// An instant around the data: on a point or a whole number of days after
// the first one (where windows meet the daily grid), or anywhere, off the
// whole second now and then.
Instant random_time(std::mt19937_64& rng, const Scenario& s) {
    if (rng() % 3 == 0) {
        // The base is half the time a random point and half the time the first one. Adding 0 to 29
        // whole days then lands on the daily grid measured from that point.
        const std::uint32_t base = rng() % 2 == 0 ? s.stamps[rng() % s.stamps.size()] : s.stamps.front();
        return tarnel::timeseries::epoch_instant(base + 86'400 * static_cast<std::int64_t>(rng() % 30));
    }
    // Otherwise the instant is uniform over [first stamp minus 3 days, last stamp plus 6 days).
    // span works out to last minus first plus 9 days, because first already has 3 days taken off.
    const auto first = static_cast<std::int64_t>(s.stamps.front()) - 3 * 86'400;
    const auto span = static_cast<std::int64_t>(s.stamps.back()) + 6 * 86'400 - first;
    Instant t = tarnel::timeseries::epoch_instant(first + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span)));
    if (rng() % 2 == 0) t += std::chrono::nanoseconds(static_cast<std::int64_t>(rng() % 1'000'000'000));
    return t;
}

// 30 scenarios of 15 random programs each. For each program, the window fetch and then the full
// evaluation are compared between the raw and plain objects. The fixed seed makes any failure
// reproducible from the trace.
TEST(RawWindowDifferential, EveryMetricAndVectorFunctionMatchesTheWholeSeries) {
    static constexpr const char* wrappers[] = {"", "abs", "ln", "sqrt", "exp", "log10", "normal_cdf"};
    std::mt19937_64 rng(1357911);
    for (int round = 0; round < 30; ++round) {
        const Scenario s = random_scenario(rng);
        for (int program = 0; program < 15; ++program) {
            const auto& metrics = tarnel::functions::MetricsFunctions::table();
            const auto& metric = metrics[rng() % metrics.size()];
            // Wrapped series cost a decimal function per point on the plain path: fewer of them.
            const std::string wrapper = rng() % 3 == 0 ? wrappers[rng() % std::size(wrappers)] : "";
            VecExpr series = wrapper.empty()
                                 ? series_of("x")
                                 : VecExpr(VecExpr::Call1{wrapper, tarnel::grammar::Identifier::field(named_field("x"))});
            const NumExpr tree = aggregation(std::string(metric.name), series, random_bound(rng, false), random_bound(rng, true));
            // The second time is the current time that CutData in the replay tests cuts at; the
            // third, optional, time is left out half the time, so both the absent and present
            // cases are covered.
            const SplitTime times{random_time(rng, s), random_time(rng, s),
                                  rng() % 2 == 0 ? std::optional<Instant>{} : random_time(rng, s)};
            SCOPED_TRACE(fmt::format("round {} program {}: {} decimals {}", round, program, tree.debug(), s.decimals));
            IntegerSeries plain(times, s.stamps, s.values, s.decimals, false);
            IntegerSeries raw(times, s.stamps, s.values, s.decimals, true);
            // The window fetch is compared on its own first, so a mismatch shows up as differing
            // series before it is hidden inside an aggregated number.
            const auto& agg = std::get<NumExpr::Aggregation>(tree.variant());
            std::optional<tarnel::functions::VectorFunction> f;
            if (!wrapper.empty()) f = tarnel::functions::VectorFunction::build(wrapper).value();
            // The shape combines the optional wrapper function with the metric's daily flag. This
            // pointer refers to f, which stays alive until both fetches return.
            const SeriesShape shape{f ? &*f : nullptr, metric.daily};
            const auto& x = std::get<tarnel::grammar::Identifier::Field>(series.identifier().variant()).field;
            ASSERT_EQ(bits(raw.get_timeseries_window(x, agg.window, shape)),
                      bits(plain.get_timeseries_window(x, agg.window, shape)));
            // Each object gets its own context and local registry, so nothing one evaluation
            // stores can reach the other.
            tarnel::parameters::CustomFunctions none;
            tarnel::eval::EvalContext plain_ctx{none, plain};
            tarnel::eval::EvalContext raw_ctx{none, raw};
            tarnel::eval::LocalVariableRegistry plain_locals;
            tarnel::eval::LocalVariableRegistry raw_locals;
            ASSERT_EQ(bits(tarnel::eval::num_traverse_eval(tree, raw_ctx, raw_locals)),
                      bits(tarnel::eval::num_traverse_eval(tree, plain_ctx, plain_locals)));
        }
    }
}

}  // namespace
