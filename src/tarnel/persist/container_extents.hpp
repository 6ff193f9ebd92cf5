#pragma once
// Where the larger containers of a lazily decoded document end, so that
// decoding one level steps over a nested container without reading it. A
// container spanning fewer than `min_span` bytes is not noted: stepping over
// it reads its few bytes, and a document made of tiny containers costs no
// index at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnel::persist {

class ContainerExtents {
public:
    static constexpr std::uint32_t min_span = 64;

    // Containers open in document order and close innermost first. A small
    // one holds only small ones, whose slots are gone by the time it closes,
    // so its own slot is the last and is dropped.
    std::size_t open(std::uint32_t start);
    void close(std::size_t slot, std::uint32_t end);
    // The end (one past the last byte) of a noted container starting at `start`.
    [[nodiscard]] std::optional<std::uint32_t> end_of(std::uint32_t start) const;

private:
    std::vector<std::uint32_t> starts_;  // sorted, since containers open in order
    std::vector<std::uint32_t> ends_;
};

}  // namespace tarnel::persist
