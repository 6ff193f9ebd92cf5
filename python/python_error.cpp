/*
 * Turns Python exceptions into text or into util::Error values. Where str() or a qualified name
 * fails, the new Python error is cleared and replaced with fallback text. take_python_error and
 * take_python_error_text build an error_already_set, which takes the exception currently set, so
 * they belong only where one is pending.
 */
#include "python_error.hpp"

#include <memory>

namespace py = pybind11;

namespace tarnel::python {

namespace {

std::string safe_str(py::handle obj) {
    // If str() raises, that error is cleared and "<unprintable>" is returned instead.
    PyObject* text = PyObject_Str(obj.ptr());
    if (text == nullptr) {
        PyErr_Clear();
        return "<unprintable>";
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    std::string out = utf8 != nullptr ? std::string(utf8, static_cast<std::size_t>(size)) : "<unprintable>";
    if (utf8 == nullptr) PyErr_Clear();
    Py_DECREF(text);
    return out;
}

// Formats "QualName: message". For example, ValueError("bad") gives "ValueError: bad", and an
// exception without a value gives "ValueError: ".
std::string error_text(const py::error_already_set& e) {
    std::string name = "Exception";
    if (e.type() && PyType_Check(e.type().ptr())) {
        auto qualname = py::reinterpret_steal<py::object>(
            PyType_GetQualName(reinterpret_cast<PyTypeObject*>(e.type().ptr())));
        if (qualname) name = safe_str(qualname);
        else PyErr_Clear();
    }
    return name + ": " + (e.value() ? safe_str(e.value()) : std::string());
}

}  // namespace

std::string type_name(py::handle obj) {
    auto name = py::reinterpret_steal<py::object>(PyType_GetQualName(Py_TYPE(obj.ptr())));
    if (!name) {
        PyErr_Clear();
        return "object";
    }
    return safe_str(name);
}

std::string take_python_error_text() {
    py::error_already_set e;
    return error_text(e);
}

util::Error foreign_error(py::error_already_set& e) {
    util::Error out(error_text(e), util::ErrorKind::Foreign);
    // The Python exception itself travels inside the error, so the original can be restored later.
    out.foreign = std::make_shared<py::error_already_set>(std::move(e));
    return out;
}

void translate_current_exception() noexcept {
    try {
        // Lets pybind11's registered translators set the Python error for the current C++
        // exception.
        py::detail::translate_exception(std::current_exception());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Caught an unknown exception!");
        return;
    }
    // If no translator set an error, a RuntimeError is set, so the caller always sees an error.
    if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_RuntimeError, "Caught an unknown exception!");
}

util::Error take_python_error() {
    py::error_already_set e;
    return foreign_error(e);
}

}  // namespace tarnel::python
