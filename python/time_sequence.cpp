/*
 * Turns Python arguments into lists of instants for a replay schedule. A 1-D datetime64 array is
 * read through an int64 view, and each element is scaled by its unit to nanoseconds since the
 * epoch. Any other value must be a sequence of datetimes, converted item by item, and bytes or a
 * lone datetime is rejected. per_step_instants_argument also accepts None or one datetime,
 * returned as a single entry for every step; otherwise it requires exactly one entry per step.
 * Range, NaT and count errors are ValueError naming the argument.
 */
#include "time_sequence.hpp"

#include <datetime.h>
#include <pybind11/numpy.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "arguments.hpp"
#include "datetime64_unit.hpp"
#include "datetime_conversion.hpp"
#include "python_error.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

using timeseries::Instant;
using timeseries::WideInstant;

[[noreturn]] void raise_value(std::string_view argument, std::string_view reason) {
    PyErr_SetString(PyExc_ValueError, fmt::format("argument '{}': {}", argument, reason).c_str());
    throw py::error_already_set();
}

bool is_datetime64_array(py::handle value) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(value.ptr())) return false;
    return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'M';
}

// Nanoseconds since the epoch of `steps` of `unit`, or nullopt outside 64 bits.
std::optional<std::int64_t> nanoseconds_of(std::int64_t steps, const Datetime64Unit& unit) {
    using decimal::i128;
    i128 n = 0;
    // The product is computed in 128 bits; for a month-based unit it is then read as a count of
    // months from January 1970.
    if (__builtin_mul_overflow(static_cast<i128>(steps), unit.seconds, &n)) return std::nullopt;
    if (unit.months) {
        // Far outside the instants' range either way (and the calendar's types).
        constexpr i128 months_bound = 12 * 1000;
        if (n > months_bound || n < -months_bound) return std::nullopt;
        const auto months = static_cast<std::int64_t>(n);
        // Floor division: months = -1 gives years = -1 and month 12, which is December 1969, while
        // months = 13 gives years = 1 and month 2.
        const std::int64_t years = months >= 0 ? months / 12 : -((11 - months) / 12);  // rounded down
        using namespace std::chrono;
        const auto y = year(1970 + static_cast<int>(years));
        const auto m = month(static_cast<unsigned>(months - years * 12 + 1));
        // The first of that month becomes days since the epoch times 86400 seconds.
        n = static_cast<i128>(sys_days(y / m / 1).time_since_epoch().count()) * 86'400;
    }
    i128 ns = 0;
    if (__builtin_mul_overflow(n, i128{1'000'000'000}, &ns)) return std::nullopt;
    // Finer than nanoseconds: toward the past, as NumPy converts to a coarser unit.
    i128 q = ns / unit.per_second;
    // Truncation is turned into floor for negatives: ns = -5 with per_second = 2 gives -2, and the
    // nonzero remainder lowers it to -3.
    if (ns % unit.per_second != 0 && ns < 0) --q;
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return static_cast<std::int64_t>(q);
}

std::vector<WideInstant> from_datetime64(py::handle value, std::string_view argument) {
    auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 1) raise_value(argument, fmt::format("expected a 1-D datetime64 array, got {} dimensions", array.ndim()));
    const auto unit = datetime64_unit(array.dtype());
    // The int64 view keeps any strides.
    auto ints = py::array_t<std::int64_t>(array.attr("view")("int64"));
    auto at = ints.unchecked<1>();
    std::vector<WideInstant> out;
    out.reserve(static_cast<std::size_t>(at.shape(0)));
    for (py::ssize_t i = 0; i < at.shape(0); ++i) {
        const std::int64_t v = at(i);
        // NumPy stores NaT as the minimum int64.
        if (v == std::numeric_limits<std::int64_t>::min()) raise_value(argument, fmt::format("NaT at position {}", i));
        // A unit that datetime64_unit cannot map is reported as out of range, as an overflow is.
        auto ns = unit ? nanoseconds_of(v, *unit) : std::nullopt;
        if (!ns) raise_value(argument, fmt::format("datetime64 value at position {} is outside the supported range", i));
        out.emplace_back(Instant(std::chrono::nanoseconds(*ns)));
    }
    return out;
}

// datetime.h gives every file its own pointer to the C API. The module is
// imported already, so this is a lookup (no guard that a thread could hold).
void ensure_datetime_api() {
    // The import runs only while this file's pointer is still null.
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
bool is_datetime(py::handle obj) {
    ensure_datetime_api();
    return PyDateTime_Check(obj.ptr());
}
#pragma GCC diagnostic pop

std::vector<std::optional<WideInstant>> optional_instants(py::handle value, std::string_view argument) {
    std::vector<std::optional<WideInstant>> out;
    if (is_datetime64_array(value)) {
        for (WideInstant t : from_datetime64(value, argument)) out.emplace_back(t);
        return out;
    }
    // Bytes would iterate as ints, so it is rejected by name before iteration.
    if (PyBytes_Check(value.ptr())) raise_argument_error(argument, "expected a sequence of datetimes, not 'bytes'");
    for (const auto& item : sequence_items(value, argument)) out.push_back(optional_instant_from_python(item, argument));
    return out;
}

}  // namespace

std::vector<WideInstant> instants_argument(py::handle value, std::string_view argument) {
    if (is_datetime64_array(value)) return from_datetime64(value, argument);
    // A single datetime is given its own message instead of failing as a non-sequence.
    if (is_datetime(value)) {
        raise_argument_error(argument, "expected a sequence of datetimes or a 1-D datetime64 array, not one datetime");
    }
    if (PyBytes_Check(value.ptr())) raise_argument_error(argument, "expected a sequence of datetimes, not 'bytes'");
    std::vector<WideInstant> out;
    for (const auto& item : sequence_items(value, argument)) out.push_back(instant_from_python(item, argument));
    return out;
}

std::vector<std::optional<WideInstant>> per_step_instants_argument(py::handle value, std::size_t steps,
                                                               std::string_view argument) {
    // None or a lone datetime becomes one entry, which times_of applies to every step.
    if (value.is_none() || is_datetime(value))
        return std::vector<std::optional<WideInstant>>(1, optional_instant_from_python(value, argument));
    auto out = optional_instants(value, argument);
    // A sequence or array must match the step count exactly: 3 steps with 2 entries raises.
    if (out.size() != steps) {
        raise_value(argument, fmt::format("expected None, one datetime or one per step ({} of them), got {}", steps,
                                          out.size()));
    }
    return out;
}

}  // namespace tarnel::python
