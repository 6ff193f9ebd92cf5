/*
 * Builds the Python Expression and Condition classes from one template, with a Kind specialisation
 * giving each class its name, docstrings, compile, parse, bind, msgpack and result conversion.
 * Each Python instance wraps a PyProgram that holds an optional compiled record, a borrow flag and
 * a key cache. Every evaluating method first converts its arguments, then takes shared borrows on
 * the program and on the sealed parameters. It then calls program_for to check that a program
 * exists and that its parameter signature matches, and only after that runs. Pickling goes through
 * msgpack bytes, and __setstate__ replaces the program under an exclusive borrow and clears the
 * key cache.
 */
#include "program_class.hpp"

#include <optional>
#include <string>

#include "arguments.hpp"
#include "borrow.hpp"
#include "datetime_conversion.hpp"
#include "exceptions.hpp"
#include "host_objects.hpp"
#include "instance.hpp"
#include "python_error.hpp"
#include "py_data_dict.hpp"
#include "replay_call.hpp"
#include "sealed_parameters_class.hpp"
#include "signal_check.hpp"
#include "syntax_tree_conversion.hpp"
#include "time_sequence.hpp"
#include "tarnel/binding/check_and_promote.hpp"
#include "tarnel/binding/compile.hpp"
#include "tarnel/eval/traverse_eval.hpp"
#include "tarnel/grammar/parser.hpp"
#include "tarnel/grammar/syntax_tree.hpp"
#include "tarnel/grammar/tree_persist.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

// What differs between the two classes.
template <class Record>
struct Kind;

template <>
struct Kind<grammar::Expression> {
    static constexpr const char* name = "Expression";
    static constexpr const char* uninitialised = "Uninitialized Expression";
    // Docstrings start with a signature line, a "--" line and a blank line, the form CPython reads
    // as the method's text signature.
    static constexpr const char* eval_doc =
        "eval($self, parameters, timeseries, last_update_time, current_time)\n--\n\n"
        "Evaluate expression and return the result as a Decimal\n\nNone to represent abnormal values";
    static auto compile(std::string_view text, const parameters::SealedParameters& sealed) {
        return binding::compile_expression(text, sealed);
    }
    static auto parse(std::string_view text) { return grammar::parse_expression(text); }
    static util::Status bind(grammar::NumExpr& tree, binding::BindingScope scope) {
        return binding::bind_expression(tree, scope);
    }
    static auto to_msgpack(const std::optional<grammar::Expression>& p) { return grammar::expression_to_msgpack(p); }
    static auto from_msgpack(std::span<const std::uint8_t> b) { return grammar::expression_from_msgpack(b); }
    static constexpr const char* replay_doc =
        "replay($self, parameters, timeseries, last_update_time, current_times)\n--\n\n"
        "Evaluate expression at each of current_times over the points known then\n\n"
        "Returns a numpy array of Decimal or None, one per time";
    // Expressions return a Decimal converted by decimal_to_python, never a raw C++ value.
    static py::object result(const decimal::Decimal& d) { return decimal_to_python(d); }
};

template <>
struct Kind<grammar::Condition> {
    static constexpr const char* name = "Condition";
    static constexpr const char* uninitialised = "Uninitialized Condition";
    // Conditions carry only the signature line in their eval docstring.
    static constexpr const char* eval_doc =
        "eval($self, parameters, timeseries, last_update_time, current_time)\n--\n\n";
    static constexpr const char* replay_doc =
        "replay($self, parameters, timeseries, last_update_time, current_times)\n--\n\n"
        "Evaluate condition at each of current_times over the points known then\n\n"
        "Returns a numpy array of bool, one per time";
    static auto compile(std::string_view text, const parameters::SealedParameters& sealed) {
        return binding::compile_condition(text, sealed);
    }
    static auto parse(std::string_view text) { return grammar::parse_condition(text); }
    static util::Status bind(grammar::BoolExpr& tree, binding::BindingScope scope) {
        return binding::bind_condition(tree, scope);
    }
    static auto to_msgpack(const std::optional<grammar::Condition>& p) { return grammar::condition_to_msgpack(p); }
    static auto from_msgpack(std::span<const std::uint8_t> b) { return grammar::condition_from_msgpack(b); }
    // Conditions return a Python bool.
    static py::object result(bool b) { return py::bool_(b); }
};

