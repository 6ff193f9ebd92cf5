/*
 * Builds the three-part series tuple (uint32 epoch seconds, int64 or object array of scaled
 * integers, decimal count) from a pandas Series, or from values plus separate timestamps.
 * to_timeseries checks the count, takes timestamps from the Series index when none are given,
 * turns both inputs into one-dimensional NumPy arrays and requires equal lengths. epoch_seconds
 * converts and orders the timestamps; scaled_values turns each value into a signed coefficient at
 * the count, and values_array picks the narrowest array that holds them. Every failure leaves as a
 * Python exception through raise, mostly naming the element's position.
 */
#include "interop.hpp"

#include <pybind11/numpy.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "datetime64_unit.hpp"
#include "python_error.hpp"
#include "tarnel/decimal/decimal.hpp"
#include "tarnel/decimal/rescale.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace tarnel::python {

namespace {

using decimal::DecimalValue;
using decimal::i128;
using decimal::u128;

constexpr const char* to_timeseries_doc =
    "to_timeseries(values, decimals, timestamps=None)\n--\n\n"
    "The series tuple (timestamps, values, decimals) that eval reads.\n\n"
    "values: a pandas Series with a DatetimeIndex (then timestamps stays None),\n"
    "or a one-dimensional sequence or array of int, float or decimal.Decimal.\n"
    "timestamps: datetime64 values of any unit, a pandas DatetimeIndex (naive\n"
    "ones are read as UTC), or integer epoch seconds.\n"
    "decimals: the decimal count of the result, 0 to 28.\n\n"
    "Floats first become the language's decimal (0.1 is 0.1), integers and\n"
    "Decimals are taken exactly; digits beyond the count are rounded half to\n"
    "even. The values come back as int64, or as an object array of Python ints\n"
    "when one of them needs more than 64 bits.\n\n"
    "ValueError names the position of a NaN or infinite value, of a value beyond\n"
    "96 bits at the count, and of a timestamp that is NaT, has a fraction of a\n"
    "second, lies outside uint32 epoch seconds or does not follow the one\n"
    "before it; TypeError that of a value of another type.";

// Held as int64 so checked_second compares the wider value before narrowing; 4294967295 is the
// last representable second.
constexpr std::int64_t max_epoch_second = std::numeric_limits<std::uint32_t>::max();

// Sets the pending Python error and throws error_already_set, which pybind11 turns back into that
// exception for the Python caller.
[[noreturn]] void raise(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

// Imported on first use and kept in a heap object that is never freed, so no destructor touches it
// at process exit.
const py::object& numpy() {
    static const auto* np = new py::object(py::module_::import("numpy"));
    return *np;
}

// Goes through the integer index protocol, so NumPy integers work as counts; a value with no index
// is an argument error, and a negative, overflowing or above-max_scale index a ValueError quoting
// that index.
std::uint32_t decimals_argument(py::handle value) {
    auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        PyErr_Clear();
        raise_argument_error("decimals",
                             fmt::format("'{}' object cannot be interpreted as an integer", type_name(value)));
    }
    int overflow = 0;
    const long long d = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || d < 0 || d > static_cast<long long>(decimal::max_scale)) {
        raise(PyExc_ValueError,
              fmt::format("decimals must be between 0 and {}, not {}", decimal::max_scale, py::str(index).cast<std::string>()));
    }
    return static_cast<std::uint32_t>(d);
}

// A pandas Series: an `index` that is data rather than a method, and to_numpy.
bool is_series(py::handle values) {
    // A list also has an `index` attribute, but it is a bound method and there is no to_numpy, so
    // only objects with a data `index` pass.
    if (py::isinstance<py::array>(values) || !py::hasattr(values, "index") || !py::hasattr(values, "to_numpy")) {
        return false;
    }
    return PyCallable_Check(values.attr("index").ptr()) == 0;
}

