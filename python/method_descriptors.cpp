#include "method_descriptors.hpp"

#include "call_arguments.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace tarnel::python {

namespace {

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using Init = int (*)(PyObject*, PyObject*, PyObject*);

// Parameters a forwarded function may have, `self` included.
constexpr std::size_t max_parameters = 8;

// The pybind11 function one trampoline forwards to.
struct Target {
    PyObject* original = nullptr;  // strong reference
    bool is_static = false;
    // Null when the values go to the original as given (`*args`).
    const ParameterList* parameters = nullptr;
    // Called instead of the original once the values are bound.
    DirectCall direct = nullptr;
};

// PyMethodDef has no slot for user data, so each method gets its own
// trampoline, told apart by its index. Four classes need about thirty.
constexpr std::size_t pool_size = 64;

// Filled at import and never freed (as are the method definitions below):
// the module lives as long as the process and sub-interpreters are unsupported.
std::array<Target, pool_size> targets;
std::size_t targets_used = 0;

// Calls with up to this many positional and keyword values are forwarded
// without touching the heap.
constexpr Py_ssize_t stack_values = 8;

PyObject* forward_as_given(PyObject* original, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    const Py_ssize_t count = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    PyObject* stack[stack_values + 1];
    PyObject** values = stack;
    if (count > stack_values) {
        values = static_cast<PyObject**>(PyMem_Malloc(sizeof(PyObject*) * static_cast<std::size_t>(count + 1)));
        if (values == nullptr) return PyErr_NoMemory();
    }
    values[0] = self;
    std::copy_n(args, count, values + 1);
    PyObject* result = PyObject_Vectorcall(original, values, static_cast<std::size_t>(nargs + 1), kwnames);
    if (values != stack) PyMem_Free(values);
    return result;
}

// Binds the values to the target's parameters (a one-line TypeError for a
// call that does not fit), then runs the direct implementation or hands the
// original every value by position.
PyObject* call_bound(const Target& target, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    PyObject* values[max_parameters + 1];
    values[0] = self;
    PyObject** bound = values + 1;
    if (!target.parameters->bind(args, nargs, kwnames, bound)) return nullptr;
    if (target.direct != nullptr) return target.direct(self, bound);
    const std::size_t n = target.parameters->size();
    if (target.is_static) return PyObject_Vectorcall(target.original, bound, n, nullptr);
    return PyObject_Vectorcall(target.original, values, n + 1, nullptr);
}

template <std::size_t I>
PyObject* trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    const Target& target = targets[I];
    if (target.parameters != nullptr) return call_bound(target, self, args, nargs, kwnames);
    // A static method's `self` is the class, which the original does not take.
    if (target.is_static) return PyObject_Vectorcall(target.original, args, static_cast<std::size_t>(nargs), kwnames);
    return forward_as_given(target.original, self, args, nargs, kwnames);
}

// Constructors are not called in loops: a bound method is simplest.
int forward_init(const Target& target, PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    if (target.parameters != nullptr) {
        PyObject* values[max_parameters + 1];
        values[0] = self;
        if (!bind_tuple_call(*target.parameters, args, kwargs, values + 1)) return -1;
        PyObject* result = PyObject_Vectorcall(target.original, values, target.parameters->size() + 1, nullptr);
        if (result == nullptr) return -1;
        Py_DECREF(result);
        return 0;
    }
    // `*args`: positional values only.
    if (kwargs != nullptr && PyDict_Size(kwargs) != 0) {
        PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", Py_TYPE(self)->tp_name);
        return -1;
    }
    PyObject* bound = PyMethod_New(target.original, self);
    if (bound == nullptr) return -1;
    PyObject* result = PyObject_Call(bound, args, nullptr);
    Py_DECREF(bound);
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

template <std::size_t I>
int init_trampoline(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    return forward_init(targets[I], self, args, kwargs);
}

template <std::size_t... I>
constexpr std::array<FastCall, sizeof...(I)> make_trampolines(std::index_sequence<I...>) {
    return {&trampoline<I>...};
}

template <std::size_t... I>
constexpr std::array<Init, sizeof...(I)> make_init_trampolines(std::index_sequence<I...>) {
    return {&init_trampoline<I>...};
}

constexpr auto trampolines = make_trampolines(std::make_index_sequence<pool_size>{});
constexpr auto init_trampolines = make_init_trampolines(std::make_index_sequence<pool_size>{});

const char* keep(const char* text) { return text == nullptr ? nullptr : (new std::string(text))->c_str(); }

py::detail::function_record* record_of(PyObject* function) {
    if (function == nullptr || !PyCFunction_Check(function)) return nullptr;
    PyObject* capsule = PyCFunction_GET_SELF(function);
    if (capsule == nullptr || !PyCapsule_CheckExact(capsule)) return nullptr;
    auto handle = py::reinterpret_borrow<py::capsule>(capsule);
    if (!py::detail::is_function_record_capsule(handle)) return nullptr;
    return handle.get_pointer<py::detail::function_record>();
}

bool is_pybind11_function(PyObject* function) { return record_of(function) != nullptr; }

// The parameters of a pybind11 function as the call sees them (without
// `self`), named `shown` in errors; null when the function takes `*args`,
// has overloads or unnamed parameters: its values then go as given.
const ParameterList* parameters_of(py::handle function, const std::string& shown) {
    const auto* record = record_of(function.ptr());
    if (record == nullptr || record->next != nullptr || record->has_args || record->has_kwargs) return nullptr;
    const std::size_t skip = record->is_method ? 1 : 0;
    if (record->args.size() != record->nargs && !(record->args.empty() && record->nargs == skip)) return nullptr;
    std::vector<std::string> names;
    std::vector<PyObject*> defaults;
    for (std::size_t i = skip; i < record->args.size(); ++i) {
        const auto& arg = record->args[i];
        if (arg.name == nullptr || *arg.name == '\0') return nullptr;
        names.emplace_back(arg.name);
        if (arg.value) defaults.push_back(arg.value.ptr());
        else if (!defaults.empty()) return nullptr;
    }
    if (names.size() > max_parameters) {
        throw py::import_error("tarnel: " + shown + " has more parameters than a forwarded call binds");
    }
    return new ParameterList(shown, std::move(names), std::move(defaults));
}

// The pybind11 function inside a class dict entry, or an empty object when
// the entry is anything else.
py::object pybind11_function(py::handle entry, bool& is_static) {
    py::object function;
    if (PyInstanceMethod_Check(entry.ptr())) {
        function = py::reinterpret_borrow<py::object>(PyInstanceMethod_Function(entry.ptr()));
        is_static = false;
    } else if (Py_IS_TYPE(entry.ptr(), &PyStaticMethod_Type)) {
        function = entry.attr("__func__");
        is_static = true;
    }
    return is_pybind11_function(function.ptr()) ? function : py::object();
}

// The index of a new pool entry forwarding to `function`, whose errors call
// it `shown`.
std::size_t new_target(py::handle function, bool is_static, const std::string& shown, DirectCall direct) {
    if (targets_used == pool_size) {
        throw py::import_error("tarnel: more methods than method descriptor trampolines (" +
                               std::to_string(pool_size) + ")");
    }
    const ParameterList* parameters = parameters_of(function, shown);
    if (direct != nullptr && parameters == nullptr) throw py::import_error("tarnel: " + shown + " cannot be called directly");
    targets[targets_used] = Target{function.inc_ref().ptr(), is_static, parameters, direct};
    return targets_used++;
}

// The method definition of a new trampoline forwarding to `function`.
PyMethodDef* trampoline_for(py::handle function, bool is_static, const std::string& shown, DirectCall direct) {
    const std::size_t index = new_target(function, is_static, shown, direct);
    const PyMethodDef* original = reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml;
    return new PyMethodDef{keep(original->ml_name),
                           reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(trampolines[index])),
                           METH_FASTCALL | METH_KEYWORDS | (is_static ? METH_STATIC : 0), keep(original->ml_doc)};
}

