#pragma once
// The interrupt check long core walks poll: Ctrl-C (or any signal handler
// that raises) stops an evaluation or a collection with that exception.
#include "tarnel/util/step_budget.hpp"

namespace tarnel::python {

// Runs the pending signal handlers; an exception one raises travels through
// the core as a Foreign error and is re-raised unchanged. Needs the
// interpreter lock, which every call into the core holds.
util::InterruptCheck signal_check();

}  // namespace tarnel::python
