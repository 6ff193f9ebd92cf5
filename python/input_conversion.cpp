#include "input_conversion.hpp"

#include <pybind11/numpy.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "host_objects.hpp"
#include "python_error.hpp"
#include "scaled_values.hpp"
#include "tarnel/timeseries/instant.hpp"
#include "tarnel/timeseries/raw_series.hpp"
#include "tarnel/util/try.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

using decimal::DecimalValue;
using decimal::i128;
using util::ErrorKind;

constexpr std::uint32_t max_decimal_count = 28;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

py::detail::PyArray_Proxy* proxy(const py::object& a) { return py::detail::array_proxy(a.ptr()); }

// Live layout of a one-dimensional array (Python code may run between reads
// of an object array, so callers re-read it rather than keep pointers).
py::ssize_t length(const py::object& a) { return proxy(a)->dimensions[0]; }
bool contiguous(const py::object& a) { return (proxy(a)->flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) != 0; }
bool aligned(const py::object& a) { return (proxy(a)->flags & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0; }
const char* element(const py::object& a, py::ssize_t i) { return proxy(a)->data + i * proxy(a)->strides[0]; }

// The three parts of a series tuple once their types are known. The arrays
// are held for the duration of one read.
struct SeriesTuple {
    py::object times;
    py::object values;
    std::uint32_t decimals = 0;
};

enum class ValueKind { Int64, BigInt };

// Why a tuple form did not match, as "TypeName: message".
using ExtractError = std::string;

std::string describe(py::handle h) {
    if (!py::detail::npy_api::get().PyArray_Check_(h.ptr())) return fmt::format("'{}' object", type_name(h));
    auto* p = py::detail::array_proxy(h.ptr());
    return fmt::format("array of dtype {} with {} dimension(s)",
                       py::str(py::reinterpret_borrow<py::object>(p->descr)).cast<std::string>(), p->nd);
}

PyObject* dtype_of(ValueKind kind) {
    return kind == ValueKind::Int64 ? host_objects().int64.ptr() : host_objects().object.ptr();
}

// A one-dimensional array whose dtype is equivalent to `want` (nothing is
// cast). Arrays made with a builtin dtype share NumPy's own descriptor,
// which identity recognises without asking NumPy.
bool is_vector_of(py::handle h, PyObject* want) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(h.ptr())) return false;
    auto* p = py::detail::array_proxy(h.ptr());
    return p->nd == 1 && (p->descr == want || api.PyArray_EquivTypes_(p->descr, want));
}

std::expected<std::uint32_t, ExtractError> decimal_count(py::handle h) {
    // Integer index protocol, as for any integer argument (NumPy integers
    // too); an exact int is its own index.
    PyObject* index = PyLong_CheckExact(h.ptr()) ? Py_NewRef(h.ptr()) : PyNumber_Index(h.ptr());
    if (index == nullptr) return std::unexpected(take_python_error_text());
    int overflow = 0;
    const long long d = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow != 0 || d < 0 || d > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
        return std::unexpected(std::string("OverflowError: out of range integral type conversion attempted"));
    }
    return static_cast<std::uint32_t>(d);
}

std::expected<SeriesTuple, ExtractError> extract_tuple(py::handle value, ValueKind kind) {
    if (!PyTuple_Check(value.ptr())) {
        return std::unexpected(fmt::format("TypeError: '{}' object cannot be converted to 'tuple'", type_name(value)));
    }
    const auto n = PyTuple_GET_SIZE(value.ptr());
    if (n != 3) return std::unexpected(fmt::format("ValueError: expected tuple of length 3, but got tuple of length {}", n));
    py::handle times = PyTuple_GET_ITEM(value.ptr(), 0);
    py::handle values = PyTuple_GET_ITEM(value.ptr(), 1);
    if (!is_vector_of(times, host_objects().uint32.ptr())) {
        return std::unexpected(
            fmt::format("TypeError: {} cannot be converted to a one-dimensional array of uint32", describe(times)));
    }
    if (!is_vector_of(values, dtype_of(kind))) {
        return std::unexpected(fmt::format("TypeError: {} cannot be converted to a one-dimensional array of {}",
                                           describe(values), kind == ValueKind::Int64 ? "int64" : "object"));
    }
    // The tuple keeps the arrays alive, but the count's __index__ may run
    // Python code: hold them first.
    SeriesTuple t{py::reinterpret_borrow<py::object>(times), py::reinterpret_borrow<py::object>(values), 0};
    TARNEL_ASSIGN_OR_RETURN(auto d, decimal_count(PyTuple_GET_ITEM(value.ptr(), 2)));
    t.decimals = d;
    return t;
}