// A time-zone aware pandas index becomes the same instants in UTC, without the zone.
py::object utc_naive(py::handle timestamps) {
    // Naive indexes and plain arrays come back unchanged and their values are later read as UTC.
    if (py::hasattr(timestamps, "tz") && py::hasattr(timestamps, "tz_convert")) {
        if (!timestamps.attr("tz").is_none()) {
            return timestamps.attr("tz_convert")("UTC").attr("tz_localize")(py::none());
        }
    }
    return py::reinterpret_borrow<py::object>(timestamps);
}

// Callers pass the results of numpy.asarray or numpy.array, so only the dimension count needs
// checking; a 2-D input raises ValueError.
py::array one_dimensional(py::object array, const char* what) {
    auto a = py::reinterpret_borrow<py::array>(array);
    if (a.ndim() != 1) raise(PyExc_ValueError, fmt::format("{} must be one-dimensional, not of {} dimensions", what, a.ndim()));
    return a;
}

char kind_of(const py::array& a) { return a.dtype().kind(); }

std::string dtype_text(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

// ---- timestamps ----

[[noreturn]] void raise_timestamp(std::size_t i, std::string_view what) {
    raise(PyExc_ValueError, fmt::format("timestamp at position {} {}", i, what));
}

[[noreturn]] void raise_outside(std::size_t i) {
    raise_timestamp(i, "is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)");
}

using Unit = Datetime64Unit;

// A datetime64 dtype without a unit raises TypeError here rather than producing seconds.
Unit unit_of(const py::array& a) {
    auto unit = datetime64_unit(a.dtype());
    if (!unit) raise(PyExc_TypeError, fmt::format("timestamps of dtype {} have no unit of time", dtype_text(a)));
    return *unit;
}

// Epoch seconds of a count of calendar months since 1970-01; nullopt outside uint32.
std::optional<std::int64_t> month_start(i128 months) {
    // Allows counts up to 1644 (2107-01); checked_second then rejects starts past the uint32
    // limit. Example: months 1 gives 1970-02-01, 31 days, 2678400 seconds.
    constexpr i128 months_in_range = 12 * 137;  // 1970 to 2106
    if (months < 0 || months > months_in_range) return std::nullopt;
    using namespace std::chrono;
    const auto m = static_cast<int>(months);
    const sys_days day = year_month_day{year{1970 + m / 12}, month{static_cast<unsigned>(m % 12 + 1)}, std::chrono::day{1}};
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
}

std::uint32_t checked_second(i128 seconds, std::size_t i) {
    if (seconds < 0 || seconds > max_epoch_second) raise_outside(i);
    return static_cast<std::uint32_t>(seconds);
}

// NaT is stored as the smallest int64, so that value is refused first. For a unit with seconds 1
// and per_second 1000, 1500 steps give total 1500, not a multiple of 1000, so it fails as a
// fraction; 3000 gives second 3. For a month unit total counts months instead.
std::uint32_t datetime_second(std::int64_t steps, const Unit& unit, std::size_t i) {
    if (steps == std::numeric_limits<std::int64_t>::min()) raise_timestamp(i, "is NaT");
    const i128 total = static_cast<i128>(steps) * unit.seconds;  // |steps| < 2^63, seconds < 2^64
    if (unit.months) {
        auto start = month_start(total);
        if (!start) raise_outside(i);
        return checked_second(*start, i);
    }
    if (total % unit.per_second != 0) raise_timestamp(i, "has a fraction of a second");
    return checked_second(total / unit.per_second, i);
}

// Callers have already cast the array to T with astype, so the unchecked view reads each element
// without bounds checks.
template <class T, class Convert>
void each_element(const py::array& a, Convert&& convert) {
    auto typed = a.cast<py::array_t<T>>();
    const auto view = typed.template unchecked<1>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) convert(view(i), static_cast<std::size_t>(i));
}

