#include "time_sequence.hpp"

#include <datetime.h>
#include <pybind11/numpy.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "arguments.hpp"
#include "datetime_conversion.hpp"
#include "python_error.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

using timeseries::Instant;

[[noreturn]] void raise_value(std::string_view argument, std::string_view reason) {
    PyErr_SetString(PyExc_ValueError, fmt::format("argument '{}': {}", argument, reason).c_str());
    throw py::error_already_set();
}

bool is_datetime64_array(py::handle value) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(value.ptr())) return false;
    return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'M';
}

// Nanoseconds since the epoch of `count` units, or nullopt outside 64 bits.
std::optional<std::int64_t> nanoseconds_of(std::int64_t value, std::string_view unit, std::int64_t count) {
    using namespace std::chrono;
    std::int64_t n = 0;
    if (__builtin_mul_overflow(value, count, &n)) return std::nullopt;
    auto scaled = [&](std::int64_t ns_per_unit) -> std::optional<std::int64_t> {
        std::int64_t out = 0;
        if (__builtin_mul_overflow(n, ns_per_unit, &out)) return std::nullopt;
        return out;
    };
    auto divided = [&](std::int64_t units_per_ns) -> std::optional<std::int64_t> {
        // Toward the past, as NumPy converts to a coarser unit.
        const std::int64_t q = n / units_per_ns;
        return (n % units_per_ns != 0 && n < 0) ? q - 1 : q;
    };
    if (unit == "Y" || unit == "M") {
        // Far outside the instants' range either way (and the calendar's types).
        constexpr std::int64_t months_bound = 12 * 1000;
        if (n > months_bound || n < -months_bound) return std::nullopt;
        const std::int64_t months = unit == "Y" ? n * 12 : n;
        if (months > months_bound || months < -months_bound) return std::nullopt;
        const std::int64_t years = months >= 0 ? months / 12 : -((11 - months) / 12);  // rounded down
        const auto y = year(1970 + static_cast<int>(years));
        const auto m = month(static_cast<unsigned>(months - years * 12 + 1));
        const std::int64_t d = sys_days(y / m / 1).time_since_epoch().count();
        std::int64_t out = 0;
        if (__builtin_mul_overflow(d, std::int64_t{86'400'000'000'000}, &out)) return std::nullopt;
        return out;
    }
    if (unit == "W") return scaled(604'800'000'000'000);
    if (unit == "D") return scaled(86'400'000'000'000);
    if (unit == "h") return scaled(3'600'000'000'000);
    if (unit == "m") return scaled(60'000'000'000);
    if (unit == "s") return scaled(1'000'000'000);
    if (unit == "ms") return scaled(1'000'000);
    if (unit == "us") return scaled(1'000);
    if (unit == "ns") return n;
    if (unit == "ps") return divided(1'000);
    if (unit == "fs") return divided(1'000'000);
    if (unit == "as") return divided(1'000'000'000);
    return std::nullopt;
}

std::vector<Instant> from_datetime64(py::handle value, std::string_view argument) {
    auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 1) raise_value(argument, fmt::format("expected a 1-D datetime64 array, got {} dimensions", array.ndim()));
    static const auto* datetime_data = new py::object(py::module_::import("numpy").attr("datetime_data"));
    auto data = (*datetime_data)(array.dtype());
    const auto unit = data[py::int_(0)].cast<std::string>();
    const auto count = data[py::int_(1)].cast<std::int64_t>();
    // The int64 view keeps any strides.
    auto ints = py::array_t<std::int64_t>(array.attr("view")("int64"));
    auto at = ints.unchecked<1>();
    std::vector<Instant> out;
    out.reserve(static_cast<std::size_t>(at.shape(0)));
    for (py::ssize_t i = 0; i < at.shape(0); ++i) {
        const std::int64_t v = at(i);
        if (v == std::numeric_limits<std::int64_t>::min()) raise_value(argument, fmt::format("NaT at position {}", i));
        auto ns = nanoseconds_of(v, unit, count);
        if (!ns) raise_value(argument, fmt::format("datetime64 value at position {} is outside the supported range", i));
        out.emplace_back(std::chrono::nanoseconds(*ns));
    }
    return out;
}

void ensure_datetime_api() {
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

std::vector<std::optional<Instant>> optional_instants(py::handle value, std::string_view argument) {
    std::vector<std::optional<Instant>> out;
    if (is_datetime64_array(value)) {
        for (Instant t : from_datetime64(value, argument)) out.emplace_back(t);
        return out;
    }
    if (PyBytes_Check(value.ptr())) raise_argument_error(argument, "expected a sequence of datetimes, not 'bytes'");
    for (const auto& item : sequence_items(value, argument)) out.push_back(optional_instant_from_python(item, argument));
    return out;
}

}  // namespace

std::vector<Instant> instants_argument(py::handle value, std::string_view argument) {
    if (is_datetime64_array(value)) return from_datetime64(value, argument);
    if (is_datetime(value)) {
        raise_argument_error(argument, "expected a sequence of datetimes or a 1-D datetime64 array, not one datetime");
    }
    if (PyBytes_Check(value.ptr())) raise_argument_error(argument, "expected a sequence of datetimes, not 'bytes'");
    std::vector<Instant> out;
    for (const auto& item : sequence_items(value, argument)) out.push_back(instant_from_python(item, argument));
    return out;
}

std::vector<std::optional<Instant>> per_step_instants_argument(py::handle value, std::size_t steps,
                                                               std::string_view argument) {
    if (value.is_none() || is_datetime(value))
        return std::vector<std::optional<Instant>>(1, optional_instant_from_python(value, argument));
    auto out = optional_instants(value, argument);
    if (out.size() != steps) {
        raise_value(argument, fmt::format("expected None, one datetime or one per step ({} of them), got {}", steps,
                                          out.size()));
    }
    return out;
}

}  // namespace tarnel::python
