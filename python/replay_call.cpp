/*
 * Replays a compiled expression or condition at every time in a schedule and returns a NumPy array
 * with one result per step. read_inputs looks up each key the program may read in the caller's
 * data once, while the interpreter lock is held. replay_values then builds an eval::Replay over
 * those inputs, and run_steps evaluates the steps in chunks of about 20 ms with the lock released,
 * taking it back between chunks to run signal handlers. A failing step is re-raised with a prefix
 * naming the step and its time, and a saved Python exception keeps its class. The two
 * replay_program overloads copy the values into an object array of Decimal or None, or into a bool
 * array.
 */
#include "replay_call.hpp"

#include <pybind11/numpy.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "exceptions.hpp"
#include "host_objects.hpp"
#include "input_conversion.hpp"
#include "py_data_dict.hpp"
#include "python_error.hpp"
#include "signal_check.hpp"
#include "tarnel/binding/collect_simulator_fields.hpp"
#include "tarnel/eval/replay.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

using eval::ReplayInput;

// Long enough that taking the lock back costs nothing, short enough that
// Ctrl-C answers at once.
constexpr auto chunk_duration = std::chrono::milliseconds(20);

// Every failure, whether from decoding the key, from lookup_value or from a thrown exception,
// becomes a Failed input instead of propagating, so only the steps that read this key fail.
ReplayInput read_input(const std::string& key, py::handle data) {
    try {
        auto py_key = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr));
        if (!py_key) return {ReplayInput::Failed{take_python_error()}};
        auto value = lookup_value(data, py_key);
        if (!value) return {ReplayInput::Failed{std::move(value.error())}};
        return read_replay_input(*value, key);
    } catch (py::error_already_set& e) {
        return {ReplayInput::Failed{foreign_error(e)}};
    } catch (const std::exception& e) {
        return {ReplayInput::Failed{util::Error(e.what())}};
    }
}

// Every field the program may read, each key read once. A failure is kept
// for the steps that read the key.
template <class Record>
eval::ReplayInputs read_inputs(const Record& program, const parameters::SealedParameters& sealed, py::handle data) {
    eval::ReplayInputs inputs;
    // Fields that stringify to the same key share one ReplayInput, so two fields both named
    // "price" cause one lookup and point at the same shared_ptr.
    std::map<std::string, std::shared_ptr<const ReplayInput>, std::less<>> by_key;
    auto fields = binding::read_fields(program.tree, sealed.custom_functions(), util::default_limits, signal_check());
    // A failure while collecting fields, including one from the signal check, is raised at once,
    // before any step runs.
    if (!fields) raise_error(fields.error());
    for (const auto& field : *fields) {
        auto key = sealed.stringify_identifier(field);
        // A field whose identifier cannot be stringified gets its own Failed input and is never
        // entered in by_key.
        if (!key) {
            inputs.emplace(field, std::make_shared<ReplayInput>(ReplayInput{ReplayInput::Failed{std::move(key.error())}}));
            continue;
        }
        auto known = by_key.find(*key);
        if (known == by_key.end()) {
            known = by_key.emplace(*key, std::make_shared<ReplayInput>(read_input(*key, data))).first;
        }
        inputs.emplace(field, known->second);
    }
    return inputs;
}

struct StepFailure {
    std::size_t step;
    util::Error error;
};

eval::ReplayTimes times_of(const ReplaySchedule& s, std::size_t i) {
    // A single last-update time serves every step: with 5 steps and one entry, each step gets
    // front(); otherwise step i takes entry i.
    const auto& last = s.last_update_times.size() == 1 ? s.last_update_times.front() : s.last_update_times[i];
    return {s.current_times[i], last};
}

