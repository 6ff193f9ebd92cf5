#pragma once
// The input of one data key, read once for a whole replay. Step i of a
// replay sees each series cut at its time (the points at or before it, as
// new arrays); everything else reads the same at every step. Errors are
// those a read of the cut would give, built by the caller in its own wording.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tarnel/decimal/decimal.hpp"
#include "tarnel/eval/aggregated_series.hpp"
#include "tarnel/fields/simulation_field.hpp"
#include "tarnel/grammar/window.hpp"
#include "tarnel/timeseries/instant.hpp"
#include "tarnel/timeseries/raw_series.hpp"
#include "tarnel/timeseries/single_timeseries.hpp"
#include "tarnel/util/error.hpp"

namespace tarnel::eval {

class DataDict;

// A series whose every point was converted once, for reads of its cuts.
class SteppedSeries {
public:
    // Integer values with a decimal count: a point reads as (value, count).
    struct Int64Scalars {
        std::vector<std::int64_t> values;
        std::uint32_t decimals = 0;
    };
    // Each point as a scalar read gives it (absent: not representable).
    using DecodedScalars = std::vector<std::optional<decimal::DecimalValue>>;
    // A point whose conversion failed: the error of a scalar read whose cut
    // ends with it, and of a series read whose cut holds it.
    struct PointFailure {
        util::Error scalar_read;
        util::Error series_read;
    };
    struct Wording {
        util::Error empty_cut;         // a cut without points
        std::string building_context;  // above the error of a cut that breaks the series rules
    };

    // `values` and `scalars` hold one entry per timestamp.
    SteppedSeries(std::vector<std::uint32_t> stamps, std::vector<double> values,
                  std::variant<Int64Scalars, DecodedScalars> scalars, std::map<std::size_t, PointFailure> failures,
                  Wording wording);
    SteppedSeries(const SteppedSeries&) = delete;
    SteppedSeries& operator=(const SteppedSeries&) = delete;

    // The scalar read of the cut at `t`: its last point.
    [[nodiscard]] util::Result<std::optional<decimal::DecimalValue>> scalar_at(timeseries::WideInstant t) const;
    // The series read of the cut at `t`.
    [[nodiscard]] util::Result<timeseries::SingleTimeseries> series_at(timeseries::WideInstant t) const;
    // The series read of the cut at `t`, shaped and windowed.
    [[nodiscard]] util::Result<timeseries::SingleTimeseries> window_at(timeseries::WideInstant t,
                                                                       const grammar::Window& window,
                                                                       const SeriesShape& shape, DataDict& data) const;

    // The values of what window_at gives, lent from the converted values
    // when the cut is a prefix and the shape changes nothing.
    [[nodiscard]] util::Result<WindowValues> values_window_at(timeseries::WideInstant t, const grammar::Window& window,
                                                              const SeriesShape& shape, DataDict& data) const;

private:
    // The points of the cut: a prefix when the timestamps increase (then
    // only a count), any selection otherwise.
    struct Cut {
        std::size_t count = 0;
        std::vector<std::size_t> selection;  // only when the timestamps do not increase
    };
    [[nodiscard]] Cut cut_at(timeseries::WideInstant t) const;
    [[nodiscard]] std::size_t last_of(const Cut& cut) const;
    // The first failed point of the cut, if any.
    [[nodiscard]] const PointFailure* failure_in(const Cut& cut) const;
    // A cut of timestamps that do not increase, built and checked whole.
    [[nodiscard]] util::Result<timeseries::SingleTimeseries> built(const Cut& cut) const;

    std::vector<std::uint32_t> stamps_;
    std::vector<double> values_;
    std::variant<Int64Scalars, DecodedScalars> scalars_;
    std::map<std::size_t, PointFailure> failures_;
    Wording wording_;
    std::optional<timeseries::RawSeries> raw_;  // over the members above, when the timestamps increase
};

struct ReplayInput {
    // Every read fails so (a missing key, a failed lookup).
    struct Failed {
        util::Error error;
    };
    // Not a series the cuts apply to: every step reads the same.
    struct Fixed {
        util::Result<std::optional<decimal::DecimalValue>> scalar;
        util::Error series;
    };
    std::variant<Failed, Fixed, std::unique_ptr<const SteppedSeries>> value;
};

// The inputs of one replay by field; fields sharing a key share the input.
using ReplayInputs = std::unordered_map<fields::SimulationField, std::shared_ptr<const ReplayInput>>;

}  // namespace tarnel::eval
