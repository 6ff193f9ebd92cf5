#include "datetime_conversion.hpp"

#include <datetime.h>
#include <fmt/format.h>

#include <utility>

#include "host_objects.hpp"
#include "python_error.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

[[noreturn]] void raise(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

// CPython's accessors are macros with C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
bool is_datetime(PyObject* obj) { return PyDateTime_Check(obj); }
bool is_exact_datetime(PyObject* obj) { return PyDateTime_CheckExact(obj); }
PyObject* tzinfo_of(PyObject* dt) { return PyDateTime_DATE_GET_TZINFO(dt); }

struct Fields {
    int year, month, day, hour, minute, second, microsecond;
};
Fields fields_of(PyObject* dt) {
    return {PyDateTime_GET_YEAR(dt),        PyDateTime_GET_MONTH(dt),  PyDateTime_GET_DAY(dt),
            PyDateTime_DATE_GET_HOUR(dt),   PyDateTime_DATE_GET_MINUTE(dt), PyDateTime_DATE_GET_SECOND(dt),
            PyDateTime_DATE_GET_MICROSECOND(dt)};
}
#pragma GCC diagnostic pop

// The last exact datetime in UTC converted, and its instant: callers pass
// one time to many programs, and such an object never changes. It is held,
// so its address is not reused while it is remembered (one object, kept to
// the end); read and written only with the interpreter lock held.
struct LastConverted {
    PyObject* datetime = nullptr;
    timeseries::WideInstant instant;
};
LastConverted last_converted;

void remember(PyObject* datetime, timeseries::WideInstant instant) {
    PyObject* before = std::exchange(last_converted.datetime, Py_NewRef(datetime));
    last_converted.instant = instant;
    Py_XDECREF(before);  // an exact datetime: no Python code runs
}

}  // namespace

void import_datetime_api() {
    // The API pointer is private to this file (the header declares it static).
    if (PyDateTimeAPI != nullptr) return;
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
}

timeseries::WideInstant instant_from_python(py::handle value, std::string_view argument) {
    if (value.ptr() == last_converted.datetime) return last_converted.instant;
    if (!is_datetime(value.ptr())) {
        raise(PyExc_TypeError,
              fmt::format("argument '{}': '{}' object cannot be converted to 'PyDateTime'", argument, type_name(value)));
    }
    PyObject* tz = tzinfo_of(value.ptr());
    if (tz == Py_None) raise(PyExc_TypeError, fmt::format("argument '{}': expected a datetime with non-None tzinfo", argument));
    // Identity first: the datetime's tzinfo is the one object almost always.
    const py::object& utc = host_objects().utc;
    if (tz != utc.ptr() && !py::handle(tz).equal(utc)) raise(PyExc_ValueError, "expected datetime.timezone.utc");

    // Every datetime (years 1 to 9999) lies well inside a wide instant.
    const Fields f = fields_of(value.ptr());
    const std::int64_t days =
        timeseries::days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    const std::int64_t micros_of_day =
        ((static_cast<std::int64_t>(f.hour) * 60 + f.minute) * 60 + f.second) * 1'000'000 + f.microsecond;
    auto t = timeseries::WideInstant::from_nanoseconds(timeseries::WideInstant::Count{days} * 86'400'000'000'000 +
                                                       micros_of_day * 1000);
    if (!t) raise(PyExc_ValueError, fmt::format("argument '{}': {}", argument, t.error().message));
    if (tz == utc.ptr() && is_exact_datetime(value.ptr())) remember(value.ptr(), *t);
    return *t;
}

std::optional<timeseries::WideInstant> optional_instant_from_python(py::handle value, std::string_view argument) {
    if (value.is_none()) return std::nullopt;
    return instant_from_python(value, argument);
}

}  // namespace tarnel::python
