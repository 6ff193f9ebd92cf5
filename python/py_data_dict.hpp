#pragma once
// The data source of one eval call: the caller's dict, read through the data
// keys of the sealed parameters, with the split time of the call.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <unordered_map>

#include "tarnel/eval/data_dict.hpp"
#include "tarnel/fields/simulation_field.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"

namespace tarnel::python {

// Data keys as Python strings, per field of one compiled program and one
// sealed parameters value. Fields are found by address (they live in the
// program's tree or in the custom functions of those parameters, neither of
// which changes while the cache is kept for them) and confirmed by value, so
// a field met at a reused address is never given another field's key.
class KeyCache {
public:
    struct Entry {
        fields::SimulationField field;
        pybind11::object key;
        bool adopted = false;  // the caller's own key object was looked for
    };

    // Forgets every key unless they were made for `parameters_id`.
    void prepare(std::uint64_t parameters_id);
    [[nodiscard]] const Entry* find(const fields::SimulationField& field) const;
    const Entry& insert(const fields::SimulationField& field, pybind11::object key);
    // Once per entry still holding `key`: takes the exact str key of `data`
    // equal to it, if any, so later lookups in dicts keyed by that object
    // match it by identity instead of comparing texts (the match is the same).
    void adopt(const fields::SimulationField& field, const pybind11::object& key, pybind11::handle data);
    void clear();

private:
    std::uint64_t parameters_id_ = 0;
    std::unordered_map<const fields::SimulationField*, Entry> keys_;
};

// The value under `key` in `data`, held; MissingDataError "Undefined key
// '<key>'" when absent, the lookup's own exception when it raises.
util::Result<pybind11::object> lookup_value(pybind11::handle data, const pybind11::object& key);

class PyDataDictWithSplitTime final : public eval::SplitTimeDataDict {
public:
    // Borrows everything for the duration of one evaluation.
    PyDataDictWithSplitTime(pybind11::handle data, const parameters::SealedParameters& parameters,
                            eval::SplitTime times, KeyCache& keys);

    util::Result<timeseries::SingleTimeseries> get_timeseries_window(const fields::SimulationField& field,
                                                                     const grammar::Window& window,
                                                                     const eval::SeriesShape& shape) override;
    // Large work runs without the interpreter lock, so other threads run meanwhile.
    void compute(std::size_t points, const std::function<void()>& work) override;

protected:
    util::Result<std::optional<decimal::DecimalValue>> read_scalar(const fields::SimulationField& field) override;
    util::Result<timeseries::SingleTimeseries> read_timeseries(const fields::SimulationField& field) override;

private:
    struct Entry {
        pybind11::object value;
        pybind11::object key;
    };
    // The value under the field's key, held for the read (filled in place:
    // every read goes through here, and the two references need no moves).
    util::Status lookup(const fields::SimulationField& field, Entry& entry);
    util::Result<const KeyCache::Entry*> key_of(const fields::SimulationField& field);

    pybind11::handle data_;
    const parameters::SealedParameters& parameters_;
    KeyCache& keys_;
};

}  // namespace tarnel::python