util::Error empty_series(std::string_view key) {
    return util::Error(fmt::format("Empty timeseries found from key {}", key), ErrorKind::EmptyTimeseries);
}

bool sizes_match(const SeriesTuple& t) { return length(t.times) == length(t.values) && length(t.times) != 0; }

util::Status check_sizes(const SeriesTuple& t, std::string_view key) {
    if (sizes_match(t)) return {};
    if (length(t.times) == 0 && length(t.values) == 0) return util::fail(empty_series(key));
    return util::fail(fmt::format("Mismatch times and values array size from key {}", key), ErrorKind::MismatchDataSize);
}

std::int64_t int64_at(const py::object& a, py::ssize_t i) {
    std::int64_t v = 0;
    std::memcpy(&v, element(a, i), sizeof v);  // arrays need not be aligned
    return v;
}

// A Python integer as a signed 128-bit value; nullopt when it needs more bits.
std::optional<i128> to_i128(PyObject* integer) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(integer, &overflow);
    if (overflow == 0) return static_cast<i128>(small);
    unsigned char bytes[16];
    if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, sizeof bytes, 1, 1) != 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    decimal::u128 u = 0;
    for (int i = 15; i >= 0; --i) u = (u << 8) | bytes[i];
    return static_cast<i128>(u);
}

// Element i of an object array as an integer (any object with an integer
// index); the error text on failure, nullopt beyond 128 bits.
std::expected<std::optional<i128>, std::string> object_integer_at(const py::object& a, py::ssize_t i) {
    PyObject* item = nullptr;
    std::memcpy(&item, element(a, i), sizeof item);
    if (item == nullptr) return std::unexpected(std::string("TypeError: 'NoneType' object cannot be interpreted as an integer"));
    if (PyLong_CheckExact(item)) return to_i128(item);
    // __index__ may run Python code that replaces this very element: hold it.
    auto held = py::reinterpret_borrow<py::object>(item);
    PyObject* index = PyNumber_Index(held.ptr());
    if (index == nullptr) return std::unexpected(take_python_error_text());
    auto result = to_i128(index);
    Py_DECREF(index);
    return result;
}

// The DecimalValue (v, d) as a double; NaN when it cannot be represented.
double scaled_to_double(i128 v, std::uint32_t d) {
    auto dv = DecimalValue::from_int_scaled(v, d);
    return dv ? dv->to_double() : nan;
}

std::vector<double> int64_values_to_double(const SeriesTuple& t) {
    return scaled_int64_to_double(element(t.values, 0), static_cast<std::size_t>(length(t.values)), t.decimals);
}

// The timestamps as one aligned run (a copy only when the array is not aligned).
struct Stamps {
    const std::uint32_t* data = nullptr;
    std::size_t size = 0;
    std::vector<std::uint32_t> copy;
};

Stamps stamps_of(const SeriesTuple& t) {
    Stamps s;
    s.size = static_cast<std::size_t>(length(t.times));
    s.data = reinterpret_cast<const std::uint32_t*>(element(t.times, 0));
    if (!aligned(t.times)) {
        s.copy.resize(s.size);
        std::memcpy(s.copy.data(), element(t.times, 0), s.size * sizeof(std::uint32_t));
        s.data = s.copy.data();
    }
    return s;
}

std::string building_context(std::string_view key) { return fmt::format("While building timeseries for key '{}'", key); }

util::Result<timeseries::SingleTimeseries> series_from(std::span<const std::uint32_t> stamps, std::vector<double> values,
                                                       std::string_view key) {
    auto series = timeseries::SingleTimeseries::from_components(timeseries::generate_datetimes_from_epoch(stamps),
                                                                std::move(values), std::nullopt);
    if (!series) return util::fail(std::move(series.error()).context(building_context(key)));
    return series;
}

