/*
 * Keeps sorted start offsets and matching end offsets for containers of at least min_span bytes,
 * and looks up an end by its start.
 */
#include "tarnel/persist/container_extents.hpp"

#include <algorithm>

namespace tarnel::persist {

// The slot is the index of the new entry. Its end equals its start until close records the real
// end.
std::size_t ContainerExtents::open(std::uint32_t start) {
    starts_.push_back(start);
    ends_.push_back(start);
    return starts_.size() - 1;
}

void ContainerExtents::close(std::size_t slot, std::uint32_t end) {
    // For a container spanning 100 to 150 the span is 50, below 64, so its entry is removed. Using
    // pop_back relies on this slot being the last one.
    if (end - starts_[slot] >= min_span) {
        ends_[slot] = end;
        return;
    }
    starts_.pop_back();
    ends_.pop_back();
}

std::optional<std::uint32_t> ContainerExtents::end_of(std::uint32_t start) const {
    // A binary search works because starts_ is filled in document order.
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), start);
    if (it == starts_.end() || *it != start) return std::nullopt;
    return ends_[static_cast<std::size_t>(it - starts_.begin())];
}

}  // namespace tarnel::persist
