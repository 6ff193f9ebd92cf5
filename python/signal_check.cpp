#include "signal_check.hpp"

#include <Python.h>

#include "python_error.hpp"

namespace tarnel::python {

util::InterruptCheck signal_check() {
    return []() -> util::Status {
        if (PyErr_CheckSignals() == 0) return {};
        return util::fail(take_python_error());
    };
}

}  // namespace tarnel::python