util::Result<timeseries::SingleTimeseries> build_series(const SeriesTuple& t, std::vector<double> values,
                                                        std::string_view key) {
    if (!contiguous(t.times)) return util::fail("The given array is not contiguous");
    const Stamps stamps = stamps_of(t);
    return series_from(std::span(stamps.data, stamps.size), std::move(values), key);
}

util::Error invalid(std::string message) { return util::Error(std::move(message), ErrorKind::InvalidDatatype); }

util::Error big_scalar_failure(std::string_view key, std::string_view why) {
    return invalid(fmt::format(
        "While extracting single value (BigInt + decimal count) from key '{}': cannot PyObject convert to BigInt: {}",
        key, why));
}

util::Error big_series_failure(std::string_view key, std::string_view why) {
    return invalid(fmt::format(
        "While extracting timeseries (u32 times, BigInt values, decimal count) from key '{}': cannot PyObject convert "
        "to BigInt: {}",
        key, why));
}

// Steps 1 and 2 of a scalar read; nullopt when neither form applies.
std::optional<DecimalValue> plain_number(py::handle value) {
    PyObject* obj = value.ptr();
    // An exact tuple is neither an integer nor a decimal text (its str()
    // starts with a parenthesis): go straight to the series forms, sparing
    // the formatting of whole arrays.
    if (PyTuple_CheckExact(obj)) return std::nullopt;
    if (PyLong_CheckExact(obj)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (overflow == 0) return DecimalValue::from_i64(v);
    } else if (Py_TYPE(obj)->tp_as_number != nullptr && Py_TYPE(obj)->tp_as_number->nb_index != nullptr) {
        if (PyObject* index = PyNumber_Index(obj)) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
            Py_DECREF(index);
            if (overflow == 0) return DecimalValue::from_i64(v);
        }
        PyErr_Clear();
    }
    PyObject* text = PyObject_Str(obj);
    if (text == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::optional<DecimalValue> parsed;
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size)) {
        parsed = DecimalValue::decimal_or_scientific(std::string_view(utf8, static_cast<std::size_t>(size)));
    } else {
        PyErr_Clear();
    }
    Py_DECREF(text);
    return parsed;
}

// The int64 form as it almost always comes: an exact tuple of two vectors of
// NumPy's own uint32 and int64 dtypes, of one non-zero size, the values
// contiguous, and an exact int count. Reads the last value as the general
// steps do, without their intermediate objects (no Python code can run);
// nullopt for any other value, which the general steps read.
std::optional<std::optional<DecimalValue>> common_int64_last(PyObject* value) {
    if (!PyTuple_CheckExact(value) || PyTuple_GET_SIZE(value) != 3) return std::nullopt;
    PyObject* times = PyTuple_GET_ITEM(value, 0);
    PyObject* values = PyTuple_GET_ITEM(value, 1);
    PyObject* count = PyTuple_GET_ITEM(value, 2);
    const auto& api = py::detail::npy_api::get();
    const auto own_vector = [&](PyObject* a, const py::dtype& want) {
        return api.PyArray_Check_(a) && py::detail::array_proxy(a)->nd == 1 &&
               py::detail::array_proxy(a)->descr == want.ptr();
    };
    if (!PyLong_CheckExact(count) || !own_vector(times, host_objects().uint32) ||
        !own_vector(values, host_objects().int64)) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long d = PyLong_AsLongLongAndOverflow(count, &overflow);
    if (overflow != 0 || d < 0 || d > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    const auto* v = py::detail::array_proxy(values);
    const py::ssize_t n = v->dimensions[0];
    if (n == 0 || py::detail::array_proxy(times)->dimensions[0] != n ||
        (v->flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) == 0) {
        return std::nullopt;
    }
    std::int64_t last = 0;
    std::memcpy(&last, v->data + (n - 1) * v->strides[0], sizeof last);
    if (d > max_decimal_count) return std::optional<DecimalValue>{};
    return DecimalValue::from_int_scaled(last, static_cast<std::uint32_t>(d));
}

// Steps of a series read of the int64 form before any conversion.
util::Status check_int64_series(const SeriesTuple& t, std::string_view key) {
    TARNEL_TRY(check_sizes(t, key));
    if (!contiguous(t.values)) {
        return util::fail(invalid(fmt::format(
            "While extracting timeseries (u32 times, i64 values, decimal count) from key '{}': not contiguous slice",
            key)));
    }
    return {};
}

}  // namespace