// datetimes_only is set for a Series index, where plain integers are refused. Integer kinds are
// range-checked one by one; anything else raises TypeError with a message for its source.
py::array_t<std::uint32_t> epoch_seconds(const py::array& a, bool datetimes_only) {
    const char kind = kind_of(a);
    py::array_t<std::uint32_t> out(a.shape(0));
    auto seconds = out.mutable_unchecked<1>();
    if (kind == 'M') {
        const Unit unit = unit_of(a);
        each_element<std::int64_t>(a.attr("view")("int64"), [&](std::int64_t v, std::size_t i) {
            seconds(static_cast<py::ssize_t>(i)) = datetime_second(v, unit, i);
        });
    } else if (!datetimes_only && kind == 'i') {
        each_element<std::int64_t>(a.attr("astype")("int64"), [&](std::int64_t v, std::size_t i) {
            seconds(static_cast<py::ssize_t>(i)) = checked_second(v, i);
        });
    } else if (!datetimes_only && kind == 'u') {
        each_element<std::uint64_t>(a.attr("astype")("uint64"), [&](std::uint64_t v, std::size_t i) {
            seconds(static_cast<py::ssize_t>(i)) = checked_second(v, i);
        });
    } else if (datetimes_only) {
        raise(PyExc_TypeError, fmt::format("the index of a Series must hold datetimes, not {}", dtype_text(a)));
    } else {
        raise(PyExc_TypeError,
              fmt::format("timestamps must be datetime64 values, a pandas DatetimeIndex or integer epoch seconds, "
                          "not an array of {}",
                          dtype_text(a)));
    }
    // Runs after conversion, so equal seconds also fail: [10, 10] stops at position 1, and values
    // that differ only below a second were already refused above.
    for (py::ssize_t i = 1; i < out.shape(0); ++i) {
        if (seconds(i) <= seconds(i - 1)) {
            raise(PyExc_ValueError,
                  fmt::format("timestamps must be strictly increasing: position {} ({}) does not follow position {} ({})",
                              i, seconds(i), i - 1, seconds(i - 1)));
        }
    }
    return out;
}

// ---- values ----

[[noreturn]] void raise_value(std::size_t i, std::string_view what) {
    raise(PyExc_ValueError, fmt::format("value at position {} {}", i, what));
}

[[noreturn]] void raise_too_large(std::size_t i, std::uint32_t decimals) {
    raise_value(i, fmt::format("does not fit 96 bits at {} decimals", decimals));
}

// The value at `decimals`, or the error naming its position.
DecimalValue fitted(std::optional<DecimalValue> v, std::size_t i, std::uint32_t decimals) {
    if (!v) raise_too_large(i, decimals);
    return *v;
}

// NaN and infinity are refused before from_double; a failed conversion or a rescale beyond 96 bits
// both end in the too-large error.
DecimalValue from_float(double x, std::size_t i, std::uint32_t decimals) {
    if (std::isnan(x)) raise_value(i, "is NaN");
    if (std::isinf(x)) raise_value(i, "is infinite");
    auto v = DecimalValue::from_double(x);
    return fitted(v ? decimal::rescaled(*v, decimals) : std::nullopt, i, decimals);
}

DecimalValue from_integer(i128 x, std::size_t i, std::uint32_t decimals) {
    auto v = DecimalValue::from_int_scaled(x, 0);
    return fitted(v ? decimal::rescaled(*v, decimals) : std::nullopt, i, decimals);
}

// A Python integer of any size: through its digits when beyond 64 bits.
DecimalValue from_python_int(py::handle integer, std::size_t i, std::uint32_t decimals) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
    if (overflow == 0) return from_integer(small, i, decimals);
    if (_PyLong_NumBits(integer.ptr()) > 96) raise_too_large(i, decimals);
    // The integer's own digits, whatever an int subclass's __str__ says.
    auto digits = py::reinterpret_steal<py::object>(PyNumber_ToBase(integer.ptr(), 10));
    if (!digits) throw py::error_already_set();
    const auto text = digits.cast<std::string>();
    const bool negative = text.front() == '-';
    return fitted(decimal::rescaled_digits(negative, std::string_view(text).substr(negative ? 1 : 0), 0, decimals), i,
                  decimals);
}

