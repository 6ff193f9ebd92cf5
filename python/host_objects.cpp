#include "host_objects.hpp"

#include <cstdint>

#include "datetime_conversion.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {
// Never freed: the module lives as long as the process.
const HostObjects* imported = nullptr;
}  // namespace

void import_host_objects() {
    if (imported != nullptr) return;
    import_datetime_api();
    // NumPy's API table is itself a lazily initialised static: fill it now.
    (void)py::detail::npy_api::get();
    imported = new HostObjects{py::module_::import("decimal").attr("Decimal"),
                               py::module_::import("datetime").attr("timezone").attr("utc"),
                               py::dtype::of<std::uint32_t>(), py::dtype::of<std::int64_t>(), py::dtype("O")};
}

const HostObjects& host_objects() { return *imported; }

}  // namespace tarnel::python