util::Result<std::optional<DecimalValue>> read_scalar(py::handle value, std::string_view key) {
    // An exact tuple is never a plain number, so this comes first unharmed.
    if (auto last = common_int64_last(value.ptr())) return *last;
    if (auto number = plain_number(value)) return *number;

    if (auto t = extract_tuple(value, ValueKind::Int64)) {
        TARNEL_TRY(check_sizes(*t, key));
        if (!contiguous(t->values)) {
            return util::fail(invalid(fmt::format(
                "While extracting single value (int64 + decimal count) from key '{}': not contiguous slice", key)));
        }
        const std::int64_t last = int64_at(t->values, length(t->values) - 1);
        if (t->decimals > max_decimal_count) return std::optional<DecimalValue>{};
        return DecimalValue::from_int_scaled(last, t->decimals);
    }

    if (auto t = extract_tuple(value, ValueKind::BigInt)) {
        TARNEL_TRY(check_sizes(*t, key));
        auto last = object_integer_at(t->values, length(t->values) - 1);
        if (!last) return util::fail(big_scalar_failure(key, last.error()));
        if (!*last) return std::optional<DecimalValue>{};  // beyond 128 bits: beyond 2^96 too
        return DecimalValue::from_int_scaled(**last, t->decimals);
    }

    return util::fail(invalid(fmt::format(
        "Cannot extract scalar or timeseries on key {}\nexpect a Decimal or (numpy.array of uint32, numpy.array of "
        "int64, uint32) or (numpy.array of uint32, numpy.array of BigInt, uint32)",
        key)));
}

util::Result<timeseries::SingleTimeseries> read_series(py::handle value, std::string_view key) {
    auto as_int64 = extract_tuple(value, ValueKind::Int64);
    if (as_int64) {
        const auto& t = *as_int64;
        TARNEL_TRY(check_int64_series(t, key));
        return build_series(t, int64_values_to_double(t), key);
    }

    auto as_big = extract_tuple(value, ValueKind::BigInt);
    if (as_big) {
        const auto& t = *as_big;
        TARNEL_TRY(check_sizes(t, key));
        if (!contiguous(t.values)) {
            return util::fail(invalid(fmt::format(
                "While extracting timeseries (u32 times, BigInt values, decimal count) from key '{}': not contiguous slice",
                key)));
        }
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(length(t.values)));
        // Re-read the length on every step: an element's __index__ may resize the array.
        for (py::ssize_t i = 0; i < length(t.values); ++i) {
            auto v = object_integer_at(t.values, i);
            if (!v) return util::fail(big_series_failure(key, v.error()));
            values.push_back(*v ? scaled_to_double(**v, t.decimals) : nan);
        }
        TARNEL_TRY(check_sizes(t, key));
        return build_series(t, std::move(values), key);
    }

    return util::fail(invalid(fmt::format(
        "Cannot extract timeseries on key {}\nexpect (numpy.array of uint32, numpy.array of int64, uint32) or "
        "(numpy.array of uint32, numpy.array of BigInt, uint32)\n\n{}\n\n{}",
        key, as_int64.error(), as_big.error())));
}

}  // namespace tarnel::python

