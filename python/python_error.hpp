#pragma once
// Python errors seen from the core: their text, and a saved exception that
// travels through the core as an ErrorKind::Foreign error.
#include <pybind11/pybind11.h>

#include <string>

#include "tarnel/util/error.hpp"

namespace tarnel::python {

// The type's __qualname__ ("float", "ndarray").
std::string type_name(pybind11::handle obj);

// Fetches and clears the pending Python error; "TypeName: message".
std::string take_python_error_text();

// Fetches and clears the pending Python error into a Foreign error that
// raise_error re-raises unchanged.
util::Error take_python_error();

// The same for an exception already caught as error_already_set.
util::Error foreign_error(pybind11::error_already_set& e);

// Sets the Python error for the C++ exception being handled, as pybind11
// does for the functions it dispatches.
void translate_current_exception() noexcept;

// `f()` (a pybind11 object) as a new reference for a C entry point, or null
// with the Python error set.
template <class F>
PyObject* new_reference_or_error(F&& f) noexcept {
    try {
        return f().release().ptr();
    } catch (...) {
        translate_current_exception();
        return nullptr;
    }
}

}  // namespace tarnel::python