// program is empty for an object built with no arguments until __setstate__ fills it. keys_in_use
// is true while an eval is using keys, so a nested eval of the same object builds its own cache.
template <class Record>
struct PyProgram {
    std::optional<Record> program;
    BorrowFlag borrow;
    KeyCache keys;
    bool keys_in_use = false;
};

// Sets a flag for a scope, and gives it back its value after.
class ScopedValue {
public:
    // std::exchange saves the old value while setting the new one. The destructor puts it back
    // even when an exception leaves the scope.
    ScopedValue(bool& flag, bool value) : flag_(flag), before_(std::exchange(flag, value)) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { flag_ = before_; }

private:
    bool& flag_;
    bool before_;
};

// Sets the Python ValueError first, then throws error_already_set so that pybind11 passes that set
// error on to the caller.
[[noreturn]] void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw py::error_already_set();
}

// Binding sees the same custom functions and registry that the sealed parameters hold.
binding::BindingScope scope_of(const parameters::SealedParameters& sealed) {
    return {sealed.custom_functions(), sealed.registry()};
}

template <class Record>
Record compile(std::string_view text, const parameters::SealedParameters& sealed) {
    auto program = Kind<Record>::compile(text, sealed);
    // Compile failures are raised through raise_error, so no half-built object is ever returned.
    if (!program) raise_error(program.error());
    return std::move(*program);
}

// Steps shared by eval, expected_data and expected_time_range: both objects
// initialised and signed alike.
template <class Record>
const Record& program_for(const PyProgram<Record>& self, const parameters::SealedParameters*& sealed,
                          const PySealedParameters& holder) {
    // Objects built with no arguments fail here with "Uninitialized Expression" or "Uninitialized
    // Condition".
    if (!self.program) raise_value_error(Kind<Record>::uninitialised);
    // sealed is an out-parameter pointing into the holder. It stays usable only while the caller
    // keeps its shared borrow on holder.borrow.
    sealed = &initialised(holder);
    // A program compiled against parameters with a different signature is refused rather than
    // evaluated with mismatched fields.
    if (auto same = binding::check_signature(self.program->parameter_signature, *sealed); !same) {
        raise_error(same.error());
    }
    return *self.program;
}

PySealedParameters& sealed_argument(py::handle value) {
    return instance_argument<PySealedParameters>(value, "parameters", "SealedParameters");
}

template <class Record>
PyProgram<Record>& self_of(py::handle self) {
    return constructed_instance<PyProgram<Record>>(self, Kind<Record>::name);
}

template <class Record>
py::object eval(py::handle self_handle, py::handle parameters, py::handle timeseries, py::handle last_update_time,
                py::handle current_time) {
    // All arguments are converted before any borrow is taken, so a bad argument raises without
    // touching self or the holder.
    auto& holder = sealed_argument(parameters);
    py::handle data = dict_argument(timeseries, "timeseries");
    auto last = optional_instant_from_python(last_update_time, "last_update_time");
    auto now = instant_from_python(current_time, "current_time");

    auto& self = self_of<Record>(self_handle);
    // Both borrows last the whole evaluation. __setstate__ takes this same flag exclusively before
    // it replaces the program and clears the cache.
    BorrowFlag::Shared self_access(self.borrow);
    BorrowFlag::Shared holder_access(holder.borrow);
    const parameters::SealedParameters* sealed = nullptr;
    const Record& program = program_for(self, sealed, holder);

    // The outermost call uses the object's cache; a nested eval of the same
    // program (from Python code run by a read) builds its own, since it may
    // reset the cache under the outer call's keys.
    KeyCache nested;
    KeyCache& keys = self.keys_in_use ? nested : self.keys;
    // Resets keys_in_use on every exit, including the throws from raise_error below.
    const ScopedValue in_use(self.keys_in_use, true);
    // Drops cached keys made for other parameters. For example, an eval with holder id 7 followed
    // by one with id 8 clears the keys made for 7.
    keys.prepare(holder.id);
    // The split time runs from the parameters' start date to current_time, with last_update_time
    // possibly absent.
    PyDataDictWithSplitTime source(data, *sealed, eval::SplitTime{sealed->start_date(), now, last}, keys);
    // signal_check lets a long evaluation be interrupted, for example by Ctrl-C.
    auto result = eval::evaluate(program, sealed->custom_functions(), source, {.interrupt = signal_check()});
    if (!result) raise_error(result.error());
    return Kind<Record>::result(*result);
}

