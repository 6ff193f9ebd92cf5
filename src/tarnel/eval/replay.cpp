/*
 * Evaluates one program step over inputs read in advance. Each step builds a StepData over the
 * shared inputs, the replay's start date and the step's current and last update times, then runs
 * an ordinary evaluation on it. StepData finds the field's input and dispatches on its kind. A
 * failed input returns its stored error; a fixed input answers scalar reads with its stored
 * scalar. A stepped series is cut at the step's current time.
 */
#include "tarnel/eval/replay.hpp"

#include "tarnel/eval/data_dict.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::eval {

namespace {

using timeseries::SingleTimeseries;

// Combines several lambdas into one visitor, so std::visit can pick the case by argument type.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;  // clang 14 deduces no aggregate's arguments

// The data of one step: each input read at the step's current time.
class StepData final : public SplitTimeDataDict {
public:
    // The inputs are borrowed; they must outlive every StepData, which lives only for one step.
    StepData(const ReplayInputs& inputs, SplitTime times) : SplitTimeDataDict(times), inputs_(inputs) {}

    // Overridden so a stepped series windows its own cut directly, possibly from raw data, instead
    // of first building the whole cut through read_timeseries.
    util::Result<SingleTimeseries> get_timeseries_window(const fields::SimulationField& field,
                                                         const grammar::Window& window,
                                                         const SeriesShape& shape) override {
        TARNEL_ASSIGN_OR_RETURN(auto input, find(field));
        return std::visit(
            Overload{
                [](const ReplayInput::Failed& f) -> util::Result<SingleTimeseries> { return util::fail(f.error); },
                [](const ReplayInput::Fixed& f) -> util::Result<SingleTimeseries> { return util::fail(f.series); },
                [&](const std::unique_ptr<const SteppedSeries>& s) {
                    return s->window_at(times().current_time, window, shape, *this);
                },
            },
            input->value);
    }

    // For a stepped series, the values come from values_window_at, which may skip building a
    // series.
    util::Result<WindowValues> get_values_window(const fields::SimulationField& field, const grammar::Window& window,
                                                 const SeriesShape& shape) override {
        TARNEL_ASSIGN_OR_RETURN(auto input, find(field));
        return std::visit(
            Overload{
                [](const ReplayInput::Failed& f) -> util::Result<WindowValues> { return util::fail(f.error); },
                [](const ReplayInput::Fixed& f) -> util::Result<WindowValues> { return util::fail(f.series); },
                [&](const std::unique_ptr<const SteppedSeries>& s) {
                    return s->values_window_at(times().current_time, window, shape, *this);
                },
            },
            input->value);
    }

protected:
    // Global time fields never reach this method; SplitTimeDataDict::get_scalar answers them
    // first.
    util::Result<std::optional<decimal::DecimalValue>> read_scalar(const fields::SimulationField& field) override {
        using R = util::Result<std::optional<decimal::DecimalValue>>;
        TARNEL_ASSIGN_OR_RETURN(auto input, find(field));
        return std::visit(
            Overload{
                [](const ReplayInput::Failed& f) -> R { return util::fail(f.error); },
                [](const ReplayInput::Fixed& f) -> R { return f.scalar; },
                [&](const std::unique_ptr<const SteppedSeries>& s) -> R { return s->scalar_at(times().current_time); },
            },
            input->value);
    }

    util::Result<SingleTimeseries> read_timeseries(const fields::SimulationField& field) override {
        TARNEL_ASSIGN_OR_RETURN(auto input, find(field));
        return std::visit(
            Overload{
                [](const ReplayInput::Failed& f) -> util::Result<SingleTimeseries> { return util::fail(f.error); },
                [](const ReplayInput::Fixed& f) -> util::Result<SingleTimeseries> { return util::fail(f.series); },
                [&](const std::unique_ptr<const SteppedSeries>& s) { return s->series_at(times().current_time); },
            },
            input->value);
    }

private:
    // The lookup is by field; a field with no entry at all fails with the field's debug text.
    util::Result<const ReplayInput*> find(const fields::SimulationField& field) const {
        auto it = inputs_.find(field);
        if (it == inputs_.end()) return util::fail("No input was read for field " + field.debug());
        return it->second.get();
    }

    const ReplayInputs& inputs_;
};

}  // namespace

util::Result<decimal::Decimal> Replay::step(const grammar::Expression& program, const ReplayTimes& times) const {
    // A fresh StepData per step means steps share no mutable state. Only the inputs, functions and
    // options are read.
    StepData data(inputs_, SplitTime{start_date_, times.current_time, times.last_update_time});
    return evaluate(program, functions_, data, options_);
}

util::Result<bool> Replay::step(const grammar::Condition& program, const ReplayTimes& times) const {
    StepData data(inputs_, SplitTime{start_date_, times.current_time, times.last_update_time});
    return evaluate(program, functions_, data, options_);
}

}  // namespace tarnel::eval
