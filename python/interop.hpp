#pragma once
// to_timeseries: what analysts hold (datetime64 or pandas timestamps, float,
// integer or Decimal values, a pandas Series) as the series tuple that eval
// reads. Pandas is never imported: its objects are recognised by what they
// offer.
#include <pybind11/pybind11.h>

namespace tarnel::python {

void register_interop(pybind11::module_& m);

}  // namespace tarnel::python