const py::object& decimal_class() {
    static const auto* cls = new py::object(py::module_::import("decimal").attr("Decimal"));
    return *cls;
}

// as_tuple gives (sign, digits, exponent); an exponent of "F" marks infinity and any other string
// NaN. An exponent beyond int64 is clamped to int64's limits, so rescaled_digits still sees an
// extreme exponent instead of a wrapped one.
DecimalValue from_decimal(py::handle d, std::size_t i, std::uint32_t decimals) {
    py::tuple parts = d.attr("as_tuple")();
    py::object exponent = parts[2];
    if (PyUnicode_Check(exponent.ptr())) raise_value(i, exponent.cast<std::string>() == "F" ? "is infinite" : "is NaN");
    std::string digits;
    for (py::handle digit : py::iter(parts[1])) {
        const int value = digit.cast<int>();
        if (value < 0 || value > 9) raise(PyExc_TypeError, fmt::format("value at position {} has a digit {}", i, value));
        digits.push_back(static_cast<char>('0' + value));
    }
    int overflow = 0;
    const long long e = PyLong_AsLongLongAndOverflow(exponent.ptr(), &overflow);
    // -1 is also a valid exponent, so only a pending Python error makes it a failure.
    if (e == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    const std::int64_t clamped = overflow == 0 ? e : overflow > 0 ? std::numeric_limits<std::int64_t>::max()
                                                                  : std::numeric_limits<std::int64_t>::min();
    return fitted(decimal::rescaled_digits(parts[0].cast<int>() != 0, digits, clamped, decimals), i, decimals);
}

// bool is tested first because it is an int subclass: True and False reach the TypeError instead
// of becoming 1 and 0. Anything with __index__ that is not float, int or Decimal, such as a NumPy
// integer in an object array, is read as an integer.
DecimalValue from_object(py::handle item, std::size_t i, std::uint32_t decimals) {
    PyObject* obj = item.ptr();
    if (PyBool_Check(obj) == 0) {
        if (PyFloat_Check(obj)) return from_float(PyFloat_AS_DOUBLE(obj), i, decimals);
        if (PyLong_Check(obj)) return from_python_int(item, i, decimals);
        if (py::isinstance(item, decimal_class())) return from_decimal(item, i, decimals);
        if (Py_TYPE(obj)->tp_as_number != nullptr && Py_TYPE(obj)->tp_as_number->nb_index != nullptr) {
            auto index = py::reinterpret_steal<py::object>(PyNumber_Index(obj));
            if (!index) throw py::error_already_set();
            return from_python_int(index, i, decimals);
        }
    }
    raise(PyExc_TypeError, fmt::format("value at position {} is a '{}', not an int, float or Decimal", i, type_name(item)));
}

// The coefficient is an unsigned magnitude with the sign kept apart; this joins them, e.g.
// negative 15 at two decimals (-0.15) gives -15.
i128 signed_coefficient(const DecimalValue& v) {
    const auto c = static_cast<i128>(v.coefficient());
    return v.negative() ? -c : c;
}

// Numeric kinds are widened to one C type and converted in bulk; object arrays are read item by
// item as Python objects. A bool array or any other kind reaches the default TypeError.
std::vector<i128> scaled_values(const py::array& a, std::uint32_t decimals) {
    std::vector<i128> out;
    out.reserve(static_cast<std::size_t>(a.shape(0)));
    auto keep = [&out](const DecimalValue& v) { out.push_back(signed_coefficient(v)); };
    switch (kind_of(a)) {
        case 'i':
            each_element<std::int64_t>(a.attr("astype")("int64"),
                                       [&](std::int64_t v, std::size_t i) { keep(from_integer(v, i, decimals)); });
            break;
        case 'u':
            each_element<std::uint64_t>(a.attr("astype")("uint64"),
                                        [&](std::uint64_t v, std::size_t i) { keep(from_integer(v, i, decimals)); });
            break;
        case 'f':
            each_element<double>(a.attr("astype")("float64"),
                                 [&](double v, std::size_t i) { keep(from_float(v, i, decimals)); });
            break;
        case 'O': {
            // Items are held while converted: their methods may run Python code.
            for (py::ssize_t i = 0; i < a.shape(0); ++i) {
                py::object item = a.attr("__getitem__")(i);
                keep(from_object(item, static_cast<std::size_t>(i), decimals));
            }
            break;
        }
        default:
            raise(PyExc_TypeError, fmt::format("values must be int, float or Decimal, not an array of {}", dtype_text(a)));
    }
    return out;
}

// Writes the 16-byte two's complement little-endian, least significant byte first; signed decoding
// then gives back v, so -1 (all 0xFF) becomes Python -1.
py::object python_int(i128 v) {
    unsigned char bytes[16];
    auto u = static_cast<u128>(v);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(u & 0xFF);
        u >>= 8;
    }
    auto out = py::reinterpret_steal<py::object>(_PyLong_FromByteArray(bytes, sizeof bytes, 1, 1));
    if (!out) throw py::error_already_set();
    return out;
}

