/*
 * Holds one input series read once and answers reads as of any instant from it. A read keeps only
 * the points stamped at or before that instant (the cut). An empty cut or a failed point inside
 * the cut gives an error instead of data. When the stamps and values form a valid RawSeries, cuts
 * are prefixes counted on it. Otherwise cuts are index selections that are copied and validated as
 * a built series.
 */
#include "tarnel/eval/replay_input.hpp"

#include <algorithm>

#include "tarnel/eval/data_dict.hpp"

namespace tarnel::eval {

using timeseries::Instant;
using timeseries::WideInstant;
using timeseries::SingleTimeseries;

SteppedSeries::SteppedSeries(std::vector<std::uint32_t> stamps, std::vector<double> values,
                             std::variant<Int64Scalars, DecodedScalars> scalars,
                             std::map<std::size_t, PointFailure> failures, Wording wording)
    : stamps_(std::move(stamps)),
      values_(std::move(values)),
      scalars_(std::move(scalars)),
      failures_(std::move(failures)),
      wording_(std::move(wording)) {
    // Otherwise every cut is built and checked whole.
    auto raw = timeseries::RawSeries::make(stamps_, std::span<const double>(values_));
    // When make fails, raw_ stays empty and every method falls back to the selection path.
    if (raw) raw_.emplace(std::move(*raw));
}

SteppedSeries::Cut SteppedSeries::cut_at(WideInstant t) const {
    // On the raw path the cut is a prefix, so a count is enough and the selection stays empty.
    // Example: stamps 10, 20, 30 at t = 25 give count 2.
    if (raw_) return Cut{raw_->count_until(t), {}};
    Cut cut;
    // Keeps each point whose stamp is not after t; with unsorted stamps the selection need not be
    // a prefix.
    for (std::size_t j = 0; j < stamps_.size(); ++j)
        if (!(t < WideInstant(timeseries::epoch_instant(stamps_[j])))) cut.selection.push_back(j);
    cut.count = cut.selection.size();
    return cut;
}

// Requires a non-empty cut; every caller checks cut.count first.
std::size_t SteppedSeries::last_of(const Cut& cut) const { return raw_ ? cut.count - 1 : cut.selection.back(); }

const SteppedSeries::PointFailure* SteppedSeries::failure_in(const Cut& cut) const {
    if (failures_.empty()) return nullptr;
    if (raw_) {
        // The map is ordered by index, so the earliest failure decides: the prefix holds a failure
        // exactly when that index is below the count.
        const auto& [first, failure] = *failures_.begin();
        return first < cut.count ? &failure : nullptr;
    }
    for (std::size_t j : cut.selection)
        if (auto it = failures_.find(j); it != failures_.end()) return &it->second;
    return nullptr;
}

util::Result<SingleTimeseries> SteppedSeries::built(const Cut& cut) const {
    std::vector<std::uint32_t> stamps;
    std::vector<double> values;
    stamps.reserve(cut.count);
    values.reserve(cut.count);
    // On this path count equals the selection's size, so the reserves are exact.
    for (std::size_t j : cut.selection) {
        stamps.push_back(stamps_[j]);
        values.push_back(values_[j]);
    }
    auto series = SingleTimeseries::from_components(timeseries::generate_datetimes_from_epoch(stamps),
                                                    std::move(values), std::nullopt);
    // Validation errors from from_components get the input's building context attached.
    if (!series) return util::fail(std::move(series.error()).context(wording_.building_context));
    return series;
}

util::Result<std::optional<decimal::DecimalValue>> SteppedSeries::scalar_at(WideInstant t) const {
    const Cut cut = cut_at(t);
    if (cut.count == 0) return util::fail(wording_.empty_cut);
    const std::size_t last = last_of(cut);
    // A scalar read looks only at the last point of the cut, so failures at earlier points do not
    // matter here.
    if (auto it = failures_.find(last); it != failures_.end()) return util::fail(it->second.scalar_read);
    if (const auto* ints = std::get_if<Int64Scalars>(&scalars_)) {
        // Decimals beyond the supported scale give an absent value, not an error.
        if (ints->decimals > decimal::max_scale) return std::optional<decimal::DecimalValue>{};
        return decimal::DecimalValue::from_int_scaled(ints->values[last], ints->decimals);
    }
    return std::get<DecodedScalars>(scalars_)[last];
}

util::Result<SingleTimeseries> SteppedSeries::series_at(WideInstant t) const {
    const Cut cut = cut_at(t);
    if (cut.count == 0) return util::fail(wording_.empty_cut);
    if (const PointFailure* f = failure_in(cut)) return util::fail(f->series_read);
    // A series read fails if any point in the cut failed.
    if (raw_) return raw_->prefix(cut.count).whole();
    return built(cut);
}

util::Result<SingleTimeseries> SteppedSeries::window_at(WideInstant t, const grammar::Window& window,
                                                        const SeriesShape& shape, DataDict& data) const {
    const Cut cut = cut_at(t);
    if (cut.count == 0) return util::fail(wording_.empty_cut);
    if (const PointFailure* f = failure_in(cut)) return util::fail(f->series_read);
    if (raw_) return shape_and_window(raw_->prefix(cut.count), shape, window, data);
    auto series = built(cut);
    if (!series) return series;
    return shape_and_window(std::move(*series), shape, window, data);
}

util::Result<WindowValues> SteppedSeries::values_window_at(WideInstant t, const grammar::Window& window,
                                                          const SeriesShape& shape, DataDict& data) const {
    // The fast path applies only with a raw series and no function or resampling; every other case
    // goes through window_at and takes the values of its series.
    if (!raw_ || shape.function != nullptr || shape.daily) {
        auto series = window_at(t, window, shape, data);
        if (!series) return util::fail(std::move(series.error()));
        return WindowValues(std::move(*series).take_values());
    }
    const Cut cut = cut_at(t);
    if (cut.count == 0) return util::fail(wording_.empty_cut);
    if (const PointFailure* f = failure_in(cut)) return util::fail(f->series_read);
    // Bounds come after the empty-cut and failure checks, so read errors come before bound errors,
    // as on the other paths.
    auto bounds = data.materialize_window(window);
    if (!bounds) return util::fail(std::move(bounds.error()));
    return WindowValues(*raw_->prefix(cut.count).converted_window(bounds->first, bounds->second));
}

}  // namespace tarnel::eval
