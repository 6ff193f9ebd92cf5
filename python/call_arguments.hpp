#pragma once
// Binding the values of one call (positional, then keywords by name) to a
// function's named parameters, with the one-line TypeErrors CPython gives
// for a wrong call.
#include <Python.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tarnel::python {

class ParameterList {
public:
    // Parameters with a default come after those without; `defaults` holds
    // borrowed references that outlive the list.
    ParameterList(std::string function, std::vector<std::string> names, std::vector<PyObject*> defaults);
    ParameterList(const ParameterList&) = delete;
    ParameterList& operator=(const ParameterList&) = delete;
    ~ParameterList();

    // Sets `out[i]` (borrowed) to the value of parameter i: given by
    // position, by keyword, or its default. False with a TypeError set when
    // the call does not fit: "f() takes 2 positional arguments but 3 were
    // given", "f() got an unexpected keyword argument 'x'", "f() got
    // multiple values for argument 'x'", "f() missing required argument 'x'
    // (pos 2)", checked in that order.
    bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;

    [[nodiscard]] std::size_t size() const { return names_.size(); }

private:
    [[nodiscard]] Py_ssize_t index_of(PyObject* keyword) const;
    [[nodiscard]] std::size_t required() const { return names_.size() - defaults_.size(); }
    void too_many_positional(Py_ssize_t given) const;

    std::string function_;
    std::vector<PyObject*> names_;  // interned strings, owned
    std::vector<PyObject*> defaults_;
};

// The same for a call made through tp_init: a tuple and a dict (null when
// no keyword was given).
bool bind_tuple_call(const ParameterList& parameters, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace tarnel::python