// int64 when every value fits, else Python integers in an object array.
py::array values_array(const std::vector<i128>& values) {
    constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
    bool fits = true;
    for (i128 v : values) fits = fits && v >= lo && v <= hi;
    if (fits) {
        py::array_t<std::int64_t> out(static_cast<py::ssize_t>(values.size()));
        auto view = out.mutable_unchecked<1>();
        for (std::size_t i = 0; i < values.size(); ++i) view(static_cast<py::ssize_t>(i)) = static_cast<std::int64_t>(values[i]);
        return out;
    }
    py::list items(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) items[i] = python_int(values[i]);
    return numpy().attr("array")(items, "dtype"_a = "O");
}

// A Series supplies both parts, so passing timestamps with one, or omitting them without one, is a
// TypeError.
py::tuple to_timeseries(py::object values, py::object decimals, py::object timestamps) {
    const std::uint32_t d = decimals_argument(decimals);
    const bool from_series = timestamps.is_none();
    if (from_series) {
        if (!is_series(values)) {
            raise(PyExc_TypeError, "timestamps are needed unless values is a pandas Series with a DatetimeIndex");
        }
        timestamps = values.attr("index");
        values = values.attr("to_numpy")();
    } else if (is_series(values)) {
        raise(PyExc_TypeError, "timestamps must be None when values is a pandas Series: its index holds them");
    }
    // numpy.asarray turns a DatetimeIndex into datetime64 values, which epoch_seconds reads by
    // unit.
    const py::array times = one_dimensional(numpy().attr("asarray")(utc_naive(timestamps)), "timestamps");
    // Sequences keep their Python objects, so ints and Decimals stay exact.
    const py::array vals = one_dimensional(
        py::isinstance<py::array>(values) ? values : numpy().attr("array")(values, "dtype"_a = "O"), "values");
    // Lengths are compared before any element is converted, so a mismatch is reported even when
    // elements are invalid.
    if (times.shape(0) != vals.shape(0)) {
        raise(PyExc_ValueError,
              fmt::format("timestamps and values differ in length: {} and {}", times.shape(0), vals.shape(0)));
    }
    // Timestamps are converted before values, so a bad timestamp is reported ahead of any bad
    // value.
    auto seconds = epoch_seconds(times, from_series);
    return py::make_tuple(std::move(seconds), values_array(scaled_values(vals, d)), d);
}

}  // namespace

// timestamps defaults to None, which selects reading a pandas Series.
void register_interop(py::module_& m) {
    m.def("to_timeseries", &to_timeseries, to_timeseries_doc, "values"_a, "decimals"_a, "timestamps"_a = py::none());
}

}  // namespace tarnel::python