// Each step as eval at that time over every series cut at it.
template <class Record>
py::object replay(py::handle self_handle, py::handle parameters, py::handle timeseries, py::handle last_update_time,
                  py::handle current_times) {
    auto& holder = sealed_argument(parameters);
    py::handle data = dict_argument(timeseries, "timeseries");
    ReplaySchedule schedule;
    schedule.current_times = instants_argument(current_times, "current_times");
    // The last-update values are taken per step, sized by the number of current_times.
    schedule.last_update_times =
        per_step_instants_argument(last_update_time, schedule.current_times.size(), "last_update_time");

    auto& self = self_of<Record>(self_handle);
    BorrowFlag::Shared self_access(self.borrow);
    BorrowFlag::Shared holder_access(holder.borrow);
    const parameters::SealedParameters* sealed = nullptr;
    const Record& program = program_for(self, sealed, holder);
    // replay_program receives no cache from self, so replay never touches self.keys or
    // keys_in_use.
    return replay_program(program, *sealed, data, schedule);
}

// eval as the trampoline calls it, past pybind11's dispatch.
template <class Record>
PyObject* eval_call(PyObject* self, PyObject* const* arguments) noexcept {
    // Reads exactly four positional values in eval's order. The function is noexcept and returns a
    // raw reference, so new_reference_or_error wraps the call.
    return new_reference_or_error(
        [&] { return eval<Record>(self, arguments[0], arguments[1], arguments[2], arguments[3]); });
}

template <class Record>
constexpr DirectMethod direct_methods[] = {{"eval", &eval_call<Record>}};

template <class Record>
py::dict expected_data(py::handle self_handle, py::handle parameters) {
    auto& holder = sealed_argument(parameters);
    auto& self = self_of<Record>(self_handle);
    BorrowFlag::Shared self_access(self.borrow);
    BorrowFlag::Shared holder_access(holder.borrow);
    const parameters::SealedParameters* sealed = nullptr;
    const Record& program = program_for(self, sealed, holder);
    auto keys = binding::expected_data(program, *sealed, signal_check());
    if (!keys) raise_error(keys.error());
    py::dict out;
    // Each data key maps to true when a timeseries is expected and false when an instant value is
    // needed.
    for (const auto& [key, series] : *keys) out[py::str(key)] = py::bool_(series);
    return out;
}

template <class Record>
py::list expected_time_range(py::handle self_handle, py::handle parameters) {
    auto& holder = sealed_argument(parameters);
    auto& self = self_of<Record>(self_handle);
    BorrowFlag::Shared self_access(self.borrow);
    BorrowFlag::Shared holder_access(holder.borrow);
    const parameters::SealedParameters* sealed = nullptr;
    const Record& program = program_for(self, sealed, holder);
    auto ranges = binding::expected_time_range(program, *sealed, signal_check());
    if (!ranges) raise_error(ranges.error());
    py::list out;
    // Time ranges come back as their text forms, in the order binding returned them.
    for (const auto& text : *ranges) out.append(py::str(text));
    return out;
}

// A static method: it parses the text without compiling it and needs no instance, only initialised
// parameters.
template <class Record>
py::object syntax_tree(py::handle input, py::handle parameters) {
    auto text = str_argument(input, "input");
    auto& holder = sealed_argument(parameters);
    BorrowFlag::Shared holder_access(holder.borrow);
    const auto& sealed = initialised(holder);
    auto tree = Kind<Record>::parse(text);
    if (!tree) raise_error(tree.error());
    // The tree is rendered before binding, but the rendering is returned only if binding also
    // succeeds.
    auto rendering = grammar::syntax_tree_string(*tree);
    if (!rendering) raise_error(rendering.error());
    // Binding only checks the program; the bound copy is dropped.
    auto copy = *tree;
    if (auto bound = Kind<Record>::bind(copy, scope_of(sealed)); !bound) raise_error(bound.error());
    return syntax_tree_to_python(*rendering);
}

