#pragma once
// The interrupt check long core walks poll: Ctrl-C (or any signal handler
// that raises) stops an evaluation or a collection with that exception.
#include "tarnel/util/step_budget.hpp"

namespace tarnel::python {

// Runs the pending signal handlers; an exception one raises travels through
// the core as a Foreign error and is re-raised unchanged. Needs the
// interpreter lock, which every call into the core holds.
util::InterruptCheck signal_check();

// The same for a walk that runs with the interpreter lock released: the
// check takes the lock back while it runs.
util::InterruptCheck signal_check_unlocked();

}  // namespace tarnel::python
