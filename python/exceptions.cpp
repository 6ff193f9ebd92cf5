/*
 * Creates the module's four exception classes, each derived from Exception, on first request and
 * keeps each in a function-local static, so every call returns the same type object.
 * register_exceptions installs a translator for allocation failures and adds the four classes to
 * the module. raise_error maps a util::Error's kind to one of these types or a built-in one, sets
 * the Python error and throws error_already_set.
 */
#include "exceptions.hpp"

#include <exception>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace tarnel::python {

namespace {
PyObject* make_exception(const char* qualified_name, const char* doc) {
    // The dotted name sets the class's module to "tarnel"; the new reference is held for the life
    // of the process.
    PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, PyExc_Exception, nullptr);
    if (!type) throw py::error_already_set();
    return type;
}
}  // namespace

PyObject* missing_data_error() {
    // The static is set once; if make_exception throws, the next call tries again.
    static PyObject* type = make_exception("tarnel.MissingDataError", "A required field is missing during the evaluation.");
    return type;
}
PyObject* invalid_datatype_error() {
    static PyObject* type = make_exception("tarnel.InvalidDatatypeError",
                                           "The required field has been found but does not match the expected type.");
    return type;
}
PyObject* mismatch_data_size_error() {
    static PyObject* type =
        make_exception("tarnel.MismatchDataSizeError", "The sizes of the timestamps and values arrays do not match.");
    return type;
}
PyObject* empty_timeseries_error() {
    static PyObject* type = make_exception("tarnel.EmptyTimeseriesError", "The timeseries is empty.");
    return type;
}

void register_exceptions(py::module_& m) {
    // A failed allocation is MemoryError without the library's text; a length
    // beyond what a container can hold is the same failure.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Any other exception leaves the translator uncaught, so pybind11 hands it to its
            // other translators.
            if (p) std::rethrow_exception(p);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::length_error&) {
            PyErr_NoMemory();
        }
    });
    m.add_object("MissingDataError", py::handle(missing_data_error()));
    m.add_object("InvalidDatatypeError", py::handle(invalid_datatype_error()));
    m.add_object("MismatchDataSizeError", py::handle(mismatch_data_size_error()));
    m.add_object("EmptyTimeseriesError", py::handle(empty_timeseries_error()));
}

void raise_error(const util::Error& e) {
    using util::ErrorKind;
    // Only a foreign error without causes is restored as it was; one with causes becomes a
    // RuntimeError whose text keeps the added context.
    if (e.kind == ErrorKind::Foreign && e.foreign && e.causes.empty()) {
        // A saved Python exception travelling through the core without context.
        auto saved = std::static_pointer_cast<py::error_already_set>(e.foreign);
        // restore() makes the saved exception the current Python error again, and the fresh
        // error_already_set carries it out.
        saved->restore();
        throw py::error_already_set();
    }
    // RuntimeError is kept for any kind the switch does not list.
    PyObject* type = PyExc_RuntimeError;
    switch (e.kind) {
        case ErrorKind::MissingData: type = missing_data_error(); break;
        case ErrorKind::InvalidDatatype: type = invalid_datatype_error(); break;
        case ErrorKind::MismatchDataSize: type = mismatch_data_size_error(); break;
        case ErrorKind::EmptyTimeseries: type = empty_timeseries_error(); break;
        case ErrorKind::Value: type = PyExc_ValueError; break;
        case ErrorKind::Type: type = PyExc_TypeError; break;
        case ErrorKind::Runtime:
        case ErrorKind::Foreign: type = PyExc_RuntimeError; break;
    }
    PyErr_SetString(type, e.python_text().c_str());
    throw py::error_already_set();
}

}  // namespace tarnel::python
