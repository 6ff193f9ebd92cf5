#pragma once
// Python objects the module's calls use, imported once while the module
// initialises. Importing on first use from a function-local static would
// deadlock: the import lets another thread take the interpreter lock, and that
// thread then waits on the static's guard while holding the lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace tarnel::python {

struct HostObjects {
    pybind11::object decimal_class;  // decimal.Decimal
    pybind11::object utc;            // datetime.timezone.utc
    pybind11::dtype uint32;
    pybind11::dtype int64;
    pybind11::dtype object;
};

// Imports decimal, datetime (with its C API) and NumPy's C API; called by the
// module initialiser before any class is usable.
void import_host_objects();

// Valid once import_host_objects has run.
const HostObjects& host_objects();

}  // namespace tarnel::python
