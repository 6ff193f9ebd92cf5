/*
 * Builds the interrupt checks the core polls. Each one runs pending Python signal handlers and
 * turns a raised exception into a failed Status, and the unlocked variant holds the interpreter
 * lock only around that check.
 */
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

util::InterruptCheck signal_check_unlocked() {
    return []() -> util::Status {
        const PyGILState_STATE state = PyGILState_Ensure();
        util::Status checked = signal_check()();
        PyGILState_Release(state);
        return checked;
    };
}

}  // namespace tarnel::python
