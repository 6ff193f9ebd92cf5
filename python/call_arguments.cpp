/*
 * Binds one call's values to a fixed list of named parameters, using the vectorcall layout: a
 * positional array whose keyword values follow the positionals, plus a tuple of keyword names.
 * ParameterList interns the names once at construction and releases them on destruction. bind
 * fills an out array of borrowed pointers in three passes: positionals, then keywords, then
 * defaults for what is still empty. bind_tuple_call flattens a tuple-and-dict call into the same
 * layout before calling bind.
 */
#include "call_arguments.hpp"

#include <pybind11/pybind11.h>

#include <utility>

namespace tarnel::python {

ParameterList::ParameterList(std::string function, std::vector<std::string> names, std::vector<PyObject*> defaults)
    : function_(std::move(function)), defaults_(std::move(defaults)) {
    // Defaults fill the last parameters, so there can be no more of them than names.
    if (defaults_.size() > names.size()) pybind11::pybind11_fail("ParameterList: more defaults than parameters");
    names_.reserve(names.size());
    for (const auto& name : names) {
        // Interning lets index_of match keywords written in source by pointer identity.
        PyObject* interned = PyUnicode_InternFromString(name.c_str());
        if (interned == nullptr) throw pybind11::error_already_set();
        names_.push_back(interned);
    }
}

ParameterList::~ParameterList() {
    // Each name holds one owned reference from the intern call, released here.
    for (PyObject* name : names_) Py_DECREF(name);
}

Py_ssize_t ParameterList::index_of(PyObject* keyword) const {
    // Keywords written in code are interned, so identity almost always decides.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == keyword) return static_cast<Py_ssize_t>(i);
    // A keyword that is not a str cannot equal any name, so it is reported as unexpected.
    if (!PyUnicode_Check(keyword)) return -1;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (PyUnicode_Compare(names_[i], keyword) == 0) return static_cast<Py_ssize_t>(i);
    return -1;
}

void ParameterList::too_many_positional(Py_ssize_t given) const {
    const std::size_t most = names_.size();
    const char* verb = given == 1 ? "was" : "were";
    // With names a, b and no defaults, 3 given reads "takes 2 positional arguments"; with one
    // default it reads "takes from 1 to 2".
    if (required() == most) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given", function_.c_str(), most,
                     most == 1 ? "" : "s", given, verb);
    } else {
        PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                     function_.c_str(), required(), most, given, verb);
    }
}

bool ParameterList::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const {
    const auto n = static_cast<Py_ssize_t>(names_.size());
    if (nargs > n) {
        too_many_positional(nargs);
        return false;
    }
    // Slots left null are read by the later passes as not yet given.
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        const Py_ssize_t i = index_of(keyword);
        if (i < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function_.c_str(), keyword);
            return false;
        }
        // A slot already filled by position or by an earlier keyword means the same parameter was
        // given twice.
        if (out[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function_.c_str(), names_[i]);
            return false;
        }
        // Keyword values sit after the positionals in args, in kwnames order.
        out[i] = args[nargs + k];
    }
    const auto first_default = static_cast<Py_ssize_t>(required());
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (out[i] != nullptr) continue;
        // With 3 names and 1 default, first_default is 2: an empty slot 0 or 1 is reported with
        // its 1-based position, and slot 2 takes defaults_[0].
        if (i < first_default) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%U' (pos %zd)", function_.c_str(),
                         names_[i], i + 1);
            return false;
        }
        out[i] = defaults_[static_cast<std::size_t>(i - first_default)];
    }
    return true;
}

bool bind_tuple_call(const ParameterList& parameters, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_Size(kwargs);
    // Positionals first, then keyword values, matching the layout bind expects.
    std::vector<PyObject*> values(static_cast<std::size_t>(nargs + keywords));
    for (Py_ssize_t i = 0; i < nargs; ++i) values[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    PyObject* kwnames = nullptr;
    if (keywords > 0) {
        kwnames = PyTuple_New(keywords);
        // A failed tuple allocation leaves its Python error set and is reported like a bind
        // failure.
        if (kwnames == nullptr) return false;
        Py_ssize_t pos = 0;
        Py_ssize_t k = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // PyTuple_SET_ITEM steals a reference, so the key gets its own first; the dict keeps
            // its own.
            Py_INCREF(key);
            PyTuple_SET_ITEM(kwnames, k, key);
            values[static_cast<std::size_t>(nargs + k)] = value;
            ++k;
        }
    }
    // The dict keeps the values alive; the tuple only holds its keys.
    const bool bound = parameters.bind(values.data(), nargs, kwnames, out);
    // Dropping the tuple releases only the keys; out keeps borrowed values owned by args, kwargs
    // or the defaults.
    Py_XDECREF(kwnames);
    return bound;
}

}  // namespace tarnel::python
