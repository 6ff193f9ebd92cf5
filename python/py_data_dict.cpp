#include "py_data_dict.hpp"

#include <fmt/format.h>

#include <new>
#include <stdexcept>

#include "input_conversion.hpp"
#include "python_error.hpp"
#include "tarnel/util/try.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

std::string_view text_of(const py::object& key) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
    return {utf8, static_cast<std::size_t>(size)};
}

// Python exceptions must not unwind through the evaluator.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (py::error_already_set& e) {
        return util::fail(foreign_error(e));
    } catch (const std::bad_alloc&) {
        throw;  // becomes MemoryError at the module's edge
    } catch (const std::length_error&) {
        throw;
    } catch (const std::exception& e) {
        return util::fail(e.what());
    }
}

}  // namespace

void KeyCache::prepare(std::uint64_t parameters_id) {
    if (parameters_id != parameters_id_) {
        keys_.clear();
        parameters_id_ = parameters_id;
    }
}

const KeyCache::Entry* KeyCache::find(const fields::SimulationField& field) const {
    auto it = keys_.find(&field);
    if (it == keys_.end() || !(it->second.field == field)) return nullptr;
    return &it->second;
}

const KeyCache::Entry& KeyCache::insert(const fields::SimulationField& field, py::object key) {
    return keys_.insert_or_assign(&field, Entry{field, std::move(key)}).first->second;
}

void KeyCache::adopt(const fields::SimulationField& field, const py::object& key, py::handle data) {
    auto it = keys_.find(&field);
    if (it == keys_.end() || it->second.adopted || !it->second.key.is(key)) return;
    it->second.adopted = true;
    // Exact strs hash and compare without running Python code, so the dict
    // cannot change during the scan; other keys are never taken, since their
    // own hash or equality could match differently.
    const Py_hash_t hash = PyObject_Hash(key.ptr());
    Py_ssize_t position = 0;
    PyObject* candidate = nullptr;
    PyObject* ignored = nullptr;
    while (PyDict_Next(data.ptr(), &position, &candidate, &ignored)) {
        if (candidate == key.ptr()) return;
        if (PyUnicode_CheckExact(candidate) && PyObject_Hash(candidate) == hash &&
            PyUnicode_Compare(candidate, key.ptr()) == 0) {
            it->second.key = py::reinterpret_borrow<py::object>(candidate);
            return;
        }
    }
}

void KeyCache::clear() {
    keys_.clear();
    parameters_id_ = 0;
}

PyDataDictWithSplitTime::PyDataDictWithSplitTime(py::handle data, const parameters::SealedParameters& parameters,
                                                 eval::SplitTime times, KeyCache& keys)
    : SplitTimeDataDict(times), data_(data), parameters_(parameters), keys_(keys) {}

util::Result<const KeyCache::Entry*> PyDataDictWithSplitTime::key_of(const fields::SimulationField& field) {
    if (const auto* cached = keys_.find(field)) return cached;
    TARNEL_ASSIGN_OR_RETURN(auto text, parameters_.stringify_identifier(field));
    auto key = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
    if (!key) return util::fail(take_python_error());
    return &keys_.insert(field, std::move(key));
}

namespace {

// Why PyDict_GetItemWithError gave nothing for `key`.
util::Error lookup_failure(const py::object& key) {
    if (PyErr_Occurred() != nullptr) return take_python_error();
    return util::Error(fmt::format("Undefined key '{}'", text_of(key)), util::ErrorKind::MissingData);
}

}  // namespace

util::Result<py::object> lookup_value(py::handle data, const py::object& key) {
    PyObject* value = PyDict_GetItemWithError(data.ptr(), key.ptr());
    if (value == nullptr) return util::fail(lookup_failure(key));
    // A strong reference: the value's own methods may remove it from the dict.
    return py::reinterpret_borrow<py::object>(value);
}

util::Status PyDataDictWithSplitTime::lookup(const fields::SimulationField& field, Entry& entry) {
    TARNEL_ASSIGN_OR_RETURN(auto cached, key_of(field));
    // Hold the key too: Python code run by the lookup may reset the cache.
    entry.key = cached->key;
    const bool adopt = !cached->adopted;
    PyObject* value = PyDict_GetItemWithError(data_.ptr(), entry.key.ptr());
    if (value == nullptr) return util::fail(lookup_failure(entry.key));
    // A strong reference: the value's own methods may remove it from the dict.
    entry.value = py::reinterpret_borrow<py::object>(value);
    if (adopt) keys_.adopt(field, entry.key, data_);
    return {};
}

util::Result<std::optional<decimal::DecimalValue>> PyDataDictWithSplitTime::read_scalar(
    const fields::SimulationField& field) {
    return guarded([&]() -> util::Result<std::optional<decimal::DecimalValue>> {
        Entry entry;
        TARNEL_TRY(lookup(field, entry));
        return python::read_scalar(entry.value, text_of(entry.key));
    });
}

util::Result<timeseries::SingleTimeseries> PyDataDictWithSplitTime::read_timeseries(const fields::SimulationField& field) {
    return guarded([&]() -> util::Result<timeseries::SingleTimeseries> {
        Entry entry;
        TARNEL_TRY(lookup(field, entry));
        return python::read_series(entry.value, text_of(entry.key));
    });
}

util::Result<timeseries::SingleTimeseries> PyDataDictWithSplitTime::get_timeseries_window(
    const fields::SimulationField& field, const grammar::Window& window, const eval::SeriesShape& shape) {
    return guarded([&]() -> util::Result<timeseries::SingleTimeseries> {
        Entry entry;
        TARNEL_TRY(lookup(field, entry));
        const auto key = text_of(entry.key);
        // The int64 form converts only what the window needs; the object
        // form runs Python code per element, so it is converted whole.
        auto windowed = python::with_int64_raw_series(entry.value, key, [&](const timeseries::RawSeries& raw) {
            return eval::shape_and_window(raw, shape, window, *this);
        });
        if (windowed) return std::move(*windowed);
        TARNEL_ASSIGN_OR_RETURN(auto series, python::read_series(entry.value, key));
        return eval::shape_and_window(std::move(series), shape, window, *this);
    });
}

void PyDataDictWithSplitTime::compute(std::size_t points, const std::function<void()>& work) {
    // Below this the lock's hand-over costs more than the work.
    constexpr std::size_t unlocked_from = std::size_t{1} << 15;
    if (points < unlocked_from) return work();
    py::gil_scoped_release unlocked;
    work();
}

}  // namespace tarnel::python
