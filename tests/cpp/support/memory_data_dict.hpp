/*
 * Serves scalar and series reads for evaluation from an in-memory map. Tests fill the map with
 * set. Each read override turns a field into its text key through the sealed parameters, looks
 * that key up, then converts or rejects the stored variant. The split-time window handed to the
 * base is built from the sealed start date plus the given current and last-update times.
 */
#pragma once
// A data source over values held in memory, keyed by data key: what the C++
// tests evaluate against.
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "tarnel/eval/data_dict.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"

namespace tarnel::test_support {

class MemoryDataDict final : public eval::SplitTimeDataDict {
public:
    // A scalar (absent when not representable) or a series.
    using Value = std::variant<std::optional<decimal::DecimalValue>, timeseries::SingleTimeseries>;

    // Keys come from `sealed`, which must outlive the dictionary.
    MemoryDataDict(const parameters::SealedParameters& sealed, timeseries::Instant current_time,
                   std::optional<timeseries::Instant> last_update_time = std::nullopt)
        : SplitTimeDataDict(eval::SplitTime{sealed.start_date(), current_time, last_update_time}), sealed_(sealed) {}

    // insert_or_assign makes a repeated key replace the earlier value instead of keeping the first
    // one.
    void set(std::string key, Value value) { values_.insert_or_assign(std::move(key), std::move(value)); }

protected:
    // A series reads as its last value.
    util::Result<std::optional<decimal::DecimalValue>> read_scalar(const fields::SimulationField& field) override {
        std::string key;
        auto value = lookup(field, key);
        if (!value) return util::fail(std::move(value.error()));
        // A stored scalar is returned as it is, even an absent one; any other variant must hold a
        // series.
        if (const auto* scalar = std::get_if<std::optional<decimal::DecimalValue>>(*value)) return *scalar;
        const auto& series = std::get<timeseries::SingleTimeseries>(**value);
        // An empty series has no last value, so it fails with EmptyTimeseries before back() is
        // reached.
        if (series.is_empty())
            return util::fail("Empty timeseries found from key " + key, util::ErrorKind::EmptyTimeseries);
        return decimal::DecimalValue::from_double(series.values().back());
    }

    util::Result<timeseries::SingleTimeseries> read_timeseries(const fields::SimulationField& field) override {
        std::string key;
        auto value = lookup(field, key);
        if (!value) return util::fail(std::move(value.error()));
        if (const auto* series = std::get_if<timeseries::SingleTimeseries>(*value)) return *series;
        // A scalar is never widened into a series: reading a series on a scalar key fails with
        // InvalidDatatype.
        return util::fail("Cannot extract timeseries on key " + key, util::ErrorKind::InvalidDatatype);
    }

private:
    // On a missing key, the key text is still written to the out parameter so callers can name it
    // in their own errors. The returned pointer points into values_ and stays valid only until the
    // map changes.
    util::Result<const Value*> lookup(const fields::SimulationField& field, std::string& key) {
        auto text = sealed_.stringify_identifier(field);
        if (!text) return util::fail(std::move(text.error()));
        key = std::move(*text);
        auto it = values_.find(key);
        if (it == values_.end()) return util::fail("Undefined key '" + key + "'", util::ErrorKind::MissingData);
        return &it->second;
    }

    const parameters::SealedParameters& sealed_;
    // std::less<> allows lookups without building a std::string key.
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace tarnel::test_support