// What a native type's method table makes of `def`: a static method's builtin
// holds the class (its qualified name reads "<Class>.<name>") but, flagged
// METH_STATIC, shows None as its `__self__` and is called without it.
py::object descriptor(py::handle cls, PyMethodDef* def, bool is_static) {
    if (!is_static) {
        return py::reinterpret_steal<py::object>(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), def));
    }
    auto function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(def, cls.ptr(), nullptr));
    if (!function) return function;
    return py::reinterpret_steal<py::object>(PyStaticMethod_New(function.ptr()));
}

std::string class_name(py::handle cls) { return reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_name; }

// A slot wrapper `__init__` over a trampoline to `function`, as a native type
// has: the type's tp_init then calls the trampoline directly, and
// inspect.signature(cls) reads the class's own text signature.
py::object init_descriptor(py::handle cls, py::handle function) {
    PyObject* object_init = PyDict_GetItemString(PyBaseObject_Type.tp_dict, "__init__");
    if (object_init == nullptr || !Py_IS_TYPE(object_init, &PyWrapperDescr_Type)) {
        throw py::import_error("tarnel: object.__init__ is not a slot wrapper");
    }
    wrapperbase* slot = reinterpret_cast<PyWrapperDescrObject*>(object_init)->d_base;
    const Init init = init_trampolines[new_target(function, false, class_name(cls), nullptr)];
    return py::reinterpret_steal<py::object>(PyDescr_NewWrapper(reinterpret_cast<PyTypeObject*>(cls.ptr()), slot,
                                                                reinterpret_cast<void*>(init)));
}

// Only a class whose documentation gives the constructor's text signature
// has one to show once `__init__` stops being an ordinary method.
bool documents_constructor(py::handle cls) { return !py::getattr(cls, "__text_signature__", py::none()).is_none(); }

}  // namespace

void adopt_method_descriptors(py::handle cls, std::span<const DirectMethod> direct) {
    // A snapshot: the dict changes as the entries are replaced.
    std::vector<std::pair<py::object, py::object>> entries;
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict)) {
        entries.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
    }
    for (const auto& [key, value] : entries) {
        const auto name = py::str(key).cast<std::string>();
        const bool is_init = name == "__init__";
        bool is_static = false;
        py::object function = pybind11_function(value, is_static);
        if (!function || (is_init && is_static)) continue;
        DirectCall call = nullptr;
        for (const auto& d : direct)
            if (name == d.name) call = d.call;
        py::object replacement;
        if (is_init && documents_constructor(cls)) {
            replacement = init_descriptor(cls, function);
        } else {
            // An undocumented constructor stays an ordinary method, which
            // inspect.signature(cls) reads as it did.
            const std::string shown = is_init ? class_name(cls) : name;
            replacement = descriptor(cls, trampoline_for(function, is_static, shown, call), is_static);
        }
        // Through the type's setattr, so that dunder slots follow the new entry.
        if (!replacement || PyObject_SetAttr(cls.ptr(), key.ptr(), replacement.ptr()) != 0) {
            throw py::error_already_set();
        }
    }
}

}  // namespace tarnel::python