namespace tarnel::python {

std::optional<util::Result<timeseries::SingleTimeseries>> with_int64_raw_series(py::handle value, std::string_view key,
                                                                                const RawSeriesUse& use) {
    auto as_int64 = extract_tuple(value, ValueKind::Int64);
    if (!as_int64) return std::nullopt;
    const auto& t = *as_int64;
    TARNEL_TRY(check_int64_series(t, key));
    if (!contiguous(t.times)) return util::fail("The given array is not contiguous");
    const Stamps stamps = stamps_of(t);
    const char* values = element(t.values, 0);
    const std::uint32_t decimals = t.decimals;
    auto raw = timeseries::RawSeries::make(
        std::span(stamps.data, stamps.size), [values, decimals](std::size_t first, std::span<double> out) {
            scaled_int64_to_double(values + first * sizeof(std::int64_t), decimals, out);
        });
    if (!raw) return util::fail(std::move(raw.error()).context(building_context(key)));
    return use(*raw);
}

namespace {

// The elements of a one-dimensional array of T, at any stride and alignment.
// The array is held; like NumPy's own copies, the copy itself runs without the
// interpreter lock.
template <class T>
std::vector<T> copy_elements(const py::object& a) {
    std::vector<T> out(static_cast<std::size_t>(length(a)));
    if (out.empty()) return out;
    const char* data = element(a, 0);
    const py::ssize_t stride = proxy(a)->strides[0];
    py::gil_scoped_release unlocked;
    if (stride == static_cast<py::ssize_t>(sizeof(T))) {
        std::memcpy(out.data(), data, out.size() * sizeof(T));
    } else {
        for (std::size_t i = 0; i < out.size(); ++i)
            std::memcpy(&out[i], data + static_cast<py::ssize_t>(i) * stride, sizeof(T));
    }
    return out;
}

eval::SteppedSeries::Wording wording(std::string_view key) { return {empty_series(key), building_context(key)}; }

std::unique_ptr<eval::SteppedSeries> stepped_int64(const SeriesTuple& t, std::string_view key) {
    auto raw = copy_elements<std::int64_t>(t.values);
    auto stamps = copy_elements<std::uint32_t>(t.times);
    std::vector<double> values(raw.size());
    {
        // Our own copies: other threads may run meanwhile.
        py::gil_scoped_release unlocked;
        scaled_int64_to_double(reinterpret_cast<const char*>(raw.data()), t.decimals, values);
    }
    return std::make_unique<eval::SteppedSeries>(std::move(stamps), std::move(values),
                                                 eval::SteppedSeries::Int64Scalars{std::move(raw), t.decimals},
                                                 std::map<std::size_t, eval::SteppedSeries::PointFailure>{},
                                                 wording(key));
}

// Every element converted once, its failure remembered; nullptr when Python
// code run by a conversion changed the arrays' sizes.
std::unique_ptr<eval::SteppedSeries> stepped_big(const SeriesTuple& t, std::string_view key) {
    std::vector<double> values;
    eval::SteppedSeries::DecodedScalars scalars;
    std::map<std::size_t, eval::SteppedSeries::PointFailure> failures;
    // Re-read the length on every step: an element's __index__ may resize the array.
    for (py::ssize_t i = 0; i < length(t.values); ++i) {
        auto v = object_integer_at(t.values, i);
        if (!v) {
            failures.emplace(static_cast<std::size_t>(i),
                             eval::SteppedSeries::PointFailure{big_scalar_failure(key, v.error()),
                                                               big_series_failure(key, v.error())});
            values.push_back(nan);
            scalars.emplace_back();
            continue;
        }
        values.push_back(*v ? scaled_to_double(**v, t.decimals) : nan);
        scalars.push_back(*v ? DecimalValue::from_int_scaled(**v, t.decimals) : std::nullopt);
    }
    if (!sizes_match(t) || static_cast<std::size_t>(length(t.times)) != values.size()) return nullptr;
    return std::make_unique<eval::SteppedSeries>(copy_elements<std::uint32_t>(t.times), std::move(values), std::move(scalars),
                                                 std::move(failures), wording(key));
}

// A tuple of either series form whose arrays have one size, read for cuts.
std::unique_ptr<eval::SteppedSeries> stepped_series(py::handle value, std::string_view key) {
    if (auto t = extract_tuple(value, ValueKind::Int64)) return sizes_match(*t) ? stepped_int64(*t, key) : nullptr;
    if (auto t = extract_tuple(value, ValueKind::BigInt)) return sizes_match(*t) ? stepped_big(*t, key) : nullptr;
    return nullptr;
}

}  // namespace

eval::ReplayInput read_replay_input(py::handle value, std::string_view key) {
    if (auto stepped = stepped_series(value, key)) return {std::move(stepped)};
    auto scalar = read_scalar(value, key);
    auto series = read_series(value, key);
    // Only a series tuple of one non-zero size reads as a series, and those are cut above.
    util::Error series_error = series ? util::Error("The series changed while it was read") : std::move(series.error());
    return {eval::ReplayInput::Fixed{std::move(scalar), std::move(series_error)}};
}

}  // namespace tarnel::python
