// A replay step gives what evaluating over the series cut at the step's time
// gives: the cut built from scratch here, read whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval_helpers.hpp"
#include "tarnel/eval/replay.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/functions/metric_functions.hpp"

namespace {

using namespace eval_test;
using tarnel::eval::Replay;
using tarnel::eval::ReplayInput;
using tarnel::eval::ReplayInputs;
using tarnel::eval::SplitTime;
using tarnel::eval::SteppedSeries;
using tarnel::grammar::BoundExpr;
using tarnel::grammar::TimeExpr;
using tarnel::timeseries::epoch_instant;
using tarnel::util::Error;
using tarnel::util::ErrorKind;
using tarnel::util::Result;

struct Points {
    std::vector<std::uint32_t> stamps;
    std::vector<std::int64_t> values;
    std::uint32_t decimals = 0;
};

// The same error and context text are used by the SteppedSeries wording and by CutData. An empty
// cut and a failed build therefore read the same on both sides.
const Error empty_cut("empty", ErrorKind::EmptyTimeseries);
const std::string building = "While building x";

// A conversion that gives no value becomes NaN instead of an error, so the double series can still
// be built.
double as_double(const Points& p, std::size_t i) {
    auto v = tarnel::decimal::DecimalValue::from_int_scaled(p.values[i], p.decimals);
    return v ? v->to_double() : std::nan("");
}

const Error missing("Undefined key 'gone'", ErrorKind::MissingData);
const Error not_series("not a series");

// Every field in these tests must be a NamedField; the reference dynamic_cast throws std::bad_cast
// for any other kind.
const std::string& name_of(const tarnel::fields::SimulationField& f) {
    return dynamic_cast<const NamedField&>(f.field().get()).name();
}

// "x" cut at the current time, read as a source of whole series would;
// "fixed" the scalar 3 and no series; "gone" missing.
class CutData final : public tarnel::eval::SplitTimeDataDict {
public:
    // Keeps each point stamped at or before the current time and scans all of them. When stamps
    // are out of order, a point with an earlier stamp that sits after a later one is still
    // included, in its original position.
    CutData(SplitTime times, const Points& all) : SplitTimeDataDict(times) {
        for (std::size_t i = 0; i < all.stamps.size(); ++i) {
            if (times.current_time < epoch_instant(all.stamps[i])) continue;
            cut_.stamps.push_back(all.stamps[i]);
            cut_.values.push_back(all.values[i]);
        }
        cut_.decimals = all.decimals;
    }

protected:
    // Checks run in this order: the two special names, then the empty cut, then a decimal count
    // above 28. That last case gives an empty optional, meaning no scalar, not an error.
    Result<std::optional<tarnel::decimal::DecimalValue>> read_scalar(const tarnel::fields::SimulationField& f) override {
        if (name_of(f) == "gone") return tarnel::util::fail(missing);
        if (name_of(f) == "fixed") return tarnel::decimal::DecimalValue::from_i64(3);
        if (cut_.stamps.empty()) return tarnel::util::fail(empty_cut);
        if (cut_.decimals > 28) return std::optional<tarnel::decimal::DecimalValue>{};
        return tarnel::decimal::DecimalValue::from_int_scaled(cut_.values.back(), cut_.decimals);
    }
    // The cut's values go through as_double, the same conversion inputs_of applies, and a failed
    // build gets the context text building.
    Result<SingleTimeseries> read_timeseries(const tarnel::fields::SimulationField& f) override {
        if (name_of(f) == "gone") return tarnel::util::fail(missing);
        if (name_of(f) == "fixed") return tarnel::util::fail(not_series);
        if (cut_.stamps.empty()) return tarnel::util::fail(empty_cut);
        std::vector<double> v;
        for (std::size_t i = 0; i < cut_.values.size(); ++i) v.push_back(as_double(cut_, i));
        auto s = SingleTimeseries::from_components(tarnel::timeseries::generate_datetimes_from_epoch(cut_.stamps),
                                                   std::move(v), std::nullopt);
        if (!s) return tarnel::util::fail(std::move(s.error()).context(building));
        return s;
    }

private:
    Points cut_;
};

// Builds the replay's side from the full, uncut points, matching CutData name for name. x becomes
// a SteppedSeries of doubles plus the integer scalars, with no point failures. gone becomes a
// failed input with the same missing error. fixed becomes the scalar 3, whose series read fails
// with not_series.
ReplayInputs inputs_of(const Points& p) {
    std::vector<double> doubles;
    for (std::size_t i = 0; i < p.values.size(); ++i) doubles.push_back(as_double(p, i));
    auto series = std::make_unique<const SteppedSeries>(p.stamps, std::move(doubles),
                                                        SteppedSeries::Int64Scalars{p.values, p.decimals},
                                                        std::map<std::size_t, SteppedSeries::PointFailure>{},
                                                        SteppedSeries::Wording{empty_cut, building});
    ReplayInputs inputs;
    inputs.emplace(named_field("x"), std::make_shared<ReplayInput>(ReplayInput{std::move(series)}));
    inputs.emplace(named_field("gone"),
                   std::make_shared<ReplayInput>(ReplayInput{ReplayInput::Failed{missing}}));
    inputs.emplace(named_field("fixed"),
                   std::make_shared<ReplayInput>(ReplayInput{ReplayInput::Fixed{tarnel::decimal::DecimalValue::from_i64(3),
                                                                                not_series}}));
    return inputs;
}

std::string shown(const Result<Decimal>& r) {
    if (!r) return fmt::format("error {}: {}", static_cast<int>(r.error().kind), r.error().python_text());
    return r->to_string();
}

// Windows start 0 to 5 days or 0 to 2999 minutes before now and end at now. rng() % 5 gives a bare
// aggregation (0), aggregation plus x (1), fixed times x (2), x plus gone (3, the default), or a
// mean over fixed, whose series read fails (4).
NumExpr random_program(std::mt19937_64& rng) {
    const auto& metrics = tarnel::functions::MetricsFunctions::table();
    const BoundExpr begin = rng() % 2 == 0 ? BoundExpr(BoundExpr::DelayedCurrentTime{TimeExpr::Days{static_cast<std::int64_t>(rng() % 6)}})
                                           : BoundExpr(BoundExpr::DelayedCurrentTime{TimeExpr::Minutes{static_cast<std::int64_t>(rng() % 3000)}});
    NumExpr agg = aggregation(std::string(metrics[rng() % metrics.size()].name), series_of("x"), begin,
                              BoundExpr::CurrentTime{});
    switch (rng() % 5) {
        case 0: return agg;
        case 4: return aggregation("mean", series_of("fixed"), begin, BoundExpr::CurrentTime{});
        case 1: return add(std::move(agg), field("x"));
        case 2: return mul(field("fixed"), field("x"));
        default: return add(field("x"), field("gone"));
    }
}

TEST(ReplayDifferential, StepsMatchEvaluationOverCutSeries) {
    std::mt19937_64 rng(8642);
    const tarnel::parameters::CustomFunctions none;
    for (int round = 0; round < 40; ++round) {
        Points p;
        // Decimals 29 exercises the branch where read_scalar gives no value.
        p.decimals = static_cast<std::uint32_t>(std::vector<int>{0, 6, 18, 29}[rng() % 4]);
        std::uint32_t t = 1'704'067'200;
        for (std::size_t i = 0, n = 1 + rng() % 800; i < n; ++i) {
            // One gap in 15 jumps 1 to 3 days; the others are 60 to 3659 seconds. Each of the 1 to
            // 800 values lies in [1000000, 2000000).
            t += rng() % 15 == 0 ? 86'400 * (1 + static_cast<std::uint32_t>(rng() % 3)) : 60 + static_cast<std::uint32_t>(rng() % 3600);
            p.stamps.push_back(t);
            p.values.push_back(1'000'000 + static_cast<std::int64_t>(rng() % 1'000'000));
        }
        // Now and then out of order from some point on: cuts before it stay valid.
        if (rng() % 5 == 0 && p.stamps.size() > 3) std::swap(p.stamps[p.stamps.size() / 2], p.stamps[p.stamps.size() / 2 + 1]);
        const ReplayInputs inputs = inputs_of(p);
        // One Replay per round serves all 10 programs and their 15 steps. Each step is checked
        // against a fresh CutData, so state kept inside the replay between steps would show as a
        // mismatch.
        const Replay replay(none, inputs, start);
        for (int program = 0; program < 10; ++program) {
            const tarnel::grammar::Expression expression{random_program(rng), {}};
            for (int step = 0; step < 15; ++step) {
                // now runs from an hour before the first stamp to an hour after the last one. Half
                // the time it is off the whole second by up to 999 ms, so cuts before, on and
                // between points all occur.
                const Instant now = epoch_instant(p.stamps.front() - 3600 +
                                                  static_cast<std::int64_t>(rng() % (p.stamps.back() - p.stamps.front() + 7200))) +
                                    std::chrono::milliseconds(rng() % 2 == 0 ? 0 : static_cast<std::int64_t>(rng() % 1000));
                // The same optional last time goes to both the replay step and the SplitTime of
                // the cut.
                const std::optional<tarnel::timeseries::WideInstant> last =
                    rng() % 2 == 0 ? std::nullopt : std::optional<tarnel::timeseries::WideInstant>(now - std::chrono::hours(5));
                CutData cut(SplitTime{start, now, last}, p);
                SCOPED_TRACE(fmt::format("round {} step {}: {}", round, step, expression.tree.debug()));
                ASSERT_EQ(shown(replay.step(expression, {now, last})),
                          shown(tarnel::eval::evaluate(expression, none, cut)));
            }
        }
    }
}

TEST(Replay, FailedPointsReachTheStepsWhoseCutHoldsThem) {
    SteppedSeries::DecodedScalars scalars{tarnel::decimal::DecimalValue::from_i64(1), std::nullopt,
                                          tarnel::decimal::DecimalValue::from_i64(3)};
    std::map<std::size_t, SteppedSeries::PointFailure> failures;
    failures.emplace(1, SteppedSeries::PointFailure{Error("scalar of 1"), Error("series of 1")});
    // Point 1, at stamp 200, has failed: its double is NaN, its decoded scalar is absent, and the
    // failures map holds its two errors.
    const SteppedSeries s({100, 200, 300}, {1, std::nan(""), 3}, std::move(scalars), std::move(failures),
                          {empty_cut, building});
    // A scalar reads only the latest point at or before the time. At 99 there is none, so the
    // result is the empty-cut error. At 150 it is point 0, giving 1. At 250 it is point 1, giving
    // its scalar error. At 300 point 2 is latest again, giving 3.
    EXPECT_EQ(s.scalar_at(epoch_instant(99)).error(), empty_cut);
    EXPECT_EQ(s.scalar_at(epoch_instant(150)).value(), tarnel::decimal::DecimalValue::from_i64(1));
    EXPECT_EQ(s.scalar_at(epoch_instant(250)).error().message, "scalar of 1");
    EXPECT_EQ(s.scalar_at(epoch_instant(300)).value(), tarnel::decimal::DecimalValue::from_i64(3));
    // A series holds every point up to the time. At 199 it has one point. From 200 on, every cut
    // contains point 1, so even 400 gets its series error.
    EXPECT_EQ(s.series_at(epoch_instant(199)).value().len(), 1u);
    EXPECT_EQ(s.series_at(epoch_instant(200)).error().message, "series of 1");
    EXPECT_EQ(s.series_at(epoch_instant(400)).error().message, "series of 1");
}

// Each step is one evaluation under the replay's options: the budget holds per
// step, not over the replay, and the interrupt check is asked inside a long
// step, its error returned as it is.
TEST(Replay, EachStepRunsUnderTheBudgetAndTheInterruptCheck) {
    // One point at stamp 100 with value 1; steps are taken at 200, after it.
    const ReplayInputs inputs = inputs_of(Points{{100}, {1}, 0});
    const tarnel::eval::ReplayTimes at{epoch_instant(200), std::nullopt};
    const tarnel::parameters::CustomFunctions none;
    tarnel::util::Limits three;
    three.max_evaluation_steps = 3;
    const Replay small(none, inputs, start, {.limits = three, .interrupt = {}});
    const tarnel::grammar::Expression three_nodes{add(field("fixed"), field("fixed")), {}};
    // Four steps in a row each fit the budget of 3, which shows the count starts over at each
    // step.
    for (int step = 0; step < 4; ++step) EXPECT_EQ(shown(small.step(three_nodes, at)), "6");
    const tarnel::grammar::Expression five_nodes{add(add(field("fixed"), field("fixed")), field("fixed")), {}};
    EXPECT_EQ(small.step(five_nodes, at).error().message, "Evaluation exceeded its budget of 3 steps");

    // g0(x) = x, gk(x) = g(k-1)(x) + g(k-1)(x): g16(1) takes far more steps
    // than one poll interval.
    tarnel::parameters::CustomFunctions doubling;
    doubling.insert_or_assign("g0", tarnel::parameters::CustomFunction{"g0", {"x"}, {ret(local("x"))}});
    // gk calls g(k-1) twice, so g16(1) expands to 65536 calls of g0.
    for (int k = 1; k <= 16; ++k) {
        const std::string name = fmt::format("g{}", k);
        const std::string previous = fmt::format("g{}", k - 1);
        doubling.insert_or_assign(name, tarnel::parameters::CustomFunction{
                                            name, {"x"}, {ret(add(call(previous, {local("x")}), call(previous, {local("x")})))}});
    }
    const Error stop("stopped");
    int asked = 0;
    // The interrupt check counts each call and always fails with stop. The g16 step must end on
    // the first ask and return that error unchanged, and the short three-node step must not ask at
    // all.
    const Replay stopped(doubling, inputs, start, {.interrupt = [&]() -> tarnel::util::Status {
                             ++asked;
                             return tarnel::util::fail(stop);
                         }});
    EXPECT_EQ(stopped.step(tarnel::grammar::Expression{call("g16", {lit("1")}), {}}, at).error(), stop);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown(stopped.step(three_nodes, at)), "6");  // too short to be asked
    EXPECT_EQ(asked, 1);
}

}  // namespace
