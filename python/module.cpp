// The extension module: logging, classes, exceptions and full_version, in that
// order, then the interop helper and the version.
#include <pybind11/pybind11.h>

#include "exceptions.hpp"
#include "host_objects.hpp"
#include "interop.hpp"
#include "method_descriptors.hpp"
#include "parameters_class.hpp"
#include "program_class.hpp"
#include "sealed_parameters_class.hpp"
#include "tarnel/util/logging.hpp"
#include "tarnel/util/version.hpp"

namespace py = pybind11;

// Adoption reads each class's own dict, so every adopt_method_descriptors call has to come after
// the register call that filled that class. Exceptions, full_version and interop follow the
// classes.
PYBIND11_MODULE(tarnel, m) {
    tarnel::util::init_logging_from_env();
    tarnel::python::import_host_objects();
    // Every docstring carries its own text signature.
    py::options options;
    // pybind11 would otherwise put its generated signature in front of each docstring. Here each
    // docstring starts with "name(...)\n--\n\n", and CPython reads that part as
    // __text_signature__.
    options.disable_function_signatures();
    tarnel::python::register_condition(m);
    tarnel::python::register_expression(m);
    tarnel::python::register_parameters(m);
    tarnel::python::register_sealed_parameters(m);
    // Only Condition and Expression name direct implementations, for their hot methods. The two
    // Parameters classes are only re-bound.
    tarnel::python::adopt_method_descriptors(m.attr("Condition"), tarnel::python::condition_direct_methods());
    tarnel::python::adopt_method_descriptors(m.attr("Expression"), tarnel::python::expression_direct_methods());
    tarnel::python::adopt_method_descriptors(m.attr("Parameters"));
    tarnel::python::adopt_method_descriptors(m.attr("SealedParameters"));
    tarnel::python::register_exceptions(m);
    // An empty body after the "--" separator still gives full_version a readable signature.
    m.def("full_version", &tarnel::util::full_version, "full_version()\n--\n\n");
    tarnel::python::register_interop(m);
    m.attr("__version__") = tarnel::util::package_version();
}