// The steps in order into `out`, up to the first that fails.
template <class Record, class Out>
std::optional<StepFailure> run_steps(const Record& program, const eval::Replay& replay, const ReplaySchedule& schedule,
                                     std::vector<Out>& out) {
    std::size_t i = 0;
    const std::size_t n = schedule.current_times.size();
    std::optional<StepFailure> failure;
    while (i < n) {
        {
            // Nothing below touches Python: the inputs are copies, and the
            // borrow flags that keep program and parameters alive stay set.
            py::gil_scoped_release unlocked;
            // The deadline is checked only after a step completes, so each chunk runs at least one
            // step even when that step outlasts the chunk.
            const auto until = std::chrono::steady_clock::now() + chunk_duration;
            while (i < n) {
                auto result = replay.step(program, times_of(schedule, i));
                if (!result) {
                    failure.emplace(StepFailure{i, std::move(result.error())});
                    break;
                }
                // out must already hold n slots; replay_values sizes it to the step count.
                out[i++] = *result;
                if (std::chrono::steady_clock::now() >= until) break;
            }
        }
        // The failure is returned only after the release scope has closed, because the caller
        // raises Python errors and needs the lock.
        if (failure) return failure;
        // Signal handlers run between chunks with the lock held; an exception one raises, such as
        // KeyboardInterrupt, propagates as is and abandons the remaining steps.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return std::nullopt;
}

// The saved exception, in a new one of its class whose message names the
// step when the class takes a single message; otherwise itself, with a note.
[[noreturn]] void raise_foreign(const py::error_already_set& saved, const std::string& prefix) {
    py::object type = saved.type();
    py::object value = saved.value();
    py::object args = py::getattr(value, "args", py::tuple());
    // Rebuilding is tried only when args is a 1-tuple holding a str: KeyError("x") becomes
    // KeyError("Replay step 3 at ...: x").
    if (PyTuple_Check(args.ptr()) && PyTuple_GET_SIZE(args.ptr()) == 1 && PyUnicode_Check(PyTuple_GET_ITEM(args.ptr(), 0))) {
        auto message = py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(args.ptr(), 0));
        PyObject* rebuilt = PyObject_CallOneArg(type.ptr(), py::str(prefix + ": " + message.cast<std::string>()).ptr());
        // The call must return an instance of the same class; any other result, or a failed call,
        // drops back to the note path.
        if (rebuilt != nullptr && PyObject_TypeCheck(rebuilt, reinterpret_cast<PyTypeObject*>(type.ptr()))) {
            // PyException_SetCause steals its reference, hence inc_ref; the original becomes the
            // __cause__ of the new exception.
            PyException_SetCause(rebuilt, value.inc_ref().ptr());
            PyErr_SetObject(type.ptr(), rebuilt);
            Py_DECREF(rebuilt);
            throw py::error_already_set();
        }
        // Releases whatever the call returned and clears any error it set before falling back.
        Py_XDECREF(rebuilt);
        PyErr_Clear();
    }
    // add_note exists from Python 3.11; without it the exception is re-raised with no prefix.
    if (py::hasattr(value, "add_note")) value.attr("add_note")(prefix);
    // PyErr_Restore steals all three references, so each one is incremented first.
    PyErr_Restore(type.inc_ref().ptr(), value.inc_ref().ptr(), saved.trace().inc_ref().ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_step_failure(const StepFailure& f, const ReplaySchedule& schedule) {
    const std::string prefix =
        fmt::format("Replay step {} at {}", f.step, timeseries::format_rfc3339(schedule.current_times[f.step]));
    const util::Error& e = f.error;
    // Only a Foreign error that carries a saved exception and no causes is re-raised as that
    // exception; every other error gets the prefix on its message and goes through raise_error.
    if (e.kind == util::ErrorKind::Foreign && e.foreign && e.causes.empty()) {
        raise_foreign(*std::static_pointer_cast<py::error_already_set>(e.foreign), prefix);
    }
    util::Error named = e;
    named.message = prefix + ": " + e.message;
    raise_error(named);
}

template <class Record, class Out>
std::vector<Out> replay_values(const Record& program, const parameters::SealedParameters& sealed, py::handle data,
                               const ReplaySchedule& schedule) {
    const eval::ReplayInputs inputs = read_inputs(program, sealed, data);
    // A long step polls for signals too; what a signal handler raises is
    // re-raised as it is, not as the step's failure.
    bool interrupted = false;
    // The check takes the lock back while it runs, and the flag records that a failure came from a
    // signal handler rather than from the step.
    const eval::EvalOptions options{.interrupt = [&interrupted, check = signal_check_unlocked()]() {
        auto checked = check();
        if (!checked) interrupted = true;
        return checked;
    }};
    const eval::Replay replay(sealed.custom_functions(), inputs, sealed.start_date(), options);
    std::vector<Out> out(schedule.current_times.size());
    if (auto failure = run_steps(program, replay, schedule, out)) {
        // An interrupt is raised unchanged, without the step prefix.
        if (interrupted) raise_error(failure->error);
        raise_step_failure(*failure, schedule);
    }
    return out;
}

}  // namespace

// Built from the printed text, called without an argument tuple.
py::object decimal_to_python(const decimal::Decimal& d) {
    if (d.is_absent()) return py::none();
    const std::string text = d->to_string();
    auto str = py::reinterpret_steal<py::object>(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    // A failure to build the str leaves the Python error pending, which is what gets thrown.
    if (!str) throw py::error_already_set();
    PyObject* argument = str.ptr();
    auto out = py::reinterpret_steal<py::object>(
        PyObject_Vectorcall(host_objects().decimal_class.ptr(), &argument, 1, nullptr));
    if (!out) throw py::error_already_set();
    return out;
}

py::object replay_program(const grammar::Expression& program, const parameters::SealedParameters& sealed,
                          py::handle data, const ReplaySchedule& schedule) {
    const auto values = replay_values<grammar::Expression, decimal::Decimal>(program, sealed, data, schedule);
    // The dtype comes from host_objects().object, so each slot holds a PyObject pointer.
    py::array out(host_objects().object, static_cast<py::ssize_t>(values.size()));
    // A fresh object array: contiguous, its slots empty (or None).
    auto** slots = static_cast<PyObject**>(out.mutable_data());
    for (std::size_t i = 0; i < values.size(); ++i) {
        py::object v = decimal_to_python(values[i]);
        // Py_XSETREF takes over the released reference and drops whatever the slot held before.
        Py_XSETREF(slots[i], v.release().ptr());
    }
    return out;
}

py::object replay_program(const grammar::Condition& program, const parameters::SealedParameters& sealed,
                          py::handle data, const ReplaySchedule& schedule) {
    const auto values = replay_values<grammar::Condition, std::uint8_t>(program, sealed, data, schedule);
    py::array_t<bool> out(static_cast<py::ssize_t>(values.size()));
    // Each condition value is one byte per step and is copied straight into the bool array; with
    // zero steps the copy is skipped.
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size());
    return out;
}

}  // namespace tarnel::python