template <class Record>
void register_program(py::module_& m) {
    using Self = PyProgram<Record>;
    using K = Kind<Record>;
    // The signature line comes first so Python shows the constructor signature (input,
    // parameters).
    const std::string class_doc = std::string(K::name) + "(self, /, input, parameters)\n--\n\n";
    // A heap string that is never freed, made once per Record, so doc->c_str() stays valid for the
    // whole process.
    static const std::string* doc = new std::string(class_doc);
    // py::is_final forbids Python subclasses. tp_name is set to the bare class name.
    auto cls = py::class_<Self>(m, K::name, doc->c_str(), py::is_final(),
                     py::custom_type_setup([](PyHeapTypeObject* heap) { heap->ht_type.tp_name = K::name; }))
        .def(py::init([](py::args args) {
            // With no arguments the object starts empty. Evaluating methods then raise until
            // __setstate__ fills it.
            if (args.empty()) return new Self();
            // Any count other than zero or two raises TypeError "Invalid args".
            if (args.size() != 2) {
                PyErr_SetString(PyExc_TypeError, "Invalid args");
                throw py::error_already_set();
            }
            auto text = str_argument(args[0], "input");
            auto& holder = sealed_argument(args[1]);
            // The holder stays borrowed while compile reads its sealed parameters.
            BorrowFlag::Shared access(holder.borrow);
            // A new object starts with an empty key cache and keys_in_use false.
            return new Self{compile<Record>(text, initialised(holder)), {}, {}, false};
        }), "__init__(self, /, *args)\n--\n\n")
        .def("eval", &eval<Record>, py::arg("parameters"), py::arg("timeseries"), py::arg("last_update_time"),
             py::arg("current_time"), K::eval_doc)
        .def("replay", &replay<Record>, py::arg("parameters"), py::arg("timeseries"), py::arg("last_update_time"),
             py::arg("current_times"), K::replay_doc)
        .def("expected_data", &expected_data<Record>, py::arg("parameters"),
             "expected_data($self, parameters)\n--\n\nReturns a dictionary of the expected fields.\n\n"
             "The value is false if an instant value is needed, true if a timeseries is expected")
        .def("expected_time_range", &expected_time_range<Record>, py::arg("parameters"),
             "expected_time_range($self, parameters)\n--\n\n")
        .def_static("get_syntax_tree", &syntax_tree<Record>, py::arg("input"), py::arg("parameters"),
                    "get_syntax_tree(input, parameters)\n--\n\n")
        .def(
            "__getstate__",
            [](py::handle self_handle) {
                auto& self = self_of<Record>(self_handle);
                BorrowFlag::Shared access(self.borrow);
                // The optional program itself is encoded, so an empty object pickles as well.
                auto bytes = K::to_msgpack(self.program);
                if (!bytes) raise_value_error(bytes.error().python_text());
                return py::bytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            },
            "__getstate__($self)\n--\n\n")
        .def("__str__", [](py::handle self_handle) {
            auto& self = self_of<Record>(self_handle);
            BorrowFlag::Shared access(self.borrow);
            // Empty objects print as "Expression { None }" or "Condition { None }".
            return self.program ? self.program->debug() : std::string(K::name) + " { None }";
        });
    def_setstate(
        cls,
        [](py::handle self_handle, py::handle state) {
            auto& self = self_of<Record>(self_handle);
            // Decoding happens before the exclusive borrow, so bad state raises ValueError and
            // leaves the object unchanged.
            auto decoded = K::from_msgpack(bytes_argument(state, "state"));
            if (!decoded) raise_value_error(decoded.error().python_text());
            BorrowFlag::Exclusive access(self.borrow);
            self.program = std::move(*decoded);
            // Cached keys are found by field address in the old tree, so they are dropped, and
            // clear also resets the parameters id to 0.
            self.keys.clear();
        },
        "__setstate__($self, state)\n--\n\n");
    remember_bound_class<Self>(cls);
}

}  // namespace

// Each entry point registers one class from the shared template.
void register_condition(py::module_& m) { register_program<grammar::Condition>(m); }
void register_expression(py::module_& m) { register_program<grammar::Expression>(m); }

// Hands out the direct eval table for the Condition or Expression class.
std::span<const DirectMethod> condition_direct_methods() { return direct_methods<grammar::Condition>; }
std::span<const DirectMethod> expression_direct_methods() { return direct_methods<grammar::Expression>; }

}  // namespace tarnel::python
